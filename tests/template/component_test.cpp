// StgComponent and the layout rules, through graftpl's own classes: checkRules over the
// layout kinds, the child list, findChild, findCreateCollection, getRawBoolAttr, the trace
// lines, delete, setReqArgsMissMessage and scriptOutChildren.
#include "tests/template/template_fixture.h"

namespace {

using qov::pblk;
using qov::HostObject;

using LayoutRulesTest = TemplateTest;
using ComponentTest = TemplateTest;

// Sends the check straight to the layout, with the child wrapped in one object argument, and
// returns the method's status. Nothing is appended, so the same pair can be passed to addChild
// afterwards.
int32_t checkRules(HostObject* layout, HostObject* child) {
  pblk arg = qov::pbObject(0, child);
  return wobmth(layout, nullptr, xob::M_CHECKRULES, 1, &arg);
}

// Each row is a layout kind, a child class with its kind and statement kind, and the status
// expected from checkRules. A -1 leaves that attribute unset on the child.
TEST_F(LayoutRulesTest, CheckRulesByLayoutKind) {
  constexpr int32_t kRefused = xob::kRuleRefused;
  struct Case {
    int32_t layout_kind;
    const char* cls;
    int32_t kind, stmt_kind;
    int32_t status;
  } cases[] = {
      // A LayoutPrototype refuses every entry and the layouts of its list, accepts a plot.
      {9, "STGENTRY", -1, -1, kRefused},
      {9, "STGENTRY", 0, -1, kRefused},
      {9, "STGLAYOUT", 2, -1, kRefused},
      {9, "STGLAYOUT", 9, -1, kRefused},
      {9, "STGLAYOUT", 21, -1, 0},  // no rule names kinds 21, 27 and 28
      {9, "STGLAYOUT", 27, -1, 0},
      {9, "STGSCATTERPLOT", -1, -1, 0},
      // A LayoutOverlayEquated refuses a series plot of kind 8 only.
      {5, "STGSERIESPLOT", -1, 8, kRefused},
      {5, "STGSERIESPLOT", -1, 57, 0},
      {5, "STGSERIESPLOT", -1, -1, 0},
      {5, "STGBARCHART", -1, -1, kRefused},
      {5, "STGENTRY", 2, -1, kRefused},
      {5, "STGENTRY", 0, -1, 0},
      // An allow list: an unset attribute reads -1 and matches no required value.
      {25, "STGATTRSTMT", -1, 40, 0},
      {25, "STGATTRSTMT", -1, 41, kRefused},
      {25, "STGATTRSTMT", -1, -1, kRefused},
      {25, "STGSCATTERPLOT", -1, -1, kRefused},
      {1, "STGENTRY", 2, -1, 0},
      {1, "STGENTRY", 0, -1, kRefused},
      {1, "STGLAYOUT", 4, -1, 0},
      {13, "STGAXIS", -1, -1, 0},
      {13, "STGDRAW", -1, -1, kRefused},
      {27, "STGDRAW", 5, -1, 0},
      {27, "STGDRAW", 4, -1, kRefused},
      // A kind without rules checks nothing.
      {3, "STGENTRY", 2, -1, 0},
      {0, "STGBARCHART", -1, -1, 0},
  };
  // Layout and child are made anew for each row, so a child accepted in one row can't be counted
  // in another. The row {5, "STGSERIESPLOT", -1, 8} expects kRefused from checkRules, a negative
  // result from addChild and no items; with statement kind 57 it expects 0, a non-negative result
  // and one item.
  for (const Case& c : cases) {
    HostObject* layout = component();
    setLayoutKind(layout, c.layout_kind);
    HostObject* child = statement(c.cls, c.kind, c.stmt_kind);
    EXPECT_EQ(checkRules(layout, child), c.status) << c.layout_kind << " " << c.cls << " " << c.kind << " " << c.stmt_kind;
    // addChild applies the same rules; a refused child is not appended.
    EXPECT_EQ(addChild(layout, child) < 0, c.status != 0) << c.layout_kind << " " << c.cls;
    EXPECT_EQ(items(childList(layout)).size(), c.status != 0 ? 0u : 1u) << c.layout_kind << " " << c.cls;
  }
}

// Four of the five classes are in the inner loop; the conditional block is the fifth and has its
// own helper. Kinds 25, 27, 9 and 13 are ones that refuse other children in the table above, so
// acceptance here isn't just a layout without rules.
TEST_F(LayoutRulesTest, FiveClassesStandInEveryLayout) {
  for (int32_t kind : {25, 26, 27, 9, 13}) {
    HostObject* layout = component();
    setLayoutKind(layout, kind);
    for (const char* cls : {"STGATTRIBUTES", "STGBACKGROUNDOPTS", "STGINSETOPTS", "STGLABELPLACEMENTOPTS"})
      EXPECT_EQ(checkRules(layout, statement(cls)), 0) << kind << " " << cls;
    EXPECT_EQ(checkRules(layout, condBlock()), 0) << kind;
  }
}

TEST_F(ComponentTest, AddChildMakesTheListOnceAndMarksConditionalBlocks) {
  HostObject* parent = component();
  // A component starts without a list. The first addChild makes it, and the same pointer is
  // expected after two more adds, so a list fetched early stays usable.
  EXPECT_EQ(childList(parent), nullptr);
  HostObject* a = component();
  HostObject* blk = condBlock();
  HostObject* b = statement("STGENTRY");
  ASSERT_EQ(addChild(parent, a), 0);
  HostObject* list = childList(parent);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(addChild(parent, blk), 0);
  EXPECT_EQ(addChild(parent, b), 0);
  EXPECT_EQ(childList(parent), list);
  EXPECT_EQ(items(list), (std::vector<HostObject*>{a, blk, b}));
  // The list is also the attribute 3366.
  pblk v = qov::pbObject(qov::A_CHILDREN, nullptr);
  ASSERT_EQ(mh::getAttrs(parent, 1, &v), 0);
  EXPECT_EQ(v.value.p, list);
  // Only the conditional block learns its enclosing component.
  pblk enc = qov::pbObject(xob::A_ENCLOSING, nullptr);
  ASSERT_EQ(mh::getAttrs(blk, 1, &enc), 0);
  EXPECT_EQ(enc.value.p, parent);
  // The result of this read is ignored on purpose: the unset attribute shows in the status written
  // to the pblk, which is what gets checked.
  pblk none = qov::pbObject(xob::A_ENCLOSING, nullptr);
  mh::getAttrs(a, 1, &none);
  EXPECT_EQ(none.status, qov::PBS_NOTSET);
}

TEST_F(ComponentTest, FindChildByClassAndCondition) {
  HostObject* parent = component();
  // The answer slot is the last argument of the call, after the class name and the optional
  // condition. The method writes the child found into its object value.
  pblk slot = qov::pbObject(qov::A_ITEM, nullptr);
  pblk byName[2] = {qov::pbString(0, "STGENTRY", 8), slot};
  EXPECT_EQ(wobmth(parent, nullptr, xob::M_FINDCHILD, 2, byName), 0);  // no child list
  EXPECT_EQ(byName[1].value.p, nullptr);

  // The plot is added first, so a search for STGENTRY has to pass over a child of another class.
  // Of the two entries ea stands before eb, and a search without a condition is expected to stop
  // at ea.
  HostObject* plot = statement("STGSCATTERPLOT");
  HostObject* ea = statement("STGENTRY");
  HostObject* eb = statement("STGENTRY", 2);
  set(ea, qov::pbString(qov::A_TEXT, "a", 1));
  set(eb, qov::pbSkey(qov::A_TEXT, mh::internText(nullptr, "b")));
  for (HostObject* c : {plot, ea, eb}) ASSERT_EQ(addChild(parent, c), 0);

  struct Case {
    const char* cls;
    bool with_condition;
    pblk condition;
    HostObject* found;
  } cases[] = {
      {"STGENTRY", false, {}, ea},
      {"STGSCATTERPLOT", false, {}, plot},
      {"STGENTRY", true, qov::pbString(qov::A_TEXT, "b", 1), eb},  // an skey read as a text
      {"STGENTRY", true, qov::pbString(qov::A_TEXT, "a", 1), ea},
      {"STGENTRY", true, qov::pbInt32(qov::A_KIND, 2), eb},
      {"STGENTRY", true, qov::pbInt32(qov::A_KIND, 0), nullptr},  // unset never matches
      {"STGENTRY", true, qov::pbString(qov::A_TEXT, "c", 1), nullptr},
      {"STGENTRY", true, qov::pbDouble(qov::A_KIND, 2), nullptr},  // another type never holds
      {"STGAXIS", false, {}, nullptr},
  };
  for (const Case& c : cases) {
    // The slot has to be last whatever the argument count. Without a condition it is copied over
    // index 1 and n is 2; with one it stays at index 2 and n is 3. So args[n - 1] is the answer in
    // both cases.
    pblk args[3] = {qov::pbString(0, c.cls, static_cast<int32_t>(std::strlen(c.cls))), c.condition, slot};
    int32_t n = c.with_condition ? 3 : 2;
    if (!c.with_condition) args[1] = slot;
    // A search that finds nothing is not an error. The status is still non-negative, and the miss
    // shows as a null object in the slot.
    EXPECT_GE(wobmth(parent, nullptr, xob::M_FINDCHILD, n, args), 0) << c.cls;
    EXPECT_EQ(args[n - 1].key, qov::A_ITEM);
    EXPECT_EQ(args[n - 1].value.p, c.found) << c.cls << " " << c.with_condition;
  }
}

TEST_F(ComponentTest, FindCreateCollectionKeepsOrReplaces) {
  HostObject* o = component();
  // Asks for the collection held in attribute 4244, passing the create flag and the class wanted,
  // and returns the object that the method puts in the fourth argument.
  auto find = [&](int16_t flag, const char* cls) {
    pblk a[4] = {qov::pbInt16(xob::A_COLLATTR, 4244), qov::pbInt16(xob::A_CREATEFLAG, flag),
                 qov::pbString(xob::A_COLLCLASS, cls, static_cast<int32_t>(std::strlen(cls))),
                 qov::pbObject(qov::A_NEWOBJ, nullptr)};
    EXPECT_GE(wobmth(o, nullptr, xob::M_FINDCREATECOLLECTION, 4, a), 0);
    EXPECT_EQ(a[3].key, qov::A_NEWOBJ);
    return static_cast<HostObject*>(a[3].value.p);
  };
  HostObject* first = find(0, "list");  // not there yet: made
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(mh::className(first->node), "COLLECTION.LIST");
  // The count of live objects is taken after the first collection exists. The same count after the
  // next call shows that no object was made and then dropped, which comparing pointers alone would
  // miss.
  size_t before = mh::liveObjectsIn(pool());
  EXPECT_EQ(find(0, "list"), first);  // flag 0: the existing one, nothing made
  EXPECT_EQ(mh::liveObjectsIn(pool()), before);
  // Flag 1 makes a new collection although one is already there. The attribute is read back below
  // to show that it now holds the new one, not just that the call returned it.
  HostObject* second = find(1, "associativearray");
  EXPECT_NE(second, first);
  EXPECT_EQ(mh::className(second->node), "COLLECTION.ASSOCIATIVEARRAY");
  pblk v = qov::pbObject(4244, nullptr);
  mh::getAttrs(o, 1, &v);
  EXPECT_EQ(v.value.p, second);
  // Without options the class is a List.
  pblk a[2] = {qov::pbInt16(xob::A_COLLATTR, 4245), qov::pbObject(qov::A_NEWOBJ, nullptr)};
  EXPECT_GE(wobmth(o, nullptr, xob::M_FINDCREATECOLLECTION, 2, a), 0);
  EXPECT_EQ(mh::className(static_cast<HostObject*>(a[1].value.p)->node), "COLLECTION.LIST");
}

TEST_F(ComponentTest, GetRawBoolAttr) {
  HostObject* o = component();
  set(o, qov::pbBool(1026, 1));  // border
  set(o, qov::pbBool(1539, 0));  // opaque
  qov::Skey left = mh::internText(nullptr, "left");
  set(o, qov::pbSkey(3403, left));
  struct Case {
    int16_t atom;
    int32_t status;
    uint16_t type;
    int32_t value;
  } cases[] = {
      {1026, 0, qov::PBT_BOOL, 1},
      {1539, 0, qov::PBT_BOOL, 0},
      {4820, xob::kNotSetOrDeclared, qov::PBT_NONE, 0},  // declared, not set
      {999, xob::kNotSetOrDeclared, qov::PBT_NONE, 0},   // not declared
      {3403, 0, qov::PBT_PBLKLIST, 1},                   // a stored value: a list of one
  };
  for (const Case& c : cases) {
    // The pblk goes in with just its key. The method fills in type and value in place, so a fresh
    // one per row keeps an earlier answer from being read again.
    pblk v = qov::pbNone(c.atom);
    EXPECT_EQ(wobmth(o, nullptr, xob::M_GETRAWBOOLATTR, 1, &v), c.status) << c.atom;
    // For a non-zero status the pblk's contents are not checked, so the type and value in those
    // rows of the table are placeholders.
    if (c.status != 0) continue;
    EXPECT_EQ(v.type, c.type) << c.atom;
    if (c.type == qov::PBT_BOOL) EXPECT_EQ(v.tail.b, c.value) << c.atom;
    if (c.type == qov::PBT_PBLKLIST) {
      // The stored skey comes back wrapped: the pblk is a list with count 1, and its single item
      // carries the same key that was set on the attribute. ASSERT is used because list[0] is read
      // next.
      ASSERT_EQ(v.value.n.count, 1);
      EXPECT_EQ(v.tail.list[0].value.skey, left);
    }
  }
}

TEST_F(ComponentTest, TraceLinesWhenBitZeroIsSet) {
  HostObject* o = component();
  *xob::componentOf(o)->base.trace |= 1;
  // The trace word is shared: the bit set through o also applies to components made later. The log
  // is cleared now so that it holds just the lines of the two constructions below.
  mh::sessionLog().clear();
  component();
  condBlock();
  std::vector<std::string> lines;
  for (const mh::LogEntry& e : mh::sessionLog().entries()) lines.push_back(e.text);
  // One component gives one Entered and Exited pair. The conditional block gives two, with its
  // parent part finished before its own begins, hence six lines. The whole log is compared, so an
  // extra entry fails too.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "TRACE: TEMPLATE.STGCOMPONENT method 3: Entered.",
                       "TRACE: TEMPLATE.STGCOMPONENT method 3: Exited.",
                       "TRACE: TEMPLATE.STGCOMPONENT method 3: Entered.",  // the block's parent part
                       "TRACE: TEMPLATE.STGCOMPONENT method 3: Exited.",
                       "TRACE: TEMPLATE.STGCONDBLOCK method 3: Entered.",
                       "TRACE: TEMPLATE.STGCONDBLOCK method 3: Exited.",
                   }));
  *xob::componentOf(o)->base.trace &= ~1;
  mh::sessionLog().clear();
  component();
  EXPECT_TRUE(mh::sessionLog().entries().empty());
}

