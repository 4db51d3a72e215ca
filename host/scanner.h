// The word scanner's records as the macro processor sees them: token kinds, sub-kinds and
// flags, the push-flag bits of the input stack, the quoting-character table's indexes, and
// the Token, MarkRecord, ScannerState, InputSource, InputContext and WordScanner records
// reached from the task context. Every number the scanner and the module share is here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/gcb.h"
#include "host/macro_state.h"

namespace qov {

// ---- token kinds and sub-kinds ----
inline constexpr int32_t kTokSpecial = 1;      // one special character
inline constexpr int32_t kTokName = 2;         // letters, digits and "_", not starting with a digit
inline constexpr int32_t kTokString = 3;       // quoted string, quotes included
inline constexpr int32_t kTokNamePeriod = 4;   // a name and the period after it ("a.")
inline constexpr int32_t kTokNameDotted = 5;   // a name, a period and more name ("a.b")
inline constexpr int32_t kTokNumber = 6;       // digits, possibly with a period and letters
inline constexpr int32_t kTokQuoting = 23;     // one quoting-delimiter byte
inline constexpr int32_t kTokEndStatement = 30;  // ";"
inline constexpr int32_t kTokEndInput = -69;   // the input (or a held pushed text) is exhausted

inline constexpr int32_t kSubEndMarker = -1;   // the end-of-input token
inline constexpr int32_t kSubSoftSemicolon = -1066;  // a ";" inside an open function level
inline constexpr int32_t kSubQuoting = 31;     // sub-kind of every kTokQuoting token
inline constexpr int32_t kSubSingleQuoted = 1;   // '...'
inline constexpr int32_t kSubDoubleQuoted = 2;   // "..."
inline constexpr int32_t kSubSingleOpen = 5;     // ' without its closing quote
inline constexpr int32_t kSubDoubleOpen = 8;     // " without its closing quote

inline constexpr uint32_t kTokFlagInDoubleQuotes = 0x4000;  // read inside a double-quoted string
inline constexpr uint32_t kTokFlagEndPosition = 0x40;       // the token ends its input level

// ---- push flags (yjcrel2, yjcrelv) ----
inline constexpr uint32_t kPushSecured = 0x02;     // secured text: not echoed to the source log
inline constexpr uint32_t kPushMacroText = 0x08;   // text input of a running macro
inline constexpr uint32_t kPushResult = 0x20;      // result of a macro word, rescanned
inline constexpr uint32_t kPushReread = 0x40;      // pushed back: read again as it was
inline constexpr uint32_t kPushResolve = 0x20000;  // resolve & and % fully; held until yhsdl
inline constexpr uint32_t kPushCopied = 0x4000000;  // the caller keeps its text (always copied)
inline constexpr uint32_t kPushCaller = 0x8000000;  // pushed by an interpreter read-back
// The combinations the callers push with.
inline constexpr int32_t kPushBack = kPushCopied | kPushReread;         // text read again as it was
inline constexpr int32_t kPushRescan = kPushCopied | kPushResult;       // a result, rescanned
inline constexpr int32_t kPushResolved = kPushCopied | kPushResolve;    // resolved fully (expressions)
inline constexpr int32_t kPushCallerResolved = kPushCaller | kPushResolve;
inline constexpr int32_t kPushMacroCopy = kPushCopied | kPushMacroText;  // text of a running macro
// An input source flag: the leading-blank count lives in the scanner's position record.
inline constexpr uint32_t kSourceBlanksInPosition = 0x800000;

// ---- quoting-character table (MacroState::quote_chars[1..15]) ----
// Index -> role. The bytes themselves are the host's (quoteByte); none is a blank, a tab
// or a line end. Indexes 9 and 10 are this host's own: the protected forms of & and % that
// the NR quoting kinds (2, 5, 6) write, undone by the unquoting services.
enum QuoteIndex : int {
  kQStrOpen = 1, kQStrClose = 2, kQQuote = 3, kQBquoteOpen = 4, kQNrquote = 5,
  kQNrbquoteOpen = 6, kQSpare7 = 7, kQBquoteClose = 8, kQAmpersand = 9, kQPercentNr = 10,
  kQPercent = 11, kQApostrophe = 12, kQDoubleQuote = 13, kQOpenParen = 14, kQCloseParen = 15,
};
inline constexpr int kQuoteTableSize = 16;
// The byte of each index: 1-8 are themselves, 9-15 skip the tab, line-end and return bytes.
inline constexpr uint8_t quoteByte(int index) {
  return static_cast<uint8_t>(index <= 8 ? index : index + 5);  // 9 -> 0x0e ... 15 -> 0x14
}
inline constexpr bool isQuoteByte(uint8_t c) { return (c >= 1 && c <= 8) || (c >= 0x0e && c <= 0x14); }

// ---- records ----
struct Token {
  int32_t kind;        // 0
  int32_t subkind;     // 4
  char* text;          // 8: the token's characters (not terminated)
  char* buffer;        // 16: host storage behind text
  int32_t capacity;    // 24: size of buffer
  uint16_t length;     // 28
  uint16_t blanks;     // 30: leading blanks
  uint32_t flags;      // 32: kTokFlag...
  int32_t first_line;  // 36
  int32_t last_line;   // 40
  int32_t reserved;    // 44
};
static_assert(sizeof(Token) == 48);
static_assert(offsetof(Token, kind) == 0 && offsetof(Token, subkind) == 4 &&
              offsetof(Token, text) == 8 && offsetof(Token, buffer) == 16 &&
              offsetof(Token, capacity) == 24 && offsetof(Token, length) == 28 &&
              offsetof(Token, blanks) == 30 && offsetof(Token, flags) == 32 &&
              offsetof(Token, first_line) == 36 && offsetof(Token, last_line) == 40);

// Special settings reached by number through yttkqsp/yttksp.
inline constexpr int kSpecialSettings = 32;
inline constexpr int kStopMarks = 16;

struct ScannerState {
  uint8_t open_code;          // 0: 1 in open code, 0 while a definition is compiled
  uint8_t text_collect;       // 1: definition text is being collected
  uint8_t handler_running;    // 2: re-entry guard
  uint8_t then_pending;       // 3
  uint8_t condition_collect;  // 4
  uint8_t literal_percent;    // 5
  uint8_t restricted;         // 6: only %STR and %NRSTR act
  uint8_t nrstr;              // 7: & left alone while set
  uint8_t discard;            // 8: discard mode (% and & inert)
  uint8_t look_ahead;         // 9: a look-ahead read is under way
  uint8_t push_byte;          // 10: cleared before deferred text is pushed
  uint8_t macro_byte;         // 11: saved and cleared around %MACRO compilation
  uint8_t evstr_byte;         // 12: saved and cleared by condition collection
  uint8_t in_double_quotes;   // 13: the scanner stands inside a double-quoted string
  uint8_t command_operand;    // 14: set while an old-style macro command reads its operands
  uint8_t command_neighbour;  // 15: cleared after an old-style macro command
  int32_t condition_nesting;  // 16
  int32_t open_code_nesting;  // 20
  int16_t include_field;      // 24: nonzero while an include is being opened
  int16_t collect_field;      // 26: cleared around condition reads
  int32_t calls_off;          // 28: yjfoff depth (recognition off while > 0)
  int32_t force;              // 32: definition-collection nesting (ytforce)
  int32_t no_paren;           // 36: yjnopar depth
  int32_t quoted_level;       // 40: yttsquo depth
  int32_t single_level;       // 44: yttssq depth
  int32_t sqpc;               // 48: quote-and-parenthesis counting on
  int32_t token_settings[2];  // 52: the two token settings (yttksee)
  int32_t special[kSpecialSettings];  // 60: special settings by number (3, 11, 14, 27, 28)
  int32_t function_mark;      // 188: function depth kept for double-quoted words
  int32_t stop_count;         // 192
  int32_t stop_marks[kStopMarks];  // 196: input depths that end a read-back
};
static_assert(sizeof(ScannerState) == 260);
static_assert(offsetof(ScannerState, open_code) == 0 && offsetof(ScannerState, nrstr) == 7 &&
              offsetof(ScannerState, discard) == 8 && offsetof(ScannerState, look_ahead) == 9 &&
              offsetof(ScannerState, in_double_quotes) == 13 &&
              offsetof(ScannerState, command_operand) == 14 &&
              offsetof(ScannerState, condition_nesting) == 16 &&
              offsetof(ScannerState, include_field) == 24 && offsetof(ScannerState, calls_off) == 28 &&
              offsetof(ScannerState, force) == 32 && offsetof(ScannerState, token_settings) == 52 &&
              offsetof(ScannerState, special) == 60 && offsetof(ScannerState, function_mark) == 188 &&
              offsetof(ScannerState, stop_marks) == 196);

// The current input source record (one per input level).
// The autocall input (MacroState::autocall_input) is one of these too: yjautoc fills the
// fields from 50 on before the scanner reads the member.
struct InputSource {
  uint32_t flags;           // 0: push flags of the level; kSourceBlanksInPosition; 0x100 autocall
  int32_t depth;            // 4: the level's depth (1 = the program)
  int32_t line;             // 8: line of the read position
  int32_t position_blanks;  // 12: leading blanks of the position record
  char last_function[34];   // 16: 16-bit length and 32 characters (work_name copy)
  char record_format;       // 50: 'F' fixed-length records, 'V' otherwise
  char carriage;            // 51: carriage-control byte
  int32_t nesting;          // 52: the scanner's pending count plus one (negated by yjinvsc)
  int32_t saved_calls_off;  // 56: recognition before yjfoff
  int32_t source_flags;     // 60: the source's marks (0x100 autocall, 0x10000000 numbered)
  NameRecord macro_name;    // 64: the macro whose member is read
  uint8_t pad98[2];         // 98
  int32_t line_first;       // 100: the source's line positions
  int32_t line_second;      // 104
  int32_t pad108;           // 108
};
static_assert(sizeof(InputSource) == 112 && offsetof(InputSource, last_function) == 16 &&
              offsetof(InputSource, record_format) == 50 && offsetof(InputSource, nesting) == 52 &&
              offsetof(InputSource, macro_name) == 64 && offsetof(InputSource, line_first) == 100);
inline constexpr uint32_t kSourceAutocall = 0x100;

struct InputContext {
  InputSource* current;  // 0: the top level's source record
  int32_t depth;         // 8: number of input levels
  int32_t lines_read;    // 12: lines of the program read so far
  void* host;            // 16
};
static_assert(sizeof(InputContext) == 24 && offsetof(InputContext, depth) == 8);

// The dispatcher's mark record: the statement's start (yjstart) and end (yjmark) marks.
struct MarkRecord {
  void* start;  // 0
  void* end;    // 8
};
static_assert(sizeof(MarkRecord) == 16 && offsetof(MarkRecord, end) == 8);

// Settings that the scanner and the dispatcher test, copied from the word-scanner block.
struct WordScanner {
  TaskCtx* task;              // 0
  Token* current;             // 8: the token handed to the dispatcher
  uint8_t macro_on;           // 16: macro processing on
  uint8_t warn_names;         // 17: warn about macro names that cannot be found
  uint8_t warn_refs;          // 18: warn about unresolved & references
  uint8_t secured_refused;    // 19: positive while secured macros may not start
  int32_t blanks;             // 20: leading-blank count of the position record
  char* text_field;           // 24: a copy of the word's saved text (autocall start)
  int32_t text_length;        // 32
  int32_t macro_text;         // 36: ytscmac: a macro's text is being read
  void* display_task;         // 40: the environment's display task (null: none)
  void* host;                 // 48
};
static_assert(sizeof(WordScanner) == 56 && offsetof(WordScanner, macro_on) == 16 &&
              offsetof(WordScanner, blanks) == 20 && offsetof(WordScanner, text_field) == 24 &&
              offsetof(WordScanner, display_task) == 40);

// Registration code of the macro processor's service table and the slots the scanner calls.
inline constexpr int64_t kMacroTableCode = 131112;
inline constexpr int kSlotIntrp = 15;     // yjintrp(task, resume)
inline constexpr int kSlotInvsc = 17;     // yjinvsc: statement- and command-style calls
inline constexpr int kSlotAutol = 28;     // yjautol: one line of an autocall member
inline constexpr int kSlotSymgc = 30;     // yjsymgc: a variable's value as text
inline constexpr int kSlotSymuq = 31;     // yjsymuq: the value without macro quoting
inline constexpr int kSlotGetkw = 43;     // yjgetkw(&count): the keyword table
inline constexpr int kSlotOch = 46;       // yjoch(task, token): a macro word
inline constexpr int kSlotMacsrc = 51;    // yjmacsrc: a source line for a capture
inline constexpr int kKeywordWidth = 16;

// Results of yjintrp.
enum IntrpResult : int32_t {
  kIntrpEndNext = 0, kIntrpNewInput = 1, kIntrpIncludeOrOpen = 2, kIntrpNoText = 3,
  kIntrpAppended = 4, kIntrpNotText = 5, kIntrpNothing = 6, kIntrpFailed = -1,
};

}  // namespace qov
