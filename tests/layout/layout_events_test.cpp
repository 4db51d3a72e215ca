// StgLayout's events: a tree made through the class factory written into the event
// recorder against a golden dump, stored and restored and written again; the options a
// layout refuses or rewrites; every host call of a scriptOut failed in turn.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/dataterm.h"
#include "minihost/catalogs/catalogs.h"
#include "tests/layout/layout_fixture.h"

namespace {

using qov::HostObject;
using qov::pblk;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

qov::Skey key(const char* text) { return mh::internText(mh::globalStringStore(), text); }

class LayoutEventsTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    sink_ = mh::makeEventRecorder(pool());
    ASSERT_NE(sink_, nullptr);
    ASSERT_GE(mh::createObject("collection", "AssociativeArray", pool(), &symtab_), 0);
    ASSERT_GE(mh::createObject("collection", "AssociativeArray", pool(), &store_), 0);
    ASSERT_GE(mh::createObject("collection", "AssociativeArray", pool(), &view_bag_), 0);
    style_ = makeStyle();
    column_.kind = 6;
    column_.binding = qov::kBindColumn;
    constant_.kind = 0;
    constant_.binding = qov::kBindNumConst;
    constant_.constant = qov::pbDouble(0, 2);
    for (const char* name : {"a", "sex", "height"}) symbol(name, &column_);
    symbol("two", &constant_);
    pblk number[2] = {qov::pbSkey(0, key("_ZOVART_DPDL_PNUM_")), qov::pbInt32(0, 3)};
    ASSERT_GE(wobmth(store_, nullptr, qov::M_ADD, 2, number), 0);
    for (auto [k, v] : {std::pair{"designheight", "480"}, std::pair{"designwidth", "640"}}) {
      pblk kv[2] = {qov::pbString(0, k, static_cast<int32_t>(std::strlen(k))),
                    qov::pbString(0, v, static_cast<int32_t>(std::strlen(v)))};
      ASSERT_GE(wobmth(view_bag_, nullptr, qov::M_ADD, 2, kv), 0);
    }
  }

  HostObject* makeStyle();

  void symbol(const char* name, qov::DataTerm* term) {
    pblk kv[2] = {qov::pbSkey(0, key(name)), qov::pbPtr(qov::A_VALUE, qov::PBT_RECORD, term)};
    ASSERT_GE(wobmth(symtab_, nullptr, qov::M_ADD, 2, kv), 0);
  }
  void text(HostObject* o, int16_t atom, const char* value) { EXPECT_GE(set(o, qov::pbSkey(atom, key(value))), 0); }
  void number(HostObject* o, int16_t atom, int32_t value) { EXPECT_GE(set(o, qov::pbInt32(atom, value)), 0); }
  void flag(HostObject* o, int16_t atom, bool on) { EXPECT_GE(set(o, qov::pbBool(atom, on)), 0); }
  HostObject* child(HostObject* parent, HostObject* c) {
    EXPECT_EQ(addChild(parent, c), 0);
    return c;
  }

  // scriptOut with the ten ScriptArgs (the root with the view's bag as the eleventh).
  int32_t scriptOut(HostObject* o, bool view_bag) {
    stores_[0] = store_;
    pblk a[11] = {
        qov::pbObject(0, sink_),
        qov::pbCounted(0, qov::PBT_ARRAY, 1, stores_),
        qov::pbPtr(0, qov::PBT_OBJECT, mh::globalStringStore()),
        qov::pbObject(0, symtab_),
        qov::pbObject(0, style_),
        qov::pbInt32(0, 0),
        qov::pbInt16(0, 0),
        qov::pbDouble(0, 96),
        qov::pbInt32(0, 480),
        qov::pbInt32(0, 640),
        qov::pbObject(0, view_bag_),
    };
    return wobmth(o, nullptr, xob::M_SCRIPTOUT, view_bag ? 11 : 10, a);
  }
  std::string events() { return mh::eventDump(sink_); }

  // The tree of the golden dump.
  HostObject* goldenTree();

  HostObject* sink_ = nullptr;
  HostObject* symtab_ = nullptr;
  HostObject* store_ = nullptr;
  HostObject* view_bag_ = nullptr;
  HostObject* style_ = nullptr;
  HostObject* stores_[1] = {};
  qov::DataTerm column_{}, constant_{};
};

