// Messages and the log: xpmlog, xpmstr, wkread, wrmksub and xprrlog, and the formatting that
// every message service of minihost shares (a catalogue row rendered with its substitutions).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <signal.h>
#include <unistd.h>

#include "host/macro_state.h"
#include "host/status.h"
#include "minihost/catalogue.h"
#include "minihost/log.h"
#include "minihost/slots.h"

namespace mh {

namespace {
constexpr int32_t kBadPrintArgument = qov::st(0x80fe0012);  // minihost's own: no format to print
}

// With an echo stream only the text survives: set, number, status and substitutions are dropped,
// so count, find and text see just the entries added while there was no echo. addLine counts error
// lines itself on that path, so the early return keeps a line from being counted twice.
void Log::add(LogEntry e) {
  if (echo_) {
    addLine(e.text);
    return;
  }
  // rfind with position 0 tests the prefix only: "ERROR: x" counts, "NOTE: ERROR" does not.
  error_lines_ += e.text.rfind("ERROR", 0) == 0;
  entries_.push_back(std::move(e));
}

// add and addLine call each other, but for opposite states of echo_, so a line changes over at
// most once.
void Log::addLine(std::string_view line) {
  if (!echo_) {
    add({0, 0, 0, {}, std::string(line)});
    return;
  }
  bool error = line.size() >= 5 && std::memcmp(line.data(), "ERROR", 5) == 0;
  error_lines_ += error;
  pending_.append(line).push_back('\n');
  // An error line is written out at once, together with everything waiting before it. Other lines
  // wait until 65536 bytes have gathered or flush is called.
  if (error || pending_.size() >= (size_t{1} << 16)) flush();
}

void Log::flush() {
  if (echo_ && !pending_.empty()) {
    std::fwrite(pending_.data(), 1, pending_.size(), echo_);
    std::fflush(echo_);
  }
  pending_.clear();
}

// The crash handler calls this, so it bypasses stdio and leaves pending_ as it is; a later flush
// would write the same lines again. write may take only part of the bytes, so the loop goes on
// from where it stopped, and it gives up on an error.
void Log::writePendingNow() const {
  if (!echo_) return;
  int fd = fileno(echo_);
  const char* p = pending_.data();
  size_t left = pending_.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Indexed by signal number, hence the size NSIG; only the slots of kCrashSignals are filled.
struct sigaction g_before_crash[NSIG];

// Writes the lines still in the log's buffer, then puts back the action that was there: a
// fault happens again on return and meets it; a signal that was sent is raised again.
void onCrash(int signal, siginfo_t* info, void*) {
  sessionLog().writePendingNow();
  // The earlier action must be back before the signal comes again, or this handler would meet it a
  // second time.
  sigaction(signal, &g_before_crash[signal], nullptr);
  // A signal sent by kill or raise has an si_code of 0 or below on Linux, and returning would not
  // repeat it. The signal is blocked while its handler runs, so the raised one is delivered after
  // the return.
  if (info->si_code <= 0) raise(signal);
}

}  // namespace

void flushLogOnCrash() {
  static bool installed = false;
  // A second installation would save onCrash itself as the earlier action; the handler would then
  // restore itself, and a fault would repeat without end.
  if (installed) return;
  installed = true;
  struct sigaction sa{};
  sa.sa_sigaction = onCrash;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  for (int s : kCrashSignals) sigaction(s, &sa, &g_before_crash[s]);
}

std::string Log::text() const {
  std::string out;
  for (const LogEntry& e : entries_) out += e.text + "\n";
  return out;
}

int Log::count(int32_t set, int32_t number) const {
  int n = 0;
  for (const LogEntry& e : entries_) n += (e.set == set && e.number == number);
  return n;
}

const LogEntry* Log::find(int32_t set, int32_t number) const {
  for (const LogEntry& e : entries_)
    if (e.set == set && e.number == number) return &e;
  return nullptr;
}

Log& sessionLog() {
  static Log log;
  return log;
}

void logLine(std::string_view line) { sessionLog().addLine(line); }

// A reference is "%" and one digit from 1 to 9, so "%12" is substitution 1 followed by "2". A
// reference beyond the list vanishes, any other "%" is copied, and inserted text is not searched
// for further references.
std::string render(const char* text, const std::vector<std::string>& subs) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
      size_t i = static_cast<size_t>(p[1] - '1');
      if (i < subs.size()) out += subs[i];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

namespace {

// The substitutions set by wrmksub for the status message written next.
std::vector<std::string>& pendingSubs() {
  static std::vector<std::string> subs;
  return subs;
}

std::string textOf(const char* p, int64_t len) {
  if (!p || len <= 0) return {};
  return std::string(p, static_cast<size_t>(len));
}

// Each letter of kinds takes its arguments in order and yields one substitution, so the caller's
// arguments must match the letters exactly in type and order. A letter without a case takes
// nothing and adds nothing. Note that L expects the length before the text and T the text before
// the length.
std::vector<std::string> readSubs(const char* kinds, va_list ap) {
  std::vector<std::string> subs;
  for (const char* k = kinds; k && *k; ++k) {
    switch (*k) {
      case 'L': {
        int32_t n = va_arg(ap, int32_t);
        const char* t = va_arg(ap, const char*);
        subs.push_back(textOf(t, n));
        break;
      }
      case 'T': {
        const char* t = va_arg(ap, const char*);
        int32_t n = va_arg(ap, int32_t);
        subs.push_back(textOf(t, n));
        break;
      }
      case 'S': {
        const char* t = va_arg(ap, const char*);
        subs.push_back(t ? t : "");
        break;
      }
      case 'I':
        subs.push_back(std::to_string(va_arg(ap, int32_t)));
        break;
      case 'N': {  // a macro name record: its text without the padding
        const auto* r = va_arg(ap, const qov::NameRecord*);
        std::string t = r ? textOf(r->text, r->length > 32 ? 32 : r->length) : "";
        while (!t.empty() && t.back() == ' ') t.pop_back();
        subs.push_back(t);
        break;
      }
      case 'D': {
        char b[40];
        std::snprintf(b, sizeof b, "%g", va_arg(ap, double));
        subs.push_back(b);
        break;
      }
    }
  }
  return subs;
}

// A printf-style message format ("F" rows): %.*s (length, text), %s, %d, %g and %%; each
// value becomes one substitution. Values are only ever read as the directives say.
std::string formatDirectives(const char* text, int32_t length, va_list ap, std::vector<std::string>* subs) {
  std::string out;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] != '%' || i + 1 >= length) {
      out += text[i];
      continue;
    }
    std::string v;
    char d = text[++i];
    if (d == '.' && i + 2 < length && text[i + 1] == '*' && text[i + 2] == 's') {
      // i stands on "."; two more steps reach the "s", and the loop's own step moves past it.
      i += 2;
      int32_t n = va_arg(ap, int32_t);
      const char* t = va_arg(ap, const char*);
      v = textOf(t, n);
    } else if (d == 's') {
      const char* t = va_arg(ap, const char*);
      v = t ? t : "";
    } else if (d == 'd') {
      v = std::to_string(va_arg(ap, int32_t));
    } else if (d == 'g') {
      double x = va_arg(ap, double);
      uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      // A double whose top 16 bits are all ones holds its code in the next byte, as a signed
      // number. Letters come from 62 - code: -3 gives 65, "A", and -28 gives 90, "Z".
      if ((bits >> 48) == 0xFFFF) {  // a missing value shows as its code: ".", "_", "A"-"Z"
        int8_t code = static_cast<int8_t>((bits >> 40) & 0xFF);
        v = code == -1 ? "_" : code == -2 ? "." : std::string(1, static_cast<char>(62 - code));
      } else {
        char b[40];
        std::snprintf(b, sizeof b, "%g", x);
        v = b;
      }
    } else {
      // An unknown directive such as "%x" is copied as it stands and reads no argument, so the
      // following directives still meet their own values.
      out += d == '%' ? "%" : std::string("%") + d;
      continue;
    }
    out += v;
    if (subs) subs->push_back(std::move(v));
  }
  return out;
}

}  // namespace

