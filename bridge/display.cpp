// jsetDisplay: gives the JVM the display. The session option DISPLAY, else the environment's
// QOV_ALT_DISPLAY, becomes OSENV.DISPLAY through the kernel (its overlay, never the process
// environment while JVM threads read it); a value equal to the current one is not set again.
#include "bridge/jvm.h"

#include <cstring>

#include "host/encodings.h"
#include "host/services.h"

namespace {

constexpr char32_t kDisplay[] = U"OSENV.DISPLAY";
constexpr char32_t kAltDisplay[] = U"OSENV.QOV_ALT_DISPLAY";
constexpr int32_t kDisplayLen = 13, kAltLen = 21;

// The work block, seven words of the pool object.
struct DisplayContext {
  qov::KernelPool* pool;
  char32_t* option;
  char32_t* current;
  char32_t* alternative;
  int64_t option_len, current_len, alternative_len;
};
static_assert(sizeof(DisplayContext) == 56);

// Reads an OSENV variable into a block of the pool: 0 and the value, or a status.
int32_t readVariable(qov::KernelHandle* kh, qov::KernelPool* pool, const char32_t* name,
                     int32_t name_len, char32_t** out, int64_t* out_len) {
  int32_t n = 0;
  int32_t rc = kh->ops->get_env(kh, name, name_len, nullptr, 0, &n);
  if (rc != 0 && rc != qov::kEnvShortBuffer) return rc;
  if (n < 0) return qov::kNotFound;
  auto* block = static_cast<char32_t*>(pool->ops->allocate(pool, (int64_t{n} + 4) * 4, 0));
  if (!block) return qov::kKernelNoMemory;
  int32_t got = 0;
  if (rc = kh->ops->get_env(kh, name, name_len, block, n + 4, &got); rc != 0) return rc;
  *out = block;
  *out_len = got;
  return 0;
}

int32_t setDisplay(qov::KernelHandle* kh, const char32_t* value, int64_t length) {
  return kh->ops->set_env(kh, kDisplay, kDisplayLen, 1, 4, value, static_cast<int32_t>(length));
}

}  // namespace

int32_t jsetDisplay() {
  auto* kh = static_cast<qov::KernelHandle*>(Exported_KQHandle);
  if (!kh) return 1;
  uint8_t area[24] = {};
  auto* pool = static_cast<qov::KernelPool*>(kh->ops->create_object(kh, U"kqmemtst", 8, area));
  if (!pool) return 1;
  auto* c = static_cast<DisplayContext*>(pool->ops->allocate(pool, sizeof(DisplayContext), 0));
  if (!c) {
    pool->ops->destroy(pool);
    return 1;
  }
  std::memset(c, 0, sizeof *c);
  c->pool = pool;

  int32_t n = 0;
  if (wyrcget("DISPLAY", nullptr, 0, &n) == 0 && n > 0) {
    auto* text = static_cast<char*>(pool->ops->allocate(pool, n + 1, 0));
    auto* t = static_cast<qov::Transcoder*>(kh->ops->make_transcoder(kh, qov::kEncodingUtf32));
    auto* wide = static_cast<char32_t*>(pool->ops->allocate(pool, int64_t{n} * 8, 0));
    int32_t got = 0, bytes = 0;
    if (text && t && wide && wyrcget("DISPLAY", text, n, &got) == 0) {
      text[got] = '\0';
      if (t->ops->to_wide(t, text, got, wide, n * 8, &bytes) == 0) {
        c->option = wide;
        c->option_len = bytes / 4;
      }
    }
  }
  if (kh->ops->env_exists(kh, kDisplay, kDisplayLen) == 1)
    readVariable(kh, pool, kDisplay, kDisplayLen, &c->current, &c->current_len);

  int32_t rc = 0;
  if (c->option) {
    bool same = c->current && c->current_len == c->option_len &&
                std::memcmp(c->current, c->option, size_t(c->option_len) * 4) == 0;
    if (!same) rc = setDisplay(kh, c->option, c->option_len);
  } else if (!c->current) {
    if (kh->ops->env_exists(kh, kAltDisplay, kAltLen) != 1) {
      rc = 1;
    } else {
      rc = readVariable(kh, pool, kAltDisplay, kAltLen, &c->alternative, &c->alternative_len);
      if (rc == 0) rc = setDisplay(kh, c->alternative, c->alternative_len);
    }
  }
  pool->ops->destroy(pool);
  return rc != 0 ? 1 : 0;
}
