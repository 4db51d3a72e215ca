// StgLayout's construction, the one-child checks of addChild and the persisted form of its
// lists and maps, with the damaged streams a restore must refuse.
#include "tests/layout/layout_fixture.h"

namespace {

using qov::HostObject;

// Checks what a new layout holds, which children it accepts, and the byte stream that stores and
// restores it. The stream tests work from the end: in these childless layouts the layout's own
// part comes last, as 16-bit values in the machine's byte order, so lastInt16s can read it back
// and the damage test can patch or cut it at offsets counted from the end. Refusals are checked
// twice, by the returned status and by what reaches the session log.
int16_t int16At(const std::vector<uint8_t>& b, size_t at) {
  int16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
// Returns the values in stream order: n = 4 reads at 8, 6, 4 and 2 bytes before the end. The
// stream must hold at least 2 * n bytes, or the unsigned offset wraps.
std::vector<int16_t> lastInt16s(const std::vector<uint8_t>& b, size_t n) {
  std::vector<int16_t> out;
  for (size_t i = n; i > 0; --i) out.push_back(int16At(b, b.size() - 2 * i));
  return out;
}
// Logs the status itself and reads the substitutions from the newest entry, so each call adds to
// the log. A message without substitutions gives an empty string.
std::string subOf(int32_t status) {
  xprrlog(0, status);
  auto subs = mh::sessionLog().entries().back().subs;
  return subs.empty() ? std::string() : subs[0];
}

TEST_F(LayoutTest, NewSetsTheKindItsRulesAndTheSideBarMark) {
  for (int32_t kind : {xob::kLayoutSideBar, xob::kLayoutDataPanel, xob::kLayoutCell, xob::kLayoutStatGraph,
                       xob::kLayoutDiscreteAttrMap}) {
    HostObject* o = layout(kind);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(mh::className(o->node), "TEMPLATE.STGLAYOUT");
    EXPECT_EQ(getInt(o, qov::A_KIND), kind);
    const xob::StgComponentData* d = xob::componentOf(o);
    const xob::LayoutRuleDesc* r = xob::layoutRulesOf(kind);
    // A kind without a rule table gives a null r, for which count and mode must be 0. The check
    // has to stop the test, because the loop below indexes r->rules up to the object's count.
    ASSERT_EQ(d->rule_count, r ? r->count : 0) << kind;
    EXPECT_EQ(d->rule_mode, r ? r->mode : 0) << kind;
    for (int32_t i = 0; i < d->rule_count; ++i) {  // the module's copy of the table
      EXPECT_STREQ(d->rules[i].class_name, r->rules[i].class_name) << kind;
      EXPECT_EQ(d->rules[i].atom, r->rules[i].atom) << kind;
      EXPECT_EQ(d->rules[i].required, r->rules[i].required) << kind;
    }
    EXPECT_EQ(getInt(o, xob::A_SIDEBARMARK), kind == xob::kLayoutSideBar ? 1 : -1) << kind;
  }
  EXPECT_TRUE(loggedStatuses().empty());
}

TEST_F(LayoutTest, NewWritesItsTraceLinesAfterItsParentsWhenBitZeroIsSet) {
  HostObject* o = layout(xob::kLayoutGridded);
  *xob::componentOf(o)->base.trace |= 1;
  // Drops the lines from creating o. The trace bit is set through o yet makes the creation of bar
  // write lines, because the trace pointer leads to a word the two objects share.
  mh::sessionLog().clear();
  HostObject* bar = layout(xob::kLayoutSideBar);
  *xob::componentOf(o)->base.trace &= ~1;
  std::vector<std::string> lines;
  for (const mh::LogEntry& e : mh::sessionLog().entries()) lines.push_back(e.text);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "TRACE: TEMPLATE.STGCOMPONENT method 3: Entered.",
                       "TRACE: TEMPLATE.STGCOMPONENT method 3: Exited.",
                       "TRACE: TEMPLATE.STGLAYOUT method 3: Entered.",
                       "TRACE: TEMPLATE.STGLAYOUT method 3: Exited.",
                   }));
  EXPECT_EQ(getInt(bar, xob::A_SIDEBARMARK), 1);
}

TEST_F(LayoutTest, SideBarTakesOneChildOnly) {
  HostObject* bar = layout(xob::kLayoutSideBar);
  EXPECT_EQ(addChild(bar, layout(xob::kLayoutGridded)), 0);
  int32_t rc = addChild(bar, statement("STGLEGEND"));
  EXPECT_EQ(rc, xob::kOneChildOnly);
  // The substitution is the number 1 as four bytes, low byte first. The explicit length is needed
  // because the literal would otherwise end at its first zero byte.
  EXPECT_EQ(subOf(rc), std::string("\1\0\0\0", 4));
  // The refused child must not have been linked in before the check failed.
  EXPECT_EQ(childCount(bar), 1);
}

TEST_F(LayoutTest, RootTakesOneMainLayoutBesideAnyNumberOfMapsPolygonsAndLegends) {
  HostObject* root = layout(xob::kLayoutStatGraph);
  for (int32_t kind : {25, 26, 33, 27, 28, 29, 34, 25, 29}) EXPECT_EQ(addChild(root, layout(kind)), 0) << kind;
  EXPECT_EQ(addChild(root, statement("STGENTRY", 2)), 0);  // not a layout: not counted
  // Still -1 after nine layouts of the uncounted kinds and an entry, so none of them took the
  // place of the main layout.
  EXPECT_EQ(getInt(root, xob::A_MAINLAYOUT), -1);
  EXPECT_EQ(addChild(root, layout(xob::kLayoutLattice)), 0);
  EXPECT_EQ(getInt(root, xob::A_MAINLAYOUT), 1);
  int32_t rc = addChild(root, layout(xob::kLayoutGridded));
  EXPECT_EQ(rc, xob::kOneChildOnly);
  EXPECT_EQ(subOf(rc), std::string("\1\0\0\0", 4));
  // Nine layouts, the entry and the lattice make 11; the refused gridded layout is not among them.
  // The polyline layout is still accepted afterwards, so a filled main place blocks only another
  // main layout.
  EXPECT_EQ(childCount(root), 11);
  EXPECT_EQ(addChild(root, layout(xob::kLayoutDrawPolyline)), 0);
}

