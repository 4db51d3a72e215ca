// The axis and axis type option classes: sub-types and axis names, the label from a constant
// or from label parts, offsets and type, the type options' vocabulary with its range and
// tick lists, their children, and the persisted forms of both.
#include "tests/statements/cases_fixture.h"

namespace {

using namespace stmt_test;

constexpr int16_t A_STMTFLAG = 3630, A_AXISID = 4071, A_LABEL = 296, A_LABELPARTS = 4185, A_OBJNAME = 4072;

class AxesTest : public CaseTest {
 protected:
  HostObject* axis(std::vector<Value> values, int32_t flag = 1) {
    Case c{"StgAxis", flag, std::move(values), {}, {}};
    return object(c, A_STMTFLAG);
  }
  HostObject* opts(const char* name, std::vector<Value> values) {
    HostObject* o = object({"StgAxisTypeOpts", -1, std::move(values), {}, {}});
    if (o && name) EXPECT_GE(set(o, qov::pbString(A_OBJNAME, name, static_cast<int32_t>(std::strlen(name)))), 0);
    return o;
  }
  std::vector<uint8_t> tail(const std::vector<uint8_t>& bytes, size_t n) {
    return std::vector<uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end());
  }
  static std::vector<uint8_t> int16s(std::initializer_list<int16_t> values) {
    std::vector<uint8_t> out;
    for (int16_t v : values) {
      out.push_back(static_cast<uint8_t>(v & 0xff));
      out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
    }
    return out;
  }
};

TEST_F(AxesTest, SubTypeAndAxisName) {
  const Case cases[] = {
      {"StgAxis", 1, {integer(A_AXISID, 8)},
       {"element StatAxis TEXT=\"Axis\"", "coord=\"Row2\"", "end StatAxis TEXT=\"Axis\""}, {}},
      {"StgAxis", 0, {integer(A_AXISID, 0)}, {"element StatAxis TEXT=\"AxisOpts\"", "coord=\"X\"", "TEXT=\"AxisOpts\""}, {}},
      {"StgAxis", -1, {integer(A_AXISID, 9)}, {"StatAxis TEXT=\"AxisOpts\"", "coord=\"Column2\""}, {"TEXT=\"Axis\""}},
      {"StgAxis", 1, {}, {"StatAxis TEXT=\"Axis\""}, {"coord"}},
      {"StgAxis", 1, {integer(A_AXISID, 12)}, {"StatAxis TEXT=\"Axis\""}, {"coord"}},
      {"StgAxis", 1, {integer(A_AXISID, -1)}, {"StatAxis TEXT=\"Axis\""}, {"coord"}},
  };
  for (const Case& c : cases) run(c, A_STMTFLAG);
  // The end event carries no bag: no entries under it.
  std::string all = run({"StgAxis", 1, {{770, "all"}}, {"display=\"all\""}, {}}, A_STMTFLAG);
  EXPECT_NE(all.find("end StatAxis TEXT=\"Axis\"\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("end StatAxis TEXT=\"Axis\"\n  display"), std::string::npos) << all;
}

