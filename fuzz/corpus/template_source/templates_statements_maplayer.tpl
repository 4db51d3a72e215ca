/* A map region layer. */
define statgraph maplayer;
  begingraph;
    layout overlaymap;
      mapregionlayer / mapid=sex stat=sum;
    endlayout;
  endgraph;
end;
