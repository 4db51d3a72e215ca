// A program the launcher tests start. It prints its arguments, environment, open
// descriptors and whether it leads its own process group, then acts on its first argument:
// "exit3", "signal", "hang" (with a child that hangs too), "chatty" (1 MB of lines).
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) std::printf("ARG %d [%s]\n", i, argv[i]);
  for (char** e = environ; *e; ++e) std::printf("ENV [%s]\n", *e);
  if (DIR* d = opendir("/proc/self/fd")) {
    int own = dirfd(d);
    while (dirent* de = readdir(d))
      if (de->d_name[0] != '.' && std::atoi(de->d_name) != own) std::printf("FD %s\n", de->d_name);
    closedir(d);
  }
  std::printf("GROUP %s\n", getpgrp() == getpid() ? "own" : "shared");
  std::fflush(stdout);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "exit3") return 3;
  if (mode == "signal") raise(SIGTERM);
  if (mode == "hang") {
    pid_t child = fork();
    if (child == 0) {
      for (;;) pause();
    }
    std::printf("CHILD %d\n", static_cast<int>(child));
    std::fflush(stdout);
    for (;;) pause();
  }
  if (mode == "chatty") {
    std::string line(99, 'x');
    for (int i = 0; i < 10000; ++i) std::printf("%05d%s\n", i, line.c_str() + 5);
  }
  return 0;
}
