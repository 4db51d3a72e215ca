/* Blocks of a graph template: root options, a lattice with cells, headers, axes and a side
   bar, conditional blocks, a data lattice with its prototype, attribute maps, a global legend,
   a polygon, REM, NOTES and DYNAMIC. */
define statgraph blocks;
  notes "Blocks of a graph template";
  dynamic SHOWFIT "show the fit" TITLE;
  begingraph / designwidth=640px designheight=480px border=true;
    discreteattrmap / name='sexes';
    enddiscreteattrmap;
    layout lattice / columns=2 rows=1 rowgutter=5px columngutter=10px columnweights=(0.5 0.5);
      columnaxes;
      endcolumnaxes;
      rowheaders;
      endrowheaders;
      sidebar;
      endsidebar;
      cell;
        cellheader;
        endcellheader;
        layout overlay;
          beginpolygon;
          endpolygon;
        endlayout;
      endcell;
      cell;
        rem a data lattice with its prototype;
        layout gridded;
          layout datalattice / rowvar=region;
            layout prototype / __sgproc;
            endlayout;
          endlayout;
        endlayout;
      endcell;
      cell;
        if (showfit = 1)
          layout overlay / opaque=true;
          endlayout;
        else
          layout gridded / columns=1;
          endlayout;
        endif;
      endcell;
    endlayout;
    layout globallegend;
    endlayout;
  endgraph;
end;
