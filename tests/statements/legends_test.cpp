// The legend, legend item and entry classes: their vocabularies by kind, the texts of their
// items and the kinds a stored object may hold that the tables do not name. Events come
// first in the text searched, the log after them.
#include "tests/statements/statements_fixture.h"

namespace {

using namespace stmt_test;

struct Value {
  int16_t atom;
  const char* text = nullptr;  // an skey
  bool integer = false;
  int32_t i = 0;
};

struct Case {
  const char* cls;
  int32_t kind;  // A_KIND, -1: not set
  std::vector<Value> values;
  std::vector<const char*> has;    // texts the events and log hold, in this order
  std::vector<const char*> lacks;  // texts they do not hold
  int32_t result = 0;
};

class LegendsTest : public StatementTest {
 protected:
  HostObject* object(const Case& c) {
    HostObject* o = nullptr;
    EXPECT_GE(mh::createObject("template", c.cls, pool(), &o), 0) << c.cls;
    if (!o) return nullptr;
    if (c.kind >= 0) EXPECT_GE(set(o, qov::pbInt32(qov::A_KIND, c.kind)), 0);
    for (const Value& v : c.values) {
      if (v.integer) EXPECT_GE(set(o, qov::pbInt32(v.atom, v.i)), 0);
      else text(o, v.atom, v.text);
    }
    return o;
  }
  std::string run(const Case& c, HostObject* o = nullptr) {
    clearEvents();
    mh::sessionLog().clear();
    if (!o) o = object(c);
    if (!o) return {};
    EXPECT_EQ(scriptOut(o), c.result) << c.cls << " " << c.kind << "\n" << mh::sessionLog().text();
    std::string all = events() + mh::sessionLog().text();
    size_t at = 0;
    for (const char* h : c.has) {
      size_t found = all.find(h, at);
      EXPECT_NE(found, std::string::npos) << c.cls << " " << c.kind << ": " << h << "\n" << all;
      if (found != std::string::npos) at = found + 1;
    }
    for (const char* l : c.lacks)
      EXPECT_EQ(all.find(l), std::string::npos) << c.cls << " " << c.kind << ": " << l << "\n" << all;
    return all;
  }
  void constant(const char* name, const char* value) {
    auto* t = new qov::DataTerm{};
    held_.emplace_back(t);
    t->binding = qov::kBindCharConst;
    t->constant = qov::pbSkey(0, key(value));
    symbol(name, t);
  }
  std::vector<std::unique_ptr<qov::DataTerm>> held_;
};

TEST_F(LegendsTest, LegendKindsChooseTheSubTypeAndTheNamesForm) {
  const Case cases[] = {
      {"StgLegend", 2, {{3418, "'xx'"}, {292, "'T'"}}, {"StatLegend TEXT=\"AxisLegend\"", "axisname=\"xx\"", "title=\"T\""},
       {"StatLegendGraphNameItem"}},
      {"StgLegend", 0, {{3418, "'a' 'b'"}},
       {"StatLegendGraphNameItem TEXT=\"a\"", "StatLegendGraphNameItem TEXT=\"b\"", "StatLegend TEXT=\"DiscreteLegend\""},
       {"axisname"}},
      {"StgLegend", 1, {{6131, "'c'"}, {3059, "'d'"}},
       {"StatLegendAdditionalNameItem TEXT=\"c\"", "StatLegendExcludeListItem TEXT=\"d\"", "TEXT=\"ContinuousLegend\""}, {}},
      {"StgLegend", 3, {{1620, nullptr, true, 2}, {3249, nullptr, true, 0}},
       {"StatLegend TEXT=\"MergedLegend\"", "across=\"2\"", "VALUECOUNT=0 must be greater than 0"}, {"valuecount="}},
      {"StgLegend", 4, {}, {"element StatLegend TEXT=\"SizeLegend\"", "end StatLegend TEXT=\"SizeLegend\""}, {}},
  };
  for (const Case& c : cases) run(c);
}

// A stored kind that names no legend: the internal error with the unit, no element.
TEST_F(LegendsTest, AKindOutsideTheTableFailsWithNoElement) {
  for (int32_t kind : {5, -1, 99}) {
    std::string all = run({"StgLegend", kind, {{3418, "'a'"}}, {"stglgnd"}, {"element StatLegend "}, qov::kInternal});
    EXPECT_EQ(loggedStatuses(), std::vector<int32_t>{qov::kInternal}) << kind << "\n" << all;
  }
}

TEST_F(LegendsTest, LegendItemLabelsAndTheStatementName) {
  const Case cases[] = {
      {"StgLegendItem", -1, {{296, "height"}, {577, "'A <b>'"}},
       {"element StatLegendItem", "text=\"A &lt;b&gt;\"", "The LegendItem statement"}, {"label="}},
      {"StgLegendItem", -1, {{296, "'Quoted'"}, {103, "marker"}}, {"type=\"marker\"", "label=\"Quoted\"", "LegendItem"}, {}},
  };
  for (const Case& c : cases) run(c);
  constant("cname", "Constant text");
  run({"StgLegendItem", -1, {{296, "cname"}}, {"label=\"Constant text\"", "end StatLegendItem"}, {}});
  HostObject* item = object({"StgLegendItem", -1, {}});
  flag(item, 6005, true);
  run({"StgLegendItem", -1, {}, {"filledoutlinedmarker=\"true\""}, {}}, item);
}

}  // namespace
