// The remaining plot families, option blocks and symbol definitions: each class's own
// vocabulary and named rules as a table of stored values and the events and warnings they
// give; the required object names, bad stored kinds, the constructor Lists and their
// persistence.
#include "tests/statements/statements_fixture.h"

namespace {

using namespace stmt_test;

// A stored value: a text (skey), a number, an integer, a boolean or a List of names.
struct Value {
  // The kind decides which member fill reads: Text, Names and String use text, while Number, Int
  // and Bool use d.
  enum Kind { Text, Number, Int, Bool, Names, String } kind;
  int16_t atom;
  const char* text = nullptr;
  double d = 0;
};
Value t(int16_t atom, const char* text) { return {Value::Text, atom, text}; }
Value num(int16_t atom, double d) { return {Value::Number, atom, nullptr, d}; }
// The integer travels in the double member and is cast back in fill. A double holds each 32-bit
// integer exactly, so nothing is lost on the way.
Value i32(int16_t atom, int32_t v) { return {Value::Int, atom, nullptr, static_cast<double>(v)}; }
Value on(int16_t atom, bool value) { return {Value::Bool, atom, nullptr, value ? 1.0 : 0.0}; }
// The names must be separated by single blanks, because addNames would add an empty name between
// two blanks in a row.
Value names(int16_t atom, const char* blank_separated) { return {Value::Names, atom, blank_separated}; }
// Stores a plain string with an explicit length, where t stores an skey. The object names under
// 4072 are given this way.
Value str(int16_t atom, const char* text) { return {Value::String, atom, text}; }

struct Case {
  const char* cls;
  int32_t kind;
  std::vector<Value> values;
  std::vector<const char*> has;    // texts of the events and the log, in this order
  std::vector<const char*> lacks;  // texts they do not hold
  // The status scriptOut must return. Cases that leave out a required object name or use an
  // unknown kind expect qov::kInternal here.
  int32_t rc = 0;
};

class FamiliesTest : public StatementTest {
 protected:
  // Adds three symbols that the cases refer to by name: two is the number 2.5, pic is the text
  // logo.png, and unres has a binding that is ignored. An option naming unres is expected to write
  // nothing, as semiminor shows in the ellipse cases.
  void SetUp() override {
    StatementTest::SetUp();
    numberSymbol("two", 2.5);
    textSymbol("pic", "logo.png");
    qov::DataTerm* u = hold();
    u->binding = qov::kBindIgnored;
    symbol("unres", u);
  }
  // Hands out a zeroed term that the fixture owns. Each term has its own heap allocation, so the
  // pointer stays valid when held_ grows.
  qov::DataTerm* hold() {
    held_.emplace_back(new qov::DataTerm{});
    return held_.back().get();
  }
  void numberSymbol(const char* name, double value) {
    qov::DataTerm* d = hold();
    d->binding = qov::kBindNumConst;
    d->constant = qov::pbDouble(0, value);
    symbol(name, d);
  }
  void textSymbol(const char* name, const char* value) {
    qov::DataTerm* d = hold();
    d->binding = qov::kBindCharConst;
    d->constant = qov::pbSkey(0, key(value));
    symbol(name, d);
  }
  // Appends names to the List the object already has under the atom, and creates and stores one
  // only when the read gives null. Classes whose constructor makes the List thus keep their own.
  HostObject* addNames(HostObject* o, int16_t atom, const char* blank_separated) {
    pblk v = qov::pbObject(atom, nullptr);
    mh::getAttrs(o, 1, &v);
    auto* list = static_cast<HostObject*>(v.value.p);
    if (!list) {
      EXPECT_GE(mh::createObject("collection", "List", o->pool, &list), 0);
      // The List is stored under the negated atom, although it is read back under the positive
      // one.
      EXPECT_GE(set(o, qov::pbObject(static_cast<int16_t>(-atom), list)), 0);
    }
    std::string all = blank_separated;
    // For "sex height" the first pass takes 0 to 3 and moves to 4, and the second takes 4 to 10
    // and moves to 11, which ends the loop. An empty text adds no names.
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find(' ', at);
      if (end == std::string::npos) end = all.size();
      std::string name = all.substr(at, end - at);
      pblk item = qov::pbSkey(0, key(name.c_str()));
      EXPECT_GE(wobmth(list, nullptr, qov::M_ADD, 1, &item), 0);
      at = end + 1;
    }
    return list;
  }
  // Makes the object and stores the case's values in the order listed. A null object is passed
  // back for the caller to assert on, since a function that returns a value can't use ASSERT.
  HostObject* fill(const Case& c) {
    HostObject* o = make(c.cls, c.kind);
    if (!o) return nullptr;
    // StgDraw and StgSymbol need their kind stored as an attribute as well, each under a different
    // atom. It is set before the case's own values.
    if (std::string_view(c.cls) == "StgDraw") EXPECT_GE(set(o, qov::pbInt32(qov::A_KIND, c.kind)), 0);
    if (std::string_view(c.cls) == "StgSymbol") EXPECT_GE(set(o, qov::pbInt32(6123, c.kind)), 0);
    for (const Value& v : c.values) {
      switch (v.kind) {
        case Value::Text: text(o, v.atom, v.text); break;
        case Value::Number: EXPECT_GE(set(o, qov::pbDouble(v.atom, v.d)), 0); break;
        case Value::Int: EXPECT_GE(set(o, qov::pbInt32(v.atom, static_cast<int32_t>(v.d))), 0); break;
        case Value::Bool: flag(o, v.atom, v.d != 0); break;
        case Value::Names: addNames(o, v.atom, v.text); break;
        case Value::String:
          EXPECT_GE(set(o, qov::pbString(v.atom, v.text, static_cast<int32_t>(std::strlen(v.text)))), 0);
          break;
      }
    }
    return o;
  }
  void run(const Case& c) {
    clearEvents();
    mh::sessionLog().clear();
    HostObject* o = fill(c);
    ASSERT_NE(o, nullptr) << c.cls;
    // The status is compared with the case's rc, so cases that must fail go through the same path
    // and still have their log texts checked below.
    ASSERT_EQ(scriptOut(o), c.rc) << c.cls << " " << c.kind << "\n" << mh::sessionLog().text() << events();
    std::string all = events() + mh::sessionLog().text();
    expectTexts(all, c.has, c.lacks, std::string(c.cls) + " " + std::to_string(c.kind));
  }
  // A fatal failure returns only from run, so the cases after it are still executed and reported.
  void runAll(std::initializer_list<Case> cases) {
    for (const Case& c : cases) run(c);
  }
  std::vector<std::unique_ptr<qov::DataTerm>> held_;
};

