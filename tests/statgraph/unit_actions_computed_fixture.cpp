// graftpl sources compiled into the StatGraph tests: the computed column actions.
#include "xob/core/actions/computed.cpp"
