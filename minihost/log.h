// The session log. Every message is kept as a structured entry (set, number, substitution
// texts, status) that tests assert on, and as the line minihost's catalogue renders.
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
  void add(LogEntry e);
  const std::vector<LogEntry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }
  // The whole log as text, one line per entry.
  std::string text() const;
  // Entries of one message, for assertions.
  int count(int32_t set, int32_t number) const;
  const LogEntry* find(int32_t set, int32_t number) const;
  // Where lines go as they are written (the program prints them; tests keep them).
  void echoTo(std::FILE* f) { echo_ = f; }

 private:
  std::vector<LogEntry> entries_;
  std::FILE* echo_ = nullptr;
};

Log& sessionLog();
void logLine(std::string_view line);

// The message catalogue: text of (set, number) with %1..%9 for substitutions, or null.
const char* messageText(int32_t set, int32_t number);
// Text of a status code's message with %1..%9, or null.
const char* statusText(int32_t status);
// A catalogue message with its substitutions read from ap (kinds of its row).
LogEntry formatMessage(int32_t set, int32_t number, va_list ap);
// Replaces %1..%9 in a catalogue text by the substitutions.
std::string render(const char* text, const std::vector<std::string>& subs);

}  // namespace mh