HostObject* LayoutEventsTest::makeStyle() { return mh::makeDefaultStyle(pool()); }

HostObject* LayoutEventsTest::goldenTree() {
  HostObject* root = layout(xob::kLayoutStatGraph);
  text(root, 5646, "color");                // attrpriority
  text(root, 5887, "red GraphData1:color");  // datacolors
  flag(root, 4931, true);                  // includemissingdiscrete

  HostObject* lattice = child(root, layout(xob::kLayoutLattice));
  number(lattice, 2352, 2);        // rows
  number(lattice, 373, 0);         // columns: refused, warning 795
  text(lattice, 3459, "5px");      // rowgutter
  text(lattice, 3460, "10");       // columngutter, pixels
  text(lattice, 2863, "1.5");      // aspectratio as a number
  flag(lattice, 4878, true);       // cycleattrs
  flag(lattice, 4717, false);      // skipemptycells

  HostObject* cell = child(lattice, layout(xob::kLayoutCell));
  HostObject* header = child(cell, layout(xob::kLayoutCellHeader));
  child(header, statement("STGENTRY", 0));
  child(cell, statement("STGSCATTERPLOT"));

  HostObject* panel = child(lattice, layout(xob::kLayoutDataPanel));
  HostObject* classes = collection(panel, xob::A_CLASSVARS, "List");
  addItem(classes, "sex");
  addItem(classes, "two");  // a constant: passed over
  addItem(classes, "a");
  addEntry(collection(panel, xob::A_ROLEMAP, "AssociativeArray"), "color", "sex");
  addEntry(collection(panel, xob::A_SORTORDERS, "AssociativeArray"), "a", "a<b");
  number(panel, 4655, 0);            // panelnumber: warning 795, then the store's 3
  text(panel, 4465, "height");       // columnvar: a data column
  text(panel, 4470, "'none'");       // missingclasslabel, not stripped
  flag(panel, 5005, true);           // sparse
  child(child(panel, layout(xob::kLayoutPrototype)), statement("STGSCATTERPLOT"));
  child(panel, statement("STGAXIS"));

  HostObject* map = child(lattice, layout(xob::kLayoutOverlayMap));
  text(map, 3925, "'p1' 'p2'");  // clip list
  EXPECT_GE(set(map, qov::pbDouble(3573, -1.5)), 0);  // xmin
  text(map, 3572, "nine");                               // xmax given as a text: not a number, passed over
  child(map, statement("STGSCATTERPLOT"));

  HostObject* empty = child(lattice, layout(xob::kLayoutOverlay3D));
  EXPECT_GE(set(empty, qov::pbDouble(3994, 30)), 0);  // tilt: written into a bag no element shows

  HostObject* attrmap = child(root, layout(xob::kLayoutDiscreteAttrMap));
  number(attrmap, 5578, 1);
  HostObject* stmt = statement("STGATTRSTMT");
  number(stmt, qov::A_STMTKIND, 40);
  child(attrmap, stmt);

  HostObject* polygon = child(root, layout(xob::kLayoutDrawPolygon));
  text(polygon, 770, "all");
  EXPECT_GE(set(polygon, qov::pbDouble(2927, 0.25)), 0);
  text(polygon, 1050, "two");  // x: the constant's value
  child(polygon, statement("STGDRAW", 5));

  HostObject* legend = child(root, layout(xob::kLayoutGlobalLegend));
  text(legend, 292, "'Legend'");
  text(legend, 5484, "uniform");
  child(legend, statement("STGLEGEND", 0));
  return root;
}

