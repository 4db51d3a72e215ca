// The class-request entry: routing by family and class name through fixture tables, and
// the module's own entry graftpl bound in minihost.
#include "tests/objects/objects_fixture.h"

#include "host/status.h"
#include "minihost/loader.h"
#include "xob/core/route.h"

namespace mh {
int32_t xprrlog(int64_t context, int32_t status);
}

namespace {

// Handler names in the order they were called; cleared before each routed request.
std::vector<std::string> g_reached;
template <int N>
int32_t handler(qov::ClassRequest** r) {
  static const char* const kNames[] = {"stgcmpn", "stggrph", "stggrpg", "mrkstgv", "xmlstgv",
                                       "sdxstgv", "sdgstgv", "stgimg",  "failing"};
  // N selects the recorded name and is also the status, so the result alone tells which handler
  // ran last. Handler 0 returns 0, the one value that lets a second handler follow; handler 8
  // stands for a failure.
  g_reached.push_back(kNames[N]);
  return N == 8 ? qov::st(0x80123456) : N;
}

// StgBroken has a second handler on purpose: if routing went on after a failure, "stggrpg" would
// appear in g_reached.
constexpr xob::TemplateRoute kTemplates[] = {
    {"StgComponent", &handler<0>, nullptr},
    {"StatGraph", &handler<1>, &handler<2>},
    {"StgBroken", &handler<8>, &handler<2>},
    {"StgAxis", nullptr, nullptr},  // not built yet
};
// Here the family picks the handler; the cases below request all three with the class name
// StatGraphView.
constexpr xob::ViewRoute kViews[] = {{"GENDOC", &handler<3>}, {"MARKUP", &handler<4>}, {"HTML", nullptr}};
// The last three handlers are reached by class name: XmlStatGraphView, GenStatGraphView and
// StatGraphImage, the last one even under the family "anything".
constexpr xob::RouteTables kTables = {kTemplates, kViews, &handler<5>, &handler<6>, &handler<7>};

class EntryTest : public ObjectsTest {
 protected:
  // A negative len means the length of cls. The router takes the address of a request pointer, so
  // a local pointer to req_ is passed.
  int32_t route(const char* family, const char* cls, int32_t len = -1, int64_t flag = 1) {
    req_ = {};
    req_.family = family;
    req_.family_len = static_cast<int32_t>(std::strlen(family));
    req_.class_name = cls;
    req_.class_len = len < 0 ? static_cast<int32_t>(std::strlen(cls)) : len;
    qov::ClassRequest* p = &req_;
    return xob::routeClassRequest(kTables, flag, &p);
  }
  // The substitutions of the status message, as the host writes it.
  std::vector<std::string> subsOf(int32_t status) {
    // Logging the status first makes the entry at the back the one that belongs to it.
    mh::xprrlog(0, status);
    return mh::sessionLog().entries().back().subs;
  }
  qov::ClassRequest req_{};
};

TEST_F(EntryTest, RoutesByFamilyAndName) {
  // The names are spelled in mixed case to show that family and class match without regard to it.
  // An empty reached list means that no handler ran and kNoClass came from the routing itself.
  struct Case {
    const char* family;
    const char* cls;
    int32_t status;
    std::vector<std::string> reached;
  } cases[] = {
      {"TEMPLATE", "stgcomponent", 0, {"stgcmpn"}},
      {"Template", "StatGraph", 1, {"stggrph"}},          // nonzero: the second is not called
      {"template", "StgBroken", qov::st(0x80123456), {"failing"}},
      {"gendoc", "statgraphview", 3, {"mrkstgv"}},
      {"Markup", "StatGraphView", 4, {"xmlstgv"}},
      {"template", "XmlStatGraphView", 5, {"sdxstgv"}},
      {"html", "GenStatGraphView", 6, {"sdgstgv"}},
      {"anything", "statgraphimage", 7, {"stgimg"}},
      {"collection", "StgComponent", qov::kNoClass, {}},  // template names only in "template"
      {"template", "StgAxis", qov::kNoClass, {}},         // a handler not built yet
      {"HTML", "StatGraphView", qov::kNoClass, {}},        // a view not built yet
  };
  for (const Case& c : cases) {
    g_reached.clear();
    EXPECT_EQ(route(c.family, c.cls), c.status) << c.family << "." << c.cls;
    EXPECT_EQ(g_reached, c.reached) << c.family << "." << c.cls;
  }
}

TEST_F(EntryTest, SecondHandlerAfterZero) {
  // Handler 0 returns 0, so routing goes on to handler 2, whose status 2 becomes the result. The
  // other tables stay as in kTables.
  constexpr xob::TemplateRoute t[] = {{"StatGraph", &handler<0>, &handler<2>}};
  xob::RouteTables tables = kTables;
  tables.templates = t;
  qov::ClassRequest r{};
  r.family = "template";
  r.family_len = 8;
  r.class_name = "STATGRAPH";
  r.class_len = 9;
  qov::ClassRequest* p = &r;
  g_reached.clear();
  EXPECT_EQ(xob::routeClassRequest(tables, 1, &p), 2);
  EXPECT_EQ(g_reached, (std::vector<std::string>{"stgcmpn", "stggrpg"}));
}

TEST_F(EntryTest, ModuleEntryAnswersWithItsMessages) {
  std::string error;
  mh::LoadedModule* m = mh::loadModule("graftpl", &error);
  ASSERT_NE(m, nullptr) << error;
  auto entry = reinterpret_cast<mh::ModuleEntryFn>(m->entry);
  // Flag 0 reads nothing: not even the request pointer.
  EXPECT_EQ(entry(0, nullptr), 0);

  auto call = [&](const char* family, const char* cls, int32_t len) {
    qov::ClassRequest r{};
    r.family = family;
    r.family_len = static_cast<int32_t>(std::strlen(family));
    r.class_name = cls;
    // The length is given separately from the text so that a trailing blank can count: "StgAxis "
    // is sent with 8.
    r.class_len = len;
    qov::ClassRequest* p = &r;
    return entry(1, &p);
  };
  mh::sessionLog().clear();
  // The view name in family "template" is the case that logs a message of its own, 580/388, with
  // the family as its substitution.
  EXPECT_EQ(call("template", "StatGraphView", 13), qov::kNoClass);
  const mh::LogEntry* e = mh::sessionLog().find(580, 388);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->subs, std::vector<std::string>{"template"});

