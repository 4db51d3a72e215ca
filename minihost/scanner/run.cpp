// `minihost run FILE`: binds the macro processor when it can, reads the program through the
// word scanner of the root environment, writes the program text, and answers whether an
// error was reported. The settings come from the environment's word-scanner block.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "minihost/exports.h"
#include "minihost/loader.h"
#include "minihost/log.h"
#include "minihost/macro/macro.h"
#include "minihost/scanner/scanner.h"
#include "minihost/session.h"
#include "minihost/task.h"

namespace mh {
namespace {

using EntryFn = int64_t (*)(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t);

// Binds expandr so that its table is registered; without it every word stays text.
void bindMacroProcessor(Session& session) {
  if (scan::macroSlot(qov::kSlotOch) || exportedTable(qov::kMacroTableCode)) return;
  std::string error;
  LoadedModule* m = loadModule("expandr", &error, session.config().module_dir);
  if (!m || !m->entry) return;
  runTask([&] { return reinterpret_cast<EntryFn>(m->entry)(0, 0, 0, 0, 0, 0); });
}


// A task that ended inside a macro leaves nothing running: the interpreter ends every frame
// (abort request 2), then the local scopes go down to the global one.
void endRunningMacros(qov::EnvCtx* env) {
  qov::MacroState* ms = qov::macroStateOf(env);
  if (!ms) return;
  if (ms->frame_ring) {
    qov::ExecFrame* f = ms->frame_ring;
    do {
      f->abort_requested = 2;
      f = f->next;
    } while (f != ms->frame_ring);
    if (auto* intrp = reinterpret_cast<int32_t (*)(qov::TaskCtx*, int32_t)>(scan::macroSlot(qov::kSlotIntrp))) {
      qov::TaskCtx* task = Session::current().task().ctx;
      runTask([&] { return intrp(task, 1); });
    }
  }
  auto* local = reinterpret_cast<hs_type_yjlocal*>(Session::current().slots().get(hs_vec_yjlocal, hs_slot_yjlocal));
  while (local && ms->scope_array && ms->scope_array[0].depth > 0)
    if (local(env, -1) != 0) break;
  ms->secure_running = 0;
  ms->starting_count = 0;
}

// A large program file is mapped rather than copied: its bytes are read once, by the scan.
struct MappedFile {
  void* data = nullptr;
  size_t size = 0;
  int fd = -1;  // the file, kept open for sendfile
  explicit MappedFile(std::FILE* in) {
    struct stat st {};
    if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < (off_t{1} << 20)) return;
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(in), 0);
    if (p == MAP_FAILED) return;
    madvise(p, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
    data = p;
    size = static_cast<size_t>(st.st_size);
    fd = fcntl(fileno(in), F_DUPFD_CLOEXEC, 0);
  }
  ~MappedFile() {
    if (data) munmap(data, size);
    if (fd >= 0) close(fd);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
};

// A large program's text written to a pipe goes in fewer, larger turns of the reader when
// the pipe holds up to 1 MB (the unprivileged limit); a pipe that keeps its size is fine too.
void widenPipe(std::FILE* out, size_t program_size) {
  struct stat st {};
  if (!out || program_size < (size_t{1} << 20) || fstat(fileno(out), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  fcntl(fileno(out), F_SETPIPE_SZ, 1 << 20);
}

}  // namespace

int runProgramFile(const std::string& path, std::FILE* out, std::string* error) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return 2;
  }
  MappedFile mapped(in);
  widenPipe(out, mapped.size);
  std::string program;
  if (!mapped.data) {
    if (std::fseek(in, 0, SEEK_END) == 0) {
      long size = std::ftell(in);
      if (size > 0) program.reserve(static_cast<size_t>(size));
      std::rewind(in);
    }
    char chunk[1 << 16];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) program.append(chunk, got);
  }
  bool read_failed = std::ferror(in) != 0;
  std::fclose(in);
  if (read_failed) {
    if (error) *error = "cannot read " + path;
    return 2;
  }

  Session& session = Session::current();
  size_t errors_before = sessionLog().errorLines();
  bindMacroProcessor(session);
  hostFacts().error_status = 0;
  qov::EnvCtx* env = session.task().env ? session.task().env : session.root().ctx();
  scan::Scanner scanner(env, out);
  scan::loadBlockSettings(scanner);
  if (mapped.data) {
    scanner.setProgram(static_cast<const char*>(mapped.data), mapped.size);
    scanner.setProgramFile(mapped.fd);
  } else
    scanner.setProgram(program.data(), program.size());
  qov::TaskCtx* previous = session.task().ctx;
  session.task().ctx = scanner.task();
  TaskEnd ended{};
  int32_t rc = runTask([&] { return scanner.run(); }, &ended);
  if (!ended.why.empty() || ended.ended) endRunningMacros(env);
  scanner.flush();
  session.task().ctx = previous;
  if (!ended.why.empty() && error) *error = ended.why;
  // An error status (1012) set through yyesxc, or an error the scanner wrote itself, fails the
  // run; a warning status (4) does not.
  bool failed = rc != 0 || ended.ended || hostFacts().error_status >= 1012 || sessionLog().errorLines() > errors_before;
  return failed ? 1 : 0;
}

}  // namespace mh