TEST_F(LayoutEventsTest, TreeWritesTheGoldenEventsAndTheSameAfterStoreAndRestore) {
  HostObject* root = goldenTree();
  ASSERT_EQ(scriptOut(root, true), 0) << mh::sessionLog().text();
  std::string first = events();
  std::string golden = readFile(std::string(QOV_SOURCE_DIR) + "/tests/golden/layouts.events");
  EXPECT_EQ(first, golden);
  if (first != golden) std::ofstream("layouts.events.actual") << first;  // beside the test program
  EXPECT_NE(first.find("a&lt;b"), std::string::npos);
  // The refused values (columns 0, panelnumber 0): one warning each, their elements written.
  EXPECT_EQ(mh::sessionLog().count(580, 795), 2) << mh::sessionLog().text();

  // Through the template store: a member of a library folder, restored into a new tree.
  std::filesystem::path lib = std::filesystem::temp_directory_path() / ("qovlyt-" + std::to_string(getpid()));
  std::filesystem::create_directories(lib);
  ASSERT_TRUE(mh::assignLibrary("LYT", lib.string()));
  ASSERT_EQ(mh::storeTemplate("LYT", "LAYOUTS", root), 0);
  HostObject* back = nullptr;
  ASSERT_EQ(mh::restoreTemplate("LYT", "LAYOUTS", pool(), &back), 0);
  std::filesystem::remove_all(lib);
  size_t before = first.size();
  ASSERT_EQ(scriptOut(back, true), 0) << mh::sessionLog().text();
  EXPECT_EQ(events().substr(before), first);
}


