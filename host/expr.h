// The host's expression trees (vector 37: xowpars parses a text into xow nodes, xowfret frees
// a tree, xowgetf reaches operands past the inline ones, xowrcpyt copies a tree into a pool)
// and the compiler's information records that the host receives from a StatGraph: VarInfo,
// FuncInfo with its argument entries, and ExprInfo. Every offset a module reads is asserted.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/gcb.h"
#include "host/objects.h"

namespace qov {

// Node types. Below 36 a node is a leaf; from 36 on it has operands.
enum XowType : int16_t {
  XOW_NAME = 1,        // a variable name
  XOW_NUMBER = 2,      // a double (a missing value for ".")
  XOW_STRING = 3,      // a quoted string
  XOW_FUNCNAME = 4,    // the name of a called function
  XOW_PAIR = 16,       // two integers
  XOW_FORMAT = 19,     // format name, width, decimals (DOLLAR8.2)
  XOW_NAMELIT = 21,    // a name literal; its text is the name without quotes and n
  XOW_FIRST_OP = 36,
  XOW_CALL = 320,      // operand 0 the function name, then the arguments
  XOW_EQ = 260,        // "=", also a name=value argument
};
inline constexpr int kXowInline = 15;     // operands held in the node itself
inline constexpr int kXowNameMax = 32;    // longest name a node carries

struct Xow {
  int16_t type;             // 0
  int16_t count;            // 2: operand count (nodes of type 36 or more)
  int32_t text_len;         // 4: length of text or name
  Xow* ops[kXowInline];     // 8: the first operands
  Xow** more;               // 128: operands 15 and later, through xowgetf
  double number;            // 136: XOW_NUMBER
  int32_t a;                // 144: XOW_PAIR first, XOW_FORMAT width
  int32_t b;                // 148: XOW_PAIR second, XOW_FORMAT decimals
  char* text;               // 152: XOW_STRING text, a block of the node's pool
  char name[40];            // 160: names, name literals and format names, NUL-terminated
  int32_t position;         // 200: 0-based offset in the parsed text
  int32_t more_cap;         // 204
  MemoryPool* pool;         // 208: the pool the node and its blocks came from
  uint8_t r216[16];
};
static_assert(sizeof(Xow) == 232);
static_assert(offsetof(Xow, count) == 2 && offsetof(Xow, ops) == 8);
static_assert(offsetof(Xow, more) == 128 && offsetof(Xow, number) == 136);
static_assert(offsetof(Xow, a) == 144 && offsetof(Xow, b) == 148);
static_assert(offsetof(Xow, text) == 152 && offsetof(Xow, name) == 160);
static_assert(offsetof(Xow, position) == 200 && offsetof(Xow, pool) == 208);

// ---- information records ----------------------------------------------------------------
// Term kinds: 0 text constant, 1 numeric constant, 2-4 dynamic variables, 5 computed
// expression, 6 plain name, 7 data column.
enum TermKind : int32_t {
  TK_TEXT = 0, TK_NUMBER = 1, TK_DYNAMIC = 2, TK_MVAR = 3, TK_NMVAR = 4,
  TK_EXPR = 5, TK_PLAIN = 6, TK_COLUMN = 7,
};

struct VarInfo {
  int32_t kind;     // 0
  int16_t as_data;  // 4: 1 when the name is also a data term
  int16_t r6;
};
static_assert(sizeof(VarInfo) == 8 && offsetof(VarInfo, as_data) == 4);

struct FuncArg {
  Skey name;        // 0: parameter name, null for a positional argument
  int32_t kind;     // 8
  int32_t r12;
  union {           // 16
    double number;  // kind 1
    Skey text;      // any other kind
  } value;
};
static_assert(sizeof(FuncArg) == 24 && offsetof(FuncArg, kind) == 8);
static_assert(offsetof(FuncArg, value) == 16);

struct FuncInfo {
  int32_t code;     // 0: stat_graf_info code
  int32_t r4;
  Skey name;        // 8: generated column name
  int32_t order;    // 16
  int32_t argc;     // 20
  FuncArg* args;    // 24
  Skey text;        // 32: expression text on the outermost record, else null
};
static_assert(sizeof(FuncInfo) == 40);
static_assert(offsetof(FuncInfo, name) == 8 && offsetof(FuncInfo, order) == 16);
static_assert(offsetof(FuncInfo, argc) == 20 && offsetof(FuncInfo, args) == 24);
static_assert(offsetof(FuncInfo, text) == 32);

struct ExprInfo {
  Skey name;          // 0: generated column name
  int32_t order;      // 8
  int32_t r12;
  Xow* tree;          // 16
  Skey text;          // 24: expression text on the outermost record, else null
  MemoryPool* pool;   // 32: private pool of a copy, null in the StatGraph's own records
};
static_assert(sizeof(ExprInfo) == 40);
static_assert(offsetof(ExprInfo, order) == 8 && offsetof(ExprInfo, tree) == 16);
static_assert(offsetof(ExprInfo, text) == 24 && offsetof(ExprInfo, pool) == 32);

}  // namespace qov
