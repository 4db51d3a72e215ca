// graftpl's texts unit, compiled into the attribute tests.
#include "xob/core/attrs/texts.cpp"
