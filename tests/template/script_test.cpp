// scriptOut of StgComponent (the common attributes in the bag of the element being written)
// and of StgCondBlock (the children of one part), on attributes part 1's writers.
#include "host/dataterm.h"
#include "tests/template/template_fixture.h"

namespace {

using qov::pblk;
using qov::HostObject;

// Holds the two collaborators a test's scriptOut calls share: an event recorder as the sink and
// one symbol table. Symbols added to the table stay for the rest of the test, while each call gets
// a new bag.
class ScriptTest : public TemplateTest {
 protected:
  void SetUp() override {
    TemplateTest::SetUp();
    sink_ = mh::makeEventRecorder(pool());
    table_ = make("collection", "AssociativeArray");
  }
  qov::Skey key(const char* text) { return mh::internText(nullptr, text); }
  // Symbol-table entries as the graph view makes them.
  void symbol(const char* name, int32_t binding, pblk constant) {
    // The record comes from the session's pool because the table entry only points at it, so it
    // must outlive this function.
    auto* r = static_cast<qov::SymbolRecord*>(mh::Pool::of(pool())->allocate(sizeof(qov::SymbolRecord), 0));
    // Pool memory is cleared first so that the fields not set below read as zero.
    std::memset(r, 0, sizeof *r);
    r->kind = 6;
    r->binding = binding;
    r->constant = constant;
    pblk kv[2] = {qov::pbSkey(0, key(name)), qov::pbPtr(0, qov::PBT_RECORD, r)};
    wobmth(table_, nullptr, qov::M_ADD, 2, kv);
  }
  // The eleven ScriptArgs with bag as argument 10.
  void args(pblk* a, HostObject* bag) {
    a[0] = qov::pbObject(0, sink_);
    a[1] = qov::pbCounted(0, qov::PBT_ARRAY, 0, nullptr);
    a[2] = qov::pbObject(0, nullptr);
    a[3] = qov::pbObject(0, table_);
    a[4] = qov::pbObject(0, nullptr);
    a[5] = qov::pbInt32(0, 0);
    a[6] = qov::pbInt16(0, 0);
    // The resolution in dots per inch: with 96, "0.5in" is expected as 48 and "1in" as 96.
    a[7] = qov::pbDouble(0, 96);
    a[8] = qov::pbInt32(0, 480);
    a[9] = qov::pbInt32(0, 640);
    a[10] = qov::pbObject(0, bag);
  }
  // Returns the bag's entries in the order mapEntries gives them, so a comparison with an Entries
  // value checks order as well as content.
  std::vector<std::pair<std::string, std::string>> scriptOut(HostObject* o) {
    HostObject* bag = make("collection", "AssociativeArray");
    pblk a[11];
    args(a, bag);
    // Leaving an attribute out is no failure: "AUTOMATIC" must still give a status of at least 0,
    // with an empty bag.
    EXPECT_GE(wobmth(o, nullptr, xob::M_SCRIPTOUT, 11, a), 0);
    std::vector<std::pair<std::string, std::string>> e;
    mh::mapEntries(bag, &e);
    // Trailing blanks are cut in place, so the expected values can be written without padding.
    for (auto& [k, v] : e)
      while (!v.empty() && v.back() == ' ') v.pop_back();
    return e;
  }
  HostObject* sink_ = nullptr;
  HostObject* table_ = nullptr;
};

using Entries = std::vector<std::pair<std::string, std::string>>;
using ComponentScriptTest = ScriptTest;
using CondBlockScriptTest = ScriptTest;

TEST_F(ComponentScriptTest, CommonAttributesInTableOrder) {
  // The binding decides the result for a rotation given by name: the column angle must come out as
  // rotatevar with the name in upper case, while the constant tilt is replaced by its value, 45.
  symbol("angle", qov::kBindColumn, {});
  symbol("tilt", qov::kBindNumConst, qov::pbDouble(0, 45));
  struct Case {
    const char* cls;
    int16_t atom;
    const char* value;
    Entries bag;
  } cases[] = {
      {"StgComponent", 3403, "0.5", {{"halign", "0.5"}}},
      {"StgComponent", 3403, "left", {{"halign", "left"}}},
      {"StgComponent", 1005, "1", {{"valign", "1"}}},
      {"StgComponent", 5272, "AUTO", {{"outerpad", "AUTO"}}},
      {"StgComponent", 5272, "au", {{"outerpad", "au"}}},
      {"StgComponent", 5272, "A", {{"outerpad", "A"}}},
      {"StgComponent", 5272, "10px", {{"outerpad", "10"}}},
      {"StgComponent", 5272, "AUTOMATIC", {}},  // a length that does not parse: left out
      {"StgComponent", 924, "0.5in", {{"height", "48"}}},  // a length on the design height
      {"StgDraw", 924, "2.5", {{"height", "2.5"}}},  // a positive number
      {"StgComponent", 278, "1in", {{"width", "96"}}},
      {"StgComponent", 138, "a<b", {{"name", "a&lt;b"}}},
      {"StgComponent", 3993, "30", {{"rotate", "30"}}},
      {"StgComponent", 3993, "tilt", {{"rotate", "45"}}},
      {"StgSeriesPlot", 3993, "angle", {{"rotatevar", "ANGLE"}}},
  };
  for (const Case& c : cases) {
    // A new object for each case keeps an attribute set by one case out of the next one's bag.
    HostObject* o = make("template", c.cls);
    set(o, qov::pbSkey(c.atom, key(c.value)));
    EXPECT_EQ(scriptOut(o), c.bag) << c.cls << " " << c.atom << " " << c.value;
  }
}

TEST_F(ComponentScriptTest, TableOrderAndBooleans) {
  HostObject* o = component();
  // Set in another order than the table's; the booleans come last, in their own order.
  set(o, qov::pbBool(1539, 0));
  set(o, qov::pbSkey(3404, key("vertical")));
  set(o, qov::pbBool(1026, 1));
  set(o, qov::pbSkey(3403, key("right")));
  set(o, qov::pbBool(4820, 1));
  // halign was set fourth but must come first, and opaque was set first but must come last, so the
  // order of setting cannot decide the result.
  EXPECT_EQ(scriptOut(o), (Entries{{"halign", "right"},
                                   {"orient", "vertical"},
                                   {"displayclipped", "true"},
                                   {"border", "true"},
                                   {"opaque", "false"}}));
  // With no attributes set the bag stays empty: no default values are written.
  EXPECT_EQ(scriptOut(component()), Entries{});
}

// The probe is registered as a plain function and cannot capture a test's locals, so it reports
// through this global. Clear it before each call that is to be judged.
std::vector<HostObject*> g_written;
// Records the object it was called on and reports success without touching the sink or the bag.
int32_t probeScriptOut(HostObject* o, void*, int32_t, int32_t, pblk*) {
  g_written.push_back(o);
  return 0;
}

TEST_F(CondBlockScriptTest, WritesTheChildrenOfOnePart) {
  // The class must be defined before the loop makes its first probe.
  mh::defineHostClass("TEMPLATE", "STGPROBE", "TEMPLATE.TEMPLATE", 248, {{xob::M_SCRIPTOUT, &probeScriptOut}});
  symbol("yes", qov::kBindNumConst, qov::pbDouble(0, 1));
  symbol("no", qov::kBindNumConst, qov::pbDouble(0, 0));
  struct Case {
    const char* condition;  // null: unset
    bool then_children;
    const char* written;    // T the THEN child, E the ELSE child, "" nothing
  } cases[] = {
      {"1", true, "T"},     {"0", true, "E"},  {nullptr, true, "E"}, {"abc", true, "E"},
      {"1", false, ""},     // true with an empty THEN part: the THEN part, nothing
      {"yes", true, "T"},   {"no", true, "E"},  // a constant of the symbol table decides
      {"2.5", true, "T"},
  };
  // Each case builds a new block with up to one probe per part. "abc" is neither a number nor a
  // symbol in the table and counts as false, just like an unset condition.
  for (const Case& c : cases) {
    HostObject* blk = condBlock();
    HostObject* t = make("template", "StgProbe");
    HostObject* e = make("template", "StgProbe");
    // Skipping T leaves the THEN list empty, which tells a true condition with nothing to write
    // apart from a fall back to ELSE.
    if (c.then_children) addChild(blk, t);
    // This must stand between the two addChild calls: children go to the THEN list until the block
    // is switched, so without it E would land beside T.
    wobmth(blk, nullptr, xob::M_USEELSEBLOCK, 0, nullptr);
    addChild(blk, e);
    if (c.condition) set(blk, qov::pbSkey(qov::A_CONDITION, key(c.condition)));
    g_written.clear();
    pblk a[11];
    args(a, make("collection", "AssociativeArray"));
    EXPECT_GE(wobmth(blk, nullptr, xob::M_SCRIPTOUT, 11, a), 0);
    std::string got;
    // One letter per call, in call order: writing both parts would give "TE", and a repeated call
    // a repeated letter.
    for (HostObject* w : g_written) got += w == t ? "T" : w == e ? "E" : "?";
    EXPECT_EQ(got, c.written) << (c.condition ? c.condition : "(unset)") << " " << c.then_children;
  }
}

}  // namespace
