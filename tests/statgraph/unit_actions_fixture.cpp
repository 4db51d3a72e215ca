// graftpl sources compiled into the StatGraph tests: the semantic actions.
#include "xob/core/actions/blocks.cpp"
#include "xob/core/actions/dispatch.cpp"
#include "xob/core/actions/options.cpp"
#include "xob/core/actions/statements.cpp"
