/* Tokens in no order. */
define statgraph soup;
  ) = begingraph ( ; endif else layout / = ;
  endgraph endgraph ; / ;
end;