  struct {
    const char* family;
    const char* cls;
    int32_t len;
    const char* sub;
  } cases[] = {{"template", "StgAxis ", 8, "StgAxis "},
               {"collection", "StgAxis", 7, "StgAxis"},
               {"TEMPLATE", "StgLegends", 10, "StgLegends"}};  // no such class
  for (auto& c : cases) {
    mh::sessionLog().clear();
    int32_t rc = call(c.family, c.cls, c.len);
    EXPECT_EQ(rc, qov::kNoClass) << c.cls;
    // These requests fail with the same status but without that message. The log is cleared for
    // each case, so the count covers this call alone.
    EXPECT_EQ(mh::sessionLog().count(580, 388), 0) << c.cls;
    // The class name is reported with its full counted length, blank included and case kept. The
    // module name follows, filled to 8 characters with one blank.
    EXPECT_EQ(subsOf(rc), (std::vector<std::string>{c.sub, "GRAFTPL "})) << c.cls;
  }
}

TEST_F(EntryTest, FactorySendsOneRequestToTheModule) {
  // Without a fixture provider, family "template" is served by graftpl itself.
  mh::setFamilyProvider("template", nullptr);
  qov::HostObject* o = nullptr;
  EXPECT_EQ(create("template", "StgNoSuch", pool(), &o), qov::kNoClass);
  // create() copies the new-object argument out after a failure too, so this null is what the
  // factory left there.
  EXPECT_EQ(o, nullptr);
  // One failed creation leads to exactly one class request; the factory does not ask again after
  // kNoClass.
  ASSERT_EQ(mh::sentClassRequests().size(), 1u);
  EXPECT_EQ(mh::sentClassRequests()[0].name, "StgNoSuch");
  EXPECT_FALSE(mh::sentClassRequests()[0].had_node);
  EXPECT_EQ(subsOf(qov::kNoClass), (std::vector<std::string>{"StgNoSuch", "GRAFTPL "}));
}

}  // namespace