TEST_F(AxesTest, LabelFromAConstantAndFromLabelParts) {
  textConstant("ctitle", "Constant title");
  noValue("novalue");
  unresolved("nowhere");
  dynamic("unit", "kg");
  const Case cases[] = {
      {"StgAxis", 1, {{A_LABEL, "'Quoted <x>'"}}, {"label=\"Quoted &lt;x&gt;\""}, {}},
      {"StgAxis", 1, {{A_LABEL, "ctitle"}}, {"label=\"Constant title\""}, {}},
      {"StgAxis", 1, {{A_LABEL, "novalue"}}, {"names a variable without a value"}, {"label="}},
      {"StgAxis", 1, {{A_LABEL, "nowhere"}}, {"StatAxis"}, {"label="}},
  };
  for (const Case& c : cases) run(c, A_STMTFLAG);
  // Parts joined without blanks: quotes removed, a dynamic variable's and a constant's
  // texts, an unresolved name left out; the parts win over the plain label.
  HostObject* o = axis({{A_LABEL, "'Plain'"}});
  list(o, A_LABELPARTS, {"'Weight ('", "unit", "')'", "nowhere", "' '", "ctitle"});
  for (int round = 0; round < 2; ++round)
    check({"StgAxis", 1, {}, {"label=\"Weight (kg) Constant title\""}, {"Plain"}}, o);
  // The stored parts keep their quotes.
  std::vector<pblk> keys, values;
  bool is_map = false;
  HostObject* parts = nullptr;
  pblk v = qov::pbObject(A_LABELPARTS, nullptr);
  ASSERT_GE(mh::getAttrs(o, 1, &v), 0);
  parts = static_cast<HostObject*>(v.value.p);
  ASSERT_TRUE(mh::collectionContents(parts, &is_map, &keys, &values));
  EXPECT_EQ(mh::valueText(values[0]), "'Weight ('");
}

TEST_F(AxesTest, OffsetsTypeAndBooleans) {
  const Case cases[] = {
      {"StgAxis", 0, {{3212, "0.05"}, {3211, "AUTO"}}, {"offsetmin=\"0.05", "offsetmax=\"AUTO\""}, {}},
      {"StgAxis", 0, {{3212, "1.5"}, {3211, "a<b"}}, {"offsetmax=\"a&lt;b\"", "outside the range"}, {"offsetmin"}},
      {"StgAxis", 0, {{103, "linear"}}, {"type=\"LINEAR\""}, {}},
      {"StgAxis", 0, {{103, "d<x"}}, {"type=\"D&lt;X\""}, {}},
  };
  for (const Case& c : cases) run(c, A_STMTFLAG);
  HostObject* o = axis({{103, "linear"}}, 0);
  flag(o, 3117, true);
  flag(o, 6082, false);
  check({"StgAxis", 0, {}, {"type=\"LINEAR\"", "reverse=\"true\"", "labelsplitchardrop=\"false\""}, {}}, o);
  // The stored type is not changed.
  pblk t = qov::pbSkey(103, nullptr);
  ASSERT_GE(mh::getAttrs(o, 1, &t), 0);
  EXPECT_EQ(mh::valueText(t), "linear");
}

TEST_F(AxesTest, AxisPersistsItsLabelPartsChunk) {
  HostObject* plain = axis({integer(A_AXISID, 2), {770, "all"}});
  std::vector<uint8_t> bytes = persist(plain);
  EXPECT_EQ(tail(bytes, 6), int16s({4185, 0, 614}));
  HostObject* back = nullptr;
  ASSERT_EQ(restore("StgAxis", bytes, bytes.size(), &back), 0) << mh::sessionLog().text();
  EXPECT_EQ(persist(back), bytes);
  dynamic("unit", "kg");
  HostObject* labelled = axis({integer(A_AXISID, 7)});
  list(labelled, A_LABELPARTS, {"'Weight ('", "unit", "')'"});
  bytes = persist(labelled);
  ASSERT_EQ(restore("StgAxis", bytes, bytes.size(), &back), 0) << mh::sessionLog().text();
  EXPECT_EQ(persist(back), bytes);
  for (int round = 0; round < 2; ++round)
    check({"StgAxis", 1, {}, {"coord=\"Column\"", "label=\"Weight (kg)\""}, {}}, back);
  // An empty List is held, and so persisted with its flag.
  HostObject* empty = axis({});
  list(empty, A_LABELPARTS, {});
  bytes = persist(empty);
  EXPECT_EQ(tail(bytes, 10), (std::vector<uint8_t>{0x59, 0x10, 1, 0, 0, 0, 0, 0, 0x66, 0x02}));
  // A stream cut anywhere in the chunk, or with a wrong tag, restores with a status.
  bytes = persist(labelled);
  for (size_t cut = bytes.size() - 1; cut + 40 > bytes.size(); --cut)
    EXPECT_LT(restore("StgAxis", bytes, cut, &back), 0) << cut;
  std::vector<uint8_t> wrong = bytes;
  wrong[wrong.size() - 2] = 0x67;
  EXPECT_EQ(restore("StgAxis", wrong, wrong.size(), &back), qov::kBadTag);
}

