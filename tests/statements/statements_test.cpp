// The statement classes in process: the frame on the bar chart family, the base class's
// items and persisted maps, and the failure paths.
#include <sstream>

#include "tests/statements/statements_fixture.h"

namespace {

using namespace stmt_test;

// Returns everything from the first occurrence of from to the end of s, without stopping at the
// end of that element. When from is absent the result is empty, so a later find of a non-empty
// entry gives npos and the caller's check fails.
std::string between(const std::string& s, const char* from) {
  size_t at = s.find(from);
  return at == std::string::npos ? std::string() : s.substr(at);
}

// Order is checked by comparing the offsets of first occurrences in the event text, so a name that
// also appeared earlier in the stream would move its offset forward.
TEST_F(StatementTest, BarChartWritesItemsThenItsElementWithTheSharedAndItsOwnOptions) {
  HostObject* bar = barChart();
  ASSERT_EQ(scriptOut(bar), 0) << mh::sessionLog().text();
  std::string ev = events();
  // The role item of the data column only, then the tip label, before the element.
  size_t role = ev.find("StatRoleItem"), tip = ev.find("StatTipLabelItem"), start = ev.find("StatBar");
  // npos is the largest size_t, so an absent tip label would still pass the role comparison. It
  // then fails against the element's offset, and an absent element is caught by the entry loop
  // below, where between gives an empty string.
  ASSERT_NE(role, std::string::npos) << ev;
  EXPECT_LT(role, tip) << ev;
  EXPECT_LT(tip, start) << ev;
  EXPECT_EQ(ev.find("nosuch"), std::string::npos) << ev;
  EXPECT_NE(ev.find("BarChartParm"), std::string::npos) << ev;
  // The search starts at the element, so an entry named just in the role or tip items written
  // before it does not count.
  for (const char* entry : {"_stmt", "xvar", "yvar", "barwidth", "responsewidthvar", "stat", "errorlowervar", "clip"})
    EXPECT_NE(between(ev, "StatBar").find(entry), std::string::npos) << entry << "\n" << ev;
  EXPECT_NE(ev.find("VALUE=\"Height &lt;cm&gt;\""), std::string::npos) << ev;
  EXPECT_TRUE(loggedStatuses().empty()) << mh::sessionLog().text();
  // Written twice, the same events.
  std::string first = ev;
  // The second run must be compared alone, so the text of the first is dropped once it has been
  // copied.
  clearEvents();
  ASSERT_EQ(scriptOut(bar), 0);
  EXPECT_EQ(events(), first);
}

TEST_F(StatementTest, SubTypesOptionsLeftOutAndBooleans) {
  struct Case {
    int32_t kind;
    int32_t barlabel;  // 5081
    const char* sub;
    const char* has;
    const char* lacks;
  };
  // Kind 39 selects the AreaBarParm sub type, while kinds 1 and 2 share BarChartParm. The barlabel
  // values 0, -1 and 1 give no entry, "false" and "true", and a null in has or lacks skips that
  // check.
  const Case cases[] = {
      {39, 0, "AreaBarParm", nullptr, "barlabel"},
      {1, -1, "BarChartParm", "false", nullptr},
      {2, 1, "BarChartParm", "true", nullptr},
  };
  for (const Case& c : cases) {
    clearEvents();
    HostObject* bar = make("StgBarChart", c.kind);
    // The value is set even when it is 0, so an explicit 0 has to behave like an option that was
    // not given.
    EXPECT_GE(set(bar, qov::pbInt32(5081, c.barlabel)), 0);
    text(bar, 5342, "'constant'");  // a constant: no responsewidthvar
    ASSERT_EQ(scriptOut(bar), 0) << c.kind << mh::sessionLog().text() << events();
    std::string ev = events();
    EXPECT_NE(ev.find(c.sub), std::string::npos) << ev;
    EXPECT_EQ(ev.find("responsewidthvar"), std::string::npos) << ev;
    if (c.has) EXPECT_NE(ev.find(c.has), std::string::npos) << ev;
    if (c.lacks) EXPECT_EQ(ev.find(c.lacks), std::string::npos) << ev;
  }
  // A value bit on with its set bit off writes nothing; set and off writes "false".
  clearEvents();
  HostObject* block = make("StgBlockPlot", 4);
  flag(block, 4306, false);
  text(block, 4308, "sex");
  text(block, 5927, "'|'");
  ASSERT_EQ(scriptOut(block), 0);
  std::string ev = events();
  EXPECT_NE(ev.find("StatBlock"), std::string::npos) << ev;
  EXPECT_NE(ev.find("repeatedvalues"), std::string::npos) << ev;
  EXPECT_EQ(ev.find("extendblockonmissing"), std::string::npos) << ev;
  EXPECT_NE(ev.find("blockvar"), std::string::npos) << ev;
  EXPECT_NE(ev.find("valuesplitchar"), std::string::npos) << ev;
  // The separator was set with its quotes, and they must not reach the output in that form.
  EXPECT_EQ(ev.find("'|'"), std::string::npos) << ev;
  EXPECT_LT(ev.find("valuesplitchar"), ev.find("repeatedvalues")) << ev;
}

// Runs the same output again and again, failing the first host call, then the second and so on,
// until a run finishes without reaching the armed call. Each failing run is checked for leaked
// objects, unbalanced bags, the status returned, the events already sent and the number of log
// entries.
TEST_F(StatementTest, EachFailingHostCallFailsTheMethodOnceAndReleasesTheBag) {
  HostObject* bar = barChart();
  HostObject* fill = make("StgAttributes", 0);
  ASSERT_GE(set(fill, qov::pbString(4072, "FillAttrs", 9)), 0);
  text(fill, 627, "red");
  // The child puts the walk of the child list, and the output of the child itself, among the calls
  // that can fail.
  pblk child = qov::pbObject(0, fill);
  ASSERT_EQ(wobmth(bar, nullptr, xob::M_ADDCHILD, 1, &child), 0);
  ASSERT_EQ(scriptOut(bar), 0);
  const std::string full = events();
  int64_t n = 1;
  for (;; ++n) {
    clearEvents();
    // Object and bag counts are taken before the failure is armed, so that they describe the state
    // just before this run.
    size_t before = mh::liveObjectCount();
    mh::BagCounts bags = mh::bagCounts();
    mh::sessionLog().clear();
    mh::failObjectCallAfter(n);
    int32_t rc = scriptOut(bar);
    // A countdown at zero means that the armed call was reached. It has to be read before the next
    // line disarms the injection by setting it to 0.
    bool failed = mh::objectFailureCountdown() == 0;
    mh::failObjectCallAfter(0);
    // This is the loop's one way out on success: n has passed the last host call of the output, so
    // the run must succeed and give the complete stream.
    if (!failed) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(events(), full);
      break;
    }
    SCOPED_TRACE("call " + std::to_string(n) + ", method " + std::to_string(mh::injectedFailureMethod()));
    std::string ev = events();
    EXPECT_EQ(mh::liveObjectCount(), before);
    EXPECT_EQ(mh::repeatedReleases(), 0u);
    mh::BagCounts after = mh::bagCounts();
    // The counters keep running from one round to the next, so what this run created is compared
    // with what it released, not the totals.
    EXPECT_EQ(after.created - bags.created, after.released - bags.released);
    // The pointer serves for identity comparisons and is not followed, since the object may
    // already have been released by now.
    const HostObject* at = mh::injectedFailureObject();
    if (rc == 0) {
      // Absorbed by their rule: the booleans' adds to the bag and the read of its "name" (for
      // the required-arguments message), and a lookup in the symbol table or the symbol store,
      // which then reads as "not found".
      int32_t m = mh::injectedFailureMethod();
      // Objects other than the symbol table and the store count as a bag here; the test does not
      // identify the bag itself.
      bool in_bag = at != symtab_ && at != store_ && (m == qov::M_ADD || m == qov::M_GET);
      bool lookup = (at == symtab_ || at == store_) && m == qov::M_GET;
      EXPECT_TRUE(in_bag || lookup);
      EXPECT_TRUE(loggedStatuses().empty()) << mh::sessionLog().text();
      continue;
    }
    // What was sent before the failure stays, nothing after it is sent.
    EXPECT_EQ(full.compare(0, ev.size(), ev), 0) << ev;
    EXPECT_EQ(rc, mh::kInjectedFailure);
    // Logged once. The walk of the child list passes its own failure up unlogged (it cannot
    // tell it from a child's, which the child logged).
    if (mh::injectedFailureMethod() == qov::M_FOREACH) {
      EXPECT_LE(loggedStatuses().size(), 1u);
      continue;
    }
    EXPECT_EQ(loggedStatuses(), std::vector<int32_t>{mh::kInjectedFailure})
        << mh::sessionLog().text();
  }
  // At the break n is one more than the number of calls that were made to fail, so at least 20
  // were tried. Were the injection never reached, the loop would end at n = 1 and fail here.
  EXPECT_GT(n, 20);
}

