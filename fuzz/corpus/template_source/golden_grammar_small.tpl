/* A small template: a keyword as column name, an option list, one missing ";". */
define statgraph small;
  begingraph / designheight=480px;
    layout overlay
      scatterplot x=height y=weight / group=sex;
    endlayout;
  endgraph;
end;
