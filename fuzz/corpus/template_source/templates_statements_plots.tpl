/* The scatter, series, step, vector and band plots with the options they share. */
define statgraph plots;
  begingraph;
    layout overlay;
      scatterplot x=sex y=height / group=grp name="s" legendlabel="Scatter";
      seriesplot x=sex y=height / lineattrs=(color=blue thickness=2px pattern=2);
      stepplot x=sex y=height / errorlower=low errorupper=height;
      vectorplot x=sex y=height xorigin=0 yorigin=0 / datatransparency=0.5;
      paretoline x=sex / display=all;
    endlayout;
  endgraph;
end;
