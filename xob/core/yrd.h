// Output-delivery helpers of the graph module: the symbol-table lookup yrdscvl, and the
// exported builders of output tables, matrices and search trees and the source quoter.
#pragma once
#include <cstdint>

#include "frame/frame.h"
#include "host/objects.h"

namespace xob {

// A column of an output table for yrdtab: its format letter selects width and decimals.
struct TableColumn {
  const char* name;
  const char* label;
  char letter;
  void* buffer;
};
struct TableDesc {
  const char* name;
  const char* label;
  int32_t count;
  const TableColumn* columns;
};

// The links of a node of yrdbdf's height-balanced tree; the node's key follows them.
struct TreeLinks {
  TreeLinks* left;
  TreeLinks* right;
  int32_t height;
  int32_t r20;
};

}  // namespace xob

// Looks name up in a symbol-table object (and, with walk, in its parent tables); fills *out
// with the value found, or all zero (type 0) when there is none.
extern "C" void yrdscvl(qov::pblk* out, qov::HostObject* table, qov::Skey name, int32_t walk);

QOV_EXPORT int32_t yrdqbit(void* context, int32_t mask);
// Quotes the first part bytes of buffer in place (all when part is 0 or length), keeping the
// rest behind. Returns the quoted part's length, or -1 when the result would not fit in
// capacity (the buffer is then unchanged).
QOV_EXPORT int32_t quote_me(char* buffer, int32_t length, int32_t type, int32_t part, int32_t capacity);
QOV_EXPORT void* yrdbdf(xob::TreeLinks** root, xob::TreeLinks* node, int32_t key_length, int32_t key_offset);
QOV_EXPORT int32_t yrdbdf2();
QOV_EXPORT void* yrdfdf(xob::TreeLinks** root, const void* key_record, int32_t key_length, int32_t key_offset);
QOV_EXPORT int32_t yrdadvl(qov::HostObject* table, qov::Skey name, qov::pblk* value, int32_t copy);
QOV_EXPORT qov::HostObject* yrdtab(const xob::TableDesc* table, qov::HostObject* factory);
QOV_EXPORT int32_t yrdinsc(qov::HostObject* table, const char* column, const char* label, const char* letter,
                           void* buffer);
QOV_EXPORT int32_t yrdaddf(qov::HostObject* table, const char* column, const void* value, const char* letter);
QOV_EXPORT int32_t yrdmat(qov::HostObject* object, const char* name, qov::Skey* out, void* values, int32_t count,
                          const char* const* texts, int32_t width, int64_t unused, qov::Skey a9, qov::Skey a10,
                          qov::Skey a11);
QOV_EXPORT int32_t yrdmatv(qov::HostObject* object, const char* name, void* values, int32_t count, void* record,
                           int32_t width, int64_t unused, qov::Skey a8, qov::Skey a9, qov::Skey a10);
QOV_EXPORT int32_t yrdvec(qov::HostObject* object, const char* name, qov::Skey* out, void* values, int32_t count,
                          const char* const* texts, int32_t width, int64_t unused, qov::Skey a9, qov::Skey a10);
QOV_EXPORT void get_format(char letter, const char** format_name, int32_t* flag, int32_t* decimals,
                           int32_t* width);
