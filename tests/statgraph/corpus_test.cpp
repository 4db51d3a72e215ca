// The template corpus: each tests/templates/corpus/NAME.tpl compiled in process, stored,
// restored, and its object tree (classes, attributes by keyword, bags, children, the two
// parts of a conditional block) with the StatGraph's SOURCE tokens and information records
// equals tests/golden/NAME.objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/frame.h"
#include "frame/method.h"
#include "host/atoms.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/persist.h"
#include "minihost/parser/parser.h"
#include "minihost/session.h"
#include "xob/core/component.h"
#include "xob/core/statgraph.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk, so the comparison is byte for byte. A file
// that cannot be opened reads as an empty string, which makes an absent golden show up as a
// mismatch.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Renders an object tree as indented text in out. object() and list() call each other recursively,
// each passing a larger depth, and line() turns a depth into two spaces per level.
struct TreeDump {
  std::string out;
  void line(int depth, const std::string& text) { out += std::string(2 * depth, ' ') + text + "\n"; }
  void list(int depth, const char* title, qov::HostObject* l) {
    pblkCount n = count(l);
    if (n == 0) return;
    line(depth, title);
    for (int32_t i = 1; i <= n; ++i) {
      // Indexes start at 1. The second slot goes in empty and comes back holding the item; an
      // index whose GET fails is left out of the dump.
      qov::pblk get[2] = {qov::pbInt32(qov::A_INDEX, i), qov::pbObject(qov::A_ITEM, nullptr)};
      if (mh::callMethod(l, nullptr, qov::M_GET, 2, get) < 0) continue;
      object(depth + 1, static_cast<qov::HostObject*>(get[1].value.p));
    }
  }
  using pblkCount = int32_t;
  // A null list and an unset count both read as 0, so callers need no check of their own.
  static int32_t count(qov::HostObject* l) {
    if (!l) return 0;
    qov::pblk n = qov::pbInt32(qov::A_COUNT, 0);
    qov::getAttributes(l, 1, &n);
    return n.status == qov::PBS_NOTSET ? 0 : n.value.i32;
  }
  // Matches by pointer identity. The class name is tested before the cast because only a
  // conditional block has the then and else fields.
  static bool isPartList(qov::HostObject* o, qov::TemplateBase* b, void* p) {
    if (p == b->children) return true;
    if (mh::className(o->node) != "TEMPLATE.STGCONDBLOCK") return false;
    auto* cb = reinterpret_cast<xob::StgCondBlockData*>(b);
    return p == cb->then_list || p == cb->else_list;
  }
  void object(int depth, qov::HostObject* o) {
    if (!o) return line(depth, "(none)");
    line(depth, mh::className(o->node));
    // rfind with position 0 is a prefix test. Items of a collection are printed as value text and
    // not descended into.
    if (mh::className(o->node).rfind("TEMPLATE.", 0) != 0) {  // a collection: its items
      for (int32_t i = 1; i <= count(o); ++i) {
        qov::pblk get[2] = {qov::pbInt32(qov::A_INDEX, i), qov::pbNone(qov::A_ITEM)};
        if (mh::callMethod(o, nullptr, qov::M_GET, 2, get) >= 0) line(depth + 1, mh::valueText(get[1]));
      }
      return;
    }
    // The instance data lies instance_offset bytes into the object, hence the char pointer
    // arithmetic.
    auto* b = reinterpret_cast<qov::TemplateBase*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
    // Attributes print in the order of the stored chain, so a change of that order alone changes
    // the dump.
    for (qov::StoredAttr* a = b->stored; a; a = a->next) {
      // Internal attributes: only the collections a class persists itself (Lists, maps); the
      // lists of children and of then and else parts follow below.
      if (a->internal && (a->value.type != qov::PBT_OBJECT || isPartList(o, b, a->value.value.p))) continue;
      std::string name(mh::keywordName(a->atom));
      // An atom with no keyword falls back to its atom name, then to its number.
      if (name.empty()) name = mh::atomName(a->atom) ? mh::atomName(a->atom) : std::to_string(a->atom);
      // With the root at depth 0, an object attribute's name is indented two spaces and the
      // object's class line four.
      if (a->value.type == qov::PBT_OBJECT) {
        line(depth + 1, name + (a->internal ? " (internal):" : ":"));
        object(depth + 2, static_cast<qov::HostObject*>(a->value.value.p));
      } else {
        line(depth + 1, name + " = " + mh::valueText(a->value));
      }
    }
    if (mh::className(o->node) == "TEMPLATE.STGCONDBLOCK") {
      auto* cb = reinterpret_cast<xob::StgCondBlockData*>(b);
      list(depth + 1, "then:", cb->then_list);
      list(depth + 1, "else:", cb->else_list);
    } else {
      list(depth + 1, "children:", b->children);
    }
  }
};

TEST(TemplateCorpus, ObjectsAfterStoreAndRestoreAreTheReviewedOnes) {
  mh::SessionConfig config;
  config.module_dir = QOV_MODULE_DIR;
  mh::Session session(config);
  v_global_gcb_anchor = session.gcb();
  fs::path dir = fs::path(QOV_SOURCE_DIR) / "tests/templates/corpus";
  std::string store = testing::TempDir() + "corpus_store";
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".tpl") continue;
    ++files;
    const std::string name = e.path().stem().string();
    SCOPED_TRACE(name);
    // Cleared for each template so that a failure message shows only that template's log.
    mh::sessionLog().clear();
    ASSERT_EQ(mh::compileCommand(session, {e.path().string(), "--store", store}), 0) << mh::sessionLog().text();
    mh::Pool* pool = session.root().pool().makeChild("restored");
    qov::HostObject* sg = nullptr;
    ASSERT_GE(mh::restoreTemplate("TPLSTORE", name, pool->record(), &sg), 0) << mh::sessionLog().text();
    TreeDump d;
    d.object(0, xob::statGraphOf(sg)->ctx.root);
    std::string got = d.out + mh::dumpStatGraph(sg);
    // The dump is already a string of its own here; the restored tree must not be used after its
    // pool is released.
    session.root().pool().releaseChild(pool);
    fs::path golden = fs::path(QOV_SOURCE_DIR) / "tests/golden" / (name + ".objects");
    if (std::getenv("CORPUS_PRINT")) std::printf("%s", got.c_str());
    // A mismatch does not stop the loop, so the remaining templates are still compared, whereas a
    // failed compile or restore ends the test.
    EXPECT_EQ(got, readFile(golden));
  }
  // Without this an empty corpus directory would pass.
  EXPECT_GT(files, 0);
  mh::setFamilyProvider("template", nullptr);
}

}  // namespace
