/* Legends of each kind and a legend item; titles, a footnote with its short text, and an
   entry with sub, sup and Unicode items. */
define statgraph legends;
  begingraph;
    entrytitle "Height " sup "2" / textattrs=(color=blue);
    entrytitle "Second " unicode alpha;
    entryfootnote "Note" / shorttext="N";
    legenditem type=marker name="item" / label="One" markerattrs=(color=red);
    layout overlay;
      scatterplot x=height y=mass / name="s";
      entry "x" sub "i" unicode 'e282ac'x;
      discretelegend "s" "item" / title="Groups" across=2 merge=true exclude=("f");
      continuouslegend "s" / valuecount=5;
      axislegend "X" / title="Axis";
      mergedlegend "s" "t";
      sizelegend "s" / down=3;
    endlayout;
  endgraph;
end;
