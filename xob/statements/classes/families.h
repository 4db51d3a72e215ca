// The class handlers of the remaining plot families, option blocks and symbol definitions.
#pragma once
#include "host/objects.h"

namespace xob::stmt {

int32_t stgbubl(qov::ClassRequest** request);  // StgBubblePlot
int32_t stgellp(qov::ClassRequest** request);  // StgEllipsePlot
int32_t stgfrng(qov::ClassRequest** request);  // StgFringePlot
int32_t stgcont(qov::ClassRequest** request);  // StgContourPlot
int32_t stghtmp(qov::ClassRequest** request);  // StgHeatmap
int32_t stghist(qov::ClassRequest** request);  // StgHistogram
int32_t stgline(qov::ClassRequest** request);  // StgLinePlot
int32_t stglinc(qov::ClassRequest** request);  // StgLineChart
int32_t stgneed(qov::ClassRequest** request);  // StgNeedlePlot
int32_t stgpiec(qov::ClassRequest** request);  // StgPieChart
int32_t stghilo(qov::ClassRequest** request);  // StgHighLow
int32_t stgkpic(qov::ClassRequest** request);  // StgKPIChart
int32_t stgkpio(qov::ClassRequest** request);  // StgKPITypeOpts
int32_t stgdend(qov::ClassRequest** request);  // StgDendrogram
int32_t stgcuto(qov::ClassRequest** request);  // StgCutOpts
int32_t stgpdia(qov::ClassRequest** request);  // StgPathDiagram
int32_t stglbpo(qov::ClassRequest** request);  // StgLabelPlacementOpts
int32_t stgdraw(qov::ClassRequest** request);  // StgDraw
int32_t stgovrv(qov::ClassRequest** request);  // StgOverview
int32_t stgsymb(qov::ClassRequest** request);  // StgSymbol
int32_t stgqlim(qov::ClassRequest** request);  // StgQCLimitsPlot
int32_t stgqpbx(qov::ClassRequest** request);  // StgQCPhaseBoxPlot
int32_t stgqstr(qov::ClassRequest** request);  // StgQCStarPlot
int32_t stgsurf(qov::ClassRequest** request);  // StgSurfacePlot
int32_t stgtrmp(qov::ClassRequest** request);  // StgTreemap
int32_t stgwtrf(qov::ClassRequest** request);  // StgWaterfallChart
int32_t stgmapc(qov::ClassRequest** request);  // StgMap
int32_t stginso(qov::ClassRequest** request);  // StgInsetOpts
int32_t stggsto(qov::ClassRequest** request);  // StgGradientStepperOpts
int32_t stgpieh(qov::ClassRequest** request);  // StgPieHelper
int32_t stgspec(qov::ClassRequest** request);  // StgSpecLimitOpts
int32_t stgjtro(qov::ClassRequest** request);  // StgJitterOpts

}  // namespace xob::stmt
