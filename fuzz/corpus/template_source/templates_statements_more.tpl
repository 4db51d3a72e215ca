/* Box, band, block, axis table and annotation statements. */
define statgraph more;
  begingraph;
    layout overlay;
      boxplotparm x=sex y=height / capshape=serif connect=mean meanattrs=(color=red) whiskerattrs=(thickness=2px);
      bandplot x=sex limitupper=3.5 limitlower=low / modelname=fit;
      blockplot x=sex / block=grp filltype=alternate valuehalign=center;
      axistable x=sex / value=height position=1.5 headerlabel="Mean <cm>";
      annotate id="a1";
    endlayout;
  endgraph;
end;
