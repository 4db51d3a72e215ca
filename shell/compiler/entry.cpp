// The entry of the macro processor.
#include "frame/frame.h"

int32_t expandr(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t) { return 0; }
