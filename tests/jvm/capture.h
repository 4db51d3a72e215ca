// A standard stream of a JVM test kept in a file while the test runs: the JVM's -Xcheck:jni
// warnings go to standard error, and nothing Java prints may reach standard output.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

class StreamCapture {
 public:
  // fd 1 or 2 goes into a file named after tag until stop().
  void start(int fd, const std::string& tag) {
    fd_ = fd;
    std::fflush(fd == 1 ? stdout : stderr);
    saved_ = dup(fd);
    path_ = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/" + tag + "_" +
            std::to_string(getpid()) + "_" + std::to_string(fd);
    std::FILE* f = std::fopen(path_.c_str(), "w");
    dup2(fileno(f), fd);
    std::fclose(f);
  }
  // The stream back in place; what was written to it meanwhile.
  std::string stop() {
    if (saved_ < 0) return {};
    std::fflush(fd_ == 1 ? stdout : stderr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    std::remove(path_.c_str());
    return s.str();
  }

 private:
  int fd_ = -1, saved_ = -1;
  std::string path_;
};