TEST_F(StatementTest, BarLabelIsAddedThriceAndTheLastWins) {
  struct Case {
    int32_t tri;  // 5081; 0 leaves it unset
    int bit;      // -1: the set bit off
    const char* want;
  };
  // In the second case 5081 says true and flag 5024 says false, and "false" is written; the third
  // case is the reverse and gives "true". So the flag overrides 5081 whenever its set bit is on,
  // and with neither given there is no entry.
  const Case cases[] = {{-1, -1, "barlabel=\"false\""}, {1, 0, "barlabel=\"false\""}, {-1, 1, "barlabel=\"true\""},
                        {0, -1, nullptr}};
  for (const Case& c : cases) {
    clearEvents();
    HostObject* bar = make("StgBarChart", 1);
    if (c.tri) EXPECT_GE(set(bar, qov::pbInt32(5081, c.tri)), 0);
    if (c.bit >= 0) flag(bar, 5024, c.bit == 1);
    ASSERT_EQ(scriptOut(bar), 0);
    std::string ev = events();
    if (c.want) EXPECT_NE(ev.find(c.want), std::string::npos) << ev;
    else EXPECT_EQ(ev.find("barlabel"), std::string::npos) << ev;
  }
}

TEST_F(StatementTest, MapsAndCategoryListPersistAfterTheComponentChunkAndRestore) {
  HostObject* plain = make("StgBarChart", 1);
  std::vector<uint8_t> empty = persist(plain);
  // The base class's chunks end the stream: three unset maps and PERSIST_END.
  const uint8_t tail[] = {0x7f, 0x10, 0, 0, 0x29, 0x0e, 0, 0, 0x80, 0x10, 0, 0, 0x66, 0x02};
  // Must stop the test when it fails, because the iterator arithmetic below would otherwise start
  // before the beginning of the vector.
  ASSERT_GE(empty.size(), sizeof(tail));
  std::vector<uint8_t> end(empty.end() - sizeof(tail), empty.end());
  int16_t words[7];
  // The 14 bytes are read as seven int16 words, which assumes a little-endian host: 7f 10 becomes
  // 0x107f, or 4223. Words 0, 2 and 4 are the keys of the three maps, and word 6 is the end mark.
  std::memcpy(words, end.data(), sizeof(words));
  EXPECT_EQ(words[0], 4223);
  EXPECT_EQ(words[1], 0);
  EXPECT_EQ(words[2], 3625);
  EXPECT_EQ(words[4], 4224);
  EXPECT_EQ(words[6], 614);

  HostObject* bar = barChart();
  map(bar, 3625, {});  // an empty map persists as absent
  HostObject* cats = nullptr;
  ASSERT_GE(mh::createObject("collection", "List", bar->pool, &cats), 0);
  ASSERT_GE(set(bar, qov::pbObject(-4020, cats)), 0);
  for (const char* v : {"sex", "height"}) {
    pblk item = qov::pbSkey(0, key(v));
    ASSERT_GE(wobmth(cats, nullptr, qov::M_ADD, 1, &item), 0);
  }
  std::vector<uint8_t> bytes = persist(bar);
  HostObject* back = nullptr;
  ASSERT_EQ(restore("StgBarChart", bytes, bytes.size(), &back), 0) << mh::sessionLog().text();
  // Persisting the restored object has to reproduce the stream byte for byte, so chunk order and
  // absent maps must survive the round trip as well as the values.
  EXPECT_EQ(persist(back), bytes);
  ASSERT_EQ(scriptOut(bar), 0);
  std::string first = events();
  clearEvents();
  ASSERT_EQ(scriptOut(back), 0);
  EXPECT_EQ(events(), first);
  EXPECT_NE(first.find("StatCategoryVarItem"), std::string::npos) << first;

  // Cut at every offset, or with a byte flipped: a status, never a crash.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    HostObject* o = nullptr;
    EXPECT_LT(restore("StgBarChart", bytes, cut, &o), 0) << cut;
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::vector<uint8_t> bad = bytes;
    // The mask is not zero, so the byte is sure to change, for example 0x66 to 0x3c.
    bad[at] ^= 0x5a;
    HostObject* o = nullptr;
    // The status is not checked, because a changed byte inside a plain value can still form a
    // valid stream.
    restore("StgBarChart", bad, bad.size(), &o);
  }
}

