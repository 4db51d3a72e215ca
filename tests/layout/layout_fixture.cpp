// The layout-test session: stand-in statement classes and the helpers of LayoutTest. The
// module's rule table is compiled in as well, to compare a layout's rule fields with it.
#include "tests/layout/layout_fixture.h"

#include "xob/core/layout_rules.cpp"

namespace {

// A stand-in's scriptOut: one empty element named after its class, with its A_KIND.
int32_t standInScriptOut(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  if (argc < 1) return mh::kBadArgument;
  std::string name = mh::className(o->node);
  // An object without A_KIND keeps the preset -1, with the block's status marked not set; the
  // block goes into the event as it stands.
  qov::pblk kind = qov::pbInt32(qov::A_KIND, -1);
  mh::getAttrs(o, 1, &kind);
  qov::pblk ev[3] = {qov::pbString(0, name.data(), static_cast<int32_t>(name.size())), kind,
                     qov::pbInt32(qov::A_EMPTYELEM, 1)};
  int32_t rc = wobmth(static_cast<qov::HostObject*>(argv[0].value.p), nullptr, qov::M_SENDEVENT, 3, ev);
  if (rc < 0) xprrlog(0, rc);  // as a template class logs its own failure
  return rc;
}

constexpr const char* kStandIns[] = {"STGSCATTERPLOT", "STGDRAW", "STGLEGEND", "STGENTRY", "STGATTRSTMT", "STGAXIS"};

}  // namespace

void LayoutTest::SetUp() {
  // The session comes first: the anchor points at its gcb and pool() reads from it. Clearing the
  // log afterwards drops whatever starting the session logged, so tests count only their own
  // messages.
  session_ = std::make_unique<mh::Session>();
  v_global_gcb_anchor = session_->gcb();
  mh::sessionLog().clear();
  // A class that is already defined is kept, so repeated SetUp calls do not define it twice.
  for (const char* c : kStandIns)
    if (!mh::findClass("TEMPLATE", c))
      mh::defineHostClass("TEMPLATE", c, "TEMPLATE.TEMPLATE", 248, {{xob::M_SCRIPTOUT, &standInScriptOut}});
}

void LayoutTest::TearDown() {
  // A test that stops early may leave the failure countdown armed. Zero disarms it before the
  // session is torn down.
  mh::failObjectCallAfter(0);
  session_.reset();
}

// A failure is recorded without stopping the test, so the caller may get null back.
qov::HostObject* LayoutTest::layout(int32_t kind) {
  qov::pblk init = qov::pbInt32(qov::A_KIND, kind);
  qov::HostObject* o = nullptr;
  EXPECT_GE(mh::createObject("template", "StgLayout", pool(), &o, 1, &init), 0) << kind;
  EXPECT_NE(o, nullptr) << kind;
  return o;
}

qov::HostObject* LayoutTest::statement(const char* cls, int32_t kind) {
  qov::HostObject* o = nullptr;
  EXPECT_GE(mh::createObject("template", cls, pool(), &o), 0) << cls;
  // Zero is a real kind here, as in statement("STGENTRY", 0), so -1 is the value that leaves
  // A_KIND unset.
  if (o && kind != -1) set(o, qov::pbInt32(qov::A_KIND, kind));
  return o;
}

// The status is returned unchecked, so a test can also expect a refusal.
int32_t LayoutTest::addChild(qov::HostObject* parent, qov::HostObject* child) {
  qov::pblk arg = qov::pbObject(0, child);
  return wobmth(parent, nullptr, xob::M_ADDCHILD, 1, &arg);
}

// Returns -1 for an unset attribute, which a stored -1 cannot be told from.
int32_t LayoutTest::getInt(qov::HostObject* o, int16_t atom) {
  qov::pblk v = qov::pbInt32(atom, -1);
  mh::getAttrs(o, 1, &v);
  return v.status == qov::PBS_NOTSET ? -1 : v.value.i32;
}

