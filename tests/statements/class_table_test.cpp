// The class definitions and binds of StgGraph2D, the attribute-map, annotation and axis table
// statements, the bar, histogram, block, box, band, series, scatter, step and vector plots and
// the attribute bags.
#include "tests/statements/class_table.h"

namespace {

using namespace stmt_test;

// Parent names are compared exactly as written here, so they must already be in upper case and
// carry the family prefix. The request name differs, since expectClassRows upper-cases that one
// before comparing.
constexpr const char* kG2D = "TEMPLATE.STGGRAPH2D";

TEST_F(StatementClasses, PlotBaseMapsAnnotationsPlotsAndAttributeBags) {
  // In each row the implemented count equals the number of declared methods without an "i".
  // StgBoxPlot leaves 3, 3365 and 4049, so its count is 3. The binds are a separate list and may
  // hold numbers that are not declared, such as 4 on the plots and 4174 on StgGraph2D. Booleans
  // are compared by position, so their order matters.
  const ClassCase rows[] = {
      {"StgGraph2D", "TEMPLATE.STGCOMPONENT", "3 263i 183 184 262i 1810i 4 3365 6039 4067 6066 6186",
       {{4249, 102}, {5287, 160}, {5288, 161}, {3381, 80},  {3925, 81},  {5918, 187}, {5916, 185},
        {5917, 186}, {5915, 182}, {3979, 83},  {3433, 84},  {3443, 158}, {3445, 159}, {4126, 86},
        {5996, 189}, {4457, 91},  {5331, 163}, {4031, 90},  {2089, 94},  {5981, 173}, {4066, 98},
        {5337, 164}, {5439, 170}, {5358, 166}, {4887, 135}, {5926, 196}},
       280, 1, 9, "3 183 184 4 3365 6039 4067 6066 6186 4174"},
      {"StgAttrStmt", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgAttrVar", "TEMPLATE.STGCOMPONENT", kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgGanno", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgAxisTable", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgBarChart", kG2D, kPlotMethods, {{5024, 154}}, 280, 1, 2, kDefaultBinds},
      {"StgBVHistogram", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgBlockPlot", kG2D, kPlotMethods, {{5372, 168}, {4306, 134}}, 280, 1, 2, kDefaultBinds},
      {"StgBoxPlot", kG2D, "3 263i 183i 184i 262i 1810i 3365 4049", {{6078, 199}, {3235, 88}, {3569, 95}, {3605, 99}},
       280, 1, 3, "3 3365 4049 4"},
      {"StgBandPlot", kG2D, "3 263i 183i 184i 262i 1810i 3365 4049", {}, 280, 1, 3, "3 3365 4049 4"},
      {"StgSeriesPlot", kG2D, kPlotMethods, {{6129, 203}, {6082, 204}, {6060, 198}}, 280, 1, 2, kDefaultBinds},
      {"StgScatterPlot", kG2D, kPlotMethods, {{5440, 171}, {6128, 202}}, 280, 1, 2, kDefaultBinds},
      {"StgStepPlot", kG2D, kPlotMethods, {}, 280, 1, 2, kDefaultBinds},
      {"StgVectorPlot", kG2D, kPlotMethods, {{4138, 78}, {4888, 136}}, 280, 1, 2, kDefaultBinds},
      {"StgAttributes", "TEMPLATE.TEMPLATE", "3 4 262i 263i 183i 184i", {}, 248, 1, 2, "3 4 3365"},
  };
  // A fatal assertion returns from expectClassRows at once, so the rows after a class that can't
  // be requested are not checked.
  expectClassRows(rows);
}

}  // namespace
