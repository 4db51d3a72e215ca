// graftpl's style unit, compiled into the attribute tests.
#include "xob/core/attrs/style.cpp"
