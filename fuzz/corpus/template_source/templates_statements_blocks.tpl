/* The inset, spec-limit and jitter option blocks. */
define statgraph blocks;
  begingraph;
    layout overlay;
      scatterplot x=sex y=height / jitteropts=(axis=x);
      histogram x=height / insetopts=(title='Stats' datascheme=matched) speclimitloweropts=(legendlabel='Low');
    endlayout;
  endgraph;
end;