TEST_F(AxesTest, TypeOptionsVocabularyAndRanges) {
  const struct {
    const char* name;
    std::vector<Value> values;
    std::vector<const char*> has, lacks;
  } cases[] = {
      {"LinearOpts", {{977, "e"}}, {"objname=\"LinearOpts\"", "base=\"e\""}, {}},
      {"LogOpts", {{977, "3"}}, {"StatAxisTypeOpts", "BASE=3 is not valid"}, {"base="}},
      {"LinearOpts", {{6157, "0 - 10 20 - 30"}},
       {"StatAxisIncludeRangeItem TEXT=\"0\"", "TEXT=\"10\"", "TEXT=\"20\"", "TEXT=\"30\"", "element StatAxisTypeOpts"},
       {"KIND=\"true\""}},
      {"LinearOpts", {{6157, "- 5 - 5"}},
       {"StatAxisIncludeRangeItem TEXT=\"5\" KIND=\"true\"", "StatAxisIncludeRangeItem TEXT=\"5\" KIND=\"\""}, {}},
      {"LinearOpts", {{6157, "0 10"}}, {"StatAxisIncludeRangeItem TEXT=\"0\"", "INCLUDERANGES=0 10 is not"},
       {"TEXT=\"10\""}},
      {"LinearOpts", {{6157, "0 -"}}, {"StatAxisIncludeRangeItem TEXT=\"0\""}, {"INCLUDERANGES=", "TEXT=\"-\""}},
      {"DiscreteOpts", {{4075, "'a' 'b'"}}, {"StatAxisTickValueItem TEXT=\"a\"", "StatAxisTickValueItem TEXT=\"b\""}, {}},
      {"LinearOpts", {{4075, "1 two 3"}}, {"StatAxisTickValueItem TEXT=\"1\"", "TICKVALUELIST="}, {"TEXT=\"3\""}},
      {"DiscreteOpts", {{4075, "1 two 3"}}, {"TEXT=\"1\"", "TEXT=\"two\"", "TEXT=\"3\""}, {"TICKVALUELIST="}},
      {"LinearOpts", {integer(1528, 0), number(4301, 0), number(3209, 1.5)},
       {"origin=\"0", "MINORTICKCOUNT=0 must be greater", "THRESHOLDMIN=1.5 is outside"}, {"minortickcount", "thresholdmin"}},
      {"TimeOpts", {{4300, "'Jan' 'Feb'"}, {4075, "1 2"}, {6157, "1 - 2"}},
       {"StatAxisIncludeRangeItem", "StatAxisTickValueItem", "StatAxisTickDisplayItem TEXT=\"Jan\"", "element StatAxisTypeOpts"},
       {}},
      {"LinearOpts", {integer(3942, 5), integer(4045, 0), integer(4046, -1)},
       {"maxwidth=\"5\"", "maxdecimals=\"0\"", "PREFERREDDECIMALS=-1"}, {"preferreddecimals="}},
  };
  for (const auto& c : cases) {
    HostObject* o = opts(c.name, c.values);
    check({"StgAxisTypeOpts", -1, {}, c.has, c.lacks}, o);
  }
  HostObject* o = opts("LinearOpts", {});
  flag(o, 3205, true);
  flag(o, 4044, false);
  check({"StgAxisTypeOpts", -1, {}, {"integer=\"true\"", "extractscale=\"false\"", "end StatAxisTypeOpts"}, {}}, o);
  // A declared boolean set from the compiler's keyword text reads as that word says.
  text(o, 4297, "TRUE");
  text(o, 6033, "off");
  check({"StgAxisTypeOpts", -1, {}, {"minorgrid=\"false\"", "minorticks=\"true\""}, {}}, o);
  // Without its name the block writes nothing, not even its items.
  HostObject* nameless = opts(nullptr, {{6157, "1 - 2"}});
  std::string all = check({"StgAxisTypeOpts", -1, {}, {"stgaxto", "518"}, {"StatAxis"}, qov::kInternal}, nameless);
  EXPECT_EQ(loggedStatuses(), std::vector<int32_t>{qov::kInternal}) << all;
}

