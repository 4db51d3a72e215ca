// The StatGraph in the template store: a scripted template stored, restored and dumped
// against a golden file, stored again byte for byte; the refusals before writing; the edge
// cases of the stored form; every truncation and seeded random damage of its member.
#include "tests/statgraph/statgraph_fixture.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "minihost/catalogs/catalogs.h"
#include "minihost/objects/persist.h"
#include "minihost/parser/parser.h"

namespace sgtest {
namespace {

using qov::pblk;

std::string goldenPath(const char* name) { return std::string(QOV_SOURCE_DIR) + "/tests/golden/" + name; }

// A file that cannot be opened comes back as an empty string with no error, so a missing golden
// file shows up as a failed comparison in the test that reads it.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PersistTest : public StatGraphTest {
 protected:
  // The arguments reach call() by value, so whatever a method writes back into them is lost. Tests
  // that read results pass their own pblk array to wobmth instead.
  int32_t op(qov::HostObject* sg, int32_t method, std::vector<pblk> args = {}) { return call(sg, method, args); }
  int32_t child(qov::HostObject* sg, const char* cls) {
    return call(sg, xob::M_NEWCHILD, {qov::pbString(qov::A_CLASSNAME, cls, static_cast<int32_t>(std::strlen(cls)))});
  }
  // Hands over the first token of src. The scanner behind it belongs to the fixture and is
  // replaced by the next scan, so the token pointer must not be kept past that.
  int32_t dataTerm(qov::HostObject* sg, const char* src, int32_t type, int16_t atom) {
    mh::TemplateScanner* s = scan(sg, src);
    return xob::processDataTerm(data(sg), sg, type, &s->current().tok, atom, 0, 1);
  }
  // The name buffer and its length are locals that are dropped on return; a caller gets the status
  // and finds the parsed result through the StatGraph's context.
  int32_t expr(qov::HostObject* sg, const std::string& text) {
    char name[xob::kNameBuffer];
    int32_t len = 0;
    return xob::parseExpression(data(sg), sg, 29, text.data(), static_cast<int32_t>(text.size()), name, &len);
  }
  void tokens(qov::HostObject* sg, std::vector<std::string> items) {
    for (const std::string& t : items) {
      // "#-3" goes in as the integer item -3, while other text takes the saveTokenSource path. A
      // lone "#" is text too, because the size must exceed 1. The ASSERT macros leave just this
      // helper on failure, which is why it returns void.
      if (t.size() > 1 && t[0] == '#')
        ASSERT_EQ(xob::addItem(ctx(sg)->tokens, qov::pbInt32(qov::A_ITEM, std::stoi(t.substr(1)))), 0);
      else
        ASSERT_EQ(xob::saveTokenSource(data(sg), ctx(sg), t.data(), static_cast<int32_t>(t.size())), 0);
    }
  }