TEST_F(StatementTest, ClassesAreDefinedOnTheirParents) {
  // The handlers define each class once with its parent chain.
  for (const char* cls : {"StgBarChart", "StgBVHistogram", "StgBlockPlot", "StgGraph2D"}) {
    HostObject* o = make(cls, 1);
    ASSERT_NE(o, nullptr) << cls;
  }
  // The lookup uses the upper-case name, while the objects above are made with mixed case.
  EXPECT_NE(mh::findClass("TEMPLATE", "STGGRAPH2D"), nullptr);
}

}  // namespace

namespace {

using namespace stmt_test;

// Adds nothing to the fixture; it just gives the tests below a suite name of their own.
class StatementFrame : public StatementTest {};

TEST_F(StatementFrame, TheSharedConstructorTracesAfterItsParents) {
  // This object exists to reach the trace word, which its component holds by pointer. The bit set
  // through it also governs the second object, and it is cleared again after that creation so that
  // later ones do not trace.
  HostObject* first = make("StgBarChart", 1);
  *xob::componentOf(first)->base.trace |= 1;
  mh::sessionLog().clear();
  HostObject* o = nullptr;
  ASSERT_GE(mh::createObject("template", "StgBarChart", pool(), &o), 0);
  *xob::componentOf(first)->base.trace &= ~1;
  std::vector<std::string> lines;
  for (const mh::LogEntry& e : mh::sessionLog().entries()) lines.push_back(e.text);
  // Each class writes its pair of lines after its parent's constructor has returned, so the pairs
  // follow one another from the root class down instead of nesting.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "TRACE: TEMPLATE.STGCOMPONENT method 3: Entered.",
                       "TRACE: TEMPLATE.STGCOMPONENT method 3: Exited.",
                       "TRACE: TEMPLATE.STGGRAPH2D method 3: Entered.",
                       "TRACE: TEMPLATE.STGGRAPH2D method 3: Exited.",
                       "TRACE: TEMPLATE.STGBARCHART method 3: Entered.",
                       "TRACE: TEMPLATE.STGBARCHART method 3: Exited.",
                   }));
}

