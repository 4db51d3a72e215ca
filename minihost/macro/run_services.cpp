// Services the running macros need of the host: ypsnstr formatting (with %u for a macro
// name record), ytattn ending the task after an attention request, and yjprint (minihost
// keeps no printed output pending, so there is nothing to finish).
#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <string>

#include "host/macro_state.h"
#include "minihost/log.h"
#include "minihost/session.h"
#include "minihost/slots.h"
#include "minihost/task.h"

namespace mh {

int32_t ypsnstr(char* buffer, int32_t capacity, const char* format, ...) {
  if (!buffer || capacity <= 0 || !format) return 0;
  std::string out;
  va_list ap;
  va_start(ap, format);
  for (const char* p = format; *p; ++p) {
    if (*p != '%' || !p[1]) {
      out.push_back(*p);
      continue;
    }
    char c = *++p;
    if (c == 'd') {
      out += std::to_string(va_arg(ap, int));
    } else if (c == 's') {
      const char* s = va_arg(ap, const char*);
      out += s ? s : "";
    } else if (c == '*' && p[1] == 's') {
      ++p;
      int n = va_arg(ap, int);
      const char* s = va_arg(ap, const char*);
      if (s && n > 0) out.append(s, static_cast<size_t>(n));
    } else if (c == 'u') {  // a macro name record: its text without the padding
      const auto* n = va_arg(ap, const qov::NameRecord*);
      if (n) out.append(n->text, std::min<size_t>(n->length, sizeof n->text));
    } else {
      out.push_back(c);
    }
  }
  va_end(ap);
  size_t n = std::min<size_t>(out.size(), static_cast<size_t>(capacity - 1));
  out.copy(buffer, n);
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

// The attention word of the current task record (offset 20) tells an interrupt from a
// refused nesting; either way the task ends here.
void ytattn(qov::TaskCtx* task) {
  qov::GlobalControlBlock* g = Session::active() ? Session::current().gcb() : nullptr;
  bool interrupted = g && g->current_task && g->current_task->attention != 0;
  if (interrupted) {
    logLine("ERROR: The run was interrupted.");
    endTask(1012, "");
  }
  endTask(1012, "");  // the refusal was reported where it happened
}

int32_t yjprint(qov::TaskCtx* task, int32_t flag) { return 0; }

namespace {
const Provider provideRunServices([](SlotTable& t) {
  MH_PROVIDE(t, ypsnstr);
  MH_PROVIDE(t, ytattn);
  MH_PROVIDE(t, yjprint);
});
}  // namespace

}  // namespace mh
