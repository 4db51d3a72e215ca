// The persisted stream: StgComponent's chunk, the field readers and collection readers, a
// wrong first tag, and a fixture tree stored in a library, restored and dumped against the
// golden files (QOV_UPDATE_GOLDEN=1 rewrites them).
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "minihost/catalogs/catalogs.h"
#include "tests/template/template_fixture.h"

namespace fs = std::filesystem;

namespace {

using qov::pblk;
using qov::HostObject;

using PersistTest = TemplateTest;

std::vector<uint8_t> persisted(HostObject* o) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(mh::persistTree(o, &bytes), 0);
  return bytes;
}

std::vector<int16_t> lastInt16s(const std::vector<uint8_t>& b, size_t n) {
  std::vector<int16_t> out(n);
  std::memcpy(out.data(), b.data() + b.size() - 2 * n, 2 * n);
  return out;
}

TEST_F(PersistTest, ComponentChunkWithAndWithoutChildren) {
  HostObject* o = component();
  // The base part ends with 614, then the component's chunk: 3366, flag 0, 614.
  EXPECT_EQ(lastInt16s(persisted(o), 4), (std::vector<int16_t>{614, 3366, 0, 614}));
  // An internal value is not stored: the class that set it keeps or rebuilds it.
  HostObject* internal = component();
  set(internal, qov::pbObject(-4245, make("collection", "List")));
  EXPECT_EQ(persisted(internal), persisted(o));
  // A list that held a child and was emptied is written as absent.
  ASSERT_EQ(addChild(o, component()), 0);
  pblk first = qov::pbInt32(qov::A_INDEX, 1);
  ASSERT_EQ(wobmth(childList(o), nullptr, qov::M_REMOVE, 1, &first), 0);
  EXPECT_EQ(lastInt16s(persisted(o), 4), (std::vector<int16_t>{614, 3366, 0, 614}));
  ASSERT_EQ(addChild(o, component()), 0);
  std::vector<uint8_t> b = persisted(o);
  HostObject* back = nullptr;
  ASSERT_EQ(mh::restoreTree(b.data(), b.size(), pool(), &back), 0);
  ASSERT_EQ(items(childList(back)).size(), 1u);
  EXPECT_EQ(mh::className(items(childList(back))[0]->node), "TEMPLATE.STGCOMPONENT");
}

// Writes fields with the host's writer and reads them back with the module's readers.
TEST_F(PersistTest, FieldReadersAlignAndStopAtTheEnd) {
  qov::PersistStream s;
  ASSERT_EQ(mh::xyswrit(&s, "*c", 1, "x"), 0);  // count at 0, the byte at 4
  ASSERT_EQ(mh::xyswrit(&s, "s", 7), 0);        // at 6
  ASSERT_EQ(mh::xyswrit(&s, "i", -9), 0);       // at 8
  ASSERT_EQ(mh::xyswrit(&s, "d", 2.5), 0);      // at 16
  ASSERT_EQ(mh::xyswrit(&s, "*c", 3, "abc"), 0);  // count at 24, bytes at 28
  ASSERT_EQ(mh::xyswrit(&s, "s", 8), 0);        // at 32
  ASSERT_EQ(s.bytes.size(), 34u);
  qov::RestoreCursor c{0, static_cast<int32_t>(s.bytes.size()), s.bytes.data(), 0, 0, nullptr};
  const char* t = nullptr;
  int32_t n = 0;
  int16_t i16 = 0;
  int32_t i32 = 0;
  double d = 0;
  ASSERT_EQ(xob::readCountedText(&c, &t, &n), 0);
  EXPECT_EQ(std::string(t, n), "x");
  EXPECT_EQ(xob::readInt16(&c, &i16), 0);
  EXPECT_EQ(i16, 7);
  EXPECT_EQ(xob::readInt32(&c, &i32), 0);
  EXPECT_EQ(i32, -9);
  EXPECT_EQ(xob::readDouble(&c, &d), 0);
  EXPECT_EQ(d, 2.5);
  ASSERT_EQ(xob::readCountedText(&c, &t, &n), 0);
  EXPECT_EQ(std::string(t, n), "abc");
  EXPECT_EQ(c.position, 31);
  EXPECT_EQ(xob::readInt16(&c, &i16), 0);
  EXPECT_EQ(i16, 8);
  EXPECT_EQ(c.position, 34);
  // At the end: 0x80000000, the value 0, the raised position kept.
  i32 = 5;
  EXPECT_EQ(xob::readInt32(&c, &i32), qov::kShortStream);
  EXPECT_EQ(i32, 0);
  EXPECT_EQ(c.position, 34);
  // A position near the largest size cannot wrap past the check (the data is never read).
  qov::RestoreCursor far{0x7ffffffd, 0x7fffffff, nullptr, 0, 0, nullptr};
  EXPECT_EQ(xob::readInt32(&far, &i32), qov::kShortStream);
  EXPECT_EQ(xob::readDouble(&far, &d), qov::kShortStream);
  // A counted text longer than what remains.
  qov::PersistStream s2;
  mh::xyswrit(&s2, "i", 100);
  qov::RestoreCursor c2{0, static_cast<int32_t>(s2.bytes.size()), s2.bytes.data(), 0, 0, nullptr};
  EXPECT_EQ(xob::readCountedText(&c2, &t, &n), qov::kShortStream);
}

