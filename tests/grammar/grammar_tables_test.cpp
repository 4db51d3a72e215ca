// The parse-table block of stgstgr: its header, the terminal tables, the shapes of the
// production, predict, action and repair tables, fresh blocks per call, translation, no memory.
#include <cstring>
#include <string>

#include "minihost/pools.h"
#include "tests/grammar/grammar_fixture.h"
#include "xob/core/grammar_counts.h"

namespace grammar_test {
namespace {

// Reads one terminal out of symtbl, where each entry is a length byte followed by that many
// characters; k counts from 1 while symndx is indexed from 0. The tests below check the block from
// newBlock() by walking its packed tables with a running offset, so a wrong count or index shows
// up at the first entry that is out of step. The offset left after a walk must equal the table's
// full size. The last tests make more blocks to see what is shared, what is copied, and how a
// failed allocation ends.
std::string terminal(const qov::GrammarBlock* b, int k) {
  const uint8_t* e = b->symtbl + b->symndx[k - 1];
  return std::string(reinterpret_cast<const char*>(e + 1), e[0]);
}

TEST_F(GrammarTest, HeaderCarriesTheFixedValuesAndOurCounts) {
  const qov::GrammarBlock* b = block_;
  EXPECT_EQ(b->one, 1);
  EXPECT_EQ(b->first_nonterminal, 1163);
  EXPECT_EQ(b->terminal_count, 1162);
  EXPECT_EQ(b->prslst_count, stg::kPrslstCount);
  EXPECT_EQ(b->cost_cap, 127);
  EXPECT_EQ(b->value_63, 63);
  EXPECT_EQ(b->instbl_count, stg::kInstblCount);
  EXPECT_EQ(b->zero_134, 0);
  EXPECT_EQ(b->token_classes, 19);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(b);
  // Every byte from 136 to 335 has to be zero, apart from 192 and 193, which are not checked.
  for (size_t i = 136; i < 336; ++i)
    if (i != 192 && i != 193) {
      EXPECT_EQ(raw[i], 0) << "byte " << i;
    }
}

TEST_F(GrammarTest, TerminalEntriesLieBackToBackInSymbolOrder) {
  const qov::GrammarBlock* b = block_;
  int offset = 0;
  size_t longest = 0;
  for (int k = 1; k <= 1162; ++k) {
    ASSERT_EQ(b->symndx[k - 1], offset) << "terminal " << k;
    EXPECT_EQ(b->symmap[k - 1], k);
    std::string t = terminal(b, k);
    ASSERT_FALSE(t.empty());
    longest = std::max(longest, t.size());
    // An entry takes one byte more than its text: "endjb" at offset 0 fills bytes 0 to 5, so
    // terminal 2 must start at 6.
    offset += 1 + static_cast<int>(t.size());
    EXPECT_GE(b->delcost[k - 1], 1);
    EXPECT_LE(b->delcost[k - 1], 127);
  }
  EXPECT_EQ(offset, 12235);
  EXPECT_EQ(longest, 25u);
  // Fixed points of the vocabulary: classes, punctuation, keywords in byte order, the end.
  EXPECT_EQ(terminal(b, 1), "endjb");
  EXPECT_EQ(terminal(b, 19), "r5");
  EXPECT_EQ(terminal(b, 20), "%");
  EXPECT_EQ(terminal(b, 30), ">");
  EXPECT_EQ(terminal(b, 1144), "ZOOM");
  EXPECT_EQ(terminal(b, 1145), "[");
  EXPECT_EQ(terminal(b, 1162), "$$$");
  for (int k = 32; k <= 1144; ++k) EXPECT_LT(terminal(b, k - 1), terminal(b, k)) << k;
}

TEST_F(GrammarTest, ProductionsPredictListsActionsAndRepairTablesAreConsistent) {
  const qov::GrammarBlock* b = block_;
  const int terminals = 1162, nts = stg::kNonterminalCount;
  int index = 0;
  for (int p = 0; p < stg::kProductionCount; ++p) {
    ASSERT_EQ(b->prdndx[p], index) << "production " << p + 1;
    // A production is its item count followed by the items, so an empty one still takes one slot.
    int n = b->prdlst[index];
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 11);
    for (int i = 1; i <= n; ++i) {
      int item = b->prdlst[index + i];
      // A negative item names an action by its negated number; the others are symbol numbers,
      // terminals first and nonterminals from 1163 on.
      if (item < 0) {
        EXPECT_LE(-item, stg::kActionCount);
      } else {
        EXPECT_LE(item, terminals + nts);
      }
    }
    if (p) {
      // Left-hand sides never decrease, which keeps all productions of one nonterminal next to
      // each other.
      EXPECT_GE(b->lhstbl[p], b->lhstbl[p - 1]);
    }
    EXPECT_LT(b->lhstbl[p], nts);
    index += n + 1;
  }
  EXPECT_EQ(index, stg::kPrdlstCount);
  int list = 0;
  for (int a = 0; a < nts; ++a) {
    ASSERT_EQ(b->prsndx[a], list);
    int n = b->prslst[list];
    for (int j = 0; j < n; ++j) {
      // A predict list is a count and then pairs of terminal and production, so a list of two
      // pairs takes five entries.
      int t = b->prslst[list + 1 + 2 * j], p = b->prslst[list + 2 + 2 * j];
      if (j) {
        EXPECT_GT(t, b->prslst[list - 1 + 2 * j]);  // sorted by terminal
      }
      ASSERT_GE(p, 1);
      ASSERT_LE(p, stg::kProductionCount);
      EXPECT_EQ(b->lhstbl[p - 1], a) << "an entry must expand its own nonterminal";
    }
    list += 1 + 2 * n;
    // A nonterminal's insertion string costs what inscost says (capped at 127).
    const int16_t* ins = b->instbl + b->insndx[a];
    int cost = 0;
    for (int i = 1; i <= ins[0]; ++i)
      if (ins[i] > 0) {
        cost += b->inscost[ins[i] - 1];
      }
    EXPECT_EQ(std::min(cost, 127), b->inscost[terminals + a]);
  }
  EXPECT_EQ(list, stg::kPrslstCount);
  for (int e = 0; e < stg::kActionCount; ++e) {
    EXPECT_GE(b->actmap[e], 2);
    EXPECT_LE(b->actmap[e], 74);
    // A negative argndx means the action has no argument record. Otherwise the record is a count
    // of at most 3 and then the arguments, the last of which must still lie inside argtbl.
    if (b->argndx[e] >= 0) {
      EXPECT_LE(b->argtbl[b->argndx[e]], 3);
      EXPECT_LT(b->argndx[e] + b->argtbl[b->argndx[e]], stg::kArgtblCount);
    }
  }
}

TEST_F(GrammarTest, EveryCallReturnsAFreshBlockWithTheSameContents) {
  qov::GrammarBlock* second = newBlock();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, block_);
  // The comparison covers the pointers in the block too, so both blocks must refer to the same
  // symbol text.
  EXPECT_EQ(std::memcmp(second, block_, sizeof *second), 0);
  EXPECT_TRUE(session_->globalPool().owns(second));
}