TEST_F(StatementFrame, ChildrenGetTheTenArgumentsAndTheElementWrapsThem) {
  HostObject* bar = make("StgBarChart", 1);
  HostObject* fill = make("StgAttributes", 0);
  // This name comes out as the TEXT of the child's event, and 9 is its length without the
  // terminating null.
  ASSERT_GE(set(fill, qov::pbString(4072, "FillAttrs", 9)), 0);
  text(fill, 627, "red");
  pblk arg = qov::pbObject(0, fill);
  ASSERT_EQ(wobmth(bar, nullptr, xob::M_ADDCHILD, 1, &arg), 0);
  ASSERT_EQ(scriptOut(bar), 0) << mh::sessionLog().text();
  std::string ev = events();
  // The searched text spans the line break, so the colour must be the first entry under the
  // child's event, with red already turned into its code.
  size_t start = ev.find("element StatBar"), child = ev.find("empty StatAttrBag TEXT=\"FillAttrs\"\n  color=\"#FF0000\"\n"),
         end = ev.find("end StatBar");
  ASSERT_NE(child, std::string::npos) << ev;
  EXPECT_LT(start, child);
  EXPECT_LT(child, end);
}

}  // namespace

namespace {

using namespace stmt_test;

// With its top bit set this is negative as an int32_t, which is how a failure status is told from
// success in these tests.
constexpr int32_t kParentFailed = qov::st(0x80fe1234);
// Stands in for both the delete and the constructor of STGGRAPH2D in the tests below. It calls no
// parent method and touches none of its arguments.
int32_t failingDelete(HostObject*, void*, int32_t, int32_t, pblk*) { return kParentFailed; }

TEST_F(StatementFrame, AParentsFailedDeleteIsSilencedOrPassedThrough) {
  HostObject* bar = make("StgBarChart", 1);
  HostObject* bv = make("StgBVHistogram", 3);
  HostObject* stat = make("StgAttrStmt", 40);
  // The method is replaced on the class, so the three objects made above are affected although
  // they already exist.
  ASSERT_TRUE(mh::bindClassMethod("TEMPLATE", "STGGRAPH2D", qov::M_DELETE, &failingDelete));
  mh::sessionLog().clear();
  struct Case {
    HostObject* o;
    int32_t rc;
    std::vector<int32_t> logged;
  } cases[] = {
      {bar, 0, {}},                          // silent
      {stat, 0, {}},                         // silent
      {bv, kParentFailed, {kParentFailed}},  // pass-through: the code, logged once
  };
  for (const Case& c : cases) {
    // Starts each case with an empty log, so that the expected list covers one destruction.
    mh::sessionLog().clear();
    EXPECT_EQ(mh::destroyObject(c.o), c.rc) << mh::className(c.o->node);
    EXPECT_EQ(loggedStatuses(), c.logged) << mh::className(c.o->node);
  }
}

TEST_F(StatementFrame, TheParentsFailedConstructorIsReturnedWithoutTraceLines) {
  // Has to be made before the failing constructor is bound, since a bar chart created afterwards
  // would fail as well.
  HostObject* first = make("StgBarChart", 1);
  ASSERT_TRUE(mh::bindClassMethod("TEMPLATE", "STGGRAPH2D", qov::M_NEW, &failingDelete));
  *xob::componentOf(first)->base.trace |= 1;
  mh::sessionLog().clear();
  HostObject* o = nullptr;
  EXPECT_EQ(mh::createObject("template", "StgBarChart", pool(), &o), kParentFailed);
  *xob::componentOf(first)->base.trace &= ~1;
  // Not even an "Entered" line may appear: the class traces after its parent has succeeded, and
  // the replacement constructor does not go on to STGCOMPONENT, so that class stays silent too.
  EXPECT_EQ(mh::sessionLog().text().find("TRACE"), std::string::npos) << mh::sessionLog().text();
}

// Each class's start and end events, their keys in argument order.
TEST_F(StatementFrame, StartAndEndEventsCarryTheirKeysInOrder) {
  struct Case {
    const char* cls;
    int32_t kind;
    const char* start;
    const char* end;  // null: a self-contained element
  } cases[] = {
      {"StgBarChart", 39, "element StatBar TEXT=\"AreaBarParm\" keys=0,TEXT,ATTRBAG",
       "end StatBar TEXT=\"AreaBarParm\" keys=0,FINISH,TEXT,ATTRBAG"},
      {"StgBVHistogram", 3, "element StatBVHistogram keys=0,ATTRBAG", "end StatBVHistogram keys=0,FINISH,ATTRBAG"},
      {"StgBlockPlot", 4, "element StatBlock keys=0,ATTRBAG", "end StatBlock keys=0,FINISH,ATTRBAG"},
      {"StgBoxPlot", 53, "element StatBox TEXT=\"QCBoxPlotParm\" keys=0,TEXT,ATTRBAG",
       "end StatBox TEXT=\"QCBoxPlotParm\" keys=0,FINISH,TEXT,ATTRBAG"},
      {"StgBandPlot", 0, "element StatBand keys=0,ATTRBAG", "end StatBand keys=0,FINISH,ATTRBAG"},
      {"StgAttrStmt", 41, "element StatAttrStmt TEXT=\"Range\" keys=0,TEXT,ATTRBAG",
       "end StatAttrStmt TEXT=\"Range\" keys=0,FINISH,TEXT,ATTRBAG"},
      {"StgAttrVar", 0, "element StatAttrVar TEXT=\"DiscreteAttrVar\" keys=0,TEXT,ATTRBAG",
       "end StatAttrVar TEXT=\"DiscreteAttrVar\" keys=0,FINISH,TEXT,ATTRBAG"},
      {"StgGanno", 35, "element StatSGanno keys=0,ATTRBAG", "end StatSGanno keys=0,FINISH,ATTRBAG"},
      {"StgAxisTable", 51, "element StatAxisTable keys=0,ATTRBAG", "end StatAxisTable keys=0,FINISH,ATTRBAG"},
      {"StgSeriesPlot", 31, "element StatSeries TEXT=\"ParetoLine\" keys=0,TEXT,ATTRBAG",
       "end StatSeries TEXT=\"ParetoLine\" keys=0,FINISH,TEXT,ATTRBAG"},
      {"StgScatterPlot", 56, "element StatScatter TEXT=\"QCScatterPlot\" keys=0,TEXT,ATTRBAG",
       "end StatScatter TEXT=\"QCScatterPlot\" keys=0,FINISH,TEXT,ATTRBAG"},
      {"StgStepPlot", 26, "element StatStep keys=0,ATTRBAG", "end StatStep keys=0,FINISH,ATTRBAG"},
      {"StgVectorPlot", 28, "element StatVector keys=0,ATTRBAG", "end StatVector keys=0,FINISH,ATTRBAG"},
      {"StgAttributes", 0, "empty StatAttrBag TEXT=\"LineAttrs\" keys=0,TEXT,ATTRBAG,EMPTYELEM", nullptr},
  };
  for (const Case& c : cases) {
    clearEvents();
    // Makes the sink add the keys= part to its event lines, which the expected strings include.
    mh::setEventKeyOrder(sink_, true);
    HostObject* o = make(c.cls, c.kind);
    ASSERT_NE(o, nullptr);
    if (c.kind == 0) set(o, qov::pbInt32(qov::A_KIND, 0));
    // The name is given to every object, but in the expected lines it shows for StgAttributes
    // alone; the TEXT of the other classes follows from their kind.
    ASSERT_GE(set(o, qov::pbString(4072, "LineAttrs", 9)), 0);
    ASSERT_EQ(scriptOut(o), 0) << c.cls << "\n" << mh::sessionLog().text();
    std::vector<std::string> lines;
    std::istringstream in(events());
    // Entry lines are indented by two spaces and are dropped here, which leaves one line for each
    // event.
    for (std::string l; std::getline(in, l);)
      if (!l.starts_with("  ")) lines.push_back(l);
    // Comparing the whole list also rejects surplus events: a self-contained element must give
    // exactly one line, the others a start and an end.
    std::vector<std::string> want{c.start};
    if (c.end) want.emplace_back(c.end);
    EXPECT_EQ(lines, want) << c.cls;
  }
}

}  // namespace