// The lines of the first element event named element, with its bag entries.
std::string elementOf(const std::string& dump, const std::string& element) {
  size_t at = dump.find("element " + element);
  if (at == std::string::npos) return {};
  size_t end = dump.find("\n", at);
  while (end != std::string::npos && dump.compare(end + 1, 2, "  ") == 0) end = dump.find("\n", end + 1);
  return dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST_F(LayoutEventsTest, AttrPriorityAutoIsLeftOutAnotherValueUpperCasedOnACopy) {
  struct Case {
    const char* value;
    const char* written;  // null: not written
  } cases[] = {{"auto", nullptr}, {"AUTO", nullptr}, {"Auto", nullptr}, {"color", "COLOR"}, {"Color", "COLOR"},
               {"none<", "NONE&lt;"}};
  for (const Case& c : cases) {
    HostObject* root = layout(xob::kLayoutStatGraph);
    text(root, 5646, c.value);
    child(root, layout(xob::kLayoutGridded));
    child(root, statement("STGENTRY", 2));
    size_t before = events().size();
    ASSERT_EQ(scriptOut(root, false), 0) << c.value;
    std::string bag = elementOf(events().substr(before), "StatLayout TEXT=\"StatGraph\"");
    if (c.written)
      EXPECT_NE(bag.find(std::string("attrpriority=\"") + c.written + "\""), std::string::npos) << bag;
    else
      EXPECT_EQ(bag.find("attrpriority"), std::string::npos) << bag;
    // The interned text is the user's still, and the store still finds it by its text.
    EXPECT_EQ(mh::textOf(key(c.value)), c.value);
  }
}

TEST_F(LayoutEventsTest, CommonOptionsAreWrittenByEveryKindButTheRootIfAndGlobalLegends) {
  for (int32_t kind : {xob::kLayoutStatGraph, xob::kLayoutIf, xob::kLayoutGlobalLegend, xob::kLayoutQCGlobalLegend,
                       xob::kLayoutGridded, xob::kLayoutCell}) {
    HostObject* o = layout(kind);
    number(o, 2352, 2);  // rows
    number(o, 5578, 1);  // the pre-cycle: only a DiscreteAttrMap's
    HostObject* list = nullptr;
    ASSERT_GE(mh::createObject("collection", "List", pool(), &list), 0);
    xob::componentOf(o)->base.children = list;  // a child added past the kind's rules
    pblk item = qov::pbObject(0, statement("STGENTRY", 0));
    ASSERT_GE(wobmth(list, nullptr, qov::M_ADD, 1, &item), 0);
    size_t before = events().size();
    ASSERT_EQ(scriptOut(o, false), 0) << kind;
    std::string written = events().substr(before);
    std::string element = std::string(xob::layoutElementName(kind)) + " TEXT=\"" +
                          std::string(xob::layoutKindName(kind)) + "\"";
    std::string bag = elementOf(written, element);
    ASSERT_FALSE(bag.empty()) << written;
    bool common = kind != xob::kLayoutStatGraph && kind != xob::kLayoutIf && kind != xob::kLayoutGlobalLegend &&
                  kind != xob::kLayoutQCGlobalLegend;
    EXPECT_EQ(bag.find("rows=\"2\"") != std::string::npos, common) << written;
    EXPECT_EQ(written.find("StatInitPreCycle"), std::string::npos) << written;
  }
}

// Each collection and event-recorder call of a scriptOut fails in turn: its status comes
// back, it is logged once, and the bag and every iterator are released, once each.
TEST_F(LayoutEventsTest, EachHostCallFailedInTurnReleasesEverythingOnce) {
  HostObject* root = layout(xob::kLayoutStatGraph);
  text(root, 5887, "red blue");
  HostObject* panel = child(root, layout(xob::kLayoutDataPanel));
  addItem(collection(panel, xob::A_CLASSVARS, "List"), "sex");
  addEntry(collection(panel, xob::A_ROLEMAP, "AssociativeArray"), "color", "sex");
  addEntry(collection(panel, xob::A_SORTORDERS, "AssociativeArray"), "a", "descending");
  number(panel, 4655, 2);
  child(panel, statement("STGAXIS"));
  int64_t n = 1;
  for (; n < 400; ++n) {
    size_t live = mh::liveObjectCount();
    mh::sessionLog().clear();
    mh::failObjectCallAfter(n);
    int32_t rc = scriptOut(root, true);
    bool fired = mh::objectFailureCountdown() == 0;
    mh::failObjectCallAfter(0);
    if (!fired) {
      EXPECT_EQ(rc, 0);
      break;
    }
    EXPECT_EQ(mh::liveObjectCount(), live) << n;
    EXPECT_EQ(mh::repeatedReleases(), 0u) << n;
    int logged = 0;
    for (int32_t s : loggedStatuses()) logged += s == mh::kInjectedFailure;
    const HostObject* failed = mh::injectedFailureObject();
    if (failed == symtab_ || failed == store_) {
      // A lookup in the symbol table or a symbol store that fails finds nothing.
      EXPECT_EQ(rc, 0) << n;
      EXPECT_EQ(logged, 0) << n;
      continue;
    }
    EXPECT_EQ(rc, mh::kInjectedFailure) << n;
    // The walk of a child list passes its own failure up unlogged (scriptOutChildren
    // cannot tell it from a child's, which the child logged).
    if (mh::injectedFailureMethod() == qov::M_FOREACH)
      EXPECT_LE(logged, 1) << n;
    else
      EXPECT_EQ(logged, 1) << n << " method " << mh::injectedFailureMethod() << "\n" << mh::sessionLog().text();
  }
  EXPECT_GT(n, 20);
  EXPECT_LT(n, 400);
}

}  // namespace

namespace {

// A style with more GraphData elements than three characters can number: each pre-cycle
// event carries its full number.
TEST_F(LayoutEventsTest, PreCycleNumbersEveryGraphDataElementPastNinetyNine) {
  std::vector<mh::StyleElementRow> rows;
  for (int i = 1; i <= 101; ++i) rows.push_back({"GraphData" + std::to_string(i), ""});
  style_ = mh::makeStyle(pool(), rows);
  HostObject* attrmap = layout(xob::kLayoutDiscreteAttrMap);
  number(attrmap, 5578, 1);
  HostObject* stmt = statement("STGATTRSTMT");
  number(stmt, qov::A_STMTKIND, 40);
  child(attrmap, stmt);
  ASSERT_EQ(scriptOut(attrmap, false), 0);
  std::string written = events();
  EXPECT_NE(written.find("EVENTID=\"100\" STYLEELEM=\"GraphData100\""), std::string::npos);
  EXPECT_NE(written.find("EVENTID=\"101\" STYLEELEM=\"GraphData101\""), std::string::npos);
  EXPECT_EQ(written.find("StatPreCycleRollout"), std::string::npos);  // no Graph element
}

}  // namespace
