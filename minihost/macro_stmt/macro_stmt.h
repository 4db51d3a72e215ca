// minihost's macro statement services (vector 33 and the services the open-code statements
// reach in vectors 30, 31, 147, 189 and 314): what they record, and the switches tests and
// `minihost run` set (the terminal lines of %INPUT).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace mh {

// One call of a recording stand-in: the service and its texts.
struct StatementCall {
  std::string service;
  std::vector<std::string> args;
};

struct StatementHost {
  std::vector<StatementCall> calls;   // remote transfers and old-style commands, in order
  std::deque<std::string> terminal;   // lines %INPUT reads; empty: the standard input
  bool terminal_from_stdin = false;   // read the standard input when no line is queued
  std::vector<std::string> commands;  // operating-system commands yzoscmd ran
};
StatementHost& statementHost();

// The option that lets yzoscmd run operating-system commands (numeric, off by default).
inline constexpr const char* kCommandOption = "HOSTCMD";

}  // namespace mh
