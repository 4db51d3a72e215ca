// The class-request entry of the graph template module and its routing tables: the 57
// template class names (family "template") and the graph views by destination family.
// A handler that is still null is a class whose handler is not built yet; the routing
// treats its name as one that matches nothing.
#include "frame/frame.h"
#include "xob/core/component.h"
#include "xob/core/layout/layout.h"
#include "xob/core/route.h"
#include "xob/statements/classes/classes.h"
#include "xob/statements/classes/families.h"
#include "xob/views/image.h"
#include "xob/views/view.h"
#include "xob/views/markup_views.h"

// These two stand outside namespace xob, unlike the other handlers in the class table, and are
// declared here for the StatGraph row.
int32_t stggrph(qov::ClassRequest** request);
int32_t stggrpg(qov::ClassRequest** request);

namespace {

// Pairs a class name with the handler that answers requests for it. StatGraph is the one row with
// a second handler; the others leave that place null. To add a class, add its row and raise the
// number in the assertion below.
constexpr xob::TemplateRoute kTemplateClasses[] = {
    {"StatGraph", &stggrph, &stggrpg},        {"StgLayout", &xob::stglyot, nullptr},
    {"StgCondBlock", &xob::stgcblk, nullptr}, {"StgComponent", &xob::stgcmpn, nullptr},
    {"StgAxis", &xob::stmt::stgaxis, nullptr},          {"StgAxisTypeOpts", &xob::stmt::stgaxto, nullptr},
    {"StgCutOpts", &xob::stmt::stgcuto, nullptr},       {"StgAttributes", &xob::stmt::stgattr, nullptr},
    {"StgInsetOpts", &xob::stmt::stginso, nullptr},     {"StgGradientStepperOpts", &xob::stmt::stggsto, nullptr},
    {"StgKPITypeOpts", &xob::stmt::stgkpio, nullptr},   {"StgLabelPlacementOpts", &xob::stmt::stglbpo, nullptr},
    {"StgPieHelper", &xob::stmt::stgpieh, nullptr},     {"StgSpecLimitOpts", &xob::stmt::stgspec, nullptr},
    {"StgSymbol", &xob::stmt::stgsymb, nullptr},        {"StgLegendItem", &xob::stmt::stglitm, nullptr},
    {"StgLegend", &xob::stmt::stglgnd, nullptr},        {"StgEntry", &xob::stmt::stgntry, nullptr},
    {"StgAttrVar", &xob::stmt::stgatvr, nullptr},       {"StgDraw", &xob::stmt::stgdraw, nullptr},
    {"StgJitterOpts", &xob::stmt::stgjtro, nullptr},    {"StgGraph2D", &xob::stmt::stggr2d, nullptr},
    {"StgAttrStmt", &xob::stmt::stgatst, nullptr},      {"StgAxisTable", &xob::stmt::stgaxtb, nullptr},
    {"StgBandPlot", &xob::stmt::stgband, nullptr},      {"StgBarChart", &xob::stmt::stgbarc, nullptr},
    {"StgBVHistogram", &xob::stmt::stgbihg, nullptr},   {"StgBoxPlot", &xob::stmt::stgboxp, nullptr},
    {"StgBlockPlot", &xob::stmt::stgblkp, nullptr},     {"StgContourPlot", &xob::stmt::stgcont, nullptr},
    {"StgEllipsePlot", &xob::stmt::stgellp, nullptr},   {"StgFringePlot", &xob::stmt::stgfrng, nullptr},
    {"StgHistogram", &xob::stmt::stghist, nullptr},     {"StgKPIChart", &xob::stmt::stgkpic, nullptr},
    {"StgLineChart", &xob::stmt::stglinc, nullptr},     {"StgLinePlot", &xob::stmt::stgline, nullptr},
    {"StgNeedlePlot", &xob::stmt::stgneed, nullptr},    {"StgOverview", &xob::stmt::stgovrv, nullptr},
    {"StgPieChart", &xob::stmt::stgpiec, nullptr},      {"StgQCLimitsPlot", &xob::stmt::stgqlim, nullptr},
    {"StgQCPhaseBoxPlot", &xob::stmt::stgqpbx, nullptr}, {"StgQCStarPlot", &xob::stmt::stgqstr, nullptr},
    {"StgScatterPlot", &xob::stmt::stgscat, nullptr},   {"StgScatterMatrix", &xob::stmt::stgscmx, nullptr},
    {"StgSeriesPlot", &xob::stmt::stgseri, nullptr},    {"StgStepPlot", &xob::stmt::stgstep, nullptr},
    {"StgSurfacePlot", &xob::stmt::stgsurf, nullptr},   {"StgVectorPlot", &xob::stmt::stgvect, nullptr},
    {"StgWaterfallChart", &xob::stmt::stgwtrf, nullptr}, {"StgHeatmap", &xob::stmt::stghtmp, nullptr},
    {"StgGanno", &xob::stmt::stganno, nullptr},         {"StgBubblePlot", &xob::stmt::stgbubl, nullptr},
    {"StgTreemap", &xob::stmt::stgtrmp, nullptr},       {"StgDendrogram", &xob::stmt::stgdend, nullptr},
    {"StgMap", &xob::stmt::stgmapc, nullptr},           {"StgHighLow", &xob::stmt::stghilo, nullptr},
    {"StgPathDiagram", &xob::stmt::stgpdia, nullptr},
};
// The array takes its size from its rows, so a row lost or added by mistake would still compile.
// This check stops the build until the count is changed on purpose.
static_assert(std::size(kTemplateClasses) == 57);

// One handler for each destination family. These names are searched apart from the template
// classes, so a new destination belongs here and does not affect the count of 57.
constexpr xob::ViewRoute kViews[] = {
    {"GENDOC", &mrkstgv},  {"MARKUP", &xmlstgv},   {"HTML", &htmstgv},     {"RTF", &rtfstgv},
    {"PRINTER", &psostgv}, {"MONOSPACE", &monstgv}, {"MEASURED", &meastgv}, {"SCRIPT", &sdstgv},
};

// Gathers what the router needs in one constant object. The fields are filled by position, and the
// last three are handlers that stand outside the view table, so swapping two of them would compile
// and send requests to the wrong handler.
constexpr xob::RouteTables kTables = {kTemplateClasses, kViews, &sdxstgv, &sdgstgv, &stgimg};

}  // namespace

// Hands the request to the router together with the tables and returns its result unchanged.
// Arguments after request are accepted but not read. It keeps no state between calls, as the
// tables are constants.
int32_t graftpl(int64_t flag, qov::ClassRequest** request, ...) {
  return xob::routeClassRequest(kTables, flag, request);
}
