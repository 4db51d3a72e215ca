// The class handlers of the statement classes, one per class, routed by the module entry.
#pragma once
#include "host/objects.h"

namespace xob::stmt {

int32_t stggr2d(qov::ClassRequest** request);  // StgGraph2D
int32_t stgbarc(qov::ClassRequest** request);  // StgBarChart
int32_t stgbihg(qov::ClassRequest** request);  // StgBVHistogram
int32_t stgblkp(qov::ClassRequest** request);  // StgBlockPlot

}  // namespace xob::stmt
