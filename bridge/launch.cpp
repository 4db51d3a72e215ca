// cmdlaunch: starts an external program through the kernel's launcher extension kqels and
// waits for it. Every text goes over as wide characters in blocks of a kernel pool object,
// which is destroyed (with every block) on each path.
#include <cstring>

#include "bridge/bridge.h"
#include "frame/support.h"
#include "frame/text.h"
#include "host/services.h"

namespace bridge {

// Converts with the session encoding's converter. out must hold length wide characters, and *count
// is set only on success.
int32_t toWide(const char* text, int32_t length, char32_t* out, int32_t* count) {
  qov::EncodingDesc* e = qov::gcb()->encoding;
  qov::Transcoder* t = e ? e->converter : nullptr;
  if (!t || !t->ops || !t->ops->to_wide) return qov::kKernelNoObject;
  int32_t bytes = 0;
  // The limit is given in bytes, four for each input byte, and the size comes back in bytes too.
  if (int32_t rc = t->ops->to_wide(t, text, length, out, 4 * length, &bytes); rc != 0) return rc;
  *count = bytes / 4;
  return 0;
}

}  // namespace bridge

namespace {

// Cleans up on every return from cmdlaunch, so early exits need no code of their own. The pool
// goes last because the request's texts live in its blocks.
struct Guard {
  qov::KernelHandle* kh = nullptr;
  qov::KernelObject* launcher = nullptr;
  qov::KernelPool* pool = nullptr;
  qov::KqEls* els = nullptr;
  bool launched = false;
  ~Guard() {
    // Once the launch has succeeded the launcher is released through the process object, so
    // releasing it here as well would be a second release.
    if (launcher && !launched) launcher->ops->release(launcher);
    if (els) els->ops->release(els);
    if (pool) pool->ops->destroy(pool);  // frees the program text and every entry's texts
  }
};

// A wide copy of length bytes of text in a block of the pool; the character count in *count.
int32_t wideCopy(qov::KernelPool* pool, const char* text, int32_t length, const char32_t** out,
                 int64_t* count, int32_t no_block) {
  // An empty text still gets a block of one character, so *out is a real pointer with a count of 0
  // and the converter is not called.
  auto* block = static_cast<char32_t*>(pool->ops->allocate(pool, 4 * int64_t{length > 0 ? length : 1}, 0));
  if (!block) return no_block;
  int32_t n = 0;
  if (length > 0)
    if (int32_t rc = bridge::toWide(text, length, block, &n); rc != 0) return rc;
  *out = block;
  *count = n;
  return 0;
}

}  // namespace

int32_t cmdlaunch(const char* program, const char* const* arguments,
                  const char* const* environment) {
  Guard g;
  g.kh = static_cast<qov::KernelHandle*>(Exported_KQHandle);
  if (!g.kh || !program) return qov::kKernelNoObject;
  uint8_t launcher_area[32] = {};
  g.launcher = static_cast<qov::KernelObject*>(
      g.kh->ops->create_object(g.kh, U"vzlaunch", 8, launcher_area));
  if (!g.launcher) return qov::kKernelNoObject;
  uint8_t pool_area[24] = {};
  g.pool = static_cast<qov::KernelPool*>(g.kh->ops->create_object(g.kh, U"kqmemtst", 8, pool_area));
  if (!g.pool) return qov::kKernelNoObject;

  qov::LaunchRequest req{};
  int64_t chars = 0;
  int32_t plen = wzstlen(program);
  // The extra character takes the terminator along, since the program's length is not put in the
  // request.
  if (int32_t rc = wideCopy(g.pool, program, plen + 1, &req.program, &chars, qov::kKernelNoObject); rc != 0)
    return rc;
  req.launcher = g.launcher;
  req.one = 1;

  // Arguments and environment share this array, arguments first. With two arguments and three
  // variables, env starts at entries + 2 and env_count is 3. The limit covers both together.
  qov::LaunchEntry entries[qov::kLaunchEntryLimit] = {};
  int32_t used = 0;
  for (const char* const* a = arguments; a && *a; ++a) {
    if (used == qov::kLaunchEntryLimit) return qov::kKernelNoMemory;
    qov::LaunchEntry& e = entries[used];
    if (int32_t rc = wideCopy(g.pool, *a, wzstlen(*a), &e.value, &e.value_length, qov::kKernelNoMemory); rc != 0)
      return rc;
    ++used;
  }
  req.arg_count = used;
  for (const char* const* v = environment; v && *v; ++v) {
    int32_t len = wzstlen(*v), eq = wzstpos(*v, len, '=');
    // Strings without an equals sign are skipped and take no entry.
    if (eq < 0) continue;
    if (used == qov::kLaunchEntryLimit) return qov::kKernelNoMemory;
    qov::LaunchEntry& e = entries[used];
    if (int32_t rc = wideCopy(g.pool, *v, eq, &e.name, &e.name_length, qov::kKernelNoMemory); rc != 0)
      return rc;
    // For "A=xyz" len is 5 and eq is 1, so the value starts at offset 2 with length 3. "A=" gives
    // an empty value.
    if (int32_t rc = wideCopy(g.pool, *v + eq + 1, len - eq - 1, &e.value, &e.value_length,
                              qov::kKernelNoMemory);
        rc != 0)
      return rc;
    ++used;
  }
  req.env_count = used - req.arg_count;
  req.args = entries;
  // Both pointers refer to this function's stack, which stays in place until the wait below has
  // ended.
  req.env = entries + req.arg_count;

  g.els = static_cast<qov::KqEls*>(g.kh->ops->load_extension(g.kh, U"kqels", 5));
  if (!g.els) return qov::kKernelNoObject;
  qov::KernelObject* process = nullptr;
  if (int32_t rc = g.els->ops->call(g.els, &req, "launch", 0, &process); rc != 0) return rc;
  // Must directly follow the successful call, because from here the guard has to leave the
  // launcher alone.
  g.launched = true;
  qov::KernelObject* waitOn[1] = {g.launcher};
  // The wait is on the launcher object, and its status becomes the result of cmdlaunch.
  int32_t rc = kqWait(g.kh->current_thread, 1, waitOn, 0, 1, 0);
  if (process) process->ops->release(process);  // with it the launcher object
  return rc;
}
