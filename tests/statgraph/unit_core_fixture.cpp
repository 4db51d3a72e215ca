// graftpl sources compiled into the StatGraph tests; the units are split where their
// private helpers share names.
#include "xob/core/classdef.cpp"
#include "xob/core/route.cpp"
#include "xob/core/values.cpp"
#include "xob/core/yrd.cpp"
#include "xob/core/script_args.cpp"
