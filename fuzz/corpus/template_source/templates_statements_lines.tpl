/* Line statements, line chart, needle plots and high-low plot. */
define statgraph lines;
  begingraph;
    layout overlay;
      dropline x=sex y=height / dropto=x;
      lineparm x=sex y=height;
      referenceline y=height;
      linechart category=sex response=height / stat=mean vertexlabel=false vertexlabelformat=best;
      needleplot x=sex y=height;
      qcneedleplot x=sex y=height;
      highlowplot x=sex high=height low=low / lowcap=arrow highcap=closedcap open=weight clipcap=true;
    endlayout;
  endgraph;
end;