TEST_F(FamiliesTest, BubbleEllipseAndFringe) {
  // A threshold of 0 is left out while -3 is written, so the omission depends on zero and not on
  // sign. A size that resolves to a number or to nothing must not be written as sizevar.
  runAll({
      {"StgBubblePlot", 33, {t(381, "weight"), num(5960, 0)}, {"element StatBubblePlot", "sizevar=\"WEIGHT\""},
       {"sizethresholdmax"}},
      {"StgBubblePlot", 33, {t(381, "two"), num(5960, -3)}, {"sizethresholdmax=\"-3"}, {"sizevar"}},
      {"StgBubblePlot", 33, {t(381, "nosuch")}, {"StatBubblePlot"}, {"sizevar"}},
      {"StgEllipsePlot", 11, {t(3606, "2.5"), t(3607, "two")}, {"StatEllipse", "semimajor=\"2.5\"", "semiminor=\"2.5"},
       {"semimajorvar", "semiminorvar"}},
      {"StgEllipsePlot", 12, {t(3606, "height"), t(3607, "unres")}, {"semimajorvar=\"HEIGHT\""},
       {"semiminor", "semimajor="}},
      {"StgEllipsePlot", 11, {t(3606, "a<b"), t(3464, "sex")}, {"semimajor=\"a&lt;b\"", "xoriginvar=\"SEX\""}, {}},
      {"StgFringePlot", 13, {t(4434, "5px")}, {"element StatFringe", "fringeheight=\"5\"", "end StatFringe"}, {}},
  });
}

