// The host's scope services: the scope array made on first use, the pop of a local scope
// releasing its pool, its budget and its fields, and macro unquoting in place.
#include "tests/symbols/symbols_fixture.h"

#include "host/services.h"

#include <cstring>
#include <memory>
#include <string>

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

// Deep in nested scopes a name is found in the innermost scope that holds it, whether it was
// ever local or only global, and again in the global scope once the local one is popped.
TEST_F(SymbolsTest, DeepScopesFindTheInnermostHolderOfEachName) {
  ASSERT_EQ(put("ONLYGLOBAL", "g"), 1);
  ASSERT_EQ(put("SHADOWED", "global"), 1);
  for (int depth = 1; depth <= 300; ++depth) {
    push();
    ASSERT_EQ(put("P", "p" + std::to_string(depth), 'L'), 1);
    if (depth == 100) ASSERT_EQ(put("SHADOWED", "local 100", 'L'), 1);
  }
  int32_t rc = 0;
  EXPECT_EQ(get("ONLYGLOBAL", &rc), "g");
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(get("SHADOWED", &rc), "local 100");
  EXPECT_EQ(rc, 4);
  EXPECT_EQ(get("P", &rc), "p300");
  EXPECT_EQ(rc, 3);
  ASSERT_EQ(put("LATER", "made global first", 'G'), 1);
  EXPECT_EQ(get("LATER"), "made global first");
  ASSERT_EQ(put("LATER", "now local", 'L'), 1);
  EXPECT_EQ(get("LATER"), "now local");
  for (int depth = 300; depth >= 100; --depth) pop();
  EXPECT_EQ(get("SHADOWED", &rc), "global");
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(get("LATER"), "made global first");
  EXPECT_EQ(get("P"), "p99");
  get("NOWHERE", &rc);
  EXPECT_EQ(rc, -1);
  for (int depth = 99; depth >= 1; --depth) pop();
}

// Unquoting works inside the text it is given: a text without quoting bytes (the evaluator's
// 3-byte operator spelling "AND") keeps the byte after it; one that shrinks is NUL-ended.
TEST_F(SymbolsTest, UnquotingStaysInsideItsText) {
  auto undls = host<hs_type_yjundls>(hs_vec_yjundls, hs_slot_yjundls);
  auto undll = host<hs_type_yjundll>(hs_vec_yjundll, hs_slot_yjundll);
  for (bool counted : {true, false}) {
    auto text = std::make_unique<char[]>(3);  // exactly the text: ASan sees a byte past it
    std::memcpy(text.get(), "AND", 3);
    int32_t n = -1;
    EXPECT_EQ(counted ? undls(text.get(), 3, &n) : undll(text.get(), 3), 0);
    if (counted) {
      EXPECT_EQ(n, 3);
    }
    EXPECT_EQ(std::string(text.get(), 3), "AND");

    char quoted[6] = {'A', '\x01', 'B', 'x', 'y', 'z'};
    EXPECT_EQ(counted ? undls(quoted, 3, &n) : undll(quoted, 3), 1);
    if (counted) {
      EXPECT_EQ(n, 2);
    }
    EXPECT_EQ(std::string(quoted, 6), std::string("AB\0xyz", 6));
  }
}

}  // namespace
}  // namespace symtest
