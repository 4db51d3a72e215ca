/* The attribute maps' value and level statements, an attribute variable of each kind, and the
   bivariate histogram. */
define statgraph maps;
  begingraph;
    discreteattrmap name="colors";
      value "F" 'M' / fillattrs=(color=red);
      value other / fillattrs=(color=blue);
    enddiscreteattrmap;
    categorizationattrmap name="cats";
      level 10 / fillattrs=(color=green);
    endcategorizationattrmap;
    discreteattrvar attrvar=sexcolors var=sex attrmap="colors";
    rangeattrvar attrvar=heights var=height attrmap="ranges";
    categorizationattrvar attrvar=catvar var=weight attrmap="cats";
    layout overlay3d;
      bihistogram3dparm x=sex y=height z=weight / xvalues=leftpoints yvalues=midpoints;
    endlayout;
  endgraph;
end;