TEST_F(PersistTest, CollectionReadersByCount) {
  qov::Skey a = mh::internText(nullptr, "a");
  struct Case {
    const char* name;
    bool map;
    int32_t count;     // the stored count
    int32_t written;   // entries actually written
    int32_t status;
    size_t restored;
  } cases[] = {
      {"empty list", false, 0, 0, 0, 0},   {"negative list", false, -5, 0, 0, 0},
      {"two items", false, 2, 2, 0, 2},    {"cut list", false, 3, 1, qov::kShortStream, 1},
      {"empty map", true, 0, 0, 0, 0},     {"negative map", true, -1, 0, 0, 0},
      {"two entries", true, 2, 2, 0, 2},   {"cut map", true, 2, 1, qov::kShortStream, 1},
  };
  for (const Case& k : cases) {
    qov::PersistStream s;
    mh::xyswrit(&s, "i", k.count);
    for (int32_t i = 0; i < k.written; ++i) {
      pblk key = qov::pbSkey(0, mh::internText(nullptr, std::string(1, static_cast<char>('a' + i))));
      pblk v = qov::pbDouble(0, i + 0.5);
      if (k.map) mh::yrdstpb(&s, &key, nullptr);
      mh::yrdstpb(&s, &v, nullptr);
    }
    qov::RestoreCursor c{0, static_cast<int32_t>(s.bytes.size()), s.bytes.data(), 0, 0, nullptr};
    HostObject* coll = make("collection", k.map ? "AssociativeArray" : "List");
    int32_t rc = k.map ? xob::restoreAnyAscArray(&c, nullptr, pool(), coll, nullptr, nullptr, &yrdrspb)
                       : xob::restoreAnyList(&c, nullptr, pool(), coll, nullptr, nullptr, &yrdrspb);
    EXPECT_EQ(rc, k.status) << k.name;
    bool is_map = false;
    std::vector<pblk> keys, values;
    mh::collectionContents(coll, &is_map, &keys, &values);
    EXPECT_EQ(values.size(), k.restored) << k.name;
    if (k.map && !keys.empty()) EXPECT_EQ(keys[0].value.skey, a) << k.name;
    if (!values.empty()) EXPECT_EQ(values[0].value.d, 0.5) << k.name;
  }
}

TEST_F(PersistTest, WrongFirstTagRestoresNothing) {
  HostObject* o = component();
  ASSERT_EQ(addChild(o, component()), 0);
  std::vector<uint8_t> b = persisted(o);
  // The component's tag follows the base part's end tag, right after the class name and
  // the base part of a component without attributes.
  std::vector<uint8_t> base = persisted(component());
  size_t tag_at = base.size() - 6;
  int16_t tag = 0;
  std::memcpy(&tag, b.data() + tag_at, 2);
  ASSERT_EQ(tag, 3366);
  tag = 3367;
  std::memcpy(b.data() + tag_at, &tag, 2);
  // Restore onto a fresh component, as the host does: the class name is already read.
  HostObject* fresh = component();
  qov::RestoreCursor c{0, static_cast<int32_t>(b.size()), b.data(), 0, 0, nullptr};
  const char* name = nullptr;
  int32_t n = 0;
  ASSERT_EQ(xob::readCountedText(&c, &name, &n), 0);
  mh::sessionLog().clear();
  pblk args[4] = {qov::pbPtr(0, qov::PBT_RECORD, &c), {}, {}, {}};
  EXPECT_EQ(wobmth(fresh, nullptr, xob::M_RESTOREYOURSELF, 4, args), qov::kBadTag);
  EXPECT_EQ(childList(fresh), nullptr);
  EXPECT_EQ(loggedStatuses(), std::vector<int32_t>{qov::kBadTag});  // logged once
  HostObject* out = nullptr;
  EXPECT_EQ(mh::restoreTree(b.data(), b.size(), pool(), &out), qov::kBadTag);
  EXPECT_EQ(out, nullptr);
}

