// The class-request entry of the graph template module and its routing tables: the 57
// template class names (family "template") and the graph views by destination family.
// A handler that is still null is a class whose handler is not built yet; the routing
// treats its name as one that matches nothing.
#include "frame/frame.h"
#include "xob/core/component.h"
#include "xob/core/layout/layout.h"
#include "xob/core/route.h"
#include "xob/statements/classes/classes.h"
#include "xob/views/image.h"
#include "xob/views/view.h"

int32_t stggrph(qov::ClassRequest** request);
int32_t stggrpg(qov::ClassRequest** request);

namespace {

constexpr xob::TemplateRoute kTemplateClasses[] = {
    {"StatGraph", &stggrph, &stggrpg},        {"StgLayout", &xob::stglyot, nullptr},
    {"StgCondBlock", &xob::stgcblk, nullptr}, {"StgComponent", &xob::stgcmpn, nullptr},
    {"StgAxis", &xob::stmt::stgaxis, nullptr},          {"StgAxisTypeOpts", &xob::stmt::stgaxto, nullptr},
    {"StgCutOpts", nullptr, nullptr},       {"StgAttributes", &xob::stmt::stgattr, nullptr},
    {"StgInsetOpts", nullptr, nullptr},     {"StgGradientStepperOpts", nullptr, nullptr},
    {"StgKPITypeOpts", nullptr, nullptr},   {"StgLabelPlacementOpts", nullptr, nullptr},
    {"StgPieHelper", nullptr, nullptr},     {"StgSpecLimitOpts", nullptr, nullptr},
    {"StgSymbol", nullptr, nullptr},        {"StgLegendItem", &xob::stmt::stglitm, nullptr},
    {"StgLegend", &xob::stmt::stglgnd, nullptr},        {"StgEntry", &xob::stmt::stgntry, nullptr},
    {"StgAttrVar", &xob::stmt::stgatvr, nullptr},       {"StgDraw", nullptr, nullptr},
    {"StgJitterOpts", nullptr, nullptr},    {"StgGraph2D", &xob::stmt::stggr2d, nullptr},
    {"StgAttrStmt", &xob::stmt::stgatst, nullptr},      {"StgAxisTable", &xob::stmt::stgaxtb, nullptr},
    {"StgBandPlot", &xob::stmt::stgband, nullptr},      {"StgBarChart", &xob::stmt::stgbarc, nullptr},
    {"StgBVHistogram", &xob::stmt::stgbihg, nullptr},   {"StgBoxPlot", &xob::stmt::stgboxp, nullptr},
    {"StgBlockPlot", &xob::stmt::stgblkp, nullptr},     {"StgContourPlot", nullptr, nullptr},
    {"StgEllipsePlot", nullptr, nullptr},   {"StgFringePlot", nullptr, nullptr},
    {"StgHistogram", nullptr, nullptr},     {"StgKPIChart", nullptr, nullptr},
    {"StgLineChart", nullptr, nullptr},     {"StgLinePlot", nullptr, nullptr},
    {"StgNeedlePlot", nullptr, nullptr},    {"StgOverview", nullptr, nullptr},
    {"StgPieChart", nullptr, nullptr},      {"StgQCLimitsPlot", nullptr, nullptr},
    {"StgQCPhaseBoxPlot", nullptr, nullptr}, {"StgQCStarPlot", nullptr, nullptr},
    {"StgScatterPlot", &xob::stmt::stgscat, nullptr},   {"StgScatterMatrix", &xob::stmt::stgscmx, nullptr},
    {"StgSeriesPlot", &xob::stmt::stgseri, nullptr},    {"StgStepPlot", &xob::stmt::stgstep, nullptr},
    {"StgSurfacePlot", nullptr, nullptr},   {"StgVectorPlot", &xob::stmt::stgvect, nullptr},
    {"StgWaterfallChart", nullptr, nullptr}, {"StgHeatmap", nullptr, nullptr},
    {"StgGanno", &xob::stmt::stganno, nullptr},         {"StgBubblePlot", nullptr, nullptr},
    {"StgTreemap", nullptr, nullptr},       {"StgDendrogram", nullptr, nullptr},
    {"StgMap", nullptr, nullptr},           {"StgHighLow", nullptr, nullptr},
    {"StgPathDiagram", nullptr, nullptr},
};
static_assert(std::size(kTemplateClasses) == 57);

constexpr xob::ViewRoute kViews[] = {
    {"GENDOC", &mrkstgv},  {"MARKUP", nullptr},    {"HTML", nullptr},     {"RTF", nullptr},
    {"PRINTER", nullptr}, {"MONOSPACE", nullptr}, {"MEASURED", nullptr}, {"SCRIPT", nullptr},
};

constexpr xob::RouteTables kTables = {kTemplateClasses, kViews, nullptr, nullptr, &stgimg};

}  // namespace

int32_t graftpl(int64_t flag, qov::ClassRequest** request, ...) {
  return xob::routeClassRequest(kTables, flag, request);
}
