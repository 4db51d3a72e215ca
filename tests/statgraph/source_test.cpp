// SOURCE: the token list listed back in its current form and in the older form of templates
// stored by "9.2" (or without a version), and the listing mode that leaves the tokens out.
#include "tests/statgraph/statgraph_fixture.h"

namespace sgtest {
namespace {

using qov::pblk;

class SourceTest : public StatGraphTest {
 protected:
  // The StatGraph's token list filled with texts (a marker is written as "#-5").
  qov::HostObject* withTokens(const std::vector<std::string>& items, const char* version) {
    qov::HostObject* sg = newStatGraph();
    for (const std::string& t : items) {
      if (t.size() > 1 && t[0] == '#') {
        EXPECT_EQ(xob::addItem(ctx(sg)->tokens, qov::pbInt32(qov::A_ITEM, std::stoi(t.substr(1)))), 0);
      } else {
        EXPECT_EQ(xob::saveTokenSource(data(sg), ctx(sg), t.data(), static_cast<int32_t>(t.size())), 0);
      }
    }
    if (version) {
      pblk v = qov::pbString(qov::A_VERSION, version, static_cast<int32_t>(std::strlen(version)));
      EXPECT_EQ(qov::setAttributes(sg, 1, &v), 0);
    }
    return sg;
  }
  // The listing items of source as texts, markers as "#n".
  std::vector<std::string> listing(qov::HostObject* sg, int32_t mode, int32_t* rc = nullptr) {
    qov::HostObject* out = nullptr;
    EXPECT_EQ(mh::createObject("collection", "List", pool(), &out), 0);
    int32_t r = call(sg, xob::M_SOURCE, {qov::pbObject(0, out), qov::pbInt32(0, 0), qov::pbInt32(0, mode)});
    if (rc) *rc = r;
    std::vector<std::string> items;
    for (int32_t i = 1; i <= count(out); ++i) {
      pblk v = item(out, i);
      items.push_back(v.type == qov::PBT_INT32 ? "#" + std::to_string(v.value.i32)
                                               : std::string(v.tail.text, v.value.n.count));
    }
    return items;
  }
};

TEST_F(SourceTest, CurrentFormKeepsMarkersAndGluesEquals) {
  qov::HostObject* sg =
      withTokens({"layout", "overlay", "#-3", "#-1", "scatterplot", "x", "=", "height", "#-1", "#-4", "endlayout", "#-1"},
                 "9.4m1");
  std::vector<std::string> want = {"layout", "overlay", "#-3", "#-1", "scatterplot", "x", "#-5", "=", "#-5",
                                   "height", "#-1", "#-4", "endlayout", "#-1"};
  int32_t rc = -1;
  EXPECT_EQ(listing(sg, 0, &rc), want);
  EXPECT_EQ(rc, 0);
  // The base class lists the rest, with the nine attributes it leaves out.
  EXPECT_EQ(baseCalls().source, 1);
  EXPECT_EQ(baseCalls().source_argc, 12);
}

TEST_F(SourceTest, OlderFormTable) {
  const std::vector<std::string> stored = {"layout", ">", "x", "=", "(", "a", ")", ";", "<", "\n", "end"};
  const std::vector<std::string> want = {"layout", "#-3", "x", "#-5", "=", "#-5", "(", "#-5", "a",
                                         "#-5", ")", "#-1", "#-4", "#-7", "end"};
  for (const char* version : {"9.2", "9.2m3", ""}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(listing(withTokens(stored, version), 0), want);
  }
  // No version at all is the older form too.
  EXPECT_EQ(listing(withTokens(stored, nullptr), 0), want);
}

TEST_F(SourceTest, ModeWithoutTokensAndEmptyList) {
  qov::HostObject* sg = withTokens({"layout", "#-1"}, "9.4m1");
  EXPECT_TRUE(listing(sg, 596).empty());
  EXPECT_EQ(baseCalls().source_mode, 596);
  EXPECT_TRUE(listing(withTokens({}, "9.4m1"), 0).empty());
  EXPECT_TRUE(listing(withTokens({}, "9.2"), 0).empty());
  EXPECT_EQ(baseCalls().source, 3);
}

}  // namespace
}  // namespace sgtest
