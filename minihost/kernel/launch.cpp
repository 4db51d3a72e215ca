// The program launcher: the kernel objects "vzlaunch" (what a caller waits on) and
// "kqmemtst" (a pool object), and the extension kqels whose "launch" starts a program with
// posix_spawn: argv[0] the path, then the arguments, never a shell; an environment of a
// few variables of minihost's and the request's; standard input /dev/null, output and
// errors into a pipe whose lines go to the log; no other descriptor; default signals; a
// process group of its own. The wait drains the pipe, is bounded, and reports how the
// program ended.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/kernel.h"
#include "host/status.h"
#include "minihost/kernel/kernel.h"
#include "minihost/log.h"

namespace mh {
namespace {

// Starts programs, collects their output and reports how they ended. A caller creates a launcher,
// passes it to launch, which ties it to a new Process, and then waits on the launcher. The wait
// turns the child's output into log lines, reaps the child and stores the status in the Process.
// Launcher and Process point at each other, and whichever is released first clears the other's
// link or releases it too.
double g_timeout = 300;

struct Process;
struct Launcher : qov::KernelObject {
  Process* process = nullptr;
};
// One started child. After reaped is set, the pid must no longer be waited on or killed, since the
// system may give it to another process; status then holds the answer for later waits.
struct Process : qov::KernelObject {
  pid_t pid = -1;
  int out = -1;  // read end of the child's output pipe
  std::string program;
  std::string partial;  // output after the last line break
  bool reaped = false;
  int32_t status = 0;
  Launcher* launcher = nullptr;
};

void releaseLauncher(qov::KernelObject* o) {
  auto* l = static_cast<Launcher*>(o);
  // The address leaves the table of waitable objects before the memory goes, and the process loses
  // its link so that it does not release the launcher a second time.
  unregisterWaitable(l);
  if (l->process) l->process->launcher = nullptr;
  delete l;
}
constexpr qov::KernelObjectOps kLauncherOps = {releaseLauncher};

// The process object owns the launcher once the launch succeeded.
void releaseProcess(qov::KernelObject* o) {
  auto* p = static_cast<Process*>(o);
  // A child nobody waited for is killed with its whole group, then reaped so that no zombie stays
  // behind.
  if (!p->reaped && p->pid > 0) {
    kill(-p->pid, SIGKILL);
    waitpid(p->pid, nullptr, 0);
  }
  if (p->out >= 0) close(p->out);
  if (p->launcher) {
    // With this link cleared first, releaseLauncher does not reach back into the process being
    // released.
    p->launcher->process = nullptr;
    releaseLauncher(p->launcher);
  }
  delete p;
}
constexpr qov::KernelObjectOps kProcessOps = {releaseProcess};

// The monotonic clock keeps the deadline steady when the system time is changed.
double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Logs complete lines and keeps the rest for the next call. With "ab" kept and "c\nde" arriving,
// it logs "abc" and keeps "de"; a final call logs "de" although no line break came.
void emitLines(Process* p, const char* data, size_t n, bool final) {
  p->partial.append(data, n);
  size_t start = 0;
  for (size_t nl; (nl = p->partial.find('\n', start)) != std::string::npos; start = nl + 1)
    logLine(std::string_view(p->partial).substr(start, nl - start));
  p->partial.erase(0, start);
  if (final && !p->partial.empty()) {
    logLine(p->partial);
    p->partial.clear();
  }
}

// Reads what the pipe holds, waiting at most timeout_ms; false once it is closed.
bool drain(Process* p, int timeout_ms) {
  if (p->out < 0) return false;
  pollfd pf{p->out, POLLIN, 0};
  // A timeout or an interrupted poll counts as still open, so true does not mean that anything was
  // read.
  if (poll(&pf, 1, timeout_ms) <= 0) return true;
  char buf[65536];
  ssize_t n = read(p->out, buf, sizeof buf);
  if (n > 0) {
    emitLines(p, buf, static_cast<size_t>(n), false);
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  // Reached at end of file or on a lasting read error. Setting out to -1 keeps releaseProcess from
  // closing the descriptor again.
  close(p->out);
  p->out = -1;
  return false;
}

int32_t fail(int32_t status, const std::string& line) {
  logLine(line);
  return status;
}

int32_t waitLauncher(void* object) {
  auto* l = static_cast<Launcher*>(object);
  Process* p = l->process;
  // A launcher with no process has nothing to wait for. A second wait returns the stored status
  // without touching the pid.
  if (!p) return 0;
  if (p->reaped) return p->status;
  double deadline = now() + g_timeout;
  int ws = 0;
  bool timed_out = false;
  for (;;) {
    pid_t r = waitpid(p->pid, &ws, WNOHANG);
    if (r == p->pid) break;
    if (r < 0 && errno != EINTR) {
      ws = 0;
      break;
    }
    if (now() >= deadline) {
      timed_out = true;
      kill(-p->pid, SIGKILL);  // the whole group: the program's own children too
      // This wait may block, because the group was just sent SIGKILL. It also fills ws and leaves
      // no zombie.
      waitpid(p->pid, &ws, 0);
      break;
    }
    // Reading while waiting matters: a child that fills the pipe would block in write and never
    // end. The 50 ms limit brings the loop back to waitpid and the deadline.
    drain(p, 50);
  }
  p->reaped = true;
  // What the program wrote before it ended; a child it left behind may hold the pipe open,
  // so only what is there now is read.
  fcntl(p->out, F_SETFL, O_NONBLOCK);
  // The descriptor no longer blocks, so the loop stops both at end of file and when the pipe is
  // merely empty.
  while (p->out >= 0) {
    char buf[65536];
    ssize_t n = read(p->out, buf, sizeof buf);
    if (n > 0) emitLines(p, buf, static_cast<size_t>(n), false);
    else break;
  }
  emitLines(p, nullptr, 0, true);
  // The timeout is tested first, because a child stopped by SIGKILL would otherwise be reported as
  // ended by a signal. Exit code 0 leaves status at 0.
  if (timed_out)
    p->status = fail(qov::kLaunchTimedOut, "ERROR: The program " + p->program +
                                              " did not end within " + std::to_string(static_cast<int>(g_timeout)) +
                                              " seconds and was stopped.");
  else if (WIFEXITED(ws) && WEXITSTATUS(ws) != 0)
    p->status = fail(qov::kLaunchExitCode, "ERROR: The program " + p->program +
                                               " ended with exit code " +
                                               std::to_string(WEXITSTATUS(ws)) + ".");
  else if (WIFSIGNALED(ws))
    p->status = fail(qov::kLaunchSignal, "ERROR: The program " + p->program +
                                             " was ended by signal " + std::to_string(WTERMSIG(ws)) + ".");
  return p->status;
}

void* createLauncher(qov::KernelHandle*, void* args) {
  auto* l = new Launcher;
  l->ops = &kLauncherOps;
  // This is what lets waitKernelObjects find the launcher by its address; releaseLauncher takes it
  // out again.
  registerWaitable(l, waitLauncher);
  return l;
}

// The pool object: blocks from the C heap, all freed when it is destroyed.
struct PoolObject : qov::KernelPool {
  std::vector<void*> blocks;
};
void* poolAllocate(qov::KernelPool* pool, int64_t size, int32_t) {
  if (size < 0) return nullptr;
  // Blocks come zeroed. Size 0 still gets one byte, so a null result means a negative size or no
  // memory.
  void* b = std::calloc(1, static_cast<size_t>(size ? size : 1));
  if (b) static_cast<PoolObject*>(pool)->blocks.push_back(b);
  return b;
}
void poolFree(qov::KernelPool* pool, void* block) {
  // Only a block found in this pool's list is freed; any other pointer is ignored. The search is
  // linear in the number of live blocks.
  auto& v = static_cast<PoolObject*>(pool)->blocks;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (*it == block) {
      std::free(block);
      v.erase(it);
      return;
    }
}
void poolDestroy(qov::KernelPool* pool) {
  auto* p = static_cast<PoolObject*>(pool);
  for (void* b : p->blocks) std::free(b);
  delete p;
}
constexpr qov::KernelPoolOps kPoolOps = {poolAllocate, poolFree, poolDestroy};
void* createPool(qov::KernelHandle*, void*) {
  auto* p = new PoolObject;
  p->ops = &kPoolOps;
  return p;
}

// Converts wide text to UTF-8. A negative length means the text runs to its zero character, and
// null text gives an empty string. U+20AC becomes the three bytes E2 82 AC.
std::string narrow(const char32_t* text, int64_t length) {
  std::string s;
  for (int64_t i = 0; text && (length < 0 ? text[i] != 0 : i < length); ++i) {
    char32_t c = text[i];
    if (c < 0x80) s.push_back(static_cast<char>(c));
    else if (c < 0x800) s += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    else if (c < 0x10000)
      s += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
    else
      s += {static_cast<char>(0xF0 | ((c >> 18) & 7)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  return s;
}

// Of the environment the kernel sees, only these names reach the child; a name that is not set is
// left out.
constexpr const char* kPassedOn[] = {"PATH", "HOME", "LANG", "LC_ALL", "TMPDIR"};

int32_t launch(qov::KqEls*, const qov::LaunchRequest* req, const char* op, int64_t,
               qov::KernelObject** process) {
  if (!req || !op || std::strcmp(op, "launch") != 0 || !process) return qov::kUnsupported;
  // Comparing the operations pointer makes sure the object came from createLauncher. A launcher
  // already tied to a process is refused, since it can hold only one.
  auto* launcher = static_cast<Launcher*>(req->launcher);
  if (!launcher || launcher->ops != &kLauncherOps || launcher->process) return qov::kKernelNoObject;
  if (!req->program || req->arg_count < 0 || req->env_count < 0 ||
      req->arg_count + req->env_count > qov::kLaunchEntryLimit ||
      (req->arg_count && !req->args) || (req->env_count && !req->env))
    return qov::kKernelNoMemory;
  std::string program = narrow(req->program, -1);
  if (program.empty()) return fail(qov::kLaunchNoProgram, "ERROR: No program was named to start.");

  std::vector<std::string> argv{program};
  for (int32_t i = 0; i < req->arg_count; ++i)
    argv.push_back(narrow(req->args[i].value, req->args[i].value_length));
  // minihost's own few variables, then the request's: a name given again replaces the value.
  std::vector<std::pair<std::string, std::string>> env;
  // Keeps each name once, at its first position. If PATH is passed on as /usr/bin and the request
  // gives PATH as /opt/bin, the child sees only /opt/bin. Entries with an empty name are dropped.
  auto put = [&](const std::string& name, const std::string& value) {
    if (name.empty()) return;
    for (auto& [n, v] : env)
      if (n == name) {
        v = value;
        return;
      }
    env.emplace_back(name, value);
  };
  for (const char* name : kPassedOn)
    if (std::optional<std::string> v = osenvGet(name)) put(name, *v);
  for (int32_t i = 0; i < req->env_count; ++i)
    put(narrow(req->env[i].name, req->env[i].name_length),
        narrow(req->env[i].value, req->env[i].value_length));
  std::vector<std::string> envText;
  for (auto& [n, v] : env) envText.push_back(n + "=" + v);
  // The pointers are taken only after both string lists are complete, since a growing vector moves
  // its strings. The lists must stay alive until posix_spawn returns.
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps both pipe ends out of other programs started meanwhile. The copies made by
  // dup2 below do not carry the flag, so the child keeps its output.
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(qov::kLaunchFailed, "ERROR: No pipe for the program " + program + ".");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  // File actions run in the order they were added, so this closing must follow the dup2 steps that
  // still need the pipe's write end.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals would otherwise be inherited across exec, so the child starts with
  // an empty mask and default actions.
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setsigdefault(&at, &all);
  // Group 0 makes the child lead a group numbered like its own pid, which is why kill with the
  // negative pid reaches its children too.
  posix_spawnattr_setpgroup(&at, 0);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int err = posix_spawn(&pid, program.c_str(), &fa, &at, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  // The parent must drop its write end, or the pipe would never report end of file.
  close(fds[1]);
  // On failure the launcher has not been linked yet, so it can serve another launch.
  if (err != 0) {
    close(fds[0]);
    if (err == ENOENT || err == EACCES || err == ENOEXEC || err == ENOTDIR)
      return fail(qov::kLaunchNoProgram, "ERROR: The program " + program + " could not be started: " +
                                             std::strerror(err) + ".");
    return fail(qov::kLaunchFailed, "ERROR: The program " + program + " could not be started: " +
                                        std::strerror(err) + ".");
  }
  // From here the process record owns the read end and the launcher, and releaseProcess gives both
  // back.
  auto* p = new Process;
  p->ops = &kProcessOps;
  p->pid = pid;
  p->out = fds[0];
  p->program = program;
  p->launcher = launcher;
  launcher->process = p;
  *process = p;
  return 0;
}

// Every load returns the same static record, so there is nothing to free.
void releaseEls(qov::KqEls*) {}
constexpr qov::KqElsOps kElsOps = {releaseEls, launch};
qov::KqEls g_els{&kElsOps};

const KernelExtension elsExtension(U"kqels", [](qov::KernelHandle*) -> void* { return &g_els; });
const KernelObject launcherObject(U"vzlaunch", createLauncher);
const KernelObject poolObject(U"kqmemtst", createPool);

}  // namespace

// Each wait computes its deadline when it begins, so a change affects only later waits.
void setLaunchTimeout(double seconds) { g_timeout = seconds; }

}  // namespace mh
