// graftpl's typed-value texts and symbol-table lookup, compiled into the attribute tests.
#include "xob/core/values.cpp"
#include "xob/core/yrd.cpp"
