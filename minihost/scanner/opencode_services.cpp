// Vector-31 services that the open-code statements need beyond the scanner's own: the held
// source lines of %LIST (yhqrsl) and the end of a macro-window display (yjdispt; this host
// has no display manager, so there is nothing to finish).
#include "minihost/scanner/scanner.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {

// Line n of the program (the lines read so far are the ones held): 0 and the line's text,
// 2 past the range's last line or the held lines, -1 for a line below 1, -3 without input.
int32_t yhqrsl(qov::EnvCtx*, int32_t n, int32_t last, int32_t, const char** text, int32_t* length) {
  qov::TaskCtx* task = Session::current().task().ctx;
  scan::Scanner* s = task ? scan::Scanner::fromHandle(task) : nullptr;
  const scan::Level* program = s ? s->bottom() : nullptr;
  if (!program || !program->program) return -3;
  int32_t held = task->input ? task->input->lines_read : 0;
  if (n < 1) return -1;
  if (n > last || n > held) return 2;
  const char* d = program->data();
  size_t size = program->size(), pos = 0;
  for (int32_t line = 1; line < n && pos < size; ++pos)
    if (d[pos] == '\n') ++line;
  size_t end = pos;
  while (end < size && d[end] != '\n') ++end;
  *text = d + pos;
  *length = static_cast<int32_t>(end - pos);
  return 0;
}

int32_t yjdispt(qov::EnvCtx*) { return 0; }

namespace {
const Provider provideOpenCodeScanner([](SlotTable& t) {
  MH_PROVIDE(t, yhqrsl);
  MH_PROVIDE(t, yjdispt);
});
}  // namespace

}  // namespace mh
