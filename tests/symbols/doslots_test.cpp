// %DO index slots: registration in blocks of four, reads from the cell, whole-number
// stores into the cell, and the names matched in upper case.
#include <cmath>
#include <cstring>

#include "tests/symbols/symbols_fixture.h"

namespace symtest {
namespace {

using Reg = void(qov::TaskCtx*, const char*, int32_t, qov::DoIndexCell*);
using Rel = void(qov::TaskCtx*, const char*, int32_t);
using Find = qov::DoIndexCell*(qov::TaskCtx*, const char*, int32_t);

TEST_F(SymbolsTest, DoIndexSlotsHoldTheLoopIntegers) {
  auto* reg = slot<Reg>(37);
  auto* rel = slot<Rel>(38);
  auto* find = slot<Find>(39);
  push();
  qov::DoIndexCell cells[5] = {};
  const char* names[5] = {"I", "J", "K", "L", "M"};
  for (int n = 0; n < 5; ++n) {
    ASSERT_EQ(put(names[n], "1", 'L'), 1);
    reg(&task, names[n], 1, &cells[n]);
  }
  auto* ring = static_cast<qov::DoSlotBlock*>(state()->scope_array[1].slot_ring);
  ASSERT_NE(ring, nullptr);
  EXPECT_NE(ring->next, ring);  // the fifth registration made a second block
  EXPECT_EQ(ring->next->next, ring);

  // Stores of whole numbers go to the cell; "007", "1.5" and "0" stay texts.
  struct {
    const char* text;
    int not_integer;
    const char* reads;
  } stores[] = {{"12", 0, "12"}, {"007", 1, "007"}, {"1.5", 1, "1.5"}, {"-3", 0, "-3"}};
  for (auto& s : stores) {
    SCOPED_TRACE(s.text);
    ASSERT_EQ(put("i", s.text), 1);  // lower case meets the slot of I
    EXPECT_EQ(cells[0].not_integer, s.not_integer);
    EXPECT_EQ(get("I"), s.reads);
  }
  cells[0].value = 99;
  cells[0].not_integer = 0;
  EXPECT_EQ(get("I"), "99");
  EXPECT_EQ(find(&task, "i", 1), &cells[0]);

  // A numeric index variable: whole numbers go to the cell; a missing or huge value is
  // not an integer and stays the variable's own.
  using PutN = int32_t(qov::TaskCtx*, const char*, int32_t, int32_t, char*, double);
  ASSERT_EQ(del("J"), 1);
  reg(&task, "J", 1, &cells[1]);
  ASSERT_EQ(slot<PutN>(35)(&task, "J", 1, 'L', nullptr, 5), 1);
  for (const char* text : {"7.9", ".", "1e300"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(put("J", text), 1);
    EXPECT_EQ(cells[1].not_integer, std::strcmp(text, "7.9") == 0 ? 0 : 1);
  }
  EXPECT_EQ(cells[1].value, 7);
  EXPECT_EQ(get("J"), "1e+300");

  // Two registrations and one release leave the slot active; the second frees it.
  reg(&task, "K", 1, &cells[2]);
  rel(&task, "K", 1);
  EXPECT_EQ(find(&task, "K", 1), &cells[2]);
  rel(&task, "k", 1);
  EXPECT_EQ(find(&task, "K", 1), nullptr);
  // Deleting a variable releases one registration of its slot.
  EXPECT_EQ(ring->slots[3].use_count, 1);
  EXPECT_EQ(del("L"), 1);
  EXPECT_EQ(ring->slots[3].use_count, 0);
  // The pop frees the ring with the scope.
  pop();
  EXPECT_EQ(state()->scope_array[1].slot_ring, nullptr);
}

}  // namespace
}  // namespace symtest
