// graftpl's warnings unit, compiled into the attribute tests.
#include "xob/core/attrs/warnings.cpp"
