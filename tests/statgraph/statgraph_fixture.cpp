// The StatGraph tests' fixture: graftpl's compiler sources, the family "template" served by
// the StatGraph class handlers and by stand-in classes, and helpers to read collections.
#include "tests/statgraph/statgraph_fixture.h"

#include "frame/text.h"
#include "xob/core/classdef.h"
#include "xob/core/route.h"
#include "minihost/loader.h"
#include "minihost/task.h"

// Declared at global scope, before the namespace opens, so that the route table below links to the
// module's own handlers for StatGraph.
int32_t stggrph(qov::ClassRequest** request);
int32_t stggrpg(qov::ClassRequest** request);

// The grammar tables are the module's; these tests do not parse through the handle.
extern "C" qov::GrammarBlock* stgstgr() { return nullptr; }

namespace sgtest {
namespace {

using qov::pblk;

// A global because the method handlers are plain functions that know nothing of the running test;
// SetUp resets it so that counts do not carry over.
BaseCalls g_base;

// Instance data lies instance_offset bytes after the start of the object. The component part comes
// first in StandIn, so children() can use this for other component classes as long as it reads
// that part alone.
StandIn* standInOf(qov::HostObject* o) {
  return reinterpret_cast<StandIn*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
}

int32_t siCurrentOption(qov::HostObject* self, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc > 0) argv[0] = qov::pbInt32(0, standInOf(self)->option);
  return 0;
}

// Method 266, the list-valued option setter: the list is kept as the attribute.
int32_t siSetList(qov::HostObject* self, void*, int32_t, int32_t argc, pblk* argv) {
  return qov::setAttributes(self, argc, argv);
}

// Records the call and adds nothing to the output list, so a listing in the tests holds what
// StatGraph itself wrote. The mode is the third argument and counts as 0 when fewer are passed.
int32_t baseSource(qov::HostObject*, void*, int32_t, int32_t argc, pblk* argv) {
  ++g_base.source;
  g_base.source_argc = argc;
  g_base.source_mode = argc > 2 ? argv[2].value.i32 : 0;
  return 0;
}

// scriptOut (3365): one element named after the class, its kind as sub-type, its children
// inside (the stand-in of the classes' own element writers).
int32_t siScriptOut(qov::HostObject* self, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 1) return qov::kInternal;
  auto* sink = static_cast<qov::HostObject*>(argv[0].value.p);
  const char* name = self->node->info->name;
  int32_t len = self->node->info->name_len;
  pblk k = qov::pbInt32(qov::A_KIND, -1);
  qov::getAttributes(self, 1, &k);
  // An object without a kind is written as "-1". The string is a named local because the start
  // event points into its characters.
  std::string kind = std::to_string(k.status == qov::PBS_NOTSET ? -1 : k.value.i32);
  pblk start[2] = {qov::pbString(0, name, len), qov::pbString(qov::A_TEXT, kind.data(), static_cast<int32_t>(kind.size()))};
  // A negative status ends the output at once, without the closing event; a positive one lets it
  // continue. The children get the same argument array and so write to the same sink, between
  // start and end.
  if (int32_t rc = wobmth(sink, nullptr, qov::M_SENDEVENT, 2, start); rc < 0) return rc;
  if (int32_t rc = wobmth(self, nullptr, xob::M_SCRIPTOUTCHILDREN, argc, argv); rc < 0) return rc;
  pblk end[2] = {qov::pbString(0, name, len), qov::pbInt32(qov::A_FINISH, 1)};
  return wobmth(sink, nullptr, qov::M_SENDEVENT, 2, end);
}

int32_t siUpdateEllipse(qov::HostObject*, void*, int32_t, int32_t, pblk*) {
  ++g_base.ellipses;
  return 0;
}

// The declarations and the bindings below must list the same four methods, and standInHandler
// passes their number as a literal 4. A new method has to be added in all three places.
constexpr qov::MethodDecl kSiMethods[] = {xob::methodDecl(3520), xob::methodDecl(266), xob::methodDecl(3365),
                                          xob::methodDecl(4455)};
constexpr xob::MethodBind kSiBinds[] = {
    {3520, &siCurrentOption}, {266, &siSetList}, {3365, &siScriptOut}, {4455, &siUpdateEllipse}};

constexpr const char* kStandIns[] = {
    "STGLAYOUT",     "STGTICKVALUEFORMAT", "STGATTRIBUTES", "STGAXISTYPEOPTS",
    "STGINSETOPTS",  "STGSPECLIMITOPTS", "STGPIEHELPER",      "STGKPITYPEOPTS", "STGCUTOPTS",
    "STGBACKGROUNDOPTS", "STGGRADIENTSTEPPEROPTS", "STGJITTEROPTS", "STGLABELPLACEMENTOPTS", "FIXPLOT",
};

template <int I>
int32_t standInHandler(qov::ClassRequest** rq) {
  return xob::handleClassRequest(rq, {"TEMPLATE", kStandIns[I], "TEMPLATE.STGCOMPONENT", kSiMethods, 4, {},
                                      sizeof(StandIn), 1, false, kSiBinds});
}

template <size_t... I>
constexpr auto makeRoutes(std::index_sequence<I...>) {
  return std::array<xob::TemplateRoute, sizeof...(I) + 3>{
      xob::TemplateRoute{"StatGraph", &stggrph, &stggrpg},
      xob::TemplateRoute{"StgComponent", &xob::stgcmpn, nullptr},
      xob::TemplateRoute{"StgCondBlock", &xob::stgcblk, nullptr},
      xob::TemplateRoute{kStandIns[I], &standInHandler<I>, nullptr}...};
}
constexpr auto kRoutes = makeRoutes(std::make_index_sequence<std::size(kStandIns)>{});

