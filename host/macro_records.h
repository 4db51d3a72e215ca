// The compiled macro entry that expandr writes and the host reads: opcodes, option bits,
// every instruction record, and the compile-time tables that the host's statement services
// share with the definition compiler (control stack, branch-pending and label tables, the
// macro name registry node). All offsets are the stored format and are asserted.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/macro_state.h"

namespace qov {

// ---- the entry ----
inline constexpr char kMacroCatalog[] = "QOVMACR";  // 7 characters
inline constexpr char kMacroType[] = "MACRO   ";    // 8 characters
// The second-pass member: no macro can take this name, so it never meets a first pass.
inline constexpr char kSecondPassMember[] = "#SYSTEMP";
inline constexpr char kStoredFirstPass[] = "SYSTEMPC";

enum MacroOpcode : int32_t {
  MI_HEADER = 1, MI_PARM = 2, MI_TEXT = 3, MI_END = 4, MI_IF = 5, MI_JUMP = 6, MI_PUT = 7,
  MI_LET = 8, MI_LETEND = 9, MI_INCLUDE = 10, MI_GLOBAL = 11, MI_LOCAL = 12, MI_INPUT = 13,
  MI_GOTOV = 14, MI_LABEL = 15, MI_DOITER = 16, MI_DOITEREND = 17, MI_DOWHILE = 18,
  MI_DOWHILEEND = 19, MI_DOUNTIL = 20, MI_DOUNTILEND = 21, MI_WINDOW = 22, MI_DISPLAY = 23,
  MI_RPUT = 24, MI_RPUTEND = 25, MI_SYSCALL = 26, MI_LPUT = 27, MI_LPUTEND = 28,
  MI_SYMDEL = 29, MI_SYSEXEC = 30, MI_ABORT = 31, MI_RETURN = 32, MI_SOURCE = 33,
  MI_COPY = 34, MI_INDEX = 35, MI_MSTORECLEAR = 36, MI_MACDELETE = 37, MI_LINE = 38,
  MI_LIMIT = 39,  // first opcode never written
};

// Header style bits (byte 0x26).
inline constexpr uint8_t kStyleStmt = 1, kStyleCmd = 2, kStyleNoParmList = 4;
// Header option bits (word 0x4c).
enum MacroOptionBit : uint32_t {
  kOptSource = 0x8, kOptInMemory = 0x10, kOptSecure = 0x20, kOptNoSecure = 0x40,
  kOptEnciphered = 0x80, kOptMinDelimiter = 0x800, kOptMinOperator = 0x1000,
  kOptNoMinOperator = 0x2000, kOptLineRecords = 0x4000,
};

// MI_HEADER, 152 bytes (plus n characters of autocall source text at 0x90, then 8 zero bytes).
struct MacroHeader {
  int32_t opcode;          // 0x00: 1
  uint16_t name_length;    // 0x04
  char name[32];           // 0x06: zero bytes after the name
  uint8_t style;           // 0x26: kStyle*
  uint8_t pad27;
  int64_t compile_date;    // 0x28: whole days since 1 January 1960
  char release_stamp[8];   // 0x30
  int32_t positional;      // 0x38
  int32_t keyword;         // 0x3c
  int32_t computed_label;  // 0x40
  int32_t parmbuff;        // 0x44
  int32_t store;           // 0x48
  uint32_t options;        // 0x4c: MacroOptionBit
  char mindelimiter;       // 0x50
  uint8_t pad51[3];
  int32_t largest_plus1;   // 0x54: largest stored record length of the entry plus 1
  int32_t count;           // 0x58: N, the records before MI_INDEX
  uint8_t pad5c[4];
  int64_t image_size;      // 0x60
  int64_t index_length;    // 0x68
  int32_t exec_param;      // 0x70
  uint8_t pad74[4];
  int64_t line_span;       // 0x78
  uint8_t zero80[16];      // 0x80
  char source[8];          // 0x90: autocall source text, else zero
};
inline constexpr int32_t kHeaderLength = 152;
inline constexpr int32_t kHeaderSourceAt = 0x90;
static_assert(sizeof(MacroHeader) == kHeaderLength);
static_assert(offsetof(MacroHeader, name_length) == 4 && offsetof(MacroHeader, name) == 6);
static_assert(offsetof(MacroHeader, style) == 0x26 && offsetof(MacroHeader, compile_date) == 0x28);
static_assert(offsetof(MacroHeader, release_stamp) == 0x30 && offsetof(MacroHeader, positional) == 0x38);
static_assert(offsetof(MacroHeader, keyword) == 0x3c && offsetof(MacroHeader, computed_label) == 0x40);
static_assert(offsetof(MacroHeader, parmbuff) == 0x44 && offsetof(MacroHeader, store) == 0x48);
static_assert(offsetof(MacroHeader, options) == 0x4c && offsetof(MacroHeader, mindelimiter) == 0x50);
static_assert(offsetof(MacroHeader, largest_plus1) == 0x54 && offsetof(MacroHeader, count) == 0x58);
static_assert(offsetof(MacroHeader, image_size) == 0x60 && offsetof(MacroHeader, index_length) == 0x68);
static_assert(offsetof(MacroHeader, exec_param) == 0x70 && offsetof(MacroHeader, line_span) == 0x78);
static_assert(offsetof(MacroHeader, source) == kHeaderSourceAt);

// MI_PARM: stored length value length + 48.
struct MiParm {
  int32_t opcode;        // 0
  uint8_t positional;    // 4: 1 positional, 0 keyword
  uint8_t pad5;
  uint16_t name_length;  // 6
  char name[32];         // 8
  int32_t value_length;  // 40
  char value[4];         // 44
};
static_assert(sizeof(MiParm) == 48 && offsetof(MiParm, name_length) == 6);
static_assert(offsetof(MiParm, name) == 8 && offsetof(MiParm, value_length) == 40 && offsetof(MiParm, value) == 44);

// MI_TEXT and MI_SOURCE: stored length text length + 12.
struct MiText {
  int32_t opcode;  // 0
  int32_t length;  // 4
  char text[4];    // 8
};
static_assert(sizeof(MiText) == 12 && offsetof(MiText, text) == 8);

// MI_IF (condition) and MI_JUMP (no text): stored length text length + 24.
struct MiBranch {
  int32_t opcode;  // 0
  int32_t zero4;   // 4
  int64_t target;  // 8: false target of MI_IF, target of MI_JUMP
  int32_t length;  // 16
  char text[4];    // 20
};
static_assert(sizeof(MiBranch) == 24 && offsetof(MiBranch, target) == 8);
static_assert(offsetof(MiBranch, length) == 16 && offsetof(MiBranch, text) == 20);

// Statement records: MI_PUT, MI_GLOBAL, MI_LOCAL, MI_SYMDEL, MI_GOTOV, MI_COPY, MI_MACDELETE,
// MI_LET, MI_LETEND, MI_RPUT, MI_RPUTEND, MI_LPUT (group form: + 17), and the host's
// statement records: stored length text length + 16.
struct MiStatement {
  int32_t opcode;  // 0
  int32_t flag;    // 4: trigger flag; MI_GLOBAL/LOCAL/SYMDEL 1; MI_GOTOV computed flag
  int32_t length;  // 8
  char text[4];    // 12
};
static_assert(sizeof(MiStatement) == 16 && offsetof(MiStatement, length) == 8 && offsetof(MiStatement, text) == 12);

// MI_LPUTEND: stored length value length + remote length + 25; the value at 20, one zero
// byte, then the remote-session text.
struct MiLputEnd {
  int32_t opcode;         // 0
  int32_t value_flag;     // 4
  int32_t remote_flag;    // 8
  int32_t remote_length;  // 12
  int32_t value_length;   // 16
  char text[4];           // 20
};
static_assert(sizeof(MiLputEnd) == 24 && offsetof(MiLputEnd, value_length) == 16 && offsetof(MiLputEnd, text) == 20);

// MI_LABEL: 48 bytes.
struct MiLabel {
  int32_t opcode;        // 0
  uint16_t length;       // 4
  char name[32];         // 6
  uint16_t zero38;       // 38
  int64_t instruction;   // 40
};
static_assert(sizeof(MiLabel) == 48 && offsetof(MiLabel, name) == 6 && offsetof(MiLabel, instruction) == 40);

// MI_DOITER: stored length total text length + 40; the four texts from byte 34.
struct MiDoIter {
  int32_t opcode;        // 0
  int32_t zero4;         // 4
  int64_t exit_target;   // 8
  int32_t var_length;    // 16
  int32_t start_length;  // 20
  int32_t stop_length;   // 24
  int32_t by_length;     // 28
  int16_t loop_id;       // 32
  char text[6];          // 34
};
static_assert(sizeof(MiDoIter) == 40 && offsetof(MiDoIter, var_length) == 16 && offsetof(MiDoIter, by_length) == 28);
static_assert(offsetof(MiDoIter, loop_id) == 32 && offsetof(MiDoIter, text) == 34);

// MI_DOITEREND, MI_DOWHILEEND, MI_DOUNTILEND: 8 bytes.
struct MiLoopEnd {
  int32_t opcode;
  int16_t loop_id;  // 4
  int16_t zero6;
};
static_assert(sizeof(MiLoopEnd) == 8 && offsetof(MiLoopEnd, loop_id) == 4);

// MI_DOWHILE, MI_DOUNTIL: stored length condition length + 24.
struct MiDoCond {
  int32_t opcode;       // 0
  int32_t zero4;        // 4
  int64_t exit_target;  // 8: MI_DOUNTIL keeps 0
  int32_t length;       // 16
  int16_t loop_id;      // 20
  char text[2];         // 22
};
static_assert(sizeof(MiDoCond) == 24 && offsetof(MiDoCond, length) == 16);
static_assert(offsetof(MiDoCond, loop_id) == 20 && offsetof(MiDoCond, text) == 22);

// MI_LINE: 16 bytes.
struct MiLine {
  int32_t opcode;
  int32_t first;  // 4
  int32_t last;   // 8
  int32_t flag;   // 12: 0 a statement's lines, 1 a line gap
};
static_assert(sizeof(MiLine) == 16 && offsetof(MiLine, flag) == 12);

// MI_INDEX: (N + 1) x 8 bytes; slot 0 holds N, slot i the image offset of instruction i.
struct MiIndex {
  int32_t opcode;
  int32_t zero4;
  int64_t slot[1];  // 8
};
static_assert(offsetof(MiIndex, slot) == 8);

// Records of one opcode-only word: MI_END, MI_MSTORECLEAR, MI_RETURN.
inline constexpr int32_t kOpcodeOnlyLength = 4;
// Records of at most this length are built on the stack by the compilers.
inline constexpr int32_t kLocalRecordLimit = 192;
// The longest MI_TEXT the compiler merges (a single longer word stays one record).
inline constexpr int32_t kTextMergeLimit = 255;
// Instruction offsets round up to this.
inline constexpr int64_t roundRecord(int64_t length) { return (length + 7) & ~int64_t{7}; }

// ---- compile tables ----
// A counted table: {count, capacity} and the entries after it.
struct TableHead {
  int32_t count;
  int32_t capacity;
};
static_assert(sizeof(TableHead) == 8);

// Branch-pending entry: a record whose target is still open (target -1).
struct BranchPending {
  int64_t key;
  int64_t target;
};
static_assert(sizeof(BranchPending) == 16);
inline constexpr int32_t kBranchPendingStart = 32, kBranchPendingStep = 32;

// Control-stack entry of an open %IF ('I') or %DO ('D').
struct ControlEntry {
  char kind;       // 0
  uint8_t pad1[7];
  int64_t anchor;  // 8: 'I' the MI_IF's number; 'D' the loop id
  int64_t pending; // 16: 'I' the MI_JUMP's number (-1: %THEN open); 'D' the loop record's number
  int16_t form;    // 24: 'D' kDo*; 'I' the else flag
  uint8_t pad26[6];
  int64_t spare;   // 32: 'I' the %THEN marker
};
static_assert(sizeof(ControlEntry) == 40 && offsetof(ControlEntry, anchor) == 8);
static_assert(offsetof(ControlEntry, pending) == 16 && offsetof(ControlEntry, form) == 24 &&
              offsetof(ControlEntry, spare) == 32);
inline constexpr int16_t kDoSimple = 1, kDoIterative = 2, kDoWhile = 4, kDoUntil = 8;
inline constexpr int32_t kControlStackStart = 10;

// Label-table entry.
struct LabelEntry {
  uint16_t length;     // 0
  char name[32];       // 2
  uint8_t pad34[6];
  int64_t instruction; // 40
};
static_assert(sizeof(LabelEntry) == 48 && offsetof(LabelEntry, instruction) == 40);
inline constexpr int32_t kLabelTableStart = 10;

// Macro name registry node: a ring of five-slot nodes; a slot whose first character is 0
// is free. Heads are also kept in the word-scanner block (host bytes 24, 32, 40).
struct NameRingNode {
  NameRingNode* next;
  NameRingNode* prev;
  NameRecord slot[5];
  uint8_t pad[22];
};
static_assert(sizeof(NameRingNode) == 208 && offsetof(NameRingNode, slot) == 16);

// Line-gap node: source lines of the definition that produced no record.
struct LineGap {
  LineGap* next;
  int32_t first;
  int32_t last;
};
static_assert(sizeof(LineGap) == 16);

// Captured source block (SOURCE option), allocated with length + 24 bytes.
struct SourceBlock {
  SourceBlock* next;
  int32_t continued;  // 8: the next block continues this line
  int32_t length;     // 12
  char text[8];       // 16
};
static_assert(sizeof(SourceBlock) == 24 && offsetof(SourceBlock, text) == 16);

// Parameter node of %MACRO: the MI_PARM record after the lines.
struct ParmNode {
  ParmNode* next;
  int64_t first_line;
  int64_t last_line;
  MiParm parm;  // 24
};
static_assert(sizeof(ParmNode) == 72 && offsetof(ParmNode, parm) == 24);

// The host's index_buffer: the opcode word and 8190 slots.
inline constexpr int64_t kIndexBufferBytes = 65528;
inline constexpr int64_t kIndexBufferSlots = 8190;

// Catalog open words of the member descriptor.
inline constexpr int32_t kOpenRead = 1, kOpenCreate = 2, kOpenUpdate = 8;
// Catalog open modes of yjcatop.
inline constexpr int32_t kCatalogRead = 1, kCatalogUpdate = 8;
// ylminfo items.
inline constexpr int32_t kInfoNextLength = 1, kInfoLargest = 2, kInfoCount = 3, kInfoDescription = 4;
// The member's description (ylminfo item 4 and the descriptor): 16-bit length, 256 characters.
struct MemberDescription {
  uint16_t length;
  char text[256];
};
static_assert(sizeof(MemberDescription) == 258);
// ylmwrit record type of an instruction record.
inline constexpr int32_t kMacroRecordType = 0x22;

// ---- readCompiledMacro (shell/compiler/macfmt.cpp) ----
// How the reader reaches a member and memory; expandr passes the host's services, minihost
// its own. alloc returns zeroed memory or null.
struct MacroReader {
  int32_t (*info)(void* member, int32_t item, int64_t* value);
  int32_t (*read)(void* member, void* buffer, int64_t capacity, int64_t* length);
  void* (*alloc)(void* context, int64_t size);
  void (*release)(void* context, void* block, int64_t size);
  void* context;
  // Deciphers record position of an enciphered entry in place (length in and out): 0, or
  // the cipher's code. Null: an enciphered entry is read as its header only.
  int32_t (*decipher)(void* cipher_context, int64_t position, const struct MacroHeader* header,
                      void* record, int64_t* length);
  void* cipher_context;
};

// A compiled macro read back and checked. The image holds records 1 to N-1, record i at
// index[i]; an enciphered entry has its header only (image and index null).
struct CompiledMacro {
  MacroHeader header;
  char* source_text;      // autocall source text of the header (null when none)
  int32_t source_length;
  int32_t count;          // N
  uint8_t* image;
  int64_t image_size;
  int64_t* index;         // N + 1 slots
  int64_t largest;        // largest stored record
  int32_t source_records; // MI_SOURCE records after the index
  int32_t enciphered;
  uint8_t* sources;       // the MI_SOURCE records, each at an 8-byte boundary
  int64_t sources_size;
};

// The first problem found: the record's number (0 the header; N the index) and why.
struct MacroProblem {
  int64_t record;
  char reason[120];
  int32_t decipher_code;  // nonzero: record did not decipher (the cipher's code)
};

}  // namespace qov

extern "C" {
// Reads the open member record by record and checks every record before use: its opcode at
// its place, its stored length against its own lengths, targets and label numbers within
// 1..N-1 (MI_DOUNTIL's exit 0), MI_END last before MI_INDEX, index slots against the running
// offsets, and the header's count, image size, index length and largest record. Returns 0,
// or -1 with the first problem, or the catalog's status (negative) when a read failed.
// Nothing is kept on failure.
int32_t readCompiledMacro(const qov::MacroReader* io, void* member, qov::CompiledMacro* out,
                          qov::MacroProblem* problem);
void freeCompiledMacro(const qov::MacroReader* io, qov::CompiledMacro* macro);
// Record i of a read macro (1 <= i < N), or null.
const void* compiledRecord(const qov::CompiledMacro* macro, int64_t i);
// The opcode's name ("MI_TEXT"), or null for one that is never written.
const char* macroOpcodeName(int32_t opcode);
}
