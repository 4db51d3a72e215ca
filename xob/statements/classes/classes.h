// The class handlers of the statement classes, one per class, routed by the module entry.
#pragma once
#include "host/objects.h"

namespace xob::stmt {

int32_t stggr2d(qov::ClassRequest** request);  // StgGraph2D
int32_t stgbarc(qov::ClassRequest** request);  // StgBarChart
int32_t stgbihg(qov::ClassRequest** request);  // StgBVHistogram
int32_t stgblkp(qov::ClassRequest** request);  // StgBlockPlot
int32_t stgatst(qov::ClassRequest** request);  // StgAttrStmt
int32_t stgatvr(qov::ClassRequest** request);  // StgAttrVar
int32_t stganno(qov::ClassRequest** request);  // StgGanno
int32_t stgaxtb(qov::ClassRequest** request);  // StgAxisTable
int32_t stgattr(qov::ClassRequest** request);  // StgAttributes
int32_t stgboxp(qov::ClassRequest** request);  // StgBoxPlot
int32_t stgband(qov::ClassRequest** request);  // StgBandPlot
int32_t stgseri(qov::ClassRequest** request);  // StgSeriesPlot
int32_t stgscat(qov::ClassRequest** request);  // StgScatterPlot
int32_t stgstep(qov::ClassRequest** request);  // StgStepPlot
int32_t stgvect(qov::ClassRequest** request);  // StgVectorPlot
int32_t stgaxis(qov::ClassRequest** request);  // StgAxis
int32_t stgaxto(qov::ClassRequest** request);  // StgAxisTypeOpts
int32_t stglgnd(qov::ClassRequest** request);  // StgLegend
int32_t stglitm(qov::ClassRequest** request);  // StgLegendItem
int32_t stgntry(qov::ClassRequest** request);  // StgEntry
int32_t stgscmx(qov::ClassRequest** request);  // StgScatterMatrix

}  // namespace xob::stmt
