// pblkToSkey: the one converter from a typed value to a text handle, used by the
// compiler, the attribute helpers and the statement classes.
#include "xob/core/values.h"

#include "frame/text.h"
#include "host/services.h"
#include "host/status.h"

namespace xob {

// Turns a typed value into a text handle by its type tag: texts go straight to the store, while
// numeric types and booleans are first widened to one double and share the formatting at the end.
// Failures come back as the return value.
int32_t pblkToSkey(void* store, const qov::pblk* v, qov::Skey* out, int64_t) {
  double number = 0;
  switch (v->type) {
    case qov::PBT_CHAR: return yrdstxt(store, &v->value.c, 1, out);
    case qov::PBT_STRING: return yrdstxt(store, v->tail.text, v->value.n.count, out);
    case qov::PBT_CSTRING: return yrdstxt(store, v->value.cs, v->value.cs ? wzstlen(v->value.cs) : 0, out);
    case qov::PBT_SKEY: *out = v->value.skey; return 0;
    case qov::PBT_INT16: number = v->value.i16; break;
    case qov::PBT_INT32: number = v->value.i32; break;
    case qov::PBT_INT64: number = static_cast<double>(v->value.i64); break;
    case qov::PBT_DOUBLE: number = v->value.d; break;
    case qov::PBT_BOOL: number = v->tail.b != 0; break;
    default: {
      char code[2];
      __builtin_memcpy(code, &v->type, 2);
      wrmksub(1, code, 2);
      return qov::kBadValueType;
    }
  }
  // Missing values must leave here, before number formatting.
  if (qov::isMissing(number)) {
    int32_t c = qov::missingCode(number);
    // Code -3 gives 'A' and -28 gives 'Z'; -1 gives '_', and the rest '.'.
    char one = c == -1 ? '_' : c == -2 ? '.' : (c <= -3 && c >= -28) ? static_cast<char>('A' - 3 - c) : '.';
    return yrdstxt(store, &one, 1, out);
  }
  char text[64];
  int32_t len = xpsstr(text, sizeof text, "%-32g", number);
  // A negative result is a status, not a length, so it must not reach yrdstxt.
  if (len < 0) return len;
  return yrdstxt(store, text, len, out);
}

}  // namespace xob
