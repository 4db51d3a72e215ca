/* A bar chart: the shared plot options, its own, the error options and a fill bag. */
define statgraph bar;
  begingraph;
    layout overlay;
      barchart x=sex y=height / group=grp barwidth=0.5 clusterwidth=bw stat=mean errorlower=low
               datatransparency=0.25 legendlabel="Height <cm>" name="bars"
               fillattrs=(color=red transparency=0.5);
    endlayout;
  endgraph;
end;
