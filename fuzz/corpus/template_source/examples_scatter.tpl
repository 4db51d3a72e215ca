define statgraph scatter;
  begingraph;
    layout overlay;
      scatterplot x=height y=weight;
      seriesplot x=height y=weight;
    endlayout;
  endgraph;
end;
