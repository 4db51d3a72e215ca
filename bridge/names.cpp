// Session-unique eight-character graph names from the date and time, and hexadecimal text
// to a number.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bridge/bridge.h"
#include "host/services.h"

namespace {

constexpr char alphanu[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char hexdigits[] = "0123456789ABCDEF";
// Three base-36 characters hold sequences below 36^3.
constexpr int64_t kSequenceLimit = 36 * 36 * 36;

}  // namespace

// "G", the year, month and day, the hour, then a sequence from minute and second that grows
// by at least one per call within the same stamp. -1 (nothing written) without an options
// block or once the stamp's sequences are used up.
int32_t ggtd(char* out) {
  static constexpr char kGraph[] = "__GCB_GRAPH";
  qov::EnvCtx* env = bridge::slotEnv(nullptr, kGraph, sizeof kGraph - 1);
  if (!env || !out) return -1;
  ggcbini(env, 2);
  qov::GraphOptions* g = ggzge_t(nullptr, env);
  if (!g) return -1;
  int32_t date[3] = {};
  zdate(date);
  double t = ztime();
  auto hour = static_cast<int64_t>(zhour(t)), minute = static_cast<int64_t>(zminute(t)),
       second = static_cast<int64_t>(zsecond(t));
  auto pick = [](int64_t i) { return alphanu[std::llabs(i) % 36]; };
  char name[8];
  name[0] = 'G';
  name[1] = pick(date[2] % 34);
  name[2] = pick(date[0] + 1);
  name[3] = pick(date[1] + 1);
  name[4] = pick(hour);
  int64_t s = minute * 600 + second * 10;
  if (std::memcmp(name + 1, g->bytes + qov::gopt::kStamp, 4) == 0)
    s = std::max(s, qov::goptGet<int64_t>(g, qov::gopt::kSequence) + 1);
  if (s < 0 || s >= kSequenceLimit) return -1;
  name[5] = alphanu[s / 1296];
  name[6] = alphanu[(s % 1296) / 36];
  name[7] = alphanu[s % 36];
  std::memcpy(g->bytes + qov::gopt::kStamp, name + 1, 4);
  qov::goptSet<int64_t>(g, qov::gopt::kSequence, s);
  std::memcpy(out, name, 8);
  return 0;
}

// Upper-cases the text in place, then value = value * 16 + digit, where a zero byte counts
// 16 and any other non-digit -1; 32-bit, wrapping.
uint32_t gdcvhex(char* text, int32_t length) {
  if (!text || length <= 0) return 0;
  wzstrup(text, length);
  uint32_t v = 0;
  for (int32_t i = 0; i < length; ++i) {
    const void* at = std::memchr(hexdigits, text[i], sizeof hexdigits);
    int32_t d = at ? static_cast<int32_t>(static_cast<const char*>(at) - hexdigits) : -1;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}
