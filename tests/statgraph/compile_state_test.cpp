// The compiler's working state driven as the semantic actions drive it: layouts, the block
// stack, conditional blocks, children, helper objects, and the text and map utilities.
#include "tests/statgraph/statgraph_fixture.h"

namespace sgtest {
namespace {

using qov::pblk;

class CompileStateTest : public StatGraphTest {};

// One step of a driver script. op: 'L' newLayout(a), 'P' pushParent, 'E' popParent(a, b),
// 'e' popParent(), 'C' createNewChild(class), 'K' getParentLayoutType is a, 'X' the current
// object becomes the parent with nothing pushed (a block whose END is then surplus).
struct Step {
  char op;
  int32_t a = 0, b = 0;
  const char* cls = nullptr;
  int32_t rc = 0;
};

struct Script {
  const char* name;
  std::vector<Step> steps;
  // Expected tree afterwards: the root's class path and the children's classes of the root.
  std::vector<std::string> root_children;
  std::string sub;  // the message substitution of a refused END, when any
};

TEST_F(CompileStateTest, StatGraphDriverScripts) {
  const Script scripts[] = {
      {"root is not added, a second replaces it",
       {{'L', 1}, {'L', 2}},
       {}},
      {"overlay closed by kind 2",
       {{'L', 1}, {'P'}, {'L', 4}, {'P'}, {'E', 4, 2}, {'E', 1, 1}},
       {"STGLAYOUT"}},
      {"overlay closed by kind 1",
       {{'L', 1}, {'P'}, {'L', 4}, {'P'}, {'E', 4, 1, nullptr, xob::kEndMismatch}},
       {"STGLAYOUT"},
       "Layout Overlay"},
      {"surplus END keeps the parent",
       {{'L', 1}, {'X'}, {'C', 0, 0, "FixPlot"}, {'e', 0, 0, nullptr, xob::kNoOpenBlock},
        {'C', 0, 0, "FixPlot"}},
       {"FIXPLOT", "FIXPLOT"}},
      {"nested IF blocks",
       {{'L', 1}, {'P'}, {'L', 3}, {'P'}, {'C', 0, 0, "StgCondBlock"}, {'P'}, {'C', 0, 0, "StgCondBlock"},
        {'P'}, {'K', 3}},
       {"STGLAYOUT"}},
  };
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.name);
    qov::HostObject* sg = newStatGraph();
    xob::CompileCtx* c = ctx(sg);
    qov::HostObject* first_root = nullptr;
    for (const Step& st : s.steps) {
      int32_t rc = 0;
      switch (st.op) {
        case 'L':
          rc = call(sg, xob::M_NEWLAYOUT, {qov::pbInt32(0, st.a)});
          if (!first_root) first_root = c->root;
          break;
        case 'P': rc = call(sg, xob::M_PUSHPARENT); break;
        case 'X': c->parent = c->current; break;
        case 'E': rc = call(sg, xob::M_POPPARENT, {qov::pbInt32(0, st.a), qov::pbInt32(0, st.b)}); break;
        case 'e': rc = call(sg, xob::M_POPPARENT); break;
        case 'C':
          rc = call(sg, xob::M_NEWCHILD,
                    {qov::pbString(qov::A_CLASSNAME, st.cls, static_cast<int32_t>(std::strlen(st.cls)))});
          break;
        case 'K': EXPECT_EQ(xob::getParentLayoutType(c), st.a); break;
      }
      EXPECT_EQ(rc, st.rc) << st.op;
    }
    ASSERT_NE(c->root, nullptr);
    std::vector<std::string> got;
    for (qov::HostObject* o : children(c->root)) got.push_back(cls(o));
    EXPECT_EQ(got, s.root_children);
    if (!s.sub.empty()) {
      mh::LogEntry e = mh::statusEntry(xob::kEndMismatch);
      ASSERT_EQ(e.subs.size(), 1u);
      EXPECT_EQ(e.subs[0], s.sub);
    }
  }
}

TEST_F(CompileStateTest, RootLayoutReplacedAndParentKeptAfterSurplusEnd) {
  qov::HostObject* sg = newStatGraph();
  xob::CompileCtx* c = ctx(sg);
  ASSERT_EQ(call(sg, xob::M_NEWLAYOUT, {qov::pbInt32(0, 1)}), 0);
  qov::HostObject* first = c->root;
  ASSERT_EQ(call(sg, xob::M_NEWLAYOUT, {qov::pbInt32(0, 1)}), 0);
  EXPECT_NE(c->root, first);
  EXPECT_EQ(c->parent, sg);
  // Nothing open: the END is refused and the StatGraph stays the parent.
  EXPECT_EQ(call(sg, xob::M_POPPARENT), xob::kNoOpenBlock);
  EXPECT_EQ(c->parent, sg);
  EXPECT_EQ(xob::getParentLayoutType(c), -1);  // the StatGraph has no kind
  c->parent = nullptr;
  EXPECT_EQ(xob::getParentLayoutType(c), -1);
}

