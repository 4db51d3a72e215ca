// The arithmetic trap and the diagnostic print: yytmath arms a host-callable handle (made by
// vir2g) that the host calls synchronously with an exception record when one of its own
// operations traps, and disarms it with null; yebug writes a formatted debug line.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/eval.h"
#include "host/objects.h"
#include "minihost/eval/eval_host.h"
#include "minihost/log.h"
#include "minihost/slots.h"

namespace mh {

namespace {
qov::FuncDesc*& armedTrap() {
  static qov::FuncDesc* trap = nullptr;
  return trap;
}
}  // namespace

int32_t yytmath(qov::FuncDesc* trap) {
  armedTrap() = trap;
  return 0;
}

bool raiseMathTrap(int32_t type) {
  qov::FuncDesc* trap = armedTrap();
  if (!trap || !trap->code) return false;
  qov::MathException exception{type};
  reinterpret_cast<qov::MathCallback>(trap->code)(&exception);
  return true;
}

int32_t yebug(const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format ? format : "", ap);
  va_end(ap);
  logLine(std::string("DEBUG: ") + line);
  return 0;
}

namespace {
const Provider provideTrap([](SlotTable& t) {
  MH_PROVIDE(t, yytmath);
  MH_PROVIDE(t, yebug);
});
}  // namespace

}  // namespace mh
