/* Option values of the wrong form. */
define statgraph values;
  begingraph / designwidth=( 1 2 ) border=;
    layout overlay / columns= opaque=maybe;
    endlayout;
  endgraph;
end;
