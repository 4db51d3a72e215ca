/* The statements of a region layout: pie chart with group labels, KPI chart with a gauge
   block, path diagram, decision tree, tree map, mosaic plot and overview. */
define statgraph regions;
  begingraph;
    layout region;
      piechart category=sex response=height / start=361 datalabelcontent=all otherslice=false grouplabelopts=(label=two location=outside);
      kpichart / value=height bounds=(0 < 50 > 80) target=75 kpiskin=satin dialopts=(orient=horizontal majorticks=on);
      pathdiagram x=sex / displaydepth=0 displayroot='root <1>' nodelabel='label';
      decisiontree x=sex / displaydepth=-1 nodelabel=sex;
      treemap sex height / datalabellevel=0 squared=true;
      mosaicplotparm category=sex / datalabellevel=2;
      overview;
    endlayout;
  endgraph;
end;
