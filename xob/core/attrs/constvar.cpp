// Constant-or-variable helpers: an option value that may name a constant or a data column
// of the template symbol table becomes the constant's text, the literal's text, or the
// column's name under the variable-attribute name.
#include "frame/text.h"
#include "host/services.h"
#include "host/status.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/attrs/local.h"
#include "xob/core/values.h"

namespace {

constexpr int32_t kOtherKind = -2;  // not found, or a kind that is neither constant nor column

// Writes the settled value: a data column (kind 7) under var_name, upper-cased; anything
// else under name, quotes stripped on request, escaped. An empty text adds nothing.
int32_t writeConstVar(int32_t kind, qov::Skey key, qov::HostObject* bag, const char* name, const char* var_name,
                      void* store, qov::HostObject* sink, int32_t dest, int16_t escape, int16_t strip) {
  const char* t = nullptr;
  int32_t tl = 0;
  if (kind == qov::kBindColumn) {
    if (!var_name) return 0;
    qov::Skey upper = nullptr;
    if (int32_t rc = xob::upperSkey(key, store, &upper); rc < 0) return rc;
    if (int32_t rc = yrdgstr(store, upper, &t, &tl); rc < 0) return rc;
    if (escape)
      if (int32_t rc = cleanString(sink, dest, &t, &tl); rc < 0) return rc;
    return tl > 0 ? xob::addEntry(bag, var_name, wzstlen(var_name), t, tl) : 0;
  }
  if (!name) return 0;
  if (int32_t rc = yrdgstr(store, key, &t, &tl); rc < 0) return rc;
  if (strip) xob::stripQuotes(&t, &tl);
  if (tl <= 0) return 0;
  // Escaped with or without the strip flag: a literal's "<" or "&" must not become markup.
  if (int32_t rc = cleanString(sink, dest, &t, &tl); rc < 0) return rc;
  return xob::addEntry(bag, name, wzstlen(name), t, tl);
}

// Looks key up: 1 with *kind and *key settled, 0 when an unresolved name adds nothing.
int32_t settle(qov::HostObject* table, qov::Skey* key, int32_t not_found_kind, int32_t* kind) {
  qov::Skey constant = nullptr;
  int16_t kind_plus1 = 0;
  int32_t found = isStatConstVar(table, *key, &constant, &kind_plus1);
  if (found < 0) return found;
  *kind = not_found_kind;
  if (found == 1) {
    if (kind_plus1 == 0) return 0;
    *kind = kind_plus1 - 1;
    if ((*kind == qov::kBindCharConst || *kind == qov::kBindNumConst) && constant) *key = constant;
  }
  return 1;
}

bool isTextType(uint16_t type) {
  return type == qov::PBT_CHAR || type == qov::PBT_CSTRING || type == qov::PBT_STRING || type == qov::PBT_SKEY;
}

}  // namespace

int32_t addConstVarSkeyAttribute(qov::Skey key, qov::HostObject* bag, const char* name, const char* var_name,
                                 void* store, qov::HostObject* table, qov::HostObject* sink, int32_t dest,
                                 int16_t escape, int16_t strip) {
  int32_t kind = kOtherKind;
  if (int32_t rc = settle(table, &key, kOtherKind, &kind); rc <= 0) return rc;
  return writeConstVar(kind, key, bag, name, var_name, store, sink, dest, escape, strip);
}

int32_t addConstVarPblkAttr2(const qov::pblk* value, qov::HostObject* bag, const char* name, const char* var_name,
                             void* store, qov::HostObject* table, qov::HostObject* sink, int32_t dest,
                             int16_t escape, int16_t strip, int16_t type_entry) {
  qov::Skey key = nullptr;
  if (int32_t rc = xob::pblkToSkey(store, value, &key, 0); rc < 0) return rc;
  int32_t kind = qov::kBindNumConst;
  if (isTextType(value->type))
    if (int32_t rc = settle(table, &key, qov::kBindCharConst, &kind); rc <= 0) return rc;
  if (name && type_entry)
    if (int32_t rc = addAttrTypeInfo(bag, kind, 0, name, wzstlen(name)); rc < 0) return rc;
  return writeConstVar(kind, key, bag, name, var_name, store, sink, dest, escape, strip);
}

int32_t addConstVarPblkAttribute(const qov::pblk* value, qov::HostObject* bag, const char* name,
                                 const char* var_name, void* store, qov::HostObject* table, qov::HostObject* sink,
                                 int32_t dest, int16_t escape, int16_t strip) {
  return addConstVarPblkAttr2(value, bag, name, var_name, store, table, sink, dest, escape, strip, 1);
}

int32_t addConstVarVarListPblkAttribute(const qov::pblk* value, qov::HostObject* bag, const char* name,
                                        const char* var_name, const char* item, int32_t item_len,
                                        qov::HostObject* const* stores, int32_t count, void* store,
                                        qov::HostObject* table, qov::HostObject* sink, int32_t dest,
                                        int16_t escape, int16_t strip) {
  if (value->type == qov::PBT_OBJECT)
    return xob::writeVarItems(static_cast<qov::HostObject*>(value->value.p), stores, count, store, table, sink,
                              dest, escape, nullptr, nullptr, nullptr, item, item_len);
  return addConstVarPblkAttr2(value, bag, name, var_name, store, table, sink, dest, escape, strip, 1);
}