TEST_F(FamiliesTest, ContourHeatmapAndHistogram) {
  // Each level becomes an item ahead of the element. In "10 abc 30" the list ends at the bad word:
  // 10 is kept, 30 is not written and a message names LEVELS. Boundary keywords come out in upper
  // case, so min becomes MIN.
  runAll({
      {"StgContourPlot", 7, {t(1204, "10 20 30"), i32(3442, 5), on(3755, false)},
       {"StatLevelsValueItem TEXT=\"10\"", "StatLevelsValueItem TEXT=\"20\"", "StatLevelsValueItem TEXT=\"30\"",
        "element StatContour", "nhint=\"5\"", "gridded=\"false\""},
       {}},
      {"StgContourPlot", 7, {t(1204, "10 abc 30"), i32(3441, 0)},
       {"StatLevelsValueItem TEXT=\"10\"", "element StatContour", "LEVELS"},
       {"TEXT=\"30\"", "nlevels=", "gridded"}},
      {"StgHeatmap", 32, {t(5293, "min 0 10 max"), t(5991, "two"), t(5992, "height")},
       {"StatXBoundaryValueItem TEXT=\"MIN\"", "TEXT=\"0\"", "TEXT=\"10\"", "StatXBoundaryValueItem TEXT=\"MAX\"",
        "element StatHeatmapParm", "xbinsize=\"2.5"},
       {"ybinsize"}},
      {"StgHeatmap", 50, {t(3428, "bin")}, {"element StatHeatmapParm", "xvalues=\"bin\""}, {}},
      {"StgHistogram", 14, {t(1989, "percent"), t(3428, "leftpoints")},
       {"element StatHistogram", "scale=\"percent\"", "xvalues=\"leftpoints\""}, {}},
      {"StgHistogram", 15, {}, {"element StatHistogram"}, {}},
  });
}

TEST_F(FamiliesTest, LinesNeedlePieAndHighLow) {
  // The start angle is accepted from 0 to 360 with both ends included; 361 and -1 leave the
  // attribute out and log START. For the high-low plot a column name selects the var form, such as
  // highvar, and a word like ARROW is written as a literal cap.
  runAll({
      {"StgLinePlot", 10, {t(4233, "axis")}, {"element StatDropLine", "dropto=\"axis\"", "end StatDropLine"}, {}},
      {"StgLinePlot", 21, {t(4233, "axis")}, {"element StatReferenceLine", "dropto"}, {}},
      {"StgLinePlot", 16, {}, {"element StatLineParm"}, {"dropto"}},
      {"StgLineChart", 48, {on(5874, false), t(3702, "sum")},
       {"element StatLineChart", "stat=\"sum\"", "vertexlabel=\"false\""}, {}},
      {"StgLineChart", 48, {}, {"element StatLineChart"}, {"vertexlabel"}},
      {"StgNeedlePlot", 19, {t(6061, "GraphData1")}, {"element StatNeedle TEXT=\"NeedlePlot\"", "end StatNeedle TEXT=\"NeedlePlot\""},
       {"oocfillattrs"}},
      {"StgNeedlePlot", 54, {t(6061, "GraphData1")}, {"StatNeedle TEXT=\"QCNeedlePlot\"", "oocfillattrs"}, {}},
      {"StgPieChart", 29, {i32(440, 0)}, {"element StatPie", "start=\"0\""}, {}},
      {"StgPieChart", 29, {i32(440, 360)}, {"start=\"360\""}, {}},
      {"StgPieChart", 29, {i32(440, 361)}, {"StatPie", "START"}, {"start="}},
      {"StgPieChart", 29, {i32(440, -1), on(5295, false)}, {"otherslice=\"false\"", "START"},
       {"start=", "centerfirstslice"}},
      {"StgHighLow", 44, {t(5459, "height"), t(5460, "'lit'"), t(5461, "weight"), t(5462, "ARROW")},
       {"element StatHighLow", "lowcapvar=\"WEIGHT\"", "highcap=\"ARROW\"", "highvar=\"HEIGHT\""},
       {"lowvar", "lowcap="}},
      {"StgHighLow", 44, {t(5459, "two"), t(5461, "two"), t(5462, "a<b")}, {"highcap=\"a&lt;b\""},
       {"highvar", "lowcap"}},
  });
  // "clipcap" with its set bit off writes nothing even when its value bit is on.
  clearEvents();
  HostObject* hl = make("StgHighLow", 44);
  // Turns on the value bit directly, bypassing the attribute call that would also mark it as set.
  // Bits count from the high end of each byte: 190 / 8 is byte 23 and 190 % 8 is 6, so the mask is
  // 0x80 >> 6 = 0x02. The 190 must match the bit of 6017 in the class table.
  xob::componentOf(hl)->base.bool_values[190 / 8] |= static_cast<uint8_t>(0x80 >> (190 % 8));
  ASSERT_EQ(scriptOut(hl), 0);
  EXPECT_EQ(events().find("clipcap"), std::string::npos) << events();
  // Storing the same boolean through the attribute call marks it as set, and the unchanged object
  // now writes it.
  flag(hl, 6017, true);
  clearEvents();
  ASSERT_EQ(scriptOut(hl), 0);
  EXPECT_NE(events().find("clipcap=\"true\""), std::string::npos) << events();
}

