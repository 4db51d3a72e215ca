// The entry of the scanner initialisation module.
#include "frame/frame.h"

int32_t bootprep(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t) { return 0; }
