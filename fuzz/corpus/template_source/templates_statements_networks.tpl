/* Dendrogram with cut options, and the label placement options of the graph. */
define statgraph networks;
  begingraph / saplacementopts=(seed=0 maxiterations=0);
    layout overlay;
      dendrogram x=sex / clusters=height cutopts=(cutheight=0 nclusters=0 type=height);
    endlayout;
  endgraph;
end;
