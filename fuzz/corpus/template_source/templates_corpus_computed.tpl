/* A dynamic variable, an attribute variable, a conditional block, computed columns of a
   box plot and a fit plot, and the fit's confidence band named by CLM=. */
define statgraph computed;
  dynamic LIMIT;
  begingraph;
    discreteattrvar attrvar=av var=sex attrmap="sexes";
    layout overlay;
      if (limit > 2)
        boxplot y=weight x=sex;
      else
        regressionplot x=height y=weight / group=av clm="m1";
      endif;
      modelband "m1";
    endlayout;
  endgraph;
end;