// The row's args field chooses the reading: "F" means printf-style directives, anything else is a
// list of kinds for readSubs. Without a row the arguments stay unread and the text is, for
// example, "MESSAGE 33/9".
LogEntry formatMessage(int32_t set, int32_t number, va_list ap) {
  LogEntry e;
  e.set = set;
  e.number = number;
  const MessageRow* row = findMessage(set, number);
  if (row && std::strcmp(row->args, "F") == 0) {
    e.text = formatDirectives(row->text, static_cast<int32_t>(std::strlen(row->text)), ap, &e.subs);
  } else if (row) {
    e.subs = readSubs(row->args, ap);
    e.text = render(row->text, e.subs);
  } else {
    e.text = "MESSAGE " + std::to_string(set) + "/" + std::to_string(number);
  }
  return e;
}

void logMessage(int32_t set, int32_t number, va_list ap) {
  sessionLog().add(formatMessage(set, number, ap));
}

// Text that does not fit is cut. With terminate set, a capacity of 10 takes at most 9 bytes and
// the zero, and the count returned leaves the zero out.
int32_t copyMessage(const LogEntry& e, char* buffer, int32_t capacity, bool terminate) {
  if (!buffer || capacity <= 0) return 0;
  size_t room = static_cast<size_t>(capacity) - (terminate ? 1 : 0);
  int32_t n = static_cast<int32_t>(std::min(e.text.size(), room));
  std::memcpy(buffer, e.text.data(), static_cast<size_t>(n));
  if (terminate) buffer[n] = 0;
  return n;
}