qov::HostObject* LayoutTest::getObject(qov::HostObject* o, int16_t atom) {
  qov::pblk v = qov::pbObject(atom, nullptr);
  mh::getAttrs(o, 1, &v);
  return v.status == qov::PBS_NOTSET ? nullptr : static_cast<qov::HostObject*>(v.value.p);
}

// Reads the component's child list directly; a layout that has no list yet counts as 0.
int32_t LayoutTest::childCount(qov::HostObject* o) {
  qov::HostObject* list = xob::componentOf(o)->base.children;
  return list ? static_cast<int32_t>(texts(list).size()) : 0;
}

// The collection shares o's pool, so the two die together. The negated atom sets an internal
// attribute, which getObject reads back with the positive one.
qov::HostObject* LayoutTest::collection(qov::HostObject* o, int16_t atom, const char* cls) {
  qov::HostObject* c = nullptr;
  EXPECT_GE(mh::createObject("collection", cls, o->pool, &c), 0);
  EXPECT_GE(set(o, qov::pbObject(static_cast<int16_t>(-atom), c)), 0);
  return c;
}

void LayoutTest::addItem(qov::HostObject* list, const char* text) {
  qov::pblk v = qov::pbSkey(0, mh::internText(mh::globalStringStore(), text));
  EXPECT_GE(wobmth(list, nullptr, qov::M_ADD, 1, &v), 0);
}

void LayoutTest::addEntry(qov::HostObject* map, const char* key, const char* value) {
  qov::pblk kv[2] = {qov::pbSkey(0, mh::internText(mh::globalStringStore(), key)),
                     qov::pbSkey(0, mh::internText(mh::globalStringStore(), value))};
  EXPECT_GE(wobmth(map, nullptr, qov::M_ADD, 2, kv), 0);
}

// A map entry color to sex gives "color=sex", a list item just "sex". Null, or an object whose
// contents cannot be read, gives an empty vector.
std::vector<std::string> LayoutTest::texts(qov::HostObject* coll) {
  bool is_map = false;
  std::vector<qov::pblk> keys, values;
  std::vector<std::string> out;
  if (!coll || !mh::collectionContents(coll, &is_map, &keys, &values)) return out;
  for (size_t i = 0; i < values.size(); ++i)
    out.push_back(is_map ? mh::valueText(keys[i]) + "=" + mh::valueText(values[i]) : mh::valueText(values[i]));
  return out;
}

std::vector<uint8_t> LayoutTest::persist(qov::HostObject* o) {
  qov::PersistStream s;
  qov::pblk a[2] = {qov::pbPtr(0, qov::PBT_BUFFER, &s), qov::pbPtr(0, qov::PBT_BUFFER, nullptr)};
  EXPECT_EQ(wobmth(o, nullptr, xob::M_PERSISTYOURSELF, 2, a), 0);
  return s.bytes;
}

// The new object gets no initial A_KIND, unlike one from layout(). size may be less than
// bytes.size(), to offer a cut-off stream, but never more. *out stays set when the restore fails.
int32_t LayoutTest::restore(const std::vector<uint8_t>& bytes, size_t size, qov::HostObject** out) {
  *out = nullptr;
  EXPECT_GE(mh::createObject("template", "StgLayout", pool(), out), 0);
  qov::RestoreCursor c{};
  c.data = bytes.data();
  c.size = static_cast<int32_t>(size);
  qov::pblk a[4] = {qov::pbPtr(0, qov::PBT_BUFFER, &c), qov::pbPtr(0, qov::PBT_BUFFER, nullptr),
                    qov::pbPtr(0, qov::PBT_BUFFER, nullptr), qov::pbPtr(0, qov::PBT_BUFFER, nullptr)};
  return wobmth(*out, nullptr, xob::M_RESTOREYOURSELF, 4, a);
}

// Repeats are kept in log order, so a test can check that a status was logged exactly once.
std::vector<int32_t> LayoutTest::loggedStatuses() {
  std::vector<int32_t> out;
  for (const mh::LogEntry& e : mh::sessionLog().entries())
    if (e.status != 0) out.push_back(e.status);
  return out;
}
