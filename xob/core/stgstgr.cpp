// stgstgr: hands the host's template parser a fresh parse-table block that points at the
// shared, read-only grammar tables generated from xob/core/grammar.
#include <cstring>

#include "frame/frame.h"
#include "host/parser.h"
#include "host/services.h"
#include "xob/core/grammar_tables.h"

namespace {

constexpr int64_t kBlockAllocFlags = qov::kPoolText;
constexpr int32_t kNoMemoryExit = 1016;

static_assert(stg::kTerminalCount == 1162 && stg::kSymtblBytes == 12235);
static_assert(stg::kTerminalCount + stg::kNonterminalCount <= 32767);

constexpr qov::GrammarBlock blockTemplate() {
  qov::GrammarBlock b{};
  b.one = 1;
  b.first_nonterminal = stg::kTerminalCount + 1;
  b.terminal_count = stg::kTerminalCount;
  b.prslst_count = stg::kPrslstCount;
  b.cost_cap = 127;
  b.value_63 = 63;
  b.instbl_count = stg::kInstblCount;
  b.token_classes = 19;
  return b;
}
constexpr qov::GrammarBlock kBlockTemplate = blockTemplate();

}  // namespace

// Returns a new block owned by the caller; ends the task through xexit when no memory.
QOV_EXPORT qov::GrammarBlock* stgstgr() {
  qov::GlobalControlBlock* g = qov::gcb();
  auto* block = static_cast<qov::GrammarBlock*>(
      vmalcp_handler(g->global_pool, sizeof(qov::GrammarBlock), kBlockAllocFlags));
  if (!block) {
    xexit(kNoMemoryExit, 0);
    return nullptr;
  }
  std::memcpy(block, &kBlockTemplate, sizeof *block);
  const stg::GrammarTables& t = stg::kGrammarTables;
  block->prdlst = t.prdlst;
  block->prdndx = t.prdndx;
  block->lhstbl = t.lhstbl;
  block->prslst = t.prslst;
  block->prsndx = t.prsndx;
  block->actmap = t.actmap;
  block->argndx = t.argndx;
  block->argtbl = t.argtbl;
  block->symtbl = t.symtbl;
  block->symndx = t.symndx;
  block->symmap = t.symmap;
  block->delcost = t.delcost;
  block->inscost = t.inscost;
  block->insndx = t.insndx;
  block->instbl = t.instbl;
  if (static_cast<int16_t>(wztxdotr()) != 0)
    xsfixsym(19, stg::kTerminalCount, stg::kSymtblBytes, &block);
  return block;
}
