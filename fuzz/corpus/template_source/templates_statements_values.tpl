/* Values the compiler passes and the classes refuse: a width naming a variable without a
   value, one naming a constant out of range, and a size that does not read as one. */
define statgraph values;
  begingraph;
    layout overlay;
      barchart x=sex y=height / barwidth=bw clusterwidth=cw fillattrs=(thickness=thick);
    endlayout;
  endgraph;
end;