  // A template as the actions would build it: a root, an overlay with a plot whose options
  // are data terms and expressions, an IF block with a THEN and an ELSE plot, tokens and a
  // dynamic variable.
  qov::HostObject* scripted() {
    // This function returns a value, so it can use EXPECT but not ASSERT; after a failed step the
    // build carries on. Its exact content is fixed by the golden dump and the golden member, so a
    // change here means regenerating both.
    qov::HostObject* sg = newStatGraph();
    xob::CompileCtx* c = ctx(sg);
    c->symtab = newMap();
    declare(c->symtab, "dv", 596);
    EXPECT_EQ(op(sg, xob::M_NEWLAYOUT, {qov::pbInt32(0, 1)}), 0);
    // Three pushes (root, overlay, IF block) are matched by the three pops below, innermost first.
    // The layout pops name the number the layout was opened with, 4 and then 1. An unmatched push
    // would make the writer refuse the template with kBlockOpen.
    EXPECT_EQ(op(sg, xob::M_PUSHPARENT), 0);
    EXPECT_EQ(op(sg, xob::M_NEWLAYOUT, {qov::pbInt32(0, 4)}), 0);
    EXPECT_EQ(op(sg, xob::M_PUSHPARENT), 0);
    EXPECT_EQ(child(sg, "FixPlot"), 0);
    EXPECT_EQ(dataTerm(sg, "a+b)", 5, 1050), 0);
    EXPECT_EQ(dataTerm(sg, "weight", 7, 1051), 0);
    EXPECT_EQ(dataTerm(sg, "'my var'n", 7, 300), 0);
    // CopiesOutliveTheTemplateAndRestoredTermsAreBare reads the first FuncInfo and expects three
    // arguments with GROUP as the second, so this has to stay the first function call parsed.
    EXPECT_EQ(expr(sg, "MEAN(height, GROUP=sex, ALPHA=0.05)"), 0);
    EXPECT_EQ(expr(sg, "BIN(height)*2 + \"x\""), 0);
    EXPECT_EQ(child(sg, "StgCondBlock"), 0);
    EXPECT_EQ(op(sg, xob::M_PUSHPARENT), 0);
    EXPECT_EQ(child(sg, "FixPlot"), 0);
    EXPECT_EQ(dataTerm(sg, "dv", 7, 1050), 0);
    // Sent to the current parent, which is the IF block because of the push after it was created.
    // The FixPlot before this call belongs to THEN and the one after it to ELSE.
    EXPECT_EQ(wobmth(c->parent, nullptr, xob::M_USEELSEBLOCK, 0, nullptr), 0);
    EXPECT_EQ(child(sg, "FixPlot"), 0);
    EXPECT_EQ(op(sg, xob::M_POPPARENT), 0);
    EXPECT_EQ(op(sg, xob::M_POPPARENT, {qov::pbInt32(0, 4), qov::pbInt32(0, 2)}), 0);
    EXPECT_EQ(op(sg, xob::M_POPPARENT, {qov::pbInt32(0, 1), qov::pbInt32(0, 1)}), 0);
    // The tokens are filled in by hand and do not come from the calls above. They mix texts with
    // integer markers so that both item types pass through the store.
    tokens(sg, {"begingraph", "#-3", "#-1", "layout", "overlay", "#-1", "scatterplot", "x", "=", "height", "#-1",
                "#-4", "endgraph", "#-1"});
    EXPECT_EQ(xob::putEntry(c->dyn_vars, qov::pbSkey(0, key("dv")), qov::pbInt16(0, 1)), 0);
    return sg;
  }

