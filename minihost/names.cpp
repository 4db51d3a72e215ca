// Names and multi-byte text of vector 0: valid names of kind 3 (znamver, zname) and the
// session's string-operations object (wztxgsmh), whose concatenation never splits a UTF-8
// character.
#include <cstdarg>
#include <cstring>

#include "host/status.h"
#include "host/textops.h"
#include "minihost/slots.h"

namespace mh {
namespace {

constexpr int32_t kNameMax = 32;
constexpr int32_t kTextCut = qov::st(0x803fe807);

bool nameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool nameChar(unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9'); }

// concat: (two reserved pointers, reserved int32, n, then n pairs of text and length).
int32_t concat(qov::StringOps*, char* dst, int32_t cap, int32_t* out_length, va_list ap) {
  va_arg(ap, void*);
  va_arg(ap, void*);
  va_arg(ap, int32_t);
  int32_t n = va_arg(ap, int32_t);
  int32_t w = 0, rc = 0;
  for (int32_t i = 0; i < n; ++i) {
    const char* t = va_arg(ap, const char*);
    int32_t len = va_arg(ap, int32_t);
    if (!t || len <= 0) continue;
    int32_t take = len;
    if (take > cap - w) {
      take = cap - w;
      // Back off to the start of a character: never leave a lead byte without its tail.
      while (take > 0 && (static_cast<unsigned char>(t[take]) & 0xC0) == 0x80) --take;
      rc = kTextCut;
    }
    if (take > 0 && dst) std::memcpy(dst + w, t, static_cast<size_t>(take));
    w += take;
    if (rc) break;
  }
  if (out_length) *out_length = w;
  return rc;
}

constexpr qov::StringOpsTable kStringOpsTable = {&concat};
qov::StringOps g_string_ops = {&kStringOpsTable};

}  // namespace

int32_t znamver(const char* text, int32_t length, int32_t kind) {
  if (!text || length <= 0 || length > kNameMax || !nameStart(static_cast<unsigned char>(text[0]))) return 0;
  for (int32_t i = 1; i < length; ++i)
    if (!nameChar(static_cast<unsigned char>(text[i]))) return 0;
  return 1;
}

// Makes the blank-padded field a valid name in place: characters that a name cannot hold
// become "_", and a name that cannot start as it does gets a leading "_".
int32_t zname(char* field, int32_t width, int32_t kind) {
  if (!field || width <= 0) return qov::kNotFound;
  int32_t n = width;
  while (n > 0 && field[n - 1] == ' ') --n;
  if (n == 0) {
    field[0] = '_';
    return 0;
  }
  for (int32_t i = 0; i < n; ++i)
    if (!nameChar(static_cast<unsigned char>(field[i]))) field[i] = '_';
  if (!nameStart(static_cast<unsigned char>(field[0]))) {
    int32_t keep = n < width ? n : width - 1;
    std::memmove(field + 1, field, static_cast<size_t>(keep));
    field[0] = '_';
  }
  return 0;
}

qov::StringOps* wztxgsmh() { return &g_string_ops; }

namespace {
const Provider provideNames([](SlotTable& t) {
  MH_PROVIDE(t, znamver);
  MH_PROVIDE(t, zname);
  MH_PROVIDE(t, wztxgsmh);
});
}  // namespace

}  // namespace mh