int32_t xpmlog(int32_t set, int32_t number, ...) {
  va_list ap;
  va_start(ap, number);
  logMessage(set, number, ap);
  va_end(ap);
  return 0;
}

int32_t xpmstr(char* buffer, int32_t size, int32_t set, int32_t number, ...) {
  va_list ap;
  va_start(ap, number);
  LogEntry e = formatMessage(set, number, ap);
  va_end(ap);
  return copyMessage(e, buffer, size, true);
}

// Gives the catalogue text itself, with its references or directives unfilled. Either output may
// be null, and both stay untouched when there is no such message.
int32_t wkread(int32_t set, int32_t number, const char** text, int32_t* length) {
  const char* t = messageText(set, number);
  if (!t) return qov::kNotFound;
  if (text) *text = t;
  if (length) *length = static_cast<int32_t>(std::strlen(t));
  return 0;
}

// Prints a message format to the print destination (the log): the entry keeps the set and
// number of the catalogue row the text came from (wkread), so tests see which warning it is.
int32_t xpsf(const char* format, int32_t length, va_list args) {
  if (!format || length < 0) return kBadPrintArgument;
  LogEntry e;
  if (const MessageRow* row = findMessageByText(format)) {
    e.set = row->set;
    e.number = row->number;
  }
  va_list ap;
  // The copy is consumed instead of args, which stays the caller's to end.
  va_copy(ap, args);
  e.text = formatDirectives(format, length, ap, &e.subs);
  va_end(ap);
  sessionLog().add(std::move(e));
  return 0;
}

int32_t xplflsh(int32_t unit) { return 0; }

int32_t wrmksub(int32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  // Each call replaces the earlier list, so a count of 0 just empties it.
  pendingSubs().clear();
  for (int32_t i = 0; i < count; ++i) {
    const char* t = va_arg(ap, const char*);
    int32_t n = va_arg(ap, int32_t);
    pendingSubs().push_back(textOf(t, n));
  }
  va_end(ap);
  return 0;
}

LogEntry statusEntry(int32_t status) {
  LogEntry e;
  e.status = status;
  e.subs = std::move(pendingSubs());
  // A moved-from vector has no guaranteed content; clearing it ensures that substitutions serve
  // one status only.
  pendingSubs().clear();
  if (const char* t = statusText(status)) {
    e.text = render(t, e.subs);
  } else {
    char b[64];
    // Status 1012 would read "ERROR: Status 0x000003f4."; the prefix makes the log count it as an
    // error line.
    std::snprintf(b, sizeof b, "ERROR: Status 0x%08x.", static_cast<uint32_t>(status));
    e.text = b;
  }
  return e;
}

// A status of 0 has no message.
int32_t xprrlog(int64_t context, int32_t status) {
  // Returning before statusEntry leaves substitutions already set by wrmksub in place for the next
  // nonzero status.
  if (status == 0) return 0;
  sessionLog().add(statusEntry(status));
  return 0;
}

namespace {
const Provider provideMessages([](SlotTable& t) {
  MH_PROVIDE(t, xpmlog);
  MH_PROVIDE(t, xpmstr);
  MH_PROVIDE(t, wkread);
  MH_PROVIDE(t, wrmksub);
  MH_PROVIDE(t, xprrlog);
  MH_PROVIDE(t, xpsf);
  MH_PROVIDE(t, xplflsh);
});
}  // namespace

}  // namespace mh