TEST_F(FamiliesTest, KpiDendrogramCutsPathDiagramAndLabelPlacement) {
  // In "0 < 50 > 80" each operator belongs to the bound after it, so 0 has no KIND, 50 has "<" and
  // 80 has ">". Zero isn't treated alike everywhere: cutheight, displaydepth and seed write it,
  // while nclusters and maxiterations leave it out. The KPI type and label placement blocks fail
  // with kInternal when no object name is stored.
  runAll({
      {"StgKPIChart", 37, {t(5383, "0 < 50 > 80"), t(287, "height"), t(789, "75")},
       {"StatKPIBoundsItem TEXT=\"0\"", "StatKPIBoundsItem TEXT=\"50\" KIND=\"&lt;\"",
        "StatKPIBoundsItem TEXT=\"80\" KIND=\"&gt;\"", "element StatKPI", "valuevar=\"HEIGHT\"", "target=\"75\""},
       {"value=\""}},
      {"StgKPIChart", 37, {t(287, "42")}, {"value=\"42\""}, {"valuevar"}},
      {"StgKPITypeOpts", 0, {str(4072, "DialOpts")}, {"empty StatKPITypeOpts", "objname=\"DialOpts\""}, {"end "}},
      {"StgKPITypeOpts", 0, {str(4072, "a<b"), t(3404, "horizontal")}, {"objname=\"a&lt;b\"", "orient=\"horizontal\""}, {}},
      {"StgKPITypeOpts", 0, {t(3404, "horizontal")}, {"stgkpio", "155"}, {"StatKPITypeOpts"}, qov::kInternal},
      {"StgDendrogram", 38, {t(5362, "height"), t(5361, "3")}, {"element StatDendrogram", "clusters=\"HEIGHT\""},
       {"clusterheight"}},
      {"StgCutOpts", 0, {num(5365, 0), i32(5366, 0)}, {"element StatCutOpts", "cutheight=\"0", "end StatCutOpts"},
       {"nclusters"}},
      {"StgPathDiagram", 46, {t(6209, "'root <1>'"), i32(6208, 0), t(6106, "'label'")},
       {"StatPathDiagram TEXT=\"PathDiagram\"", "displaydepth=\"0\"", "displayroot=\"root &lt;1&gt;\""}, {"nodelabel"}},
      {"StgPathDiagram", 60, {t(6209, "height"), i32(6208, -1), t(6106, "sex")},
       {"StatPathDiagram TEXT=\"DecisionTree\"", "nodelabel=\"SEX\""}, {"displayroot", "displaydepth="}},
      {"StgLabelPlacementOpts", 0, {str(4072, "SAPlacementOpts"), i32(3984, 0), i32(6094, 0), t(5484, "a=1 b=2")},
       {"StatLPOWeightItem TEXT=\"a\" VALUE=\"1\"", "StatLPOWeightItem TEXT=\"b\" VALUE=\"2\"",
        "element StatLabelPlacementOpts", "seed=\"0\"", "end StatLabelPlacementOpts"},
       {"maxiterations="}},
      {"StgLabelPlacementOpts", 0, {i32(3984, 3)}, {"stglbpo", "154"}, {"StatLabelPlacementOpts"}, qov::kInternal},
  });
}

TEST_F(FamiliesTest, DrawOverviewAndSymbols) {
  // Transparency is written at both ends, 0 and 1, and 1.5 is refused with a message. Symbol
  // offsets behave the same way at -0.5, 0.5 and 0.6. A named character is upper-cased and flagged
  // as unicodesymbol, a hex literal such as '2665'x gives its digits without the flag, and a
  // ten-digit one is refused.
  runAll({
      {"StgDraw", 2, {t(1050, "'50'"), t(1051, "two"), t(5402, "height"), num(5416, 0), num(2927, 1)},
       {"element StatDraw TEXT=\"DrawArrow\"", "cornerradius=\"0", "transparency=\"1", "x=\"50\"", "y=\"2.5",
        "end StatDraw TEXT=\"DrawArrow\""},
       {"x1="}},
      {"StgDraw", 0, {num(2927, 0)}, {"StatDraw TEXT=\"DrawText\"", "transparency=\"0"}, {}},
      {"StgDraw", 6, {num(2927, 1.5), t(809, "pic")}, {"TEXT=\"DrawImage\"", "image=\"logo.png\"", "TRANSPARENCY"},
       {"transparency="}},
      {"StgDraw", 9, {}, {"stgdraw"}, {"StatDraw"}, qov::kInternal},
      {"StgOverview", 61, {}, {"element StatOverview", "end StatOverview"}, {}},
      {"StgSymbol", 0, {t(6124, "heart"), num(6125, -0.5), num(1989, 0)},
       {"StatSymbolDefn TEXT=\"SymbolChar\"", "unicodesymbol=\"true\"", "char=\"HEART\"", "hoffset=\"-0.5",
        "reqargsmissingmsg", "end StatSymbolDefn TEXT=\"SymbolChar\""},
       {"scale="}},
      {"StgSymbol", 0, {t(6124, "'2665'x"), num(6125, 0.5), num(6126, -0.5)},
       {"char=\"2665\"", "hoffset=\"0.5", "voffset=\"-0.5"}, {"unicodesymbol"}},
      {"StgSymbol", 0, {t(6124, "'0123456789'x"), num(6125, 0.6)}, {"StatSymbolDefn", "UNICODE", "HOFFSET"},
       {"char=", "hoffset="}},
      {"StgSymbol", 1, {t(809, "'logo.png'")}, {"TEXT=\"SymbolImage\"", "image=\"logo.png\"", "SymbolImage"}, {}},
      {"StgSymbol", 3, {}, {"stgsymb"}, {"StatSymbolDefn"}, qov::kInternal},
  });
}