TEST_F(AxesTest, TypeOptionsChildrenAndBackLink) {
  HostObject* o = opts("LinearOpts", {});
  HostObject* children[4] = {};
  const char* classes[] = {"StgAttributes", "StgAxis", "StgAxis", "StgCondBlock"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_GE(mh::createObject("template", classes[i], pool(), &children[i]), 0) << classes[i];
    pblk c = qov::pbObject(0, children[i]);
    ASSERT_EQ(wobmth(o, nullptr, xob::M_ADDCHILD, 1, &c), 0) << classes[i];
  }
  ASSERT_GE(set(children[1], qov::pbInt32(A_AXISID, 5)), 0);
  ASSERT_GE(set(children[2], qov::pbInt32(A_AXISID, 2)), 0);
  auto find = [&](std::vector<pblk> args) {
    args.push_back(qov::pbObject(qov::A_ITEM, reinterpret_cast<HostObject*>(1)));
    EXPECT_EQ(wobmth(o, nullptr, 4158, static_cast<int32_t>(args.size()), args.data()), 0);
    return static_cast<HostObject*>(args.back().value.p);
  };
  EXPECT_EQ(find({qov::pbString(0, "STGAXIS", 7)}), children[1]);
  EXPECT_EQ(find({qov::pbString(0, "STGAXIS", 7), qov::pbInt32(A_AXISID, 2)}), children[2]);
  EXPECT_EQ(find({qov::pbString(0, "STGAXIS", 7), qov::pbInt32(A_AXISID, 3)}), nullptr);
  EXPECT_EQ(find({qov::pbString(0, "STGLEGEND", 9)}), nullptr);
  // The conditional block links back to its parent; other children are only appended.
  pblk link = qov::pbObject(-233, nullptr);
  ASSERT_GE(mh::getAttrs(children[3], 1, &link), 0);
  EXPECT_EQ(link.value.p, o);
  // A block without children writes no children and finds none.
  HostObject* bare = opts("LogOpts", {});
  pblk args[2] = {qov::pbString(0, "STGAXIS", 7), qov::pbObject(qov::A_ITEM, nullptr)};
  EXPECT_EQ(wobmth(bare, nullptr, 4158, 2, args), 0);
  EXPECT_EQ(args[1].value.p, nullptr);
  check({"StgAxisTypeOpts", -1, {}, {"element StatAxisTypeOpts", "end StatAxisTypeOpts"}, {"StatAxis "}}, bare);
  // The children write themselves between the block's events.
  check({"StgAxisTypeOpts", -1, {}, {"element StatAxisTypeOpts", "element StatAxis", "end StatAxisTypeOpts"}, {}}, o);
}

