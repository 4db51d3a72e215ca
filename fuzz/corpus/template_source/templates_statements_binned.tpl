/* Bubble, ellipse, fringe, contour, heat map and histogram statements. */
define statgraph binned;
  begingraph;
    layout overlay;
      bubbleplot x=sex y=height size=weight / bubbleradiusmin=5px bubbleradiusmax=20px relativescaletype=proportional sizethresholdmax=0;
      ellipse x=height y=weight / alpha=0.05;
      ellipseparm semimajor=weight semiminor=half slope=0 xorigin=height yorigin=weight;
      fringeplot x=height / fringeheight=5px;
      contourplotparm x=sex y=height z=weight / contourtype=fill levels=(10 20 30) nhint=5 nlevels=0 gridded=false;
      contourplotparm x=sex y=height z=weight / levels=(10 abc 30);
      heatmapparm x=sex y=height colorresponse=weight / xboundaries=(min 0 10 max) xbinsize=bw ybinsize=height xgap=2px;
      heatmap x=sex y=height / xvalues=midpoints;
      histogram x=height / scale=percent;
      histogramparm x=sex y=height / xvalues=leftpoints;
    endlayout;
  endgraph;
end;