TEST_F(FamiliesTest, QualityControlCharts) {
  // The name nosuch must leave no trace in the vertex list, not even a message. An inner radius of
  // 0 is dropped silently, while -1 is dropped with a message naming RADIUSINNER.
  runAll({
      {"StgQCLimitsPlot", 45, {t(5504, "3"), t(5506, "height")},
       {"element StatQCLimits", "lcl=\"3\"", "uclvar=\"HEIGHT\"", "end StatQCLimits"}, {"lclvar", "ucl="}},
      {"StgQCPhaseBoxPlot", 52, {t(6035, "3"), t(6036, "sex")}, {"StatQCPhaseBox TEXT=\"QCBlockPlot\"", "xendvar=\"SEX\""},
       {"xstartvar"}},
      {"StgQCPhaseBoxPlot", 55, {}, {"StatQCPhaseBox TEXT=\"QCPhaseBoxPlot\""}, {}},
      {"StgQCStarPlot", 58, {names(6069, "height nosuch two weight"), num(6072, 0), i32(440, 0)},
       {"StatVertexVarListItem", "StatVertexVarListItem", "element StatQCStar", "start=\"0\""},
       {"radiusinner", "NOSUCH", "nosuch"}},
      {"StgQCStarPlot", 58, {num(6072, -1), i32(440, 400)}, {"element StatQCStar", "RADIUSINNER", "START"},
       {"radiusinner=", "start="}},
  });
}

TEST_F(FamiliesTest, SurfaceTreemapWaterfallAndMap) {
  // A bar width of 0 is omitted without a warning and 1.5 with one. The long text in that case's
  // lacks list spans the end of one warning and the start of the next, so it catches the same
  // warning given twice. StgMap with kind 42 succeeds but writes no layer.
  runAll({
      {"StgSurfacePlot", 27, {t(4159, "height")}, {"element StatSurface", "surfacecolorgradient=\"HEIGHT\""}, {}},
      {"StgSurfacePlot", 27, {t(4159, "two")}, {"StatSurface"}, {"surfacecolorgradient"}},
      {"StgTreemap", 49, {names(5336, "sex height"), i32(5334, 0)},
       {"StatTileByVarItem", "StatTileByVarItem", "element StatTreemap TEXT=\"MosaicPlotParm\"", "DATALABELLEVEL"},
       {"datalabellevel="}},
      {"StgTreemap", 34, {i32(5334, 2), on(5937, true)},
       {"StatTreemap TEXT=\"TreeMap\"", "datalabellevel=\"2\"", "squared=\"true\""}, {}},
      {"StgWaterfallChart", 36, {t(1562, "0"), num(5319, 0)}, {"element StatWaterfall", "initialbarvalue=\"0"},
       {"barwidth", "WARNING"}},
      {"StgWaterfallChart", 36, {t(1562, "0.5")}, {"barwidth=\"0.5"}, {"WARNING"}},
      {"StgWaterfallChart", 36, {t(1562, "1.5")}, {"StatWaterfall", "BARWIDTH"}, {"barwidth=", "BARWIDTH=1.5 is outside the range 0 to 1. The option is ignored.\nWARNING: BARWIDTH"}},
      {"StgWaterfallChart", 36, {t(5556, "GraphData1")}, {"connectincreasingattrs"}, {"connectdecreasingattrs"}},
      {"StgWaterfallChart", 36, {t(5555, "GraphData1")}, {"connectdecreasingattrs"}, {"connectincreasingattrs"}},
      {"StgMap", 43, {t(5354, "sex"), t(3702, "sum")},
       {"element StatMapRegionLayer", "mapidvar=\"SEX\"", "stat=\"sum\"", "end StatMapRegionLayer"}, {}},
      {"StgMap", 42, {t(5354, "sex")}, {}, {"StatMapRegionLayer", "mapidvar"}},
  });
}

