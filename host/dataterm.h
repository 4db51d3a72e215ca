// The record of one data term: created by the template compiler (kind, reference count),
// bound by the graph view (binding, column or constant, format, data set, Java fields), and
// read through the template symbol table by the attribute helpers. The symbol table maps a
// name to {A_VALUE, PBT_RECORD, DataTerm*}; SymbolRecord is the same record under the name
// the lookups use: its class is `kind`, its kind is `binding`, its value is `constant`.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/objects.h"

namespace qov {

struct VariableRecord;  // a column of the data (the graph views define it)

// Bindings of a term.
enum : int32_t {
  kBindIgnored = -1,   // unresolved, or a column without observations
  kBindCharConst = 0,
  kBindNumConst = 1,
  kBindColumn = 7,
};
// The term kind (class) of a computed expression: the only one that carries a constant
// for isStatConstExpr.
inline constexpr int32_t kTermExpression = 5;

struct DataTerm {
  int32_t kind;              // 0: set by the compiler (term kinds 0-7)
  int32_t refcount;          // 4: set by the compiler
  int32_t value_class;       // 8: 1 character, 2 numeric
  int32_t binding;           // 12: kBind*
  VariableRecord* column;    // 16: the bound column's variable record
  int32_t nobs;              // 24: rows of the column that are used
  int32_t r28;
  pblk constant;             // 32: the value of a constant (binding 0 or 1)
  char format[45];           // 56: the column's format text
  uint8_t r101[3];
  int32_t format_len;        // 104
  int32_t r108;
  int64_t format_key;        // 112: the host's format split key, 0 without a format
  int32_t dataset;           // 120: 1-based data-set index
  int32_t r124;
  HostObject* item_store;    // 128
  // Java fields: the data model (global reference), the native value array of a numeric
  // term, the Java string array of a character term (global reference), minimum, maximum,
  // number of missing values.
  void* java_model;          // 136
  double* java_values;       // 144
  void* java_strings;        // 152
  double java_min;           // 160
  double java_max;           // 168
  int32_t java_missing;      // 176
  int32_t r180;
  // Special-source names, each an skey or null.
  Skey anno_source;          // 184
  Skey map_source;           // 192
  Skey attrmap_source;       // 200
  Skey attrvars_source;      // 208
};
static_assert(offsetof(DataTerm, kind) == 0 && offsetof(DataTerm, refcount) == 4);
static_assert(offsetof(DataTerm, value_class) == 8 && offsetof(DataTerm, binding) == 12);
static_assert(offsetof(DataTerm, column) == 16 && offsetof(DataTerm, nobs) == 24);
static_assert(offsetof(DataTerm, constant) == 32 && offsetof(DataTerm, format) == 56);
static_assert(offsetof(DataTerm, format_len) == 104 && offsetof(DataTerm, format_key) == 112);
static_assert(offsetof(DataTerm, dataset) == 120 && offsetof(DataTerm, item_store) == 128);
static_assert(offsetof(DataTerm, java_model) == 136 && offsetof(DataTerm, java_values) == 144);
static_assert(offsetof(DataTerm, java_strings) == 152 && offsetof(DataTerm, java_min) == 160);
static_assert(offsetof(DataTerm, java_max) == 168 && offsetof(DataTerm, java_missing) == 176);
static_assert(offsetof(DataTerm, anno_source) == 184 && offsetof(DataTerm, map_source) == 192);
static_assert(offsetof(DataTerm, attrmap_source) == 200 && offsetof(DataTerm, attrvars_source) == 208);
static_assert(sizeof(DataTerm) == 216);

using SymbolRecord = DataTerm;

}  // namespace qov