int32_t fixtureEntry(int64_t flag, qov::ClassRequest** request, ...) {
  static const xob::RouteTables t = {kRoutes, {}, nullptr, nullptr, nullptr};
  return xob::routeClassRequest(t, flag, request);
}

}  // namespace

BaseCalls& baseCalls() { return g_base; }

void StatGraphTest::SetUp() {
  session_ = std::make_unique<mh::Session>();
  v_global_gcb_anchor = session_->gcb();
  mh::sessionLog().clear();
  mh::setFamilyProvider("template", &fixtureEntry);
  mh::findClass("TEMPLATE", "TEMPLATE");
  ASSERT_TRUE(mh::bindClassMethod("TEMPLATE", "TEMPLATE", xob::M_SOURCE, &baseSource));
  g_base = {};
  template_pool_ = session_->root().pool().makeChild("template")->record();
  mh::addAtom("FREQ", 1132);
  mh::addAtom("GROUP", 300);
}

mh::TemplateScanner* StatGraphTest::scan(qov::HostObject* sg, const std::string& text) {
  if (!grammar_) {
    // The grammar is fetched from the loaded module, since the stgstgr defined above returns null.
    // The call runs inside a task, and the result is kept for later scans in the same test.
    std::string error;
    mh::LoadedModule* m = mh::loadModule("graftpl", &error);
    EXPECT_NE(m, nullptr) << error;
    if (!m) return nullptr;
    auto fn = reinterpret_cast<qov::GrammarBlock* (*)()>(mh::moduleSymbol(*m, "stgstgr"));
    grammar_ = mh::runTask([&] { return fn(); });
  }
  // The old scanner goes before its text is replaced, and the new one is built on the member copy,
  // so the caller's string may be a temporary. Tokens taken from an earlier scan are invalid from
  // here on.
  scanner_.reset();
  scanned_ = text;
  scanner_ = std::make_unique<mh::TemplateScanner>(scanned_, *grammar_);
  parser_.scanner = scanner_.get();
  parser_.token = &scanner_->current().tok;
  ctx(sg)->parser = &parser_;
  return scanner_.get();
}

// The scanner and the family provider are removed while the session is still alive; the session
// itself goes last.
void StatGraphTest::TearDown() {
  scanner_.reset();
  mh::setFamilyProvider("template", nullptr);
  session_.reset();
}

qov::HostObject* StatGraphTest::newStatGraph() {
  qov::HostObject* o = nullptr;
  EXPECT_EQ(mh::createObject("template", "StatGraph", template_pool_, &o), 0);
  return o;
}

// A negative kind passes an argument count of 0, so the attribute stays unset instead of being
// stored as -1.
qov::HostObject* StatGraphTest::standIn(const char* c, int32_t kind) {
  qov::HostObject* o = nullptr;
  pblk init = qov::pbInt32(qov::A_KIND, kind);
  EXPECT_EQ(mh::createObject("template", c, template_pool_, &o, kind >= 0 ? 1 : 0, &init), 0) << c;
  return o;
}

int32_t StatGraphTest::call(qov::HostObject* o, int32_t method, std::vector<pblk> args) {
  return wobmth(o, nullptr, method, static_cast<int32_t>(args.size()), args.data());
}

// An object that has no child list yields an empty vector. List positions count from 1, not 0.
std::vector<qov::HostObject*> StatGraphTest::children(qov::HostObject* o) {
  std::vector<qov::HostObject*> r;
  qov::HostObject* list = standInOf(o)->component.base.children;
  for (int32_t i = 1; list && i <= count(list); ++i) r.push_back(static_cast<qov::HostObject*>(item(list, i).value.p));
  return r;
}

std::string StatGraphTest::cls(qov::HostObject* o) { return o ? o->node->info->name : "(null)"; }

int32_t StatGraphTest::count(qov::HostObject* coll) {
  int32_t n = -1;
  EXPECT_GE(xob::itemCount(coll, &n), 0);
  return n;
}

pblk StatGraphTest::item(qov::HostObject* list, int32_t i) {
  pblk g[2] = {qov::pbInt32(qov::A_INDEX, i), qov::pbNone(qov::A_ITEM)};
  EXPECT_EQ(wobmth(list, nullptr, qov::M_GET, 2, g), 0);
  return g[1];
}

// A key that is not found gives an empty pblk and no test failure, so the caller has to check the
// result.
pblk StatGraphTest::entry(qov::HostObject* map, const std::string& k) {
  pblk g[2] = {qov::pbSkey(qov::A_KEY, key(k)), qov::pbNone(qov::A_VALUE)};
  if (wobmth(map, nullptr, qov::M_GET, 2, g) != 0) return qov::pbNone(0);
  return g[1];
}

qov::HostObject* StatGraphTest::newMap() {
  qov::HostObject* m = nullptr;
  EXPECT_EQ(mh::createObject("collection", "AssociativeArray", template_pool_, &m), 0);
  return m;
}

// The symbol kind travels in the attribute field of the inner pblk, and the map value is a list of
// that one pblk. It is allocated from the template pool so that it stays valid after this function
// returns.
void StatGraphTest::declare(qov::HostObject* symtab, const std::string& name, int32_t kind) {
  auto* one = static_cast<pblk*>(mh::Pool::of(template_pool_)->allocate(sizeof(pblk), 8194));
  *one = qov::pbSkey(static_cast<int16_t>(kind), key(name));
  pblk kv[2] = {qov::pbSkey(qov::A_KEY, key(name)), qov::pbList(qov::A_VALUE, 1, one)};
  ASSERT_EQ(wobmth(symtab, nullptr, qov::M_ADD, 2, kv), 0);
}

}  // namespace sgtest
