/* A surface in a 3-D overlay. */
define statgraph surface;
  begingraph;
    layout overlay3d;
      surfaceplotparm x=sex y=height z=weight / surfacecolorgradient=weight surfacetype=fill;
    endlayout;
  endgraph;
end;