TEST_F(GrammarTest, TranslationRepointsTheBlockAtAHostCopyAndLeavesTheTablesAlone) {
  const uint8_t* shared = block_->symtbl;
  mh::setTextTranslation(true);
  qov::GrammarBlock* t = newBlock();
  // Switched off before the first assertion, since a failed ASSERT leaves the test at once and
  // would keep translation on for later tests.
  mh::setTextTranslation(false);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->symtbl, shared);
  EXPECT_TRUE(session_->globalPool().owns(t->symtbl));
  EXPECT_EQ(std::memcmp(t->symtbl, shared, 12235), 0);
  EXPECT_EQ(block_->symtbl, shared);
  EXPECT_EQ(newBlock()->symtbl, shared);
}

TEST_F(GrammarTest, NoMemoryForTheBlockEndsTheTask) {
  mh::failAllocationAfter(1);
  mh::TaskEnd ended{};
  bool returned = false;
  // The call runs as a task of its own because it is expected to end that task instead of
  // returning; the flag is set only if control comes back.
  mh::runTask(
      [&] {
        stgstgr_();
        returned = true;
        return 0;
      },
      &ended);
  mh::failAllocationAfter(0);
  EXPECT_FALSE(returned);
  EXPECT_EQ(ended.code, 1016);
}

}  // namespace
}  // namespace grammar_test