// With blocks freed by the root destructor, a delete that read its fields after calling
// it would show under the sanitizer.
TEST_F(ComponentTest, DeleteReleasesItsCollectionsNotItsChildren) {
  mh::setFreeOnDestroy(true);
  HostObject* parent = component();
  HostObject* child = component();
  HostObject* blk = condBlock();
  ASSERT_EQ(addChild(parent, child), 0);
  ASSERT_EQ(addChild(parent, blk), 0);
  HostObject* list = childList(parent);
  // The block's own fields lie instance_offset bytes past the start of the object, as its class
  // node says. The two list pointers are copied out now because the memory may be gone once the
  // block is destroyed.
  auto* d = reinterpret_cast<xob::StgCondBlockData*>(reinterpret_cast<char*>(blk) + blk->node->instance_offset);
  HostObject* then_list = d->then_list;
  HostObject* else_list = d->else_list;
  EXPECT_EQ(mh::destroyObject(parent), 0);
  EXPECT_FALSE(mh::isLive(parent));
  EXPECT_FALSE(mh::isLive(list));
  EXPECT_TRUE(mh::isLive(child));
  EXPECT_TRUE(mh::isLive(blk));
  // Children outlive their parent and have to be destroyed separately. This block learned its
  // enclosing component when it was added, and that component is already gone here.
  EXPECT_EQ(mh::destroyObject(blk), 0);
  EXPECT_FALSE(mh::isLive(then_list));
  EXPECT_FALSE(mh::isLive(else_list));
  EXPECT_EQ(mh::destroyObject(child), 0);  // a component without children
}

