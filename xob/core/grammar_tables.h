// The parse tables of the graph template language. stggen writes their contents into the
// build tree from xob/core/grammar/*.grm; stgstgr hands them to the host in a block.
#pragma once
#include <cstdint>

#include "xob/core/grammar_counts.h"

namespace stg {

struct GrammarTables {
  const int16_t* prdlst;
  const int16_t* prdndx;
  const int16_t* lhstbl;
  const int16_t* prslst;
  const int16_t* prsndx;
  const int16_t* actmap;
  const int16_t* argndx;
  const int16_t* argtbl;
  const uint8_t* symtbl;
  const int16_t* symndx;
  const int16_t* symmap;
  const uint8_t* delcost;
  const uint8_t* inscost;
  const int16_t* insndx;
  const int16_t* instbl;
};

extern const GrammarTables kGrammarTables;

}  // namespace stg
