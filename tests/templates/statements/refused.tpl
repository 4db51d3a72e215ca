/* Values the compiler passes and the classes refuse: each writes its warning and leaves its
   option out, and the element is still written. */
define statgraph refused;
  begingraph;
    layout overlay / xaxisopts=(label=nolabel offsetmin=1.5 linearopts=(includeranges=(0 10 20)))
                     yaxisopts=(label=("Mass" gone));
      scatterplot x=height y=mass / name="s";
      discretelegend "s" / valuecount=0;
    endlayout;
  endgraph;
end;
