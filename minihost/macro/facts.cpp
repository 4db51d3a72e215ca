// Host facts behind the automatic variables: the operating-system record, the process and
// task identities, time zones, the output-delivery texts, the kernel's host-name query,
// its network extension kqitcp and the session transcoder. Values come from HostFacts.
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/encodings.h"
#include "host/status.h"
#include "minihost/kernel/kernel.h"
#include "minihost/macro/macro.h"
#include "minihost/slots.h"

namespace mh {

namespace {

// The two task records minihost knows: its own executable and the task that started it.
struct TaskFacts {
  int kind;  // 0 the executable, 1 the starting task
};
// The addresses of these two objects serve as the task handles given to callers; wtinfo recognises
// a handle by comparing addresses.
TaskFacts g_executable{0}, g_start_task{1};

// A name set in the host facts wins over the system's, and "localhost" stands in when the system
// call fails.
std::string hostName() {
  if (!hostFacts().host_name.empty()) return hostFacts().host_name;
  // gethostname may leave a truncated name without a terminator. The array is zeroed and its last
  // byte withheld, so the result still ends in a NUL.
  char b[256] = {};
  if (gethostname(b, sizeof b - 1) != 0) return "localhost";
  return b;
}

int32_t toWide(const std::string& s, char32_t* out, int32_t capacity, int32_t* count) {
  int32_t n = static_cast<int32_t>(s.size());
  // The size is tested before anything is stored, so a short buffer leaves both outputs untouched.
  if (n > capacity) return qov::kNoMemory;
  // Going through unsigned char keeps a byte such as 0xE9 as U+00E9; a signed char would be
  // extended to a huge value.
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(s[i]);
  *count = n;
  return 0;
}

int32_t queryKey(qov::KernelHandle*, const char32_t* key, int32_t length, char32_t* out,
                 int32_t capacity, int32_t* out_length) {
  // The key comes with a length and is compared whole, so a longer key that merely starts with
  // "host.hostname" is not found.
  std::u32string k(key, static_cast<size_t>(length));
  if (k != U"host.hostname" || hostFacts().host_name_fails) return qov::kNotFound;
  return toWide(hostName(), out, capacity, out_length);
}

int32_t tcpHostName(qov::KqItcp*, char32_t* buffer, int32_t* count, int32_t option) {
  if (hostFacts().tcp_query_fails) return qov::kUnsupported;
  // count is both input and output: its value on entry is the buffer's capacity, and on success it
  // becomes the length of the name.
  return toWide(hostName(), buffer, *count, count);
}
// The extension object is static, so there is nothing to free.
void tcpRelease(qov::KqItcp*) {}
constexpr qov::KqItcpOps kTcpOps = {tcpHostName, tcpRelease};
qov::KqItcp g_tcp{&kTcpOps};

const KernelExtension tcpExtension(U"kqitcp", [](qov::KernelHandle*) -> void* {
  // Returning null makes the extension appear absent, which is separate from tcp_query_fails,
  // where it exists but its query fails.
  return hostFacts().tcp_extension_missing ? nullptr : &g_tcp;
});

// Wide characters to the session encoding: Latin-1, or UTF-8 in a multi-byte session.
int32_t fromWide(qov::Transcoder*, const char32_t* in, int32_t count, char* out, int32_t capacity,
                 int32_t* out_length) {
  // The encoding is read from the current session at each call, so a session must be active, and
  // the same transcoder follows a change of session.
  bool utf8 = Session::current().gcb()->encoding->multibyte;
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    char32_t c = in[i];
    char b[4];
    int k = 0;
    if (!utf8 || c < 0x80) {
      // In a single-byte session a character above 0xFF has no equivalent and becomes '?'.
      b[k++] = static_cast<char>(c < 0x100 ? c : '?');
    } else if (c < 0x800) {
      b[k++] = static_cast<char>(0xC0 | (c >> 6));
      b[k++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      b[k++] = static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
      b[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      b[k++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
      b[k++] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
      b[k++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      b[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      b[k++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      b[k++] = '?';
    }
    // Room is tested for the whole character, so a multi-byte sequence is never split. On failure
    // the earlier characters are already in out, but out_length is not set.
    if (n + k > capacity) return qov::kNoMemory;
    std::memcpy(out + n, b, static_cast<size_t>(k));
    n += k;
  }
  *out_length = n;
  return 0;
}
// Session text to wide characters: Latin-1 bytes as they are, or UTF-8 decoded (a byte that
// starts no valid sequence becomes U+FFFD).
int32_t toWide(qov::Transcoder*, const char* in, int32_t length, char32_t* out, int32_t capacity,
               int32_t* out_bytes) {
  if (!in || length < 0 || !out || !out_bytes) return qov::kNotFound;
  bool utf8 = Session::current().gcb()->encoding->multibyte;
  const auto* s = reinterpret_cast<const unsigned char*>(in);
  int32_t n = 0;
  for (int32_t i = 0; i < length;) {
    char32_t c = s[i];
    int k = 1;
    if (utf8 && c >= 0x80) {
      int need = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
      // All continuation bytes must lie inside the input before one is read. For E2 82 AC, v
      // starts at 2, becomes 0x82 and ends as 0x20AC.
      bool ok = need > 0 && i + need < length;
      char32_t v = ok ? c & (0x3F >> need) : 0;
      for (int j = 1; ok && j <= need; ++j) {
        if ((s[i + j] & 0xC0) != 0x80) ok = false;
        else v = (v << 6) | (s[i + j] & 0x3F);
      }
      if (ok) c = v, k = need + 1;
      else c = 0xFFFD;
    }
    // Capacity counts bytes, not characters, and each wide character takes 4: a capacity of 10
    // holds two. The length returned is in bytes too.
    if ((n + 1) * 4 > capacity) return qov::kNoMemory;
    out[n++] = c;
    i += k;
  }
  *out_bytes = n * 4;
  return 0;
}

constexpr qov::TranscoderOps kTranscoderOps = {fromWide, toWide};
qov::Transcoder g_transcoder{&kTranscoderOps};
// The converter between the session encoding and the encoding asked for, through wide
// characters; null for an id the table does not know.
void* makeTranscoder(qov::KernelHandle*, int32_t id) {
  // Every known id gets the same object. It keeps no state, and the id is used only for this test.
  return qov::knownEncoding(id) ? &g_transcoder : nullptr;
}

}  // namespace

// The text pointers are borrowed from the host facts, so they stay valid only while those strings
// are unchanged. The two version fields are copied.
int32_t wzosinf(qov::OsInfo* info) {
  if (!info) return qov::kNotFound;
  const HostFacts& f = hostFacts();
  *info = {};
  info->long_platform = f.long_platform.c_str();
  info->long_platform_len = static_cast<int32_t>(f.long_platform.size());
  info->short_platform = f.short_platform.c_str();
  info->short_platform_len = static_cast<int32_t>(f.short_platform.size());
  info->job_id = f.job_id.c_str();
  info->job_id_len = static_cast<int32_t>(f.job_id.size());
  info->user_id = f.user_id.c_str();
  info->user_id_len = static_cast<int32_t>(f.user_id.size());
  // The version fields have a fixed width, with blanks as padding and no terminating NUL. A
  // 5-character version16 is followed by 11 blanks, and a longer text is cut at 16.
  std::memset(info->version16, ' ', 16);
  std::memset(info->version18, ' ', 18);
  std::memcpy(info->version16, f.version16.data(), std::min<size_t>(16, f.version16.size()));
  std::memcpy(info->version18, f.version18.data(), std::min<size_t>(18, f.version18.size()));
  return 0;
}

// Kind 0: the name of a task or executable; kind 1: its 16-byte identifier.
int32_t wtinfo(void* task, int32_t kind, const char** name, int32_t* length) {
  auto* t = static_cast<TaskFacts*>(task);
  // The address is compared before kind is read, so an unknown handle, null included, is refused
  // without being dereferenced.
  if (t != &g_executable && t != &g_start_task) return qov::kNotFound;
  const HostFacts& f = hostFacts();
  if (kind == 1) {
    *name = reinterpret_cast<const char*>(t->kind ? f.start_id : f.process_id);
    *length = 16;
  } else {
    const std::string& s = t->kind ? f.start_name : f.process_name;
    *name = s.c_str();
    *length = static_cast<int32_t>(s.size());
  }
  return 0;
}

int32_t yytgexe(void* task, void** executable) {
  *executable = &g_executable;
  return 0;
}

int32_t yytthdl(const uint8_t* id, void** task) {
  // Only the starting task can be looked up by identifier; the executable's own identifier is not
  // found here, and its handle comes from yytgexe.
  if (std::memcmp(id, hostFacts().start_id, 16) != 0) return qov::kNotFound;
  *task = &g_start_task;
  return 0;
}

// Writes exactly 32 upper-case digits, high half first, and no terminating NUL: the byte 0x3F
// becomes "3F".
int32_t yytu2hx(const uint8_t* id, char* hex) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    hex[2 * i] = kHex[id[i] >> 4];
    hex[2 * i + 1] = kHex[id[i] & 15];
  }
  return 0;
}

int32_t yythx2u(const char* hex, uint8_t* id) {
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (int i = 0; i < 16; ++i) {
    // The second digit is read only if the first is valid, so a string that ends early with a NUL
    // is not read past its end.
    int hi = digit(hex[2 * i]), lo = hi < 0 ? -1 : digit(hex[2 * i + 1]);
    // Bytes converted before a bad digit remain in id, so its contents count only when the result
    // is 0.
    if (hi < 0 || lo < 0) return qov::kNotFound;
    id[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return 0;
}

int32_t yalpnam(const char** name, int32_t* length) {
  const std::string& p = hostFacts().proc_name;
  // An empty name is reported by its own status, and the outputs are left alone.
  if (p.empty()) return qov::kNoProcName;
  *name = p.c_str();
  *length = static_cast<int32_t>(p.size());
  return 0;
}

namespace {
int32_t zoneText(const std::string& s, char* buffer, int32_t* length) {
  // At most 64 bytes are copied, without a terminating NUL, so callers need a 64-byte buffer and
  // must use the length.
  int32_t n = static_cast<int32_t>(std::min<size_t>(64, s.size()));
  std::memcpy(buffer, s.data(), static_cast<size_t>(n));
  *length = n;
  return 0;
}
}  // namespace

int32_t xkgtznam(char* buffer, int32_t* length) { return zoneText(hostFacts().time_zone, buffer, length); }
int32_t xkgtzid(char* buffer, int32_t* length) { return zoneText(hostFacts().time_zone_id, buffer, length); }
int32_t xkgtzoff(double* offset) {
  *offset = hostFacts().time_zone_offset;
  return 0;
}

// This is the address of a single character inside the host facts, not of a terminated string.
const char* yrdechar() { return &hostFacts().escape_char; }
int32_t yrdgraph() { return hostFacts().graphics; }
// The same path is returned whatever which is.
const char* yrdpath(int32_t which) { return hostFacts().yrd_path.c_str(); }

namespace {
const Provider provideFacts([](SlotTable& t) {
  MH_PROVIDE(t, wzosinf);
  MH_PROVIDE(t, wtinfo);
  MH_PROVIDE(t, yytgexe);
  MH_PROVIDE(t, yytthdl);
  MH_PROVIDE(t, yytu2hx);
  MH_PROVIDE(t, yythx2u);
  MH_PROVIDE(t, yalpnam);
  MH_PROVIDE(t, xkgtznam);
  MH_PROVIDE(t, xkgtzid);
  MH_PROVIDE(t, xkgtzoff);
  MH_PROVIDE(t, yrdechar);
  MH_PROVIDE(t, yrdgraph);
  MH_PROVIDE(t, yrdpath);
  qov::KernelOps& k = kernelOps();
  k.query_key = queryKey;
  // A transcoder factory that is already installed is kept, whereas query_key is replaced
  // unconditionally.
  if (!k.make_transcoder) k.make_transcoder = makeTranscoder;
});
}  // namespace

}  // namespace mh
