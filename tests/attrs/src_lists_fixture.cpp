// graftpl's lists unit, compiled into the attribute tests.
#include "xob/core/attrs/lists.cpp"
