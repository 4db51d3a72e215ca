/* The shared plot vocabulary and each plot's own, every keyword once. */
define statgraph vocab;
  begingraph;
    layout overlay;
      barchart x=sex y=height / arrangement=cluster baselineintercept=0 clusteraxis=x connectorder=axis
               datalabeltype=auto datalabelposition=top datalabelfitpolicy=rotate datalabelsplitchar='|'
               datalabelsplitjustify=left grouporder=data justify=center responsewidth=weight
               responseheight=height barlabelfitpolicy=none datalabelorientation=vertical
               linecolorgroup=grp markercolorgroup=grp connectattrs=GraphData1 datalabelattrs=GraphData2
               errorbarattrs=GraphData3 errorbarcapshape=serif binaxis=true break=false cut=true
               primary=true barlabel=true dataselectable=false;
      boxplot x=sex y=height / outliertip=(sex weight) boxwidth=0.4 intervalboxwidth=10px clipdatamarkerattrs=GraphData1
              clipdata=true extreme=false labelfar=true spread=false;
      scatterplot x=sex y=height / discretemarkersize=0.5 markersizeresponse=weight markersizemin=5px
                  markersizemax=20px jitter=auto usediscretesize=true outlinedmarkercharacters=false
                  rolename=(tip1=weight tip2=nosuch) tiplabel=(height="Height <cm>" weight=w)
                  tipformat=(height=dollar8.2) tip=(sex height);
      seriesplot x=sex y=height / anchor=start labellocation=outside rotatelabel=auto xoffset=0.25
                 yoffset=weight curvelabel="Fit" curvelabelposition=end labelsplit=true phasebreak=false
                 colormodel=(red GraphData2:contrastcolor);
      vectorplot x=sex y=height xorigin=0 yorigin=weight / arrowheadshape=barbed arrowdirection=both arrowheads=true
                 shaftprotected=false;
      blockplot x=sex / block=grp blocklabel=grp altfillattrs=GraphData4 valuefitpolicy=shrink
                valuesplitchar="," valuesplitchardrop=true extendblockonmissing=false repeatedvalues=true;
      axistable x=sex / value=height indent=4px indentweight=weight;
    endlayout;
  endgraph;
end;
