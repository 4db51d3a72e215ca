// graftpl sources compiled into the StatGraph tests: the option value checks.
#include "xob/core/actions/checks.cpp"
