// The threaded AVL tree and the node store, driven through stores and deletes of the
// service table and checked by walking the scope's tree as the host does.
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