TEST_F(ComponentTest, RequiredArgumentsMessage) {
  HostObject* o = component();
  // Builds the argument bag as an associative array of text pairs, one add per entry. An empty
  // initializer value such as {"name", ""} is still added, with length 0.
  auto bagWith = [&](std::vector<std::pair<const char*, const char*>> entries) {
    HostObject* bag = make("collection", "AssociativeArray");
    for (auto [k, v] : entries) {
      pblk kv[2] = {qov::pbString(0, k, static_cast<int32_t>(std::strlen(k))),
                    qov::pbString(0, v, static_cast<int32_t>(std::strlen(v)))};
      wobmth(bag, nullptr, qov::M_ADD, 2, kv);
    }
    return bag;
  };
  // Sends the bag, with the statement name as an optional second argument, then looks for the
  // message in the bag itself, where the method stores it under reqargsmissingmsg. A null stmt
  // lowers the argument count to 1, so the empty second pblk is not passed. "(none)" means that no
  // such entry was added.
  auto message = [&](HostObject* bag, const char* stmt) {
    pblk args[2] = {qov::pbObject(0, bag), qov::pbString(0, stmt, stmt ? static_cast<int32_t>(std::strlen(stmt)) : 0)};
    EXPECT_GE(wobmth(o, nullptr, xob::M_SETREQARGSMISSMESSAGE, stmt ? 2 : 1, args), 0);
    std::vector<std::pair<std::string, std::string>> e;
    mh::mapEntries(bag, &e);
    for (auto& [k, v] : e)
      if (k == "reqargsmissingmsg") return v;
    return std::string("(none)");
  };
  // No name in the bag: its read fails and the message has no name.
  EXPECT_EQ(message(bagWith({{"_stmt", "SCATTERPLOT"}}), nullptr),
            "The SCATTERPLOT statement is missing required arguments.");
  EXPECT_EQ(message(bagWith({{"_stmt", "SCATTERPLOT"}, {"name", "p1"}}), nullptr),
            "The SCATTERPLOT statement p1 is missing required arguments.");
  // The explicit statement name wins over _stmt, and an empty name is treated like a missing one,
  // leaving no double space in the text.
  EXPECT_EQ(message(bagWith({{"_stmt", "SCATTERPLOT"}, {"name", ""}}), "BANDPLOT"),
            "The BANDPLOT statement is missing required arguments.");
  // With quiet set on the record the call still succeeds but leaves the bag without a message.
  xob::componentOf(o)->base.ocb->record->quiet = 1;
  EXPECT_EQ(message(bagWith({{"_stmt", "SCATTERPLOT"}}), nullptr), "(none)");
  xob::componentOf(o)->base.ocb->record->quiet = 0;
}