// The fixture tree: components, an IF block with THEN and ELSE, attributes of every stored
// type and booleans.
class FixtureTest : public TemplateTest {
 protected:
  HostObject* tree() {
    HostObject* root = component();
    set(root, qov::pbString(qov::A_TEXT, "root", 4));
    set(root, qov::pbSkey(3403, mh::internText(nullptr, "left")));
    set(root, qov::pbDouble(924, 2.5));
    set(root, qov::pbDouble(278, qov::missingDouble(-2)));
    set(root, qov::pbInt32(qov::A_KIND, 1));
    set(root, qov::pbInt16(4653, -3));
    set(root, qov::pbSkey(1005, nullptr));
    pblk nested[2] = {qov::pbInt32(0, 42), qov::pbString(5, "deep", 4)};
    pblk outer[3] = {qov::pbSkey(0, mh::internText(nullptr, "item")), qov::pbList(7, 2, nested),
                     qov::pbDouble(0, -0.0)};
    set(root, qov::pbList(5503, 3, outer));
    HostObject* map = make("collection", "AssociativeArray");
    pblk e1[2] = {qov::pbSkey(0, mh::internText(nullptr, "a")), qov::pbSkey(0, mh::internText(nullptr, "x"))};
    pblk e2[2] = {qov::pbSkey(0, mh::internText(nullptr, "b")), qov::pbDouble(0, 1e-300)};
    wobmth(map, nullptr, qov::M_ADD, 2, e1);
    wobmth(map, nullptr, qov::M_ADD, 2, e2);
    set(root, qov::pbObject(4244, map));
    pblk wide = qov::pbNone(2498);
    wide.type = qov::PBT_INT64;
    wide.value.i64 = -(int64_t{1} << 40);
    set(root, wide);
    pblk ch = qov::pbNone(1537);
    ch.type = qov::PBT_CHAR;
    ch.value.c = 'Q';
    set(root, ch);
    set(root, qov::pbPtr(3404, qov::PBT_CSTRING, "c text"));
    set(root, qov::pbBool(3901, 1));  // a boolean value of an undeclared option
    HostObject* list = make("collection", "List");
    pblk li[2] = {qov::pbInt32(0, 5), qov::pbString(0, "x\"y", 3)};
    wobmth(list, nullptr, qov::M_ADD, 1, &li[0]);
    wobmth(list, nullptr, qov::M_ADD, 1, &li[1]);
    set(root, qov::pbObject(4245, list));
    set(root, qov::pbBool(1026, 1));
    set(root, qov::pbBool(1539, 0));

    HostObject* c1 = component();
    set(c1, qov::pbString(qov::A_TEXT, "c1", 2));
    addChild(c1, statement("STGENTRY", 2));
    addChild(root, c1);
    HostObject* blk = condBlock();
    addChild(root, blk);
    set(blk, qov::pbSkey(qov::A_CONDITION, mh::internText(nullptr, "1")));
    HostObject* t1 = component();
    set(t1, qov::pbString(qov::A_TEXT, "then", 4));
    addChild(blk, t1);
    HostObject* inner = condBlock();
    addChild(blk, inner);
    wobmth(inner, nullptr, xob::M_USEELSEBLOCK, 0, nullptr);
    addChild(inner, statement("STGSCATTERPLOT", -1, 9));
    wobmth(blk, nullptr, xob::M_USEELSEBLOCK, 0, nullptr);
    HostObject* e1c = component();
    set(e1c, qov::pbString(qov::A_TEXT, "else", 4));
    set(e1c, qov::pbBool(4820, 1));
    addChild(blk, e1c);
    addChild(root, component());
    return root;
  }
  std::string golden(const char* name) { return std::string(QOV_SOURCE_DIR) + "/tests/golden/" + name; }
  bool updating() { return std::getenv("QOV_UPDATE_GOLDEN") != nullptr; }
  void checkGolden(const char* name, const std::string& got) {
    if (updating()) {
      std::ofstream(golden(name), std::ios::binary) << got;
      return;
    }
    EXPECT_EQ(got, readFile(golden(name))) << name;
  }
};

