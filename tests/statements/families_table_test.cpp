// The class definitions and binds of the remaining plot families, the option blocks and the
// symbol definitions.
#include "tests/statements/class_table.h"

namespace {

using namespace stmt_test;

constexpr const char* kG2D = "TEMPLATE.STGGRAPH2D";
constexpr const char* kCmp = "TEMPLATE.STGCOMPONENT";
// The plot pattern plus 4049. Classes with this list bind 4049 between 3365 and 4, and their
// implemented count rises from 2 to 3.
constexpr const char* kVarList = "3 263i 183i 184i 262i 1810i 3365 4049";
// Here 183 and 184 carry no "i", so the class supplies its own. With 3 and 3365 that makes four
// implemented methods, and the binds end with 183 and 184.
constexpr const char* kOwnPersistence = "3 263i 183 184 262i 1810i 3365";
// Only 3 and 4 are the class's own. 3365 is bound although it is not declared, so it appears in
// the binds of these rows but not in the implemented count of 2.
constexpr const char* kOptionObject = "3 4 262i 263i 183i 184i";
// Method 3 is inherited, which goes with a zero in the constructor field, an implemented count of
// 1 and the single bind 3365.
constexpr const char* kScriptOnly = "3i 263i 262i 1810i 3365";

TEST_F(StatementClasses, RemainingPlotsOptionBlocksAndSymbols) {
  // A storage of -1 marks a boolean whose storage an ancestor keeps, as in the StgHighLow and
  // StgWaterfallChart rows; the others take the default of 152. StgSpecLimitOpts spells out its
  // methods because, unlike the kScriptOnly classes, it doesn't declare 3 at all.
  const ClassCase rows[] = {
      {"StgBubblePlot", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgEllipsePlot", kG2D, kVarList, {}, 280, 1, 3, "3 3365 4049 4"},
      {"StgFringePlot", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgContourPlot", kG2D, kPlotMethods, {{3755, 93}}, 280, 1, 2, kDefaultBinds},
      {"StgHeatmap", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgHistogram", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgLinePlot", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgLineChart", kG2D, kPlotMethods, {{5874, 154}}, 280, 1, 2, kDefaultBinds},
      {"StgNeedlePlot", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgPieChart", kG2D, kPlotMethods, {{6175, 206}, {5295, 162}}, 280, 1, 2, kDefaultBinds},
      {"StgHighLow", kG2D, kPlotMethods, {{6017, 190, -1}}, 280, 1, 2, kDefaultBinds},
      {"StgKPIChart", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgKPITypeOpts", "TEMPLATE.TEMPLATE", kOptionObject, {}, 248, 1, 2, "3 4 3365"},
      {"StgDendrogram", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgCutOpts", kCmp, kOptionObject, {}, 248, 1, 2, "3 4 3365"},
      {"StgPathDiagram", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgLabelPlacementOpts", kCmp, kOptionObject, {}, 248, 1, 2, "3 4 3365"},
      {"StgDraw", kCmp, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgOverview", kCmp, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgSymbol", kCmp, kOptionObject, {}, 280, 1, 2, "3 4 3365"},
      {"StgQCLimitsPlot", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgQCPhaseBoxPlot", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgQCStarPlot", kG2D, kOwnPersistence, {}, 280, 1, 4, "3 3365 4 183 184"},
      {"StgSurfacePlot", kG2D, kVarList, {}, 280, 1, 3, "3 3365 4049 4"},
      {"StgTreemap", kG2D, kOwnPersistence, {{5937, 101}}, 280, 1, 4, "3 3365 4 183 184"},
      {"StgWaterfallChart", kG2D, kPlotMethods, {{5024, 154, -1}}, 280, 1, 2, kDefaultBinds},
      {"StgMap", kG2D, kOwnPersistence, {}, 280, 1, 4, "3 3365 4 183 184"},
      {"StgInsetOpts", kCmp, kScriptOnly, {}, 280, 0, 1, "3365"},
      {"StgGradientStepperOpts", kCmp, kScriptOnly, {}, 280, 0, 1, "3365"},
      {"StgPieHelper", kCmp, kScriptOnly, {}, 280, 0, 1, "3365"},
      {"StgSpecLimitOpts", kCmp, "263i 262i 1810i 3365", {}, 248, 0, 1, "3365"},
      {"StgJitterOpts", kCmp, kOptionObject, {}, 248, 1, 2, "3 4 3365"},
  };
  // Stops the build when a row is added or lost without a matching change here. The persistence
  // test in families_test.cpp holds its own list to the same 32.
  static_assert(std::size(rows) == 32);
  expectClassRows(rows);
}

}  // namespace