TEST_F(FamiliesTest, OptionBlocks) {
  // The line break after some end texts, and the indented form in the matching lacks lists, check
  // that no attributes follow the end event. StgPieHelper fails without an object name, whereas
  // StgGradientStepperOpts just leaves out TEXT. A percent of 100 passes and 100.5 is refused.
  runAll({
      {"StgGradientStepperOpts", 0, {str(4072, "GradientStepper"), t(2925, "red")},
       {"empty StatGradientStepperOpts TEXT=\"GradientStepper\"", "startcolor="}, {"endcolor", "end "}},
      {"StgGradientStepperOpts", 0, {i32(5422, 4)}, {"empty StatGradientStepperOpts\n", "stepcount=\"4\""}, {"TEXT="}},
      {"StgGradientStepperOpts", 0, {i32(5422, 0), i32(5423, 0)}, {"StatGradientStepperOpts"}, {"stepcount", "stepindex"}},
      {"StgSpecLimitOpts", 0, {str(4072, "SpecLimitLowerOpts"), t(3389, "'Low'")},
       {"element StatSpecLimitOpts TEXT=\"SpecLimitLowerOpts\"", "legendlabel=\"Low\"",
        "end StatSpecLimitOpts TEXT=\"SpecLimitLowerOpts\"\n"},
       {"end StatSpecLimitOpts TEXT=\"SpecLimitLowerOpts\"\n  "}},
      {"StgInsetOpts", 0, {t(292, "'Stats'")}, {"element StatInsetOpts", "title=\"Stats\"", "end StatInsetOpts\n"},
       {"end StatInsetOpts\n  "}},
      {"StgPieHelper", 0, {str(4072, "GroupLabelOpts"), t(296, "two"), num(5305, 100)},
       {"element StatPieHelper", "objname=\"GroupLabelOpts\"", "label=\"2.5", "percent=\"100", "end StatPieHelper"}, {}},
      {"StgPieHelper", 0, {str(4072, "OtherSliceOpts"), t(296, "sex"), num(5305, 100.5)}, {"StatPieHelper", "PERCENT"},
       {"label=", "percent="}},
      {"StgPieHelper", 0, {t(296, "'x'")}, {"stgpieh", "113"}, {"StatPieHelper"}, qov::kInternal},
      {"StgJitterOpts", 0, {t(1434, "x")}, {"element StatJitterOpts", "axis=\"x\"", "end StatJitterOpts"}, {}},
  });
}

// Each class is made by its request name through the entry and persists, restores to the same
// bytes and writes the same events.
TEST_F(FamiliesTest, EveryClassIsMadeByNamePersistsAndRestores) {
  // The kinds are ones each class accepts, since the round trip also compares the events and a
  // rejected kind would make scriptOut fail.
  const std::pair<const char*, int32_t> classes[] = {
      {"StgBubblePlot", 33},  {"StgEllipsePlot", 11},    {"StgFringePlot", 13},     {"StgContourPlot", 7},
      {"StgHeatmap", 32},     {"StgHistogram", 14},      {"StgLinePlot", 16},       {"StgLineChart", 48},
      {"StgNeedlePlot", 19},  {"StgPieChart", 29},       {"StgHighLow", 44},        {"StgKPIChart", 37},
      {"StgKPITypeOpts", 0},  {"StgDendrogram", 38},     {"StgCutOpts", 0},         {"StgPathDiagram", 46},
      {"StgLabelPlacementOpts", 0}, {"StgDraw", 3},      {"StgOverview", 61},       {"StgSymbol", 1},
      {"StgQCLimitsPlot", 45}, {"StgQCPhaseBoxPlot", 55}, {"StgQCStarPlot", 58},    {"StgSurfacePlot", 27},
      {"StgTreemap", 34},     {"StgWaterfallChart", 36}, {"StgMap", 43},            {"StgInsetOpts", 0},
      {"StgGradientStepperOpts", 0}, {"StgPieHelper", 0}, {"StgSpecLimitOpts", 0},  {"StgJitterOpts", 0},
  };
  static_assert(std::size(classes) == 32);
  for (auto [cls, kind] : classes) {
    // The object name is stored on each class because StgKPITypeOpts, StgLabelPlacementOpts and
    // StgPieHelper can't write their events without it. The has and lacks lists stay empty, as
    // only fill reads this case.
    Case c{cls, kind, {t(1050, "sex"), str(4072, "Opts"), t(3404, "h")}, {}, {}};
    HostObject* o = fill(c);
    ASSERT_NE(o, nullptr) << cls;
    ASSERT_NO_FATAL_FAILURE(expectRoundTrip(cls, o));
  }
}

