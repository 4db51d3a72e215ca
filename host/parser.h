// Records exchanged between the host's template parser and the graph module: the parse-table
// block that stgstgr returns, the parser context, the current token, the reduction record of a
// semantic action and the parse status record.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qov {

// The parse-table block (336 bytes). Counts are those of the generated tables.
struct GrammarBlock {
  int16_t one;                 // 0: 1
  int16_t first_nonterminal;   // 2: code of the first nonterminal (terminal count + 1)
  int16_t terminal_count;      // 4
  int16_t prslst_count;        // 6: entries of prslst
  const int16_t* prdlst;       // 8
  const int16_t* prdndx;       // 16
  const int16_t* lhstbl;       // 24
  const int16_t* prslst;       // 32
  const int16_t* prsndx;       // 40
  const int16_t* actmap;       // 48
  const int16_t* argndx;       // 56
  const int16_t* argtbl;       // 64
  const uint8_t* symtbl;       // 72
  const int16_t* symndx;       // 80
  const int16_t* symmap;       // 88
  const uint8_t* delcost;      // 96
  const uint8_t* inscost;      // 104
  const int16_t* insndx;       // 112
  const int16_t* instbl;       // 120
  int16_t cost_cap;            // 128: 127
  int16_t value_63;            // 130: 63
  int16_t instbl_count;        // 132
  int16_t zero_134;            // 134
  uint8_t reserved_136[56];    // 136
  int16_t token_classes;       // 192: terminals at the head of the symbol table that are token classes
  uint8_t reserved_194[142];   // 194
};
static_assert(sizeof(GrammarBlock) == 336);
static_assert(offsetof(GrammarBlock, prdlst) == 8 && offsetof(GrammarBlock, instbl) == 120);
static_assert(offsetof(GrammarBlock, symtbl) == 72 && offsetof(GrammarBlock, delcost) == 96);
static_assert(offsetof(GrammarBlock, cost_cap) == 128 && offsetof(GrammarBlock, instbl_count) == 132);
static_assert(offsetof(GrammarBlock, token_classes) == 192);

// Terminal codes the parser and the actions name.
enum TerminalCode : int16_t {
  kTermName = 2,       // namex: every word reaches the actions with this kind
  kTermQuoted = 3,     // qs
  kTermInteger = 4,    // int
  kTermNumber = 5,     // nbr
  kTermCompound = 6,   // two-level name a.b
  kTermFormat = 7,     // fmt: DOLLAR8.2, BEST12.
  kTermDate = 8,
  kTermTime = 9,
  kTermDateTime = 10,
  kTermMissing = 11,   // . ._ .A to .Z
  kTermNameLiteral = 12,
  kTermCatName = 13,   // three- or four-level name a.b.c
  kTermCloseParen = 22,
  kTermSemicolon = 27,
  kTermEnd = 1162,     // $$$: the end of the input
};

struct SourcePos {
  int32_t line;    // 1-based
  int32_t column;  // 1-based
};

// The parser's record of a token. Its texts stay valid until the parse ends.
struct ParserToken {
  int16_t kind;          // 0: terminal number; 0 for a character the vocabulary lacks
  int16_t quote;         // 2: quoted string: 1 double, 2 single, 3 hexadecimal literal
  uint8_t blank_before;  // 4: 1 when white space (or a comment) precedes the token
  const char* text;      // 8: the token as written
  const char* value;     // 16: its value text, NUL-terminated (strings without quotes)
  uint16_t length;       // 24: length of the text as written
  SourcePos pos;         // 28
};
static_assert(sizeof(ParserToken) == 40);
static_assert(offsetof(ParserToken, text) == 8 && offsetof(ParserToken, value) == 16);
static_assert(offsetof(ParserToken, length) == 24 && offsetof(ParserToken, pos) == 28);

// One semantic action as the parser hands it over (writable by the action).
struct ReductionRecord {
  int16_t code;
  int16_t count;
  int16_t params[3];
};
static_assert(sizeof(ReductionRecord) == 10 && offsetof(ReductionRecord, params) == 4);

// Parse status: 0 compiling, 2 the statement was repaired, 3 the statement was refused.
struct ParseStatus {
  int32_t status;
};

// The template parser's record (semantics argument 0).
struct ParserContext {
  uint8_t error;        // 0: 1 once the compile has failed
  void* scanner;        // 8: handle for xttkpk, xttknx, xttksp
  ParserToken* token;   // 16: the current token
};
static_assert(sizeof(ParserContext) == 24);
static_assert(offsetof(ParserContext, scanner) == 8 && offsetof(ParserContext, token) == 16);

// A private scanner of a task (xtrakcp): after xttknx, token is the token read (kind 0 and
// an empty text at the end of the input).
struct PrivateScanner {
  uint32_t magic;       // 0: kPrivateScannerMagic while the scanner lives
  int32_t r4;
  ParserToken* token;   // 8: the current token
};
static_assert(sizeof(PrivateScanner) == 16 && offsetof(PrivateScanner, token) == 8);
inline constexpr uint32_t kPrivateScannerMagic = 0x50525356;

// A semantic action call: semantics' arguments 0, 1, 2, 3 and 5.
using ParserActionFn = int32_t (*)(void* user, ParserContext* ctx, ParserToken* token,
                                   ReductionRecord* record, void* symtab, ParseStatus* status);

}  // namespace qov

// Sizes of the records above, pinned so that a change of layout shows at build time.
static_assert(sizeof(qov::SourcePos) == 8);
static_assert(sizeof(qov::ParseStatus) == 4);
