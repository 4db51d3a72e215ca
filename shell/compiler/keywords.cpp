// The macro keyword table: 16-byte blank-padded upper-case names whose index is the
// keyword's code, and yjgetkw, which hands the table to the host and the compilers.
// Code 47 holds an entry that no word can match, so codes 48 to 104 keep their places.
#include <array>

#include "shell/compiler/keywords.h"

namespace {

// Packs the keyword names at compile time into one flat block of 105 entries of 16 bytes, so that
// a code times 16 is the offset of its name. keywordTable and yjgetkw both return the start of
// that one static block, which callers share and must not free. The order of the names is the
// contract with the Keyword enum.
constexpr const char* kNames[oc::kKeywordCount] = {
    "INC", "INCLUDE", "LET", "EVAL", "STR", "NRSTR", "PUT", "MACRO", "MEND", "IF",         // 0
    "THEN", "ELSE", "DO", "END", "WINDOW", "DISPLAY", "GLOBAL", "LOCAL", "INPUT", "QUOTE",  // 10
    "BQUOTE", "NRQUOTE", "NRBQUOTE", "UNQUOTE", "GOTO", "LENGTH", "INDEX", "SUBSTR",       // 20
    "SCAN", "UPCASE", "SYSFUNC", "GO", "TO", "SUPERQ", "QSUBSTR", "QSCAN", "QUPCASE",      // 28
    "QSYSFUNC", "CMS", "TSO", "KEYDEF", "LIST", "RUN", "SYSEXEC", "SYSGET", "SYSRPUT",     // 37
    "LOOKTHRU", "****************", "ACT", "ACTIVATE", "DEACTIVATE", "DEACT", "DEL",        // 46
    "DELETE", "LISTM", "MLIST", "SYSCALL", "SYSEVALF", "SYSLPUT", "SYMDEL", "ABORT",       // 53
    "RETURN", "UNTIL", "WHILE", "COPY", "SYMEXIST", "SYMLOCAL", "SYMGLOBL", "KLENGTH",     // 61
    "KINDEX", "KSUBSTR", "KSCAN", "KUPCASE", "KCMPRES", "KLEFT", "QKSUBSTR", "QKSCAN",      // 69
    "QKUPCASE", "QKCMPRES", "QKLEFT", "SYSMEXECDEPTH", "SYSMEXECNAME", "SYSMSTORECLEAR",   // 77
    "SYSMACDELETE", "SYSMACEXEC", "SYSMACEXIST", "ABEND", "BY", "CLEAR", "CLOSE",          // 83
    "COMANDR", "DMISPLIT", "DMIDSPLY", "FILE", "EDIT", "INFILE", "METASYM", "NRBQUOTE",    // 90
    "OPEN", "ON", "PAUSE", "RESOLVE", "STOP", "SAVE", "UNSTR",                             // 98
};

constexpr std::array<char, oc::kKeywordCount * oc::kKeywordWidth> buildTable() {
  std::array<char, oc::kKeywordCount * oc::kKeywordWidth> t{};
  for (int k = 0; k < oc::kKeywordCount; ++k) {
    // A list one name short would leave a null pointer here, and reading through it stops the
    // compile-time build.
    const char* n = kNames[k];
    int i = 0;
    // A name of 16 characters fills its entry with no blank or NUL behind it, so readers must go
    // by the width. IF, code 9, takes bytes 144 to 159: two letters and 14 blanks.
    for (; n[i] && i < oc::kKeywordWidth; ++i) t[k * oc::kKeywordWidth + i] = n[i];
    for (; i < oc::kKeywordWidth; ++i) t[k * oc::kKeywordWidth + i] = ' ';
  }
  return t;
}

constexpr auto kTable = buildTable();
// Spot checks that catch a name list shifted against the enum: code 97 must have B as its third
// letter, as in NRBQUOTE, which also stands at code 22.
static_assert(kTable[oc::kwTHEN * 16] == 'T' && kTable[oc::kwLOOKTHRU * 16] == 'L' &&
              kTable[oc::kwACT * 16] == 'A' && kTable[oc::kwSYSCALL * 16 + 3] == 'C' &&
              kTable[oc::kwSYMEXIST * 16 + 3] == 'E' && kTable[oc::kwABEND * 16] == 'A' &&
              kTable[104 * 16] == 'U' && kTable[97 * 16 + 2] == 'B');

}  // namespace

namespace oc {
const char* keywordTable() { return kTable.data(); }
}  // namespace oc

const char* yjgetkw(int32_t* count) {
  if (count) *count = oc::kKeywordCount;
  return kTable.data();
}
