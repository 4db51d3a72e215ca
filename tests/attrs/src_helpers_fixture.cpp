// graftpl's helpers unit, compiled into the attribute tests.
#include "xob/core/attrs/helpers.cpp"
