// graftpl sources compiled into the StatGraph tests; the units are split where their
// private helpers share names.
#include "xob/core/attrs/texts.cpp"
