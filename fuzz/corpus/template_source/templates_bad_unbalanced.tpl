/* Blocks that do not close as they open. */
define statgraph unbalanced;
  begingraph;
    layout lattice;
      sidebar;
      endcell;
    endlayout;
  endgraph;
end;
