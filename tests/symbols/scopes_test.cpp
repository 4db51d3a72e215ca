// The host's scope services: the scope array made on first use, and the pop of a local
// scope releasing its pool, its budget and its fields.
#include "tests/symbols/symbols_fixture.h"

namespace symtest {
namespace {

class LateScopesTest : public SymbolsTest {
 protected:
  void configure(mh::MacroSettings& s) override { s.scopes_at_start = false; }
};

TEST_F(LateScopesTest, FirstStoreMakesTheScopeArray) {
  EXPECT_EQ(state()->scope_array, nullptr);
  int32_t rc = 0;
  get("X", &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(del("X"), 0);  // no tables yet: a warning
  EXPECT_EQ(count(262), 1);
  ASSERT_EQ(put("X", "v"), 1);
  ASSERT_NE(state()->scope_array, nullptr);
  EXPECT_EQ(state()->scope_array[0].parent_pool, task.env->pool);
  EXPECT_EQ(get("X"), "v");
}

TEST_F(SymbolsTest, PopReleasesTheScope) {
  qov::MacroState* ms = state();
  ASSERT_EQ(put("G", "global"), 1);
  int64_t global_bytes = ms->memory_bytes;
  for (int depth = 1; depth <= 12; ++depth) push();  // grows the array past its first size
  ASSERT_EQ(ms->scope_array[0].depth, 12);
  ASSERT_EQ(put("L", std::string(40, 'l'), 'L'), 1);
  using Mark = void(qov::TaskCtx*);
  slot<Mark>(33)(&task);
  qov::ScopeRecord& sc = ms->scope_array[12];
  EXPECT_EQ(sc.table_exists, 1);
  ASSERT_NE(sc.scope_pool, nullptr);
  pop();
  EXPECT_EQ(ms->memory_bytes, global_bytes);
  EXPECT_EQ(sc.root, nullptr);
  EXPECT_EQ(sc.scope_pool, nullptr);
  EXPECT_EQ(sc.variable_count, 0);
  EXPECT_EQ(sc.table_exists, 0);
  int32_t rc = 0;
  get("L", &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(get("G", &rc), "global");
  EXPECT_EQ(rc, 2);
}

}  // namespace
}  // namespace symtest
