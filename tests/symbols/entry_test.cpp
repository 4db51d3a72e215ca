// The entry of expandr and its service table: registration, null and fixed slots, and
// withdrawal.
#include "minihost/loader.h"
#include "tests/symbols/symbols_fixture.h"

namespace symtest {
namespace {

using SlotFn = int32_t(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t);
using ReadOnlyFn = int32_t(qov::TaskCtx*, const char*, int32_t);

TEST_F(SymbolsTest, TableIsRegisteredWithFixedSlotsAndWithdrawnBySlotFour) {
  mh::ExportedTable* t = mh::exportedTable(kTable);
  ASSERT_NE(t, nullptr);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(mh::exportedSlot(kTable, s), nullptr) << s;
  // Slot 61 is the read-only test of the automatic names.
  auto* readonly = slot<ReadOnlyFn>(61);
  ASSERT_NE(readonly, nullptr);
  EXPECT_EQ(readonly(&task, "SYSDATE", 7), 1);
  EXPECT_EQ(readonly(&task, "SYSRC", 5), 0);

  // yjmain registers the same table; the first three arguments do not matter.
  std::string error;
  mh::LoadedModule* m = mh::loadModule("expandr", &error);
  ASSERT_NE(m, nullptr) << error;
  auto* yjmain = reinterpret_cast<SlotFn*>(mh::moduleSymbol(*m, "yjmain"));
  ASSERT_NE(yjmain, nullptr);
  void* table = t->table;
  int before = t->registrations;
  EXPECT_EQ(yjmain(7, -1, 99, 0, 0, 0), 0);
  EXPECT_EQ(mh::exportedTable(kTable)->table, table);
  EXPECT_EQ(mh::exportedTable(kTable)->registrations, before + 1);

  auto* bye = slot<SlotFn>(4);
  ASSERT_NE(bye, nullptr);
  EXPECT_EQ(bye(0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(mh::exportedTable(kTable), nullptr);
  // A second withdrawal gets the host's status back unchanged.
  EXPECT_NE(reinterpret_cast<SlotFn*>(static_cast<void**>(table)[4])(0, 0, 0, 0, 0, 0), 0);
}

TEST(SymbolsBare, SessionWithoutHooksHasNoMacroState) {
  mh::SessionConfig config;
  config.run_environment_hooks = false;
  mh::Session s(config);
  EXPECT_EQ(mh::exportedTable(kTable), nullptr);
  EXPECT_EQ(s.root().anchors().macro_state, nullptr);
  // The host can still make the block on demand, with the scope array.
  qov::MacroState* ms = mh::createMacroState(s.root());
  ASSERT_NE(ms, nullptr);
  ASSERT_NE(ms->scope_array, nullptr);
  EXPECT_EQ(ms->scope_array[0].depth, 0);
  EXPECT_EQ(std::string(ms->macro_catalog_name.text, ms->macro_catalog_name.length), "QOVMACR");
}

}  // namespace
}  // namespace symtest
