// graftpl's constvar unit, compiled into the attribute tests.
#include "xob/core/attrs/constvar.cpp"