TEST_F(LayoutTest, ListsAndMapsAreStoredAndRestored) {
  HostObject* panel = layout(xob::kLayoutDataPanel);
  HostObject* classes = collection(panel, xob::A_CLASSVARS, "List");
  addItem(classes, "a");
  addItem(classes, "b");
  addItem(collection(panel, xob::A_LIST5354, "List"), "p");
  addItem(collection(panel, xob::A_COLUMNVARS, "List"), "c");
  addEntry(collection(panel, xob::A_ROLEMAP, "AssociativeArray"), "color", "sex");

  std::vector<uint8_t> bytes;
  ASSERT_EQ(mh::persistTree(panel, &bytes), 0);
  HostObject* back = nullptr;
  ASSERT_EQ(mh::restoreTree(bytes.data(), bytes.size(), pool(), &back), 0);
  EXPECT_EQ(getInt(back, qov::A_KIND), xob::kLayoutDataPanel);
  EXPECT_EQ(texts(getObject(back, xob::A_CLASSVARS)), (std::vector<std::string>{"a", "b"}));
  // A list that was never created comes back as null, not as an empty list.
  EXPECT_EQ(getObject(back, xob::A_INSETVARS), nullptr);
  EXPECT_EQ(texts(getObject(back, xob::A_LIST5354)), (std::vector<std::string>{"p"}));
  EXPECT_EQ(texts(getObject(back, xob::A_COLUMNVARS)), (std::vector<std::string>{"c"}));
  EXPECT_EQ(getObject(back, xob::A_ROWVARS), nullptr);
  EXPECT_EQ(texts(getObject(back, xob::A_ROLEMAP)), (std::vector<std::string>{"color=sex"}));
  EXPECT_EQ(getObject(back, xob::A_SORTORDERS), nullptr);
  // The restored layout stores the same stream again.
  std::vector<uint8_t> again;
  ASSERT_EQ(mh::persistTree(back, &again), 0);
  // Equal bytes show that the round trip neither lost nor added anything, including the order of
  // the items.
  EXPECT_EQ(again, bytes);
  EXPECT_TRUE(loggedStatuses().empty());
}

TEST_F(LayoutTest, AnEmptyMapIsStoredAsItsTagAndZeroAndNotRestored) {
  HostObject* panel = layout(xob::kLayoutDataLattice);
  collection(panel, xob::A_SORTORDERS, "AssociativeArray");
  std::vector<uint8_t> own = persist(panel);
  EXPECT_EQ(lastInt16s(own, 6),
            (std::vector<int16_t>{xob::A_CLASSVARS, 0, 0, xob::A_SORTORDERS, 0, qov::PERSIST_END}));
  HostObject* back = nullptr;
  ASSERT_EQ(restore(own, own.size(), &back), 0);
  // The stream records the empty map, but restoring creates no object for it, so empty and absent
  // look the same afterwards.
  EXPECT_EQ(getObject(back, xob::A_SORTORDERS), nullptr);
}

TEST_F(LayoutTest, DamagedStreamsAreRefused) {
  std::vector<uint8_t> good = persist(layout(xob::kLayoutGridded));
  // Without lists: the tag, two presence flags 0 and the end.
  ASSERT_EQ(lastInt16s(good, 4), (std::vector<int16_t>{xob::A_CLASSVARS, 0, 0, qov::PERSIST_END}));
  // The four 16-bit values checked above take 8 bytes, so this is the offset of the layout's first
  // tag.
  const size_t own = good.size() - 8;
  HostObject* o = nullptr;
  // The undamaged stream must restore, or the refusals below would prove nothing about the damage.
  ASSERT_EQ(restore(good, good.size(), &o), 0);

  struct Case {
    // The first case replaces the opening tag; the other two replace the end mark, once with 999
    // and once with a tag that is valid at the start but not there.
    size_t at;
    int16_t value;
  } tags[] = {{own, 4463}, {good.size() - 2, 999}, {good.size() - 2, xob::A_CLASSVARS}};
  for (const Case& c : tags) {
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + c.at, &c.value, 2);
    // Cleared for each case, so the comparison also proves that a refusal logs its status exactly
    // once.
    mh::sessionLog().clear();
    EXPECT_EQ(restore(bad, bad.size(), &o), qov::kBadTag) << c.value;
    EXPECT_EQ(loggedStatuses(), (std::vector<int32_t>{qov::kBadTag})) << c.value;
  }
  // Every cut inside the layout's own part, each stream exactly as long as its data.
  for (size_t size = own; size < good.size(); ++size) {
    // The cuts keep 0 to 7 bytes of the layout's part, and the odd sizes split a value in half. A
    // fresh vector is built for each, so bytes beyond the cut are not there to be read by mistake.
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
    mh::sessionLog().clear();
    EXPECT_EQ(restore(cut, cut.size(), &o), qov::kShortStream) << size;
    EXPECT_EQ(loggedStatuses(), (std::vector<int32_t>{qov::kShortStream})) << size;
  }
}

}  // namespace
