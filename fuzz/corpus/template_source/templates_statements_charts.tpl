/* Quality-control charts and the waterfall chart. */
define statgraph charts;
  begingraph;
    layout overlay;
      qclimitsplot x=sex / lcl=3 ucl=height;
      qcblockplot x=sex / xstart=3 xend=sex;
      qcphaseboxplot x=sex / phaseindex=grp;
      qcstarplot x=sex / radiusinner=-1 start=400;
      waterfallchart category=sex response=height / barwidth=1.5 initialbarvalue=0 connectincreasingattrs=(color=green);
    endlayout;
  endgraph;
end;
