/* The draw statements and the symbol definitions. */
define statgraph draw;
  begingraph;
    symbolchar / name=heart char=heart hoffset=-0.5 scale=0;
    symbolchar / name=pik char='2665'x voffset=0.6;
    symbolimage / name=logo image='logo.png' hoffset=0.5;
    layout overlay;
      drawtext x='50' y=pos "Note <1>" / transparency=0;
      drawline x1=10 y1=10 x2=90 y2=90 / transparency=1;
      drawarrow x1=10 y1=10 x2=height y2=90 / cornerradius=0;
      drawrectangle x=50 y=50 width=10 height=10;
      drawoval x=50 y=50 width=10 height=10;
      beginpolygon;
        draw x=90 y=90;
      endpolygon;
      drawimage x=50 y=50 'logo.png';
    endlayout;
  endgraph;
end;
