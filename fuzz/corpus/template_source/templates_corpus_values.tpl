/* Each value form: a keyword, a quoted text, a number, a negative number, a boolean, sizes,
   an item list, an option block and data values. */
define statgraph values;
  begingraph / designwidth=6in border=false;
    layout overlay / opaque=yes;
      scatterplot x=height y=eval(weight * 2) / name="fit 'one'" lineattrs=(color=red thickness=2px)
                  discreteoffset=-0.25 columnweights=(1 2.5 -);
    endlayout;
  endgraph;
end;
