// The template-object session and the module sources the tests call directly.
#include "tests/template/template_fixture.h"

#include <fstream>
#include <sstream>

#include "xob/core/layout_rules.cpp"
#include "xob/core/persist.cpp"

namespace {

// Stand-ins for the statement classes the rule tests need; those whose names the common
// attributes look at are components.
constexpr const char* kStandIns[] = {
    "STGENTRY",      "STGBARCHART",       "STGLAYOUT",    "STGATTRSTMT",           "STGATTRIBUTES",
    "STGBACKGROUNDOPTS", "STGINSETOPTS",  "STGLABELPLACEMENTOPTS", "STGSCATTERPLOT", "STGAXIS",
};
// These derive from StgComponent and use its instance data, so attributes such as rotate can be
// tested on them.
constexpr const char* kComponentStandIns[] = {"STGSERIESPLOT", "STGDRAW", "STGJITTEROPTS"};

}  // namespace

void TemplateTest::SetUp() {
  session_ = std::make_unique<mh::Session>();
  // The module code finds its session through this global, so it is set before any class is
  // requested or object made.
  v_global_gcb_anchor = session_->gcb();
  mh::sessionLog().clear();
  // A class that is already defined is left as it is.
  for (const char* c : kStandIns)
    if (!mh::findClass("TEMPLATE", c)) mh::defineHostClass("TEMPLATE", c, "TEMPLATE.TEMPLATE", 248, {});
  int32_t rc = 0;
  ASSERT_NE(mh::requestClass("TEMPLATE", "StgComponent", &rc), nullptr);
  for (const char* c : kComponentStandIns)
    if (!mh::findClass("TEMPLATE", c))
      mh::defineHostClass("TEMPLATE", c, "TEMPLATE.STGCOMPONENT", sizeof(xob::StgComponentData), {});
}

void TemplateTest::TearDown() {
  // Resets the switch in case a test turned it on, before the session is destroyed.
  mh::setFreeOnDestroy(false);
  session_.reset();
}

// Creates the object through the class factory, which hands it back in the third argument. A
// failure is recorded but does not stop the test, so the caller may get null.
qov::HostObject* TemplateTest::make(const char* family, const char* cls) {
  qov::pblk a[4] = {qov::pbString(qov::A_FAMILY, family, static_cast<int32_t>(std::strlen(family))),
                    qov::pbString(qov::A_CLASSNAME, cls, static_cast<int32_t>(std::strlen(cls))),
                    qov::pbObject(qov::A_NEWOBJ, nullptr), qov::pbPtr(qov::A_POOL, qov::PBT_BUFFER, pool())};
  int32_t rc = wobmth(mh::classFactory(), nullptr, qov::M_CREATEOBJECT, 4, a);
  EXPECT_GE(rc, 0) << cls;
  EXPECT_NE(a[2].value.p, nullptr) << cls;
  return static_cast<qov::HostObject*>(a[2].value.p);
}

// A value of -1 leaves that attribute unset, so -1 itself cannot be given as a kind.
qov::HostObject* TemplateTest::statement(const char* cls, int32_t kind, int32_t stmt_kind) {
  qov::HostObject* o = make("template", cls);
  if (kind != -1) set(o, qov::pbInt32(qov::A_KIND, kind));
  if (stmt_kind != -1) set(o, qov::pbInt32(qov::A_STMTKIND, stmt_kind));
  return o;
}

// Passes the status on unchecked, so tests can expect a refusal such as kRuleRefused.
int32_t TemplateTest::addChild(qov::HostObject* parent, qov::HostObject* child) {
  qov::pblk arg = qov::pbObject(0, child);
  return wobmth(parent, nullptr, xob::M_ADDCHILD, 1, &arg);
}

// A null list gives an empty vector, just like an empty list; a test that must tell them apart
// checks the pointer itself.
std::vector<qov::HostObject*> TemplateTest::items(qov::HostObject* list) {
  bool is_map = false;
  std::vector<qov::pblk> keys, values;
  std::vector<qov::HostObject*> out;
  if (list && mh::collectionContents(list, &is_map, &keys, &values))
    for (const qov::pblk& v : values) out.push_back(static_cast<qov::HostObject*>(v.value.p));
  return out;
}

// Writes the layout fields directly, all four together so that the count always fits the rules
// pointer. A kind without a rule entry gets mode 0, no rules and a null pointer.
void TemplateTest::setLayoutKind(qov::HostObject* o, int32_t kind) {
  xob::StgComponentData* d = xob::componentOf(o);
  const xob::LayoutRuleDesc* r = xob::layoutRulesOf(kind);
  d->layout_kind = kind;
  d->rule_mode = r ? r->mode : 0;
  d->rule_count = r ? r->count : 0;
  d->rules = r ? r->rules : nullptr;
}

// Messages logged with status 0 are skipped, the rest keep their log order.
std::vector<int32_t> TemplateTest::loggedStatuses() {
  std::vector<int32_t> out;
  for (const mh::LogEntry& e : mh::sessionLog().entries())
    if (e.status != 0) out.push_back(e.status);
  return out;
}

// A file that cannot be opened gives an empty string and no error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
