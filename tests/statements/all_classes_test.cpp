// Every statement class the entry names is made by its request name through the entry.
#include "tests/statements/statements_fixture.h"

namespace {

using namespace stmt_test;

// Only creation is checked here: no attribute is set and nothing is written out, so a class that
// can be made but misbehaves later still passes.
TEST_F(StatementTest, EveryStatementClassIsMadeByItsRequestName) {
  const char* classes[] = {
      "StgAxis",          "StgAxisTypeOpts",   "StgCutOpts",          "StgAttributes",     "StgInsetOpts",
      "StgGradientStepperOpts", "StgKPITypeOpts", "StgLabelPlacementOpts", "StgPieHelper", "StgSpecLimitOpts",
      "StgSymbol",        "StgLegendItem",     "StgLegend",           "StgEntry",          "StgAttrVar",
      "StgDraw",          "StgJitterOpts",     "StgGraph2D",          "StgAttrStmt",       "StgAxisTable",
      "StgBandPlot",      "StgBarChart",       "StgBVHistogram",      "StgBoxPlot",        "StgBlockPlot",
      "StgContourPlot",   "StgEllipsePlot",    "StgFringePlot",       "StgHistogram",      "StgKPIChart",
      "StgLineChart",     "StgLinePlot",       "StgNeedlePlot",       "StgOverview",       "StgPieChart",
      "StgQCLimitsPlot",  "StgQCPhaseBoxPlot", "StgQCStarPlot",       "StgScatterPlot",    "StgScatterMatrix",
      "StgSeriesPlot",    "StgStepPlot",       "StgSurfacePlot",      "StgVectorPlot",     "StgWaterfallChart",
      "StgHeatmap",       "StgGanno",          "StgBubblePlot",       "StgTreemap",        "StgDendrogram",
      "StgMap",           "StgHighLow",        "StgPathDiagram",
  };
  // The array takes its length from its initialisers, so adding or dropping a name stops the build
  // until this count is changed too. A duplicated name still counts as one entry.
  static_assert(std::size(classes) == 53);
  for (const char* cls : classes) {
    // Reset on each pass, so the null check below can't pass on the pointer left by the previous
    // class.
    HostObject* o = nullptr;
    // EXPECT rather than ASSERT lets the loop go on after a failure, so one run reports every
    // class that can't be made, each by name.
    EXPECT_GE(mh::createObject("template", cls, pool(), &o), 0) << cls;
    EXPECT_NE(o, nullptr) << cls;
  }
}

}  // namespace