  // With rc given, the status is handed to the caller, which is how the refusal tests see an error
  // code; without it, a status other than 0 fails the test here.
  std::vector<uint8_t> bytes(qov::HostObject* sg, int32_t* rc = nullptr) {
    std::vector<uint8_t> b;
    int32_t r = mh::persistTree(sg, &b);
    if (rc) *rc = r;
    else EXPECT_EQ(r, 0);
    return b;
  }
  // A smaller size presents a prefix of the same buffer, which is how truncation is simulated.
  // Without rc a failure is visible only through the returned pointer.
  qov::HostObject* restore(const std::vector<uint8_t>& b, int32_t* rc = nullptr, size_t size = SIZE_MAX) {
    qov::HostObject* o = nullptr;
    int32_t r = mh::restoreTree(b.data(), size == SIZE_MAX ? b.size() : size, pool(), &o);
    if (rc) *rc = r;
    return o;
  }
  std::string dump(qov::HostObject* sg) {
    // The store dump of the root shows the whole tree below it.
    return mh::dumpTree(sg) + mh::dumpStatGraph(sg) + "root\n" + (ctx(sg)->root ? mh::dumpTree(ctx(sg)->root) : "");
  }
};

TEST_F(PersistTest, ScriptedTemplateMatchesTheGoldenDumpAndStoresAgainTheSame) {
  qov::HostObject* sg = scripted();
  std::vector<uint8_t> first = bytes(sg);
  int32_t rc = -1;
  qov::HostObject* back = restore(first, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(back, nullptr);
  std::string text = dump(back);
  std::string golden = goldenPath("statgraph_script.dump");
  // The temporary stream is closed at the end of this statement, so the comparison below reads the
  // complete new file. With the variable set, the comparison therefore checks the text against
  // itself.
  if (std::getenv("QOV_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text;
  EXPECT_EQ(text, readFile(golden));
  std::vector<uint8_t> second = bytes(back);
  // Equal bytes show that restoring keeps whatever the writer stores, including details that the
  // dump might not print.
  EXPECT_EQ(second, first);
  qov::HostObject* again = restore(second, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(dump(again), text);
}

TEST_F(PersistTest, StoreMemberAndDamagedMembers) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes that run at the same time out of each other's
  // library directory.
  fs::path lib = fs::temp_directory_path() / ("qovsg-" + std::to_string(getpid()));
  fs::create_directories(lib);
  ASSERT_TRUE(mh::assignLibrary("SGSTORE", lib.string()));
  qov::HostObject* sg = scripted();
  // The reference text comes from an in-memory restore and not from sg, so both sides of the later
  // comparison are restored objects. Restored data terms have no reference count, binding or
  // column.
  std::string text = dump(restore(bytes(sg)));
  ASSERT_EQ(mh::storeTemplate("SGSTORE", "SCRIPT", sg), 0);
  fs::path file = lib / "TEMPLATES.qovcat" / "SCRIPT.TEMPLATE";
  std::string member = readFile(file.string());
  // The member is also the seed of the stored-template harness.
  if (std::getenv("QOV_UPDATE_GOLDEN")) std::ofstream(goldenPath("statgraph_script.member"), std::ios::binary) << member;
  // This holds only while the member contains nothing that varies between runs, such as a time of
  // storing.
  EXPECT_EQ(member, readFile(goldenPath("statgraph_script.member")));
  qov::HostObject* back = nullptr;
  ASSERT_EQ(mh::restoreTemplate("SGSTORE", "SCRIPT", pool(), &back), 0);
  EXPECT_EQ(dump(back), text);
  // Damaged members: a status and one message naming the template, never a crash.
  std::mt19937 rng(21);
  for (int i = 0; i < 60; ++i) {
    std::string d = member;
    // The offset runs from 24 to the last byte: a member of 1000 bytes gives 24 to 999. Damage
    // starts from the intact copy in each round, so it does not add up.
    size_t at = 24 + rng() % (d.size() - 24);  // past the member's own header
    d[at] = static_cast<char>(rng());
    std::ofstream(file.string(), std::ios::binary) << d;
    // Cleared before the restore so that the count below covers the messages of this round alone.
    mh::sessionLog().clear();
    qov::HostObject* o = nullptr;
    int32_t rc = mh::restoreTemplate("SGSTORE", "SCRIPT", pool(), &o);
    // Success is allowed, since the random byte can equal the old one or change a value that is
    // still acceptable. A positive status is not.
    EXPECT_LE(rc, 0);
    if (rc < 0) {
      EXPECT_EQ(o, nullptr);
      EXPECT_EQ(mh::sessionLog().count(161, 2), 1) << i;
    }
  }
  fs::remove_all(lib);
}

TEST_F(PersistTest, EveryTruncationFailsAndRandomDamageIsRefusedSafely) {
  std::vector<uint8_t> b = bytes(scripted());
  // The lengths run from 0 to one byte short of the whole stream, so even the loss of the final
  // byte has to be noticed.
  for (size_t n = 0; n < b.size(); ++n) {
    int32_t rc = 0;
    qov::HostObject* o = restore(b, &rc, n);
    EXPECT_TRUE(rc < 0 || !o) << n;
    EXPECT_LT(rc, 0) << n;
    mh::sessionLog().clear();
  }
  std::mt19937 rng(2112);
  int refused = 0;
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> d = b;
    int flips = 1 + static_cast<int>(rng() % 4);
    // One to four writes per round; two of them may hit the same offset, and a write may leave the
    // byte as it was. A round without a refusal is therefore acceptable.
    for (int f = 0; f < flips; ++f) d[rng() % d.size()] = static_cast<uint8_t>(rng());
    int32_t rc = 0;
    restore(d, &rc);
    EXPECT_LE(rc, 0);
    if (rc < 0) ++refused;
    mh::sessionLog().clear();
  }
  // Guards against a loop that passes without testing much: at least one of the 400 damaged
  // streams has to be refused.
  EXPECT_GT(refused, 0);
}

TEST_F(PersistTest, RefusalsBeforeWritingAndOtherRenderers) {
  int32_t rc = 0;
  qov::HostObject* sg = newStatGraph();
  bytes(sg, &rc);
  EXPECT_EQ(rc, xob::kNoRoot);
  // Adding a root removes the first reason for refusal, and the push that follows leaves a block
  // open, so the second check is the one that answers.
  ASSERT_EQ(op(sg, xob::M_NEWLAYOUT, {qov::pbInt32(0, 1)}), 0);
  ASSERT_EQ(op(sg, xob::M_PUSHPARENT), 0);
  bytes(sg, &rc);
  EXPECT_EQ(rc, xob::kBlockOpen);
  // Another renderer takes the template as it is: no root, a block open, root flag 0.
  qov::HostObject* other = newStatGraph();
  ASSERT_EQ(op(other, xob::M_PUSHPARENT), 0);
  pblk r = qov::pbSkey(qov::A_RENDERER, key("Other"));
  ASSERT_EQ(qov::setAttributes(other, 1, &r), 0);
  std::vector<uint8_t> b = bytes(other, &rc);
  ASSERT_EQ(rc, 0);
  qov::HostObject* back = restore(b, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ctx(back)->root, nullptr);
}

// Restores the StatGraph of a stream through its own method: the cursor after the class name.
int32_t restoreDirect(qov::HostObject* sg, std::vector<uint8_t>& b) {
  // The stream starts with a four-byte length and the class name. A length of 9 puts the cursor at
  // 4 + 9 = 13, where the object's own data begins. Calling the method directly shows its own
  // status, positive codes included.
  int32_t name_len = 0;
  std::memcpy(&name_len, b.data(), 4);
  qov::RestoreCursor c{};
  c.data = b.data();
  c.size = static_cast<int32_t>(b.size());
  c.position = 4 + name_len;
  pblk args[4] = {qov::pbPtr(0, qov::PBT_RECORD, &c), qov::pbPtr(0, qov::PBT_RECORD, nullptr),
                  qov::pbPtr(0, qov::PBT_RECORD, nullptr), qov::pbPtr(0, qov::PBT_RECORD, nullptr)};
  return wobmth(sg, nullptr, xob::M_RESTOREYOURSELF, 4, args);
}

TEST_F(PersistTest, StoredFormEdgeCases) {
  // Root flag 0 without another renderer: the positive code, the version read so far.
  qov::HostObject* sg = newStatGraph();
  // This renderer name lets the writer accept a template without a root. The loop below then
  // changes its seventh letter, giving "VelaSSR" with the same length, so no other field moves and
  // the reader meets root flag 0 under a renderer that needs a root.
  pblk r = qov::pbSkey(qov::A_RENDERER, key("VelaSSX"));
  ASSERT_EQ(qov::setAttributes(sg, 1, &r), 0);
  std::vector<uint8_t> b = bytes(sg);
  for (size_t i = 0; i + 7 <= b.size(); ++i)
    if (std::memcmp(&b[i], "VelaSSX", 7) == 0) b[i + 6] = 'R';
  qov::HostObject* fresh = newStatGraph();
  EXPECT_EQ(restoreDirect(fresh, b), xob::kNoRootStored);
  pblk v = qov::pbString(qov::A_VERSION, nullptr, 0);
  qov::getAttributes(fresh, 1, &v);
  EXPECT_EQ(std::string(v.tail.text, v.value.n.count), "9.4m1");

  // A version of 32 bytes restores; 33 fail.
  std::vector<uint8_t> ok = bytes(scripted());
  size_t at = 0;
  // Looks for the stored version: the length 5 as four little-endian bytes, then its five
  // characters. Offset 0 can mean "not found" because the class name comes first in the stream.
  for (size_t i = 0; i + 9 <= ok.size(); ++i)
    if (std::memcmp(&ok[i], "\x05\0\0\0" "9.4m1", 9) == 0) at = i;
  ASSERT_NE(at, 0u);
  // Replaces the 12-byte version field (4 length, 5 text, 3 padding) with one of n characters,
  // padded so that the rest keeps its offset modulo 8. For n = 32 the field takes 36 bytes and
  // needs no padding; for n = 33 it takes 37 and gets 7 zero bytes, making 44.
  auto withVersion = [&](int32_t n) {
    std::vector<uint8_t> d(ok.begin(), ok.begin() + static_cast<ptrdiff_t>(at));
    d.insert(d.end(), reinterpret_cast<uint8_t*>(&n), reinterpret_cast<uint8_t*>(&n) + 4);
    d.insert(d.end(), static_cast<size_t>(n), '9');
    while ((d.size() % 8) != ((at + 12) % 8)) d.push_back(0);
    d.insert(d.end(), ok.begin() + static_cast<ptrdiff_t>(at + 12), ok.end());
    return d;
  };
  int32_t rc = -1;
  restore(withVersion(32), &rc);
  EXPECT_EQ(rc, 0);
  restore(withVersion(33), &rc);
  EXPECT_LT(rc, 0);

  // getUnresolvedTerms with an empty FuncInfo list: a null object in that slot only.
  qov::HostObject* plain = scripted();
  int32_t n = count(ctx(plain)->func_infos);
  ASSERT_GT(n, 0);
  qov::HostObject* none = newStatGraph();
  // One unresolved term and no functions or expressions: the first slot has to be filled and the
  // other two stay null.
  ASSERT_EQ(xob::addUnresolved(ctx(none), key("v"), 7, 1), 0);
  pblk slots[3] = {qov::pbObject(3674, nullptr), qov::pbObject(3675, nullptr), qov::pbObject(2831, nullptr)};
  ASSERT_EQ(call(none, xob::M_UNRESOLVED, {slots[0], slots[1], slots[2]}), 0);
  // The call above works on a copy of its arguments and shows just the status, so the request is
  // repeated on an array whose slots can be read afterwards.
  pblk s3[3] = {qov::pbObject(3674, nullptr), qov::pbObject(3675, nullptr), qov::pbObject(2831, nullptr)};
  ASSERT_EQ(wobmth(none, nullptr, xob::M_UNRESOLVED, 3, s3), 0);
  EXPECT_NE(s3[0].value.p, nullptr);
  EXPECT_EQ(s3[1].value.p, nullptr);
  EXPECT_EQ(s3[2].value.p, nullptr);
  // Attribute 1 is none of the three collections the method hands out, and it answers with an
  // error instead of skipping the slot.
  pblk bad = qov::pbObject(1, nullptr);
  EXPECT_EQ(wobmth(none, nullptr, xob::M_UNRESOLVED, 1, &bad), qov::kInternal);

  // Design sizes: no root, the two keywords in either dimension, lengths.
  pblk size[3] = {qov::pbPtr(0, qov::PBT_ARRAY, nullptr), qov::pbNone(0), qov::pbNone(0)};
  ASSERT_EQ(wobmth(none, nullptr, xob::M_DESIGNSIZE, 3, size), 0);
  EXPECT_EQ(size[1].value.i32, -1);
  EXPECT_EQ(size[2].value.i32, -1);
  ASSERT_EQ(op(none, xob::M_NEWLAYOUT, {qov::pbInt32(0, 1)}), 0);
  // The width borrows the default height, 480, and the height of 5in also gives 480, at 96 to the
  // inch. The bad height further down shows that slot 1 is the width and slot 2 the height.
  pblk dims[2] = {qov::pbSkey(qov::A_DESIGNWIDTH, key("defaultdesignheight")),
                  qov::pbSkey(qov::A_DESIGNHEIGHT, key("5in"))};
  ASSERT_EQ(qov::setAttributes(ctx(none)->root, 2, dims), 0);
  ASSERT_EQ(wobmth(none, nullptr, xob::M_DESIGNSIZE, 3, size), 0);
  EXPECT_EQ(size[1].value.i32, 480);
  EXPECT_EQ(size[2].value.i32, 480);
  EXPECT_EQ(mh::textOf(dims[0].value.skey), "defaultdesignheight");  // the shared text is unchanged
  // A text that is no size: -1 for that dimension, the method still succeeds.
  pblk badh = qov::pbSkey(qov::A_DESIGNHEIGHT, key("tall"));
  ASSERT_EQ(qov::setAttributes(ctx(none)->root, 1, &badh), 0);
  ASSERT_EQ(wobmth(none, nullptr, xob::M_DESIGNSIZE, 3, size), 0);
  EXPECT_EQ(size[1].value.i32, 480);
  EXPECT_EQ(size[2].value.i32, -1);
}

TEST_F(PersistTest, CopiesOutliveTheTemplateAndRestoredTermsAreBare) {
  qov::HostObject* sg = scripted();
  pblk s3[3] = {qov::pbObject(3674, nullptr), qov::pbObject(3675, nullptr), qov::pbObject(2831, nullptr)};
  ASSERT_EQ(wobmth(sg, nullptr, xob::M_UNRESOLVED, 3, s3), 0);
  auto* funcs = static_cast<qov::HostObject*>(s3[1].value.p);
  auto* exprs = static_cast<qov::HostObject*>(s3[2].value.p);
  ASSERT_NE(funcs, nullptr);
  ASSERT_NE(exprs, nullptr);
  // Destroying the template first is the point of the test: the two lists taken from it must own
  // what they hold, so the reads below must not reach into the template.
  ASSERT_EQ(mh::destroyObject(sg), 0);
  auto* f = static_cast<const qov::FuncInfo*>(item(funcs, 1).value.p);
  EXPECT_EQ(f->code, 14);
  ASSERT_EQ(f->argc, 3);
  EXPECT_EQ(text(f->args[1].name), "GROUP");
  auto* e = static_cast<const qov::ExprInfo*>(item(exprs, 1).value.p);
  ASSERT_NE(e->pool, nullptr);
  ASSERT_NE(e->tree, nullptr);
  // The tree has to lie in the pool carried by the copied record itself, which is what keeps it
  // valid without the template.
  EXPECT_TRUE(mh::Pool::of(e->pool)->owns(e->tree));
  EXPECT_EQ(e->tree->type, 280);

  qov::HostObject* back = restore(bytes(scripted()));
  ASSERT_NE(back, nullptr);
  // "weight" was built with type 7. The kind comes back from the store, while the fields checked
  // after it start out empty.
  auto* t = static_cast<const qov::DataTerm*>(entry(ctx(back)->data_terms, "weight").value.p);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, 7);
  EXPECT_EQ(t->refcount, 0);
  EXPECT_EQ(t->binding, 0);
  EXPECT_EQ(t->column, nullptr);
  EXPECT_EQ(t->constant.type, 0);
}

}  // namespace
}  // namespace sgtest

