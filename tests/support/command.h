// Runs a minihost command line as a user would, for the tests that check its output and status.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace qovtest {

struct CommandRun {
  int status = -1;
  std::string out, err;
};

// Runs cmd through the shell, whose standard error goes to err_path: standard output, the exit
// status (-1 when the command did not exit) and the text of err_path.
inline CommandRun runCommand(const std::string& cmd, const std::string& err_path) {
  CommandRun r;
  FILE* p = popen((cmd + " 2>" + err_path).c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream e(err_path);
  std::stringstream s;
  s << e.rdbuf();
  r.err = s.str();
  return r;
}

}  // namespace qovtest
