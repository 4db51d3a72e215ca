// The macro processor's message and abort services: its numbered messages (ypmrlog,
// ypmrstr), free log lines (ypsnlog), the error status (yyesxc keeps the worse), and the
// abort pair yhsabt / yytabrt that ends the task.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <ctime>

#include "minihost/log.h"
#include "minihost/macro/macro.h"
#include "minihost/slots.h"
#include "minihost/task.h"

namespace mh {

HostFacts& hostFacts() {
  static HostFacts f;
  return f;
}

int32_t ypmrlog(int32_t set, int32_t number, ...) {
  va_list ap;
  va_start(ap, number);
  logMessage(set, number, ap);
  va_end(ap);
  return 0;
}

// Writes at most capacity bytes of the message, unterminated; returns the number written.
int32_t ypmrstr(char* buffer, int32_t capacity, int32_t set, int32_t number, ...) {
  va_list ap;
  va_start(ap, number);
  LogEntry e = formatMessage(set, number, ap);
  va_end(ap);
  return copyMessage(e, buffer, capacity, false);
}

// The length of the log-class marker a format may begin with (%1z-%3z, %-1z-%-3z,
// %0h-%8h), 0 when there is none; the class is the host log's, minihost has one log.
static size_t logClassMarker(const char* f) {
  if (f[0] != '%') return 0;
  if (f[1] >= '1' && f[1] <= '3' && f[2] == 'z') return 3;
  if (f[1] == '-' && f[2] >= '1' && f[2] <= '3' && f[3] == 'z') return 4;
  if (f[1] >= '0' && f[1] <= '8' && f[2] == 'h') return 3;
  return 0;
}

// A line of any length (a stored source line may hold 8,193 characters).
int32_t ypsnlog(const char* format, ...) {
  if (!format) return 0;
  const char* f = format + logClassMarker(format);
  char line[4096];
  va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  int n = std::vsnprintf(line, sizeof line, f, ap);
  va_end(ap);
  if (n >= static_cast<int>(sizeof line)) {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), f, again);
    big.resize(static_cast<size_t>(n));
    logLine(big);
  } else {
    logLine(line);
  }
  va_end(again);
  return 0;
}

int32_t yyesxc(int32_t status) {
  if (status > hostFacts().error_status) hostFacts().error_status = status;
  return 0;
}

void yhsabt(qov::EnvCtx* env, int32_t flag) { ++hostFacts().input_aborts; }

// The messages of why were written before the abort.
void yytabrt(int32_t kind, int32_t code) { endTask(code, ""); }

// Days since 1 January 1960 (3653 days before the epoch of the system clock).
double ztoday() { return static_cast<double>(std::time(nullptr) / 86400 + 3653); }

// The host allows a source capture of a definition.
int32_t yjexec(qov::TaskCtx*) { return 0; }

namespace {
const Provider provideMacroMessages([](SlotTable& t) {
  MH_PROVIDE(t, ypmrlog);
  MH_PROVIDE(t, ypmrstr);
  MH_PROVIDE(t, ypsnlog);
  MH_PROVIDE(t, yyesxc);
  MH_PROVIDE(t, yhsabt);
  MH_PROVIDE(t, yytabrt);
  MH_PROVIDE(t, ztoday);
  MH_PROVIDE(t, yjexec);
});
}  // namespace

}  // namespace mh