TEST_F(FamiliesTest, ConstructorListsRoundTripEmptyAndFullAndAWrongTagFails) {
  // These two classes hold a List of names under an atom of their own, which they persist after
  // the parent's part.
  for (auto [cls, atom, kind] : {std::tuple{"StgQCStarPlot", int16_t{6069}, 58}, {"StgTreemap", int16_t{5336}, 34}}) {
    for (const char* content : {"", "height weight"}) {
      clearEvents();
      Case c{cls, kind, {}, {}, {}};
      // For the empty content nothing is stored, so the List that is persisted and read back
      // further down is the one the object started with.
      if (*content) c.values.push_back(names(atom, content));
      HostObject* o = fill(c);
      std::vector<uint8_t> bytes = persist(o);
      HostObject* back = nullptr;
      ASSERT_EQ(restore(cls, bytes, bytes.size(), &back), 0) << cls << "\n" << mh::sessionLog().text();
      EXPECT_EQ(persist(back), bytes) << cls;
      pblk v = qov::pbObject(atom, nullptr);
      ASSERT_GE(mh::getAttrs(back, 1, &v), 0);
      bool is_map = false;
      std::vector<pblk> keys, values;
      ASSERT_TRUE(mh::collectionContents(static_cast<HostObject*>(v.value.p), &is_map, &keys, &values)) << cls;
      // The count is read from the restored object, so it shows that the names themselves came
      // back and not only that the bytes match.
      EXPECT_EQ(values.size(), *content ? 2u : 0u) << cls;
      ASSERT_EQ(scriptOut(back), 0);
      EXPECT_EQ(events().find("VarListItem") != std::string::npos || events().find("TileByVarItem") != std::string::npos,
                *content != 0)
          << events();
      // The own chunk follows the parent's PERSIST_END: a wrong tag there fails.
      std::vector<uint8_t> bad = bytes;
      // Starts two bytes before the end so that bad[own + 1] stays inside the buffer, then walks
      // back to the last place where 0x66 0x02 is followed by the atom, low byte first. For 6069,
      // which is 0x17B5, the bytes sought are B5 17.
      size_t own = bad.size() - 2;
      while (own >= 2 && !(bad[own - 2] == 0x66 && bad[own - 1] == 0x02 && bad[own] == (atom & 0xff) &&
                           bad[own + 1] == (atom >> 8)))
        --own;
      // The search leaves own at 1 when nothing matched, so this check comes before the byte is
      // changed.
      ASSERT_GE(own, 2u) << cls;
      // Flipping the lowest bit turns B5 into B4, giving a tag one away from the expected atom
      // while the length and the other bytes stay the same.
      bad[own] ^= 1;
      mh::sessionLog().clear();
      EXPECT_EQ(restore(cls, bad, bad.size(), &back), qov::kBadTag) << cls;
      // Cut short at every offset: a status, no crash.
      for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_LT(restore(cls, bytes, cut, &back), 0) << cls << " " << cut;
    }
  }
  // A persisted map holds the parent's part and nothing after it.
  HostObject* map = make("StgMap", 43);
  // StgBarChart inherits 183 and 184, so its size stands for the parent's part alone. StgMap has
  // its own versions of both, and equal sizes show that they add nothing.
  HostObject* plain = make("StgBarChart", 1);
  EXPECT_EQ(persist(map).size(), persist(plain).size());
}

