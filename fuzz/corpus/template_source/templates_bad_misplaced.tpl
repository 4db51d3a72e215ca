/* Blocks and statements where they may not stand. */
define statgraph misplaced;
  layout overlay;
  endlayout;
  begingraph;
    layout overlay;
      cell;
      endcell;
      layout datapanel;
      endlayout;
    endlayout;
    discreteattrmap;
    enddiscreteattrmap;
  endgraph;
end;
