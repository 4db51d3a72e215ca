/* Lattice axes, axis options with labels, tick values and ranges, and the four axis type blocks. */
define statgraph axes;
  dynamic unit;
  begingraph;
    layout lattice / columns=2 row2axisopts=(display=none);
      columnaxes;
        columnaxis / label="Height" display=all offsetmin=0.05;
      endcolumnaxes;
      rowaxes;
        rowaxis / label=("Weight (" unit ")") griddisplay=on;
      endrowaxes;
      layout overlay / xaxisopts=(label=xtitle type=linear offsetmax=auto
                                  linearopts=(tickvaluelist=(0 50 100) includeranges=(0 - 10 20 - 30) minortickcount=4))
                       yaxisopts=(type=discrete discreteopts=(tickvaluelist=("a" "b")));
        scatterplot x=height y=mass;
      endlayout;
      layout overlay / xaxisopts=(type=log logopts=(base=e origin=0))
                       yaxisopts=(type=time timeopts=(interval=month tickvaluefitpolicy=rotate));
        scatterplot x=height y=mass;
      endlayout;
    endlayout;
  endgraph;
end;
