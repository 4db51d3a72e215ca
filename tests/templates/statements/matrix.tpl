/* A 3x3 scatter plot matrix with a histogram and a kernel curve in each diagonal cell and an
   ellipse in every other cell. */
define statgraph matrix;
  begingraph;
    layout gridded;
      scatterplotmatrix height mass age / diagonal=(histogram kernel) ellipse=(type=mean alpha=0.05) start=topleft;
    endlayout;
  endgraph;
end;
