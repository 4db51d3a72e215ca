// graftpl sources compiled into the StatGraph tests; the units are split where their
// private helpers share names.
#include "xob/core/compile_state.cpp"
#include "xob/core/dataterm.cpp"
#include "xob/core/expr.cpp"
#include "xob/core/info_records.cpp"
#include "xob/core/source.cpp"
