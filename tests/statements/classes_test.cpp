// The statement classes' own vocabularies and named rules, each as a table of stored
// values and the bag entries, items and warnings they give.
#include "tests/statements/statements_fixture.h"

namespace {

using namespace stmt_test;

// One attribute to store before scriptOut runs. With number set, d is stored as a double and text
// is ignored, so {1989, nullptr, true, 0} stores a numeric zero.
struct Value {
  int16_t atom;
  const char* text;  // an skey, unless number is set
  bool number = false;
  double d = 0;
};

// One object to build and the output it must give. The kind passed to make can select the TEXT
// name: StgAttrStmt gives Value, Range and Level for kinds 40, 41 and 47.
struct Case {
  const char* cls;
  int32_t kind;
  std::vector<Value> values;
  std::vector<const char*> has;    // texts the events hold, in this order
  std::vector<const char*> lacks;  // texts they do not hold
};

class StatementClassesTest : public StatementTest {
 protected:
  // Builds a new object for each case, so stored values don't carry over from one case to the
  // next. Events and log are both cleared first, because the lacks texts would otherwise match
  // output left by an earlier case.
  void run(const Case& c) {
    clearEvents();
    mh::sessionLog().clear();
    HostObject* o = make(c.cls, c.kind);
    ASSERT_NE(o, nullptr) << c.cls;
    for (const Value& v : c.values) {
      if (v.number) EXPECT_GE(set(o, qov::pbDouble(v.atom, v.d)), 0);
      else if (v.text) text(o, v.atom, v.text);
    }
    ASSERT_EQ(scriptOut(o), 0) << c.cls << " " << c.kind << "\n" << mh::sessionLog().text();
    // The log is appended after the events, so in a has list a warning text must follow the event
    // texts.
    std::string all = events() + mh::sessionLog().text();
    expectTexts(all, c.has, c.lacks, std::string(c.cls) + " " + std::to_string(c.kind));
  }
  // Binds a name to a numeric constant, so that a stored text can name a number instead of a data
  // column. The symbol receives a raw pointer, and held_ keeps the term alive for the rest of the
  // test.
  void numberSymbol(const char* name, double value) {
    auto* t = new qov::DataTerm{};
    held_.emplace_back(t);
    t->kind = 0;
    t->binding = qov::kBindNumConst;
    t->constant = qov::pbDouble(0, value);
    symbol(name, t);
  }
  std::vector<std::unique_ptr<qov::DataTerm>> held_;
};

TEST_F(StatementClassesTest, AttributeMapStatements) {
  // An unquoted word such as OTHER is written as a keyword with no item. Quoted texts give one
  // item each ahead of the statement, and a bare number such as 12 counts as a value too.
  const Case cases[] = {
      {"StgAttrStmt", 40, {{287, "OTHER"}}, {"StatAttrStmt TEXT=\"Value\"", "valuetype=\"keyword\"", "value=\"OTHER\""},
       {"StatAttrMapValueItem"}},
      {"StgAttrStmt", 40, {{287, "'a' 'b'"}},
       {"StatAttrMapValueItem", "StatAttrMapValueItem", "StatAttrStmt TEXT=\"Value\"", "valuetype=\"value\""}, {}},
      {"StgAttrStmt", 40, {{287, "12"}}, {"StatAttrMapValueItem", "valuetype=\"value\""}, {"keyword"}},
      {"StgAttrStmt", 41, {{5368, "1"}, {5370, "5"}}, {"TEXT=\"Range\"", "minvalue=\"1\"", "maxvalue=\"5\""},
       {"statcolorvalueitem", "rangecolor"}},
      {"StgAttrStmt", 47, {}, {"TEXT=\"Level\""}, {}},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(StatementClassesTest, AnnotationAxisTableAndBox) {
  // The symbol has to exist before the cases run, as the last band case stores "two" and expects
  // the limit 2 instead of a column name.
  numberSymbol("two", 2);
  // The same attribute can yield a literal or a column: 'id1' in quotes gives id, while the bare
  // name sex gives idvar="SEX". Text that is neither a column nor a symbol, such as a<b, is
  // written as a literal with its markup escaped.
  const Case cases[] = {
      {"StgGanno", 35, {{102, "'id1'"}}, {"StatSGanno", "id=\"id1\""}, {"idvar"}},
      {"StgGanno", 35, {{102, "sex"}}, {"StatSGanno", "idvar=\"SEX\""}, {"id=\""}},
      {"StgAxisTable", 51, {{287, "sex"}, {209, "1.5"}, {6016, "height"}},
       {"StatAxisTable", "valuevar=\"SEX\""}, {"position", "headerlabel"}},
      {"StgBoxPlot", 53, {{3702, "height"}, {5480, "AuTo"}, {6061, "GraphData1"}},
       {"StatBox TEXT=\"QCBoxPlotParm\"", "statvar=\"HEIGHT\"", "intervalboxwidth=\"AuTo\"", "oocfillattrs"}, {}},
      {"StgBoxPlot", 5, {{3702, "'mean'"}, {5480, "10px"}, {6061, "GraphData1"}},
       {"StatBox TEXT=\"BoxPlotParm\"", "intervalboxwidth=\"10"}, {"statvar", "oocfillattrs", "panelbycount"}},
      {"StgBandPlot", 0, {{4064, "3.5"}, {4065, "weight"}}, {"StatBand", "limitupper=\"3.5\"", "limitlowervar=\"WEIGHT\""},
       {}},
      {"StgBandPlot", 18, {{4064, "two"}, {4065, "a<b"}}, {"limitupper=\"2", "limitlower=\"a&lt;b\""}, {}},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(StatementClassesTest, SeriesScatterStepAndVector) {
  // Several cases differ only in kind. For the scatter plot, 6061 writes oocfillattrs with kind 56
  // but not with kind 23, and a stored offset of 0.25 is written with series kind 25 while 0.75
  // with kind 8 is not. A vector scale of zero is left out.
  const Case cases[] = {
      {"StgSeriesPlot", 31, {{3712, "sex"}, {3198, "height"}, {6083, "'|'"}},
       {"StatSeries TEXT=\"ParetoLine\"", "labelsplitchar=\"|\"", "xoffsetvar=\"HEIGHT\""}, {"curvelabelvar"}},
      {"StgSeriesPlot", 25, {{3712, "sex"}, {3198, "0.25"}, {555, "'x'"}},
       {"TEXT=\"SeriesPlot\"", "curvelabelvar", "anchor=\"&apos;x&apos;\"", "xoffset=\"0.25"}, {"xoffsetvar"}},
      {"StgSeriesPlot", 8, {{3198, "0.75"}}, {"TEXT=\"SeriesPlot\""}, {"xoffset="}},
      {"StgSeriesPlot", 57, {{6058, "GraphData1"}}, {"TEXT=\"QCSeriesPlot\"", "ooclineattrs"}, {}},
      {"StgScatterPlot", 23, {{4070, "weight"}, {6061, "GraphData1"}}, {"StatScatter TEXT=\"ScatterPlot\"", "erroruppervar"},
       {"oocfillattrs"}},
      {"StgScatterPlot", 56, {{4070, "weight"}, {6061, "GraphData1"}},
       {"erroruppervar", "oocfillattrs", "TEXT=\"QCScatterPlot\""}, {}},
      {"StgStepPlot", 26, {}, {"StatStep"}, {"join"}},
      {"StgVectorPlot", 28, {{1989, nullptr, true, 0}, {3464, "height"}}, {"StatVector", "xoriginvar=\"HEIGHT\""},
       {"scale="}},
  };
  for (const Case& c : cases) run(c);
  // Join set to false writes "false".
  clearEvents();
  // A boolean has three states here: the step case in the table above never sets it and must show
  // no join at all, whereas a stored false must be written.
  HostObject* step = make("StgStepPlot", 26);
  flag(step, 2089, false);
  ASSERT_EQ(scriptOut(step), 0);
  EXPECT_NE(events().find("join=\"false\""), std::string::npos) << events();
}

TEST_F(StatementClassesTest, AttributeBags) {
  // Returns the events followed by the log for one new bag. Only EXPECT checks are used inside,
  // because the fatal ASSERT macros need a function that returns void.
  auto bag = [&](const char* name, std::vector<Value> values) {
    clearEvents();
    mh::sessionLog().clear();
    HostObject* o = make("StgAttributes", 0);
    EXPECT_GE(set(o, qov::pbString(4072, name, static_cast<int32_t>(std::strlen(name)))), 0);
    for (const Value& v : values) {
      // Unlike run, this passes a null text straight on, so each value given to bag needs either a
      // text or number set.
      if (v.number) EXPECT_GE(set(o, qov::pbDouble(v.atom, v.d)), 0);
      else text(o, v.atom, v.text);
    }
    EXPECT_EQ(scriptOut(o), 0) << mh::sessionLog().text();
    return events() + mh::sessionLog().text();
  };
  std::string ev = bag("LineAttrs", {{2206, "2"}, {1550, "2px"}});
  EXPECT_NE(ev.find("StatAttrBag TEXT=\"LineAttrs\""), std::string::npos) << ev;
  EXPECT_NE(ev.find("pattern=\"2\""), std::string::npos) << ev;
  EXPECT_NE(ev.find("thickness=\"2"), std::string::npos) << ev;
  // The number 2 is accepted as a pattern above, but 47 must leave the attribute out. A name such
  // as dash is written as it stands.
  ev = bag("LineAttrs", {{2206, "47"}});
  EXPECT_EQ(ev.find("pattern="), std::string::npos) << ev;
  ev = bag("LineAttrs", {{2206, "dash"}});
  EXPECT_NE(ev.find("pattern=\"dash\""), std::string::npos) << ev;
  ev = bag("TextAttrs", {{143, "Arial"}, {2927, nullptr, true, 1}});
  EXPECT_NE(ev.find("family=\"Arial\""), std::string::npos) << ev;
  EXPECT_NE(ev.find("transparency"), std::string::npos) << ev;
  // A transparency of 1 is still written, and 1.2 is dropped. The equals sign in the search keeps
  // a log message that merely mentions the option from matching.
  ev = bag("TextAttrs", {{2927, nullptr, true, 1.2}});
  EXPECT_EQ(ev.find("transparency="), std::string::npos) << ev;
  // "size" is converted to points on a bag with the points flag (4250), else to pixels (96 dpi).
  struct SizeCase {
    int16_t points;
    const char* size;
    const char* written;
  } sizes[] = {{1, "10", "size=\"10\""}, {1, "10px", "size=\"7\""}, {0, "10", "size=\"10\""}, {0, "10pt", "size=\"13\""}};
  // At 96 dpi, 10px is 10 * 72 / 96 = 7.5 points and is written as 7, while 10pt is 10 * 96 / 72 =
  // 13.33 pixels and is written as 13. A size without a unit stays 10 either way.
  for (const SizeCase& c : sizes) {
    clearEvents();
    HostObject* o = make("StgAttributes", 0);
    EXPECT_GE(set(o, qov::pbString(4072, "TextAttrs", 9)), 0);
    // For the zero rows the flag is never stored, so they test an absent attribute and not one
    // stored as 0.
    if (c.points) EXPECT_GE(set(o, qov::pbInt16(4250, c.points)), 0);
    text(o, 381, c.size);
    EXPECT_EQ(scriptOut(o), 0);
    EXPECT_NE(events().find(c.written), std::string::npos) << c.points << " " << c.size << "\n" << events();
  }
  // A bag with no values still writes its StatAttrBag event, and that event has no matching end.
  ev = bag("MarkerAttrs", {});
  EXPECT_NE(ev.find("StatAttrBag TEXT=\"MarkerAttrs\""), std::string::npos) << ev;
  EXPECT_EQ(ev.find("end StatAttrBag"), std::string::npos) << ev;
}

// Of the two limits only weight names a data column. The constant 3 must not reach the list, which
// is why exactly one entry is expected.
TEST_F(StatementClassesTest, AddVarListAppendsTheDataColumns) {
  HostObject* band = make("StgBandPlot", 0);
  text(band, 4064, "3");
  text(band, 4065, "weight");
  HostObject* list = nullptr;
  ASSERT_GE(mh::createObject("collection", "List", pool(), &list), 0);
  stores_[0] = store_;
  // The arguments of method 4049 are positional: a counted array holding one data store, the
  // symbol table, and the List that receives the column names.
  pblk a[3] = {qov::pbCounted(0, qov::PBT_ARRAY, 1, stores_), qov::pbObject(0, symtab_), qov::pbObject(0, list)};
  EXPECT_GE(wobmth(band, nullptr, 4049, 3, a), 0);
  bool is_map = false;
  std::vector<pblk> keys, values;
  ASSERT_TRUE(mh::collectionContents(list, &is_map, &keys, &values));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(mh::valueText(values[0]), "weight");
}

}  // namespace

namespace {

using namespace stmt_test;

class StatementPersist : public StatementTest {};

// Each class's object persists, restores into a new object that persists to the same bytes
// and writes the same events.
TEST_F(StatementPersist, EveryClassRestoresToTheSameBytesAndEvents) {
  const char* classes[] = {"StgAttrStmt",   "StgAttrVar",     "StgGanno",      "StgAxisTable", "StgBarChart",
                           "StgBVHistogram", "StgBlockPlot",  "StgBoxPlot",    "StgBandPlot",  "StgSeriesPlot",
                           "StgScatterPlot", "StgStepPlot",   "StgVectorPlot", "StgAttributes"};
  // The same values are stored on each class, whether or not its own vocabulary uses them, so the
  // comparison also covers attributes held by the shared base.
  for (const char* cls : classes) {
    HostObject* o = make(cls, 1);
    ASSERT_NE(o, nullptr) << cls;
    text(o, 1050, "sex");
    text(o, 287, "'a' 'b'");
    text(o, 627, "red");
    flag(o, 3925, true);
    // A fatal failure inside the helper would return only from the helper. The wrapper turns it
    // into a failure of this test and stops the loop at that class.
    ASSERT_NO_FATAL_FAILURE(expectRoundTrip(cls, o));
  }
}

}  // namespace
