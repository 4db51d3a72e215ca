// graftpl sources compiled into the StatGraph tests: the option value actions.
#include "xob/core/actions/values.cpp"