TEST_F(AxesTest, TypeOptionsPersistWithTheirVersion) {
  HostObject* bare = opts("LogOpts", {{977, "10"}});
  std::vector<uint8_t> bytes = persist(bare);
  EXPECT_EQ(tail(bytes, 4), int16s({4043, 614}));
  HostObject* back = nullptr;
  ASSERT_EQ(restore("StgAxisTypeOpts", bytes, bytes.size(), &back), 0) << mh::sessionLog().text();
  EXPECT_EQ(persist(back), bytes);
  check({"StgAxisTypeOpts", -1, {}, {"objname=\"LogOpts\"", "base=\"10\""}, {}}, back);
  // With children: the marker, the child-list chunk, the end; a second chunk replaces the first.
  HostObject* o = opts("LinearOpts", {});
  HostObject* child = nullptr;
  ASSERT_GE(mh::createObject("template", "StgAxis", pool(), &child), 0);
  pblk c = qov::pbObject(0, child);
  ASSERT_EQ(wobmth(o, nullptr, xob::M_ADDCHILD, 1, &c), 0);
  bytes = persist(o);
  ASSERT_EQ(restore("StgAxisTypeOpts", bytes, bytes.size(), &back), 0) << mh::sessionLog().text();
  EXPECT_EQ(persist(back), bytes);
  // Two child-list chunks: the second List is the child list. The second chunk comes from a
  // block with two other children, whose own part is lengthened until its chunk has the
  // alignment of the place it is put.
  auto chunkAt = [](const std::vector<uint8_t>& b) {
    size_t marker = 0;
    for (size_t at = 0; at + 4 <= b.size(); at += 2)
      if (b[at] == 0xcb && b[at + 1] == 0x0f && b[at + 2] == 0x26 && b[at + 3] == 0x0d) marker = at + 2;
    return marker;
  };
  const size_t end = bytes.size() - 2;
  std::vector<uint8_t> twice;
  for (std::string style = "a"; style.size() < 20 && twice.empty(); style += "a") {
    HostObject* other = opts("LinearOpts", {{4445, style.c_str()}});
    for (const char* cls : {"StgLegend", "StgLegend"}) {
      HostObject* c2 = nullptr;
      ASSERT_GE(mh::createObject("template", cls, pool(), &c2), 0);
      ASSERT_GE(set(c2, qov::pbInt32(qov::A_KIND, 4)), 0);
      pblk a2 = qov::pbObject(0, c2);
      ASSERT_EQ(wobmth(other, nullptr, xob::M_ADDCHILD, 1, &a2), 0);
    }
    std::vector<uint8_t> second = persist(other);
    size_t from = chunkAt(second);
    // The tag, then the list from its 4-aligned count on, at the same alignment modulo 8.
    size_t list_from = (from + 2 + 3) / 4 * 4, list_to = (end + 2 + 3) / 4 * 4;
    if (list_from % 8 != list_to % 8) continue;
    twice.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    twice.insert(twice.end(), second.begin() + static_cast<std::ptrdiff_t>(from),
                 second.begin() + static_cast<std::ptrdiff_t>(from + 2));
    twice.resize(list_to, 0);
    twice.insert(twice.end(), second.begin() + static_cast<std::ptrdiff_t>(list_from), second.end());
  }
  ASSERT_FALSE(twice.empty());
  ASSERT_EQ(restore("StgAxisTypeOpts", twice, twice.size(), &back), 0) << mh::sessionLog().text();
  std::string all = check({"StgAxisTypeOpts", -1, {}, {"element StatLegend TEXT=\"SizeLegend\"",
                                                      "element StatLegend TEXT=\"SizeLegend\""},
                           {"StatAxis TEXT"}},
                          back);
  // A marker other than 4043 fails; the object keeps what its base class restored.
  std::vector<uint8_t> wrong = persist(bare);
  wrong[wrong.size() - 4] = 0x11;
  EXPECT_EQ(restore("StgAxisTypeOpts", wrong, wrong.size(), &back), qov::kBadTag);
  // A version-less object reads nothing of its own: the same bytes without this class's part
  // restore with the rest left in the stream.
  HostObject* old = nullptr;
  ASSERT_GE(mh::createObject("template", "StgAttributes", pool(), &old), 0);
  std::vector<uint8_t> base = persist(old);
  ASSERT_EQ(restore("StgAxisTypeOpts", base, base.size(), &back), 0) << mh::sessionLog().text();
  for (size_t cut = 1; cut < 4; ++cut) EXPECT_LT(restore("StgAxisTypeOpts", bytes, bytes.size() - cut, &back), 0);
}


