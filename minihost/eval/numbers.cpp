// Number conversions behind the expression evaluator: numeric text to a double (wzifmn),
// hexadecimal digits to a double (wzifmhc), a hexadecimal literal to its decimal text
// (yjevhex) and a double to text with a format code (zfmt, format 99 as yfxpn has it).
#include <cstring>
#include <string>

#include "minihost/eval/eval_host.h"
#include "minihost/log.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t wzifmn(int32_t length, int32_t flags, const char* text, double* value, int32_t size) {
  double d = 0;
  int32_t rc = parseNumber(text, length, &d);
  if (value && size >= 8) *value = d;
  return rc;
}

int32_t wzifmhc(const char* text, int32_t digits, int32_t size, int32_t flags, double* value) {
  if (!text || digits <= 0) return kNotANumber;
  double d = 0;
  for (int32_t i = 0; i < digits; ++i) {
    int h = hexDigit(text[i]);
    if (h < 0) return kNotANumber;
    d = d * 16 + h;
  }
  if (value && size >= 8) *value = d;
  return 0;
}

int32_t yjevhex(char** text, uint16_t* length) {
  if (!text || !*text || !length || *length < 2) return 2;
  const char* t = *text;
  int32_t n = *length - 1;
  if (t[n] != 'x' && t[n] != 'X') return 2;
  uint64_t v = 0;
  for (int32_t i = 0; i < n; ++i) {
    int h = hexDigit(t[i]);
    if (h < 0) return 2;
    if (v >> 59) {  // a 64th bit and more: no integer holds it
      ypmrlog(157, 159);
      yyesxc(1012);
      return 1;
    }
    v = v * 16 + static_cast<uint64_t>(h);
  }
  if (v > static_cast<uint64_t>(INT64_MAX)) {
    ypmrlog(157, 159);
    yyesxc(1012);
    return 1;
  }
  std::string digits = std::to_string(v);
  qov::MemoryPool* pool = currentPool();
  auto* out = static_cast<char*>(pool->allocate(pool, digits.size() + 1, qov::kPoolText, pool));
  if (!out) return -3;
  std::memcpy(out, digits.c_str(), digits.size() + 1);
  pool->release(pool, *text, -1, 4, pool);
  *text = out;
  *length = static_cast<uint16_t>(digits.size());
  return 0;
}

int32_t zfmt(const double* value, int32_t size, int32_t code, int32_t width, char* out) {
  if (!value || size != 8) return kNotANumber;
  return yfxpn(*value, width, 0, code, out);
}

qov::MemoryPool* currentPool() {
  qov::TaskRecord* task = Session::current().gcb()->current_task;
  qov::EnvCtx* env = task ? task->env : nullptr;
  return env ? env->principal->pool : Session::current().gcb()->global_pool;
}

namespace {
const Provider provideEvalNumbers([](SlotTable& t) {
  MH_PROVIDE(t, wzifmn);
  MH_PROVIDE(t, wzifmhc);
  MH_PROVIDE(t, yjevhex);
  MH_PROVIDE(t, zfmt);
});
}  // namespace

}  // namespace mh