using PersistFixtureTest = FixtureTest;

TEST_F(PersistFixtureTest, StoredTreeRestoresToTheGoldenDump) {
  fs::path lib = fs::temp_directory_path() / ("qovtpl-" + std::to_string(getpid()));
  fs::create_directories(lib);
  ASSERT_TRUE(mh::assignLibrary("GOLD", lib.string()));
  HostObject* root = tree();
  std::string original = mh::dumpTree(root);
  ASSERT_EQ(mh::storeTemplate("GOLD", "FIXTURE", root), 0);
  std::string member = readFile((lib / "TEMPLATES.qovcat" / "FIXTURE.TEMPLATE").string());
  checkGolden("template_fixture.member", member);

  // Restored from the golden member, the tree dumps as the golden text and as the tree
  // it was made from, and persists to the same bytes again.
  std::ofstream((lib / "TEMPLATES.qovcat" / "FIXTURE.TEMPLATE").string(), std::ios::binary)
      << readFile(golden("template_fixture.member"));
  HostObject* back = nullptr;
  ASSERT_EQ(mh::restoreTemplate("GOLD", "FIXTURE", pool(), &back), 0);
  std::string dump = mh::dumpTree(back);
  checkGolden("template_fixture.dump", dump);
  EXPECT_EQ(dump, original);
  std::vector<uint8_t> again = persisted(back);
  EXPECT_EQ(again, persisted(root));
  fs::remove_all(lib);
}

TEST_F(PersistFixtureTest, TemplateStoreRefusals) {
  fs::path lib = fs::temp_directory_path() / ("qovtpl2-" + std::to_string(getpid()));
  fs::create_directories(lib);
  ASSERT_TRUE(mh::assignLibrary("STORE", lib.string()));
  HostObject* root = tree();
  // A name over 32 characters is refused, never cut.
  std::string longName(33, 'A');
  EXPECT_EQ(mh::storeTemplate("STORE", longName, root), qov::kBadCatalogName);
  EXPECT_EQ(mh::sessionLog().count(161, 3), 1);
  EXPECT_FALSE(fs::exists(lib / "TEMPLATES.qovcat" / (std::string(32, 'A') + ".TEMPLATE")));
  ASSERT_EQ(mh::storeTemplate("STORE", std::string(32, 'A'), root), 0);
  // A failed write keeps the member that was there.
  ASSERT_EQ(mh::storeTemplate("STORE", "KEEP", root), 0);
  std::string before = readFile((lib / "TEMPLATES.qovcat" / "KEEP.TEMPLATE").string());
  mh::failCatalogCall("ylmwrit", 2, qov::kCatalogIo);
  EXPECT_EQ(mh::storeTemplate("STORE", "KEEP", component()), qov::kCatalogIo);
  EXPECT_EQ(readFile((lib / "TEMPLATES.qovcat" / "KEEP.TEMPLATE").string()), before);
  EXPECT_EQ(mh::sessionLog().count(161, 1), 1);
  // A missing member, a foreign member and a header that does not match: one message each.
  HostObject* out = nullptr;
  mh::sessionLog().clear();
  EXPECT_LT(mh::restoreTemplate("STORE", "NONE", pool(), &out), 0);
  EXPECT_EQ(mh::sessionLog().count(161, 2), 1);
  std::string member = readFile((lib / "TEMPLATES.qovcat" / "KEEP.TEMPLATE").string());
  std::string foreign = member;
  foreign[foreign.find("QOVTPL1")] ^= 0x20;  // the magic of the header record
  std::ofstream((lib / "TEMPLATES.qovcat" / "KEEP.TEMPLATE").string(), std::ios::binary) << foreign;
  mh::sessionLog().clear();
  EXPECT_EQ(mh::restoreTemplate("STORE", "KEEP", pool(), &out), mh::kBadTemplateMember);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(mh::sessionLog().count(161, 2), 1);
  EXPECT_EQ(loggedStatuses(), std::vector<int32_t>{mh::kBadTemplateMember});
  // A cyclic tree is refused when it is written.
  HostObject* a = component();
  HostObject* b = component();
  addChild(a, b);
  addChild(b, a);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(mh::persistTree(a, &bytes), mh::kStreamTooDeep);
  fs::remove_all(lib);
}

}  // namespace
