// graftpl sources compiled into the StatGraph tests: the data term actions.
#include "xob/core/actions/datarefs.cpp"
