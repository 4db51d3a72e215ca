// The threaded AVL tree, the name index beside it and the node store, driven through stores
// and deletes of the service table and checked by walking the scope's tree as the host does.
#include <random>
#include <set>

#include "tests/symbols/symbols_fixture.h"

namespace symtest {
namespace {

using qov::SymbolNode;

SymbolNode* node(uint64_t link) { return reinterpret_cast<SymbolNode*>(link & ~uint64_t{1}); }
bool threaded(uint64_t link) { return link & 1; }

// Height of the subtree; checks every balance on the way.
int heightOf(SymbolNode* n, int* bad) {
  int hl = threaded(n->left) ? 0 : heightOf(node(n->left), bad);
  int hr = threaded(n->right) ? 0 : heightOf(node(n->right), bad);
  if (n->balance != hr - hl || n->balance < -1 || n->balance > 1) ++*bad;
  return 1 + (hl > hr ? hl : hr);
}

std::string keyOf(SymbolNode* n) {
  std::string k(n->name, 32);
  return k.substr(0, k.find_last_not_of(' ') + 1);
}

// The names met walking the right threads from the leftmost node, and (reversed) the
// left threads from the rightmost; both must give the ascending set.
void checkTree(const qov::ScopeRecord& sc, const std::set<std::string>& expected) {
  ASSERT_EQ(sc.variable_count, static_cast<int32_t>(expected.size()));
  if (expected.empty()) {
    EXPECT_EQ(sc.root, nullptr);
    return;
  }
  ASSERT_NE(sc.root, nullptr);
  int bad = 0;
  heightOf(sc.root, &bad);
  EXPECT_EQ(bad, 0) << "nodes out of balance";
  SymbolNode* n = sc.root;
  while (!threaded(n->left)) n = node(n->left);
  EXPECT_EQ(n->left, 1u);
  std::vector<std::string> forward;
  for (;;) {
    forward.push_back(keyOf(n));
    ASSERT_LE(forward.size(), expected.size()) << "thread walk does not end";
    if (n->right == 1) break;
    if (threaded(n->right)) {
      n = node(n->right);
    } else {
      n = node(n->right);
      while (!threaded(n->left)) n = node(n->left);
    }
  }
  std::vector<std::string> backward;
  for (;;) {
    backward.insert(backward.begin(), keyOf(n));
    ASSERT_LE(backward.size(), expected.size());
    if (n->left == 1) break;
    if (threaded(n->left)) {
      n = node(n->left);
    } else {
      n = node(n->left);
      while (!threaded(n->right)) n = node(n->right);
    }
  }
  std::vector<std::string> want(expected.begin(), expected.end());
  EXPECT_EQ(forward, want);
  EXPECT_EQ(backward, want);
}

TEST_F(SymbolsTest, RandomInsertsAndRemovesKeepTheTreeBalancedAndThreaded) {
  std::mt19937 rng(20261218);
  std::vector<std::string> names;
  for (int i = 0; i < 700; ++i) {
    std::string n = "N";  // not an automatic prefix
    for (int k = 0, len = 1 + static_cast<int>(rng() % 12); k < len; ++k)
      n += static_cast<char>("ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789"[rng() % 37]);
    names.push_back(n);
  }
  std::set<std::string> live;
  for (int op = 1; op <= 10000; ++op) {
    const std::string& n = names[rng() % names.size()];
    if (rng() % 3 != 0) {
      ASSERT_EQ(put(n, "value of " + n), 1);
      live.insert(n);
    } else {
      ASSERT_EQ(del(n, 'N', 1), 1);
      live.erase(n);
    }
    if (op % 1000 == 0) checkTree(state()->scope_array[0], live);
  }
  for (const std::string& n : live) EXPECT_EQ(get(n), "value of " + n);
  // Removing everything leaves an empty tree; an absent key is not found.
  for (const std::string& n : std::set<std::string>(live)) {
    ASSERT_EQ(del(n), 1);
    live.erase(n);
  }
  checkTree(state()->scope_array[0], live);
  EXPECT_EQ(del("NOSUCH"), 0);
  EXPECT_EQ(count(262), 1);
}

// Scopes large enough to be found through their name index: shadowing, a popped scope's
// names gone with it, and the same scope number used again (under the address sanitizer
// a stale index would be a read of freed memory).
TEST_F(SymbolsTest, LargeScopesFindEveryNameAndEndWithTheirScope) {
  std::set<std::string> globals;
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(put("G" + std::to_string(i), "g" + std::to_string(i)), 1);
    globals.insert("G" + std::to_string(i));
  }
  for (int round = 0; round < 2; ++round) {
    push();
    int locals = round == 0 ? 500 : 3;
    for (int i = 0; i < locals; ++i) ASSERT_EQ(put("L" + std::to_string(i), "l" + std::to_string(i), 'L'), 1);
    ASSERT_EQ(put("G7", "local G7", 'L'), 1);
    EXPECT_EQ(get("G7"), "local G7");
    EXPECT_EQ(get("L2"), "l2");
    EXPECT_EQ(get("G2999"), "g2999");
    int32_t rc = 0;
    get("L" + std::to_string(locals), &rc);
    EXPECT_EQ(rc, -1);
    for (int i = 0; i < locals; i += 2) ASSERT_EQ(del("L" + std::to_string(i)), 1);
    for (int i = 0; i < locals; ++i) {
      get("L" + std::to_string(i), &rc);
      EXPECT_EQ(rc > 0, i % 2 == 1) << i;
    }
    pop();
    EXPECT_EQ(get("G7"), "g7");
    get("L1", &rc);
    EXPECT_EQ(rc, -1);
  }
  for (int i = 0; i < 3000; i += 3) {
    ASSERT_EQ(del("G" + std::to_string(i)), 1);
    globals.erase("G" + std::to_string(i));
  }
  checkTree(state()->scope_array[0], globals);
  for (int i = 0; i < 3000; ++i) {
    int32_t rc = 0;
    EXPECT_EQ(get("G" + std::to_string(i), &rc), i % 3 ? "g" + std::to_string(i) : "") << i;
    EXPECT_EQ(rc, i % 3 ? 1 : -1) << i;
  }
}

// An allocation failing while a scope grows (its index among them) loses no variable: each
// store either holds or reports the failure, and every name is found or missing as stored.
TEST_F(SymbolsTest, FailedAllocationsWhileAScopeGrowsLoseNoVariable) {
  for (int64_t n = 1; n <= 8; ++n) {
    push();
    std::set<std::string> live;
    for (int i = 0; i < 200; ++i) {
      std::string name = "V" + std::to_string(i);
      if (i == 31 || i == 63 || i == 127) mh::failAllocationAfter(n);
      int32_t rc = put(name, "value " + name, 'L');
      mh::failAllocationAfter(0);
      ASSERT_TRUE(rc == 1 || rc == -3) << n << " " << name;
      if (rc == 1) live.insert(name);
    }
    checkTree(state()->scope_array[1], live);
    for (int i = 0; i < 200; ++i) {
      std::string name = "V" + std::to_string(i);
      int32_t rc = 0;
      std::string value = get(name, &rc);
      EXPECT_EQ(rc > 0, live.count(name) == 1) << n << " " << name;
      if (rc > 0) EXPECT_EQ(value, "value " + name);
    }
    pop();
  }
}

TEST_F(SymbolsTest, ValueBuffersOnlyGrowAndTheBudgetCountsCapacities) {
  qov::MacroState* ms = state();
  ASSERT_EQ(put("A", std::string(100, 'x')), 1);
  EXPECT_EQ(ms->memory_bytes, 101);
  ASSERT_EQ(put("A", "short"), 1);
  EXPECT_EQ(ms->memory_bytes, 101);  // the larger buffer is kept
  EXPECT_EQ(get("A"), "short");
  ASSERT_EQ(put("a", "again"), 1);  // the same variable: names are upper case
  EXPECT_EQ(ms->scope_array[0].variable_count, 1);
  ASSERT_EQ(del("A"), 1);
  EXPECT_EQ(ms->memory_bytes, 0);
}

TEST_F(SymbolsTest, FailedBufferGrowthLeavesNothingBehind) {
  qov::MacroState* ms = state();
  ASSERT_EQ(put("OLD", "abc"), 1);
  int64_t bytes = ms->memory_bytes;
  // The next allocation is the buffer of NEW's value (the node comes from the chunk).
  mh::failAllocationAfter(1);
  EXPECT_EQ(put("NEW", "value"), -3);
  EXPECT_EQ(ms->scope_array[0].variable_count, 1);
  int32_t rc = 0;
  get("NEW", &rc);
  EXPECT_EQ(rc, -1);
  // Growing an existing buffer fails: the old value and the accounting stay.
  mh::failAllocationAfter(1);
  EXPECT_EQ(put("OLD", std::string(50, 'y')), -3);
  EXPECT_EQ(ms->memory_bytes, bytes);
  EXPECT_EQ(get("OLD"), "abc");
}

}  // namespace
}  // namespace symtest
