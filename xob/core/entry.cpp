// The class-request entry of the graph template module.
#include "frame/frame.h"

int32_t graftpl(int64_t flag, qov::ClassRequest** request, ...) {
  if (flag == 0) return 0;
  return qov::kNoClass;
}