extern "C" int32_t stgSaveExprInfo(qov::PersistStream* s, qov::pblk* item, void* store);

namespace sgtest {
namespace {

int g_tree_writes = 0;
// Fails on the first call with a distinctive status, so the test can tell that the writer passes
// on this very code.
int32_t failingWrite(qov::PersistStream*, const char*, ...) { return qov::st(0x80fe0099); }
int32_t countingTreeWrite(const qov::Xow*, void*, qov::PersistStream*, void*, int32_t) {
  ++g_tree_writes;
  return 0;
}

// A record whose order number cannot be written stops there: no tree, no text after it.
TEST_F(PersistTest, ExpressionRecordWriterStopsAtTheFirstFailure) {
  qov::Xow node{};
  // The record needs a tree, because without one a count of zero tree writes would prove nothing.
  node.type = qov::XOW_NAME;
  qov::ExprInfo rec{};
  rec.name = key("N_");
  rec.tree = &node;
  auto& slots = session().slots();
  slots.set(hs_vec_xyswrit, hs_slot_xyswrit, reinterpret_cast<void*>(&failingWrite));
  slots.set(hs_vec_yrdsw, hs_slot_yrdsw, reinterpret_cast<void*>(&countingTreeWrite));
  // Setting the slots is not enough here: the two changed vectors are also copied into the
  // session's gcb, the block that SetUp publishes through v_global_gcb_anchor.
  session().gcb()->vectors[hs_vec_xyswrit] = slots.vectors()[hs_vec_xyswrit];
  session().gcb()->vectors[hs_vec_yrdsw] = slots.vectors()[hs_vec_yrdsw];
  qov::PersistStream s;
  pblk item = qov::pbPtr(0, qov::PBT_RECORD, &rec);
  g_tree_writes = 0;
  EXPECT_EQ(stgSaveExprInfo(&s, &item, nullptr), qov::st(0x80fe0099));
  EXPECT_EQ(g_tree_writes, 0);
}

}  // namespace
}  // namespace sgtest