// Every host call of scriptOut failed in turn: the method fails (or absorbs a failure it does
// not examine), logs at most once, and leaves no object behind and none released twice.
TEST_F(AxesTest, EachFailingHostCallOfTheSixClassesIsLoggedOnceAndLeavesNothing) {
  dynamic("unit", "kg");
  columns({"BIN_HEIGHT___X", "BIN_HEIGHT___Y"});
  std::vector<HostObject*> objects;
  HostObject* ax = axis({integer(A_AXISID, 8), {A_LABEL, "'L'"}, {3212, "0.5"}, {103, "linear"}});
  list(ax, A_LABELPARTS, {"'Weight ('", "unit", "')'"});
  HostObject* lin = opts("LinearOpts", {{6157, "0 - 10"}, {4075, "1 2"}, {977, "10"}});
  pblk child = qov::pbObject(0, lin);
  ASSERT_EQ(wobmth(ax, nullptr, xob::M_ADDCHILD, 1, &child), 0);
  objects.push_back(ax);
  objects.push_back(object({"StgLegend", 0, {{3418, "'a' 'b'"}, {292, "'T'"}, integer(1620, 2)}, {}, {}}));
  objects.push_back(object({"StgLegendItem", -1, {{296, "'L'"}, {103, "marker"}}, {}, {}}));
  HostObject* entry = object({"StgEntry", 2, {{3424, "'T'"}, integer(3993, 45)}, {}, {}});
  HostObject* item = object({"StgEntry", 4, {{3424, "alpha"}, integer(4184, 3)}, {}, {}});
  child = qov::pbObject(0, item);
  ASSERT_EQ(wobmth(entry, nullptr, xob::M_ADDCHILD, 1, &child), 0);
  objects.push_back(entry);
  HostObject* m = nullptr;
  ASSERT_GE(mh::createObject("template", "StgScatterMatrix", pool(), &m), 0);
  pblk cols = qov::pbObject(3516, nullptr);
  ASSERT_GE(mh::getAttrs(m, 1, &cols), 0);
  for (const char* c : {"height", "weight"}) {
    pblk v = qov::pbSkey(0, key(c));
    ASSERT_GE(wobmth(static_cast<HostObject*>(cols.value.p), nullptr, qov::M_ADD, 1, &v), 0);
  }
  ASSERT_GE(set(m, qov::pbInt16(1570, 1)), 0);
  ASSERT_GE(set(m, qov::pbInt16(4456, 1)), 0);
  for (int e = 0; e < 2; ++e) {
    for (int16_t a : {3606, 3607, 3380, 3464, 3465}) {
      numberConstant(("c" + std::to_string(a)).c_str(), 1);
      text(m, a, ("c" + std::to_string(a)).c_str());
    }
    ASSERT_EQ(wobmth(m, nullptr, 4455, 0, nullptr), 0);
  }
  objects.push_back(m);
  for (HostObject* o : objects) {
    ASSERT_EQ(scriptOut(o), 0) << mh::sessionLog().text();
    for (int64_t n = 1; n < 2000; ++n) {
      clearEvents();
      size_t before = mh::liveObjectCount();
      mh::sessionLog().clear();
      mh::failObjectCallAfter(n);
      int32_t rc = scriptOut(o);
      bool failed = mh::objectFailureCountdown() == 0;
      mh::failObjectCallAfter(0);
      if (!failed) {
        EXPECT_EQ(rc, 0);
        break;
      }
      EXPECT_LE(rc, 0) << n;
      EXPECT_LE(loggedStatuses().size(), 1u) << n << "\n" << mh::sessionLog().text();
      EXPECT_EQ(mh::liveObjectCount(), before) << n;
      EXPECT_EQ(mh::repeatedReleases(), 0u) << n;
    }
  }
}

}  // namespace