// A global, since the probe is registered as a plain function pointer and can't capture a test's
// locals. It outlives a test, so it has to be cleared before use.
std::vector<std::pair<HostObject*, int32_t>> g_scripted;
// Stands in for a child's script-out method and records which object was called and the integer in
// the sixth argument. With fewer than six arguments it records -1 instead of reading past the
// array.
int32_t probeScriptOut(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  g_scripted.emplace_back(o, argc > 5 ? argv[5].value.i32 : -1);
  return 0;
}

TEST_F(ComponentTest, ScriptOutChildrenInListOrder) {
  // The class has to be defined before make() can create its objects.
  mh::defineHostClass("TEMPLATE", "STGPROBE", "TEMPLATE.TEMPLATE", 248, {{xob::M_SCRIPTOUT, &probeScriptOut}});
  HostObject* parent = component();
  pblk args[10] = {};
  args[5] = qov::pbInt32(0, 7);  // the destination kind, passed on unchanged
  g_scripted.clear();
  // A parent without a child list returns 0 and calls nothing.
  EXPECT_EQ(wobmth(parent, nullptr, xob::M_SCRIPTOUTCHILDREN, 10, args), 0);  // no child list
  EXPECT_TRUE(g_scripted.empty());
  HostObject* a = make("template", "StgProbe");
  HostObject* b = make("template", "StgProbe");
  addChild(parent, a);
  addChild(parent, b);
  EXPECT_EQ(wobmth(parent, nullptr, xob::M_SCRIPTOUTCHILDREN, 10, args), 0);
  // Pairs are recorded in call order, so {a, 7} before {b, 7} checks both the list order and that
  // each child received the caller's argument.
  EXPECT_EQ(g_scripted, (std::vector<std::pair<HostObject*, int32_t>>{{a, 7}, {b, 7}}));
}

}  // namespace

