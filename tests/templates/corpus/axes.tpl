/* Axis option blocks: XAXISOPTS= and YAXISOPTS= of a layout, LABEL= as a text and as a list
   of parts, an axis type block with a tick-value list, a second XAXISOPTS= adding to the first
   axis, COLUMNAXISOPTS= of a data lattice; and its class variables, one column and a
   parenthesised List. */
define statgraph axes;
  begingraph;
    layout gridded / columns=2;
      layout overlay / xaxisopts=(label="Height" linearopts=(tickvaluelist=(50 60) viewmin=40))
                       yaxisopts=(label=("Weight of " sex) type=log) xaxisopts=(offsetmin=0.25);
        scatterplot x=height y=weight;
      endlayout;
      layout datalattice / rowvar=region columnvar=(sex age) columnaxisopts=(griddisplay=on);
        layout prototype;
          scatterplot x=height y=weight;
        endlayout;
      endlayout;
    endlayout;
  endgraph;
end;