TEST_F(CompileStateTest, HelperObjectsAreFoundAgain) {
  qov::HostObject* sg = newStatGraph();
  xob::CompileCtx* c = ctx(sg);
  qov::HostObject* plot = standIn("FixPlot");
  reinterpret_cast<StandIn*>(reinterpret_cast<char*>(plot) + plot->node->instance_offset)->option = 4130;
  c->current = plot;
  c->parent = plot;
  pblk idx = qov::pbInt32(0, 1);
  ASSERT_EQ(xob::findCreateHelperObj(sg, 1, &idx), 0);
  qov::HostObject* helper = c->current;
  EXPECT_EQ(cls(helper), "STGATTRIBUTES");
  pblk name = qov::pbString(4072, nullptr, 0);
  qov::getAttributes(helper, 1, &name);
  EXPECT_EQ(std::string(name.tail.text, name.value.n.count), "LineAttrs");
  c->current = plot;
  ASSERT_EQ(xob::findCreateHelperObj(sg, 1, &idx), 0);
  EXPECT_EQ(c->current, helper);
  EXPECT_EQ(children(plot).size(), 1u);
  // With an out slot the current object stays.
  c->current = plot;
  pblk args[2] = {qov::pbInt32(0, 1), qov::pbObject(0, nullptr)};
  ASSERT_EQ(xob::findCreateHelperObj(sg, 2, args), 0);
  EXPECT_EQ(args[1].value.p, helper);
  EXPECT_EQ(c->current, plot);
  // A text bag is marked; an option without a bag is an internal error.
  reinterpret_cast<StandIn*>(reinterpret_cast<char*>(plot) + plot->node->instance_offset)->option = 4081;
  ASSERT_EQ(xob::findCreateHelperObj(sg, 1, &idx), 0);
  pblk mark = qov::pbInt16(4250, 0);
  qov::getAttributes(c->current, 1, &mark);
  EXPECT_EQ(mark.value.i16, 1);
  c->current = plot;
  reinterpret_cast<StandIn*>(reinterpret_cast<char*>(plot) + plot->node->instance_offset)->option = 9999;
  EXPECT_EQ(xob::findCreateHelperObj(sg, 1, &idx), qov::kInternal);
}

TEST_F(CompileStateTest, AppendItemAndMaps) {
  char* buf = nullptr;
  int32_t len = 0;
  len = xob::stgAppendItem(&buf, len, "", 0, ' ', pool());
  EXPECT_EQ(len, 0);
  len = xob::stgAppendItem(&buf, len, "red", 3, ' ', pool());
  ASSERT_EQ(len, 3);
  EXPECT_EQ(std::string(buf, len), "red");
  len = xob::stgAppendItem(&buf, len, "blue", 4, ' ', pool());
  EXPECT_EQ(std::string(buf, len), "red blue");
  len = xob::stgAppendItem(&buf, len, "x", 1, 0, pool());
  EXPECT_EQ(std::string(buf, len), "red bluex");
  // Each append frees the block it copied: one block is left in the pool.
  EXPECT_TRUE(mh::Pool::of(pool())->owns(buf));

  qov::HostObject* sg = newStatGraph();
  qov::HostObject* map = nullptr;
  const char* keys[] = {"a", "b"};
  const char* values[] = {"1", "2"};
  ASSERT_EQ(xob::initAArray(sg, &map, 2, keys, values), 0);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(count(map), 2);
  qov::HostObject* same = map;
  const char* other[] = {"c"};
  ASSERT_EQ(xob::initAArray(sg, &map, 1, other, other), 0);
  EXPECT_EQ(map, same);
  EXPECT_EQ(count(map), 2);
}

TEST_F(CompileStateTest, AppendFreesTheOldBlock) {
  mh::Pool* p = mh::Pool::of(pool());
  size_t before = p->blockCount();
  char* buf = nullptr;
  int32_t len = 0;
  for (int i = 0; i < 50; ++i) len = xob::stgAppendItem(&buf, len, "item", 4, ' ', pool());
  EXPECT_EQ(len, 50 * 4 + 49);
  EXPECT_EQ(p->blockCount(), before + 1);
}

TEST_F(CompileStateTest, VarListToArgsWritesNameLiterals) {
  qov::HostObject* list = nullptr;
  ASSERT_EQ(mh::createObject("collection", "List", pool(), &list), 0);
  for (const char* n : {"a b", "x"}) {
    pblk v = qov::pbSkey(0, key(n));
    ASSERT_EQ(wobmth(list, nullptr, qov::M_ADD, 1, &v), 0);
  }
  char out[64];
  int32_t written = 0;
  ASSERT_EQ(xob::varListToArgs(list, 2, nullptr, out, sizeof out, &written), 0);
  EXPECT_EQ(std::string(out, written), "'a b'n,x,");
  // A buffer that holds only the first item: the second is refused, nothing is written past it.
  char small[8];
  EXPECT_EQ(xob::varListToArgs(list, 2, nullptr, small, sizeof small, &written), qov::kInternal);
  EXPECT_EQ(std::string(small, written), "'a b'n,");
}

}  // namespace
}  // namespace sgtest