namespace {

using HostValuesTest = TemplateTest;

// A PBLKLIST set on an object or added to a collection is copied with its texts: the
// caller's items are gone once the call returns.
TEST_F(HostValuesTest, ListValuesAreCopiedWithTheirTexts) {
  qov::HostObject* o = component();
  qov::HostObject* list = make("collection", "List");
  {
    // The value has three levels: a list holding the integer 7 and a nested list, whose one item
    // points at this text buffer. The buffer is local so that it can be overwritten, and its
    // length is passed as 5.
    char text[8] = "inner";
    qov::pblk nested[1] = {qov::pbString(0, text, 5)};
    qov::pblk items[2] = {qov::pbInt32(0, 7), qov::pbList(0, 1, nested)};
    set(o, qov::pbList(5503, 2, items));
    qov::pblk add = qov::pbList(0, 2, items);
    ASSERT_EQ(wobmth(list, nullptr, qov::M_ADD, 1, &add), 0);
    // Each level is overwritten separately. A copy that shared the item array, the nested array or
    // the text would then show 0xab bytes or x characters in place of 7 and "inner".
    std::memset(items, 0xab, sizeof items);
    std::memset(nested, 0xab, sizeof nested);
    std::memset(text, 'x', sizeof text);
  }
  qov::pblk v = qov::pbNone(5503);
  ASSERT_EQ(mh::getAttrs(o, 1, &v), 0);
  bool is_map = false;
  std::vector<qov::pblk> keys, values;
  ASSERT_TRUE(mh::collectionContents(list, &is_map, &keys, &values));
  ASSERT_EQ(values.size(), 1u);
  // The attribute's value and the collection's element came from the same items by different
  // calls, so both copies go through the same checks.
  for (const qov::pblk& got : {v, values[0]}) {
    ASSERT_EQ(got.type, qov::PBT_PBLKLIST);
    ASSERT_EQ(got.value.n.count, 2);
    EXPECT_EQ(got.tail.list[0].value.i32, 7);
    const qov::pblk& inner = got.tail.list[1];
    ASSERT_EQ(inner.type, qov::PBT_PBLKLIST);
    EXPECT_EQ(std::string(inner.tail.list[0].tail.text, inner.tail.list[0].value.n.count), "inner");
  }
}

}  // namespace