TEST_F(FamiliesTest, EllipseAndSurfaceAppendTheirDataColumns) {
  struct VarListCase {
    const char* cls;
    std::vector<Value> values;
    std::vector<std::string> want;
  };
  // Only texts that resolve to data columns are expected, in the order of the options. The literal
  // 2 and the numeric symbol two are skipped, so the last case must leave the List empty.
  const VarListCase cases[] = {
      {"StgEllipsePlot", {t(3606, "height"), t(3607, "weight")}, {"height", "weight"}},
      {"StgEllipsePlot", {t(3606, "2"), t(3607, "weight")}, {"weight"}},
      {"StgSurfacePlot", {t(4159, "height")}, {"height"}},
      {"StgSurfacePlot", {t(4159, "two")}, {}},
  };
  for (const VarListCase& vc : cases) {
    Case c{vc.cls, 1, vc.values, {}, {}};
    HostObject* o = fill(c);
    HostObject* list = nullptr;
    ASSERT_GE(mh::createObject("collection", "List", pool(), &list), 0);
    stores_[0] = store_;
    pblk a[3] = {qov::pbCounted(0, qov::PBT_ARRAY, 1, stores_), qov::pbObject(0, symtab_), qov::pbObject(0, list)};
    // Calls the method directly on the object; scriptOut isn't needed for the columns to be
    // collected.
    EXPECT_GE(wobmth(o, nullptr, 4049, 3, a), 0);
    bool is_map = false;
    std::vector<pblk> keys, values;
    ASSERT_TRUE(mh::collectionContents(list, &is_map, &keys, &values));
    std::vector<std::string> got;
    for (const pblk& v : values) got.push_back(mh::valueText(v));
    EXPECT_EQ(got, vc.want) << vc.cls;
  }
}

// The fringe plot's bag release failing after a clear of 0 is its result; a class that
// returns its clear's result (the histogram) is not changed by it.
TEST_F(FamiliesTest, AFailedBagReleaseAfterAClearOfZeroIsTheFringePlotsResult) {
  // Both plots get the failure at the same point, their last release. They differ only in the
  // expected result: the injected status for the fringe plot and 0 for the histogram.
  for (auto [cls, kind, want] : {std::tuple{"StgFringePlot", 13, mh::kInjectedFailure}, {"StgHistogram", 14, 0}}) {
    HostObject* o = make(cls, kind);
    // The bag's release is the method's last.
    int64_t last = 0;
    // Finds the number of releases by failing a later one on each pass. A countdown still above
    // zero means the method finished before reaching release n, so with six releases n = 7 is the
    // first to be left over and last becomes 6.
    for (int64_t n = 1; n < 100 && !last; ++n) {
      mh::failReleaseAfter(n);
      scriptOut(o);
      // The countdown is read before the hook is set back to 0 on the next line.
      if (mh::releaseFailureCountdown() != 0) last = n - 1;
      mh::failReleaseAfter(0);
    }
    ASSERT_GT(last, 0) << cls;
    clearEvents();
    mh::sessionLog().clear();
    mh::failReleaseAfter(last);
    int32_t rc = scriptOut(o);
    mh::failReleaseAfter(0);
    // The end event shows that the element had been written in full before the release failed.
    EXPECT_NE(events().find("end Stat"), std::string::npos) << cls << events();
    EXPECT_EQ(rc, want) << cls;
    // The status is logged once when it becomes the result, and not at all when the method returns
    // its clear's 0.
    EXPECT_EQ(loggedStatuses().size(), want ? 1u : 0u) << cls << "\n" << mh::sessionLog().text();
    EXPECT_EQ(mh::repeatedReleases(), 0u) << cls;
  }
}

// Only the jitter block clears its bag (the clear's failure is its result); the four blocks
// that bind scriptOut alone release theirs without a clear.
TEST_F(FamiliesTest, OnlyTheJitterBlockClearsItsBag) {
  for (auto [cls, clears] : {std::pair{"StgJitterOpts", true}, {"StgInsetOpts", false}, {"StgSpecLimitOpts", false},
                             {"StgPieHelper", false}, {"StgGradientStepperOpts", false}}) {
    // The object name is there for StgPieHelper, which would otherwise stop with kInternal before
    // it got to its bag.
    Case c{cls, 0, {str(4072, "Opts")}, {}, {}};
    HostObject* o = fill(c);
    bool cleared = false;
    // Fails the first object call, then the second, and so on, until a run ends without reaching
    // call n. By then each call the method makes has failed once, so a clear can't be missed as
    // long as there are fewer than 199 calls.
    for (int64_t n = 1; n < 200; ++n) {
      mh::failObjectCallAfter(n);
      int32_t rc = scriptOut(o);
      // A countdown of zero means the failure was delivered in this run. It has to be read before
      // the hook is reset on the next line.
      bool failed = mh::objectFailureCountdown() == 0;
      mh::failObjectCallAfter(0);
      if (!failed) break;
      // The failing call is identified by its method number, so the test doesn't depend on where
      // in the sequence the clear comes. When it is the clear, its failure must also be what
      // scriptOut returns.
      if (mh::injectedFailureMethod() == qov::M_CLEAR) {
        cleared = true;
        EXPECT_EQ(rc, mh::kInjectedFailure) << cls;
      }
    }
    EXPECT_EQ(cleared, clears) << cls;
  }
}

}  // namespace
