// The session log. Every message is kept as a structured entry (set, number, substitution
// texts, status) that tests assert on, and as the line minihost's catalogue renders. When
// the log is echoed to a file (the program's standard error), lines are streamed through a
// buffer instead of kept: written in large blocks, and at once after an error line, before
// a command runs, at the end (flush) and on a crash (flushLogOnCrash).
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace mh {

struct LogEntry {
  int32_t set = 0;       // message set, 0 for a plain line
  int32_t number = 0;    // message number
  int32_t status = 0;    // the status code of a status message (xprrlog)
  std::vector<std::string> subs;
  std::string text;      // the rendered line(s)
};

class Log {
 public:
  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  ~Log() { flush(); }
  void add(LogEntry e);
  // A plain line (set and number 0): streamed without an entry when echoed.
  void addLine(std::string_view line);
  const std::vector<LogEntry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }
  // The whole log as text, one line per entry.
  std::string text() const;
  // Entries of one message, for assertions.
  int count(int32_t set, int32_t number) const;
  const LogEntry* find(int32_t set, int32_t number) const;
  // Where lines go as they are written (the program prints them; tests keep them).
  void echoTo(std::FILE* f) { echo_ = f; }
  void flush();
  // Writes the buffered lines with write(2) and changes nothing: for a signal handler.
  void writePendingNow() const;
  // Lines beginning "ERROR" written so far, kept or streamed.
  size_t errorLines() const { return error_lines_; }

 private:
  std::vector<LogEntry> entries_;
  std::FILE* echo_ = nullptr;
  std::string pending_;  // echoed lines not yet written
  size_t error_lines_ = 0;
};

Log& sessionLog();
// On a crash (a fault, an abort) the session log's buffered lines are written before the
// process ends as it would have.
void flushLogOnCrash();
void logLine(std::string_view line);

// The message catalogue: text of (set, number) with %1..%9 for substitutions, or null.
const char* messageText(int32_t set, int32_t number);
// Text of a status code's message with %1..%9, or null.
const char* statusText(int32_t status);
// A catalogue message with its substitutions read from ap (kinds of its row).
LogEntry formatMessage(int32_t set, int32_t number, va_list ap);
// Adds that message to the session log.
void logMessage(int32_t set, int32_t number, va_list ap);
// Copies the entry's text into buffer: at most capacity bytes, or capacity - 1 and a NUL
// when terminate is set. Returns the number of text bytes copied.
int32_t copyMessage(const LogEntry& e, char* buffer, int32_t capacity, bool terminate);
// The entry of a status message, with the substitutions wrmksub set for it (which it takes).
LogEntry statusEntry(int32_t status);
// Replaces %1..%9 in a catalogue text by the substitutions.
std::string render(const char* text, const std::vector<std::string>& subs);

}  // namespace mh
