// The minihost program: loads modules and runs the jobs users ask for.
//   minihost info MODULE [--module-dir DIR] [-o NAME=VALUE]...
//   minihost run FILE [--dump-macros] [--module-dir DIR] [-o NAME=VALUE]... [--library NAME=DIR]...
//   minihost compile FILE [--store DIR] [--trace-actions] [--dump] [--module-dir DIR]
//   minihost render NAME --store DIR --data FILE.csv --dest KIND --out DIR
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "minihost/catalogs/catalogs.h"
#include "minihost/files/filerefs.h"
#include "minihost/kernel/kernel.h"
#include "minihost/loader.h"
#include "minihost/macro_stmt/macro_stmt.h"
#include "minihost/options.h"
#include "minihost/parser/parser.h"
#include "minihost/scanner/scanner.h"
#include "minihost/macro/macro.h"
#include "minihost/output/render.h"
#include "minihost/session.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: minihost info MODULE [--module-dir DIR] [-o NAME=VALUE]...\n"
               "       minihost run FILE [--dump-macros] [--module-dir DIR] [-o NAME=VALUE]... [--fileref NAME=PATH]... [--library NAME=DIR]...\n"
               "       minihost compile FILE [--store DIR] [--trace-actions] [--dump] [--module-dir DIR]\n"
               "       minihost render NAME --store DIR --data FILE.csv --dest KIND --out DIR\n");
  return 2;
}

// The record's fields have a fixed width and may lack a closing zero byte. strnlen stops at the
// first zero or after n bytes, so a completely filled field is still read within its bounds.
std::string fieldText(const char* p, size_t n) {
  size_t len = strnlen(p, n);
  return std::string(p, len);
}

int info(mh::Session& session, const std::string& name) {
  std::string error;
  mh::LoadedModule* m = mh::loadModule(name, &error, session.config().module_dir);
  if (!m) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const qov::ModuleRecord& r = *m->record;
  std::printf("module:     %s (%s)\n", m->name.c_str(), m->path.c_str());
  std::printf("signature:  %s\n", fieldText(r.signature, sizeof r.signature).c_str());
  std::printf("magic:      0x%08x\n", r.magic);
  std::printf("version:    %s  release: %s  built: %s\n", fieldText(r.version, sizeof r.version).c_str(),
              fieldText(r.release, sizeof r.release).c_str(),
              fieldText(r.build_date, sizeof r.build_date).c_str());
  // The precision of 8 bounds the read, so the name needs no terminator when it fills all 8 bytes.
  std::printf("program:    \"%.8s\"\n", m->program->name);
  std::printf("entry:      %s\n", m->entry_name.empty() ? "(not exported)" : m->entry_name.c_str());
  if (m->kqvercn1) {
    uint64_t words[qov::kVersionWords] = {};
    // The return value is only printed; the words are listed whatever it is.
    int64_t rc = m->kqvercn1(words);
    std::printf("kqvercn1:   returns %" PRId64 "\n", rc);
    for (int i = 0; i < qov::kVersionWords; ++i) {
      // Words 3 and 16 to 25 are numbers; the others point at texts.
      if (i == 3 || i >= 16)
        std::printf("  word %2d: %" PRIu64 "\n", i, words[i]);
      else
        std::printf("  word %2d: \"%s\"\n", i, reinterpret_cast<const char*>(words[i]));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  mh::SessionConfig config;
  std::vector<std::string> args;
  bool dump_macros = false;
  std::vector<std::string> libraries;  // NAME=DIR
  // Options may stand before or after the operands. What is not recognised here goes to args
  // unchanged, which is how the options of compile and render reach their commands. An option that
  // lacks its value ends up there too: "run FILE -o" leaves two entries, so run's check for
  // exactly one gives the usage text.
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--module-dir" && i + 1 < argc) {
      config.module_dir = argv[++i];
    } else if (a == "--dump-macros") {
      dump_macros = true;
    } else if (a == "-o" && i + 1 < argc) {
      config.option_settings.push_back(argv[++i]);
    } else if (a == "--fileref" && i + 1 < argc) {
      // Filerefs are assigned during the scan, before the session exists, while libraries are only
      // collected here and assigned once it has been built.
      if (!mh::assignFilerefSetting(argv[++i])) return usage();
    } else if (a == "--library" && i + 1 < argc) {
      libraries.push_back(argv[++i]);
    } else {
      args.push_back(a);
    }
  }
  // The settings are checked before the session is built from them; the first bad one ends the
  // program with status 2.
  for (const std::string& s : config.option_settings)
    if (std::string why = mh::settingError(s); !why.empty()) {
      std::fprintf(stderr, "minihost: -o %s: %s\n", s.c_str(), why.c_str());
      return 2;
    }
  mh::Session session(config);
  session.log().echoTo(stderr);
  for (const std::string& l : libraries) {
    // The split is at the first "=", so the folder may contain more of them: "lib=/a=b" gives the
    // folder "/a=b". The name goes through upper before it is assigned.
    size_t eq = l.find('=');
    if (eq == std::string::npos || !mh::assignLibrary(mh::upper(l.substr(0, eq)), l.substr(eq + 1))) {
      std::fprintf(stderr, "minihost: --library %s: a name of at most 8 characters and a folder are needed\n", l.c_str());
      return 2;
    }
  }
  if (command == "info") {
    if (args.size() != 1) return usage();
    return info(session, args[0]);
  }
  if (command == "compile") return mh::compileCommand(session, args);
  if (command == "render") return mh::renderCommand(session, args);
  if (command == "run") {
    mh::installInterruptHandler();
    // This has to precede the run: an echoing log holds lines in memory, and a crash would
    // otherwise lose those not yet written.
    mh::flushLogOnCrash();
    if (args.size() != 1) return usage();
    std::string error;
    // Without this, yjinput would take an empty line whenever nothing is queued in terminal, and
    // main queues nothing.
    mh::statementHost().terminal_from_stdin = true;  // %INPUT reads the standard input
    int rc = mh::runProgramFile(args[0], stdout, &error);
    // The dump is made even when the run failed, and a dump that fails replaces the run's status
    // with 1.
    if (dump_macros && mh::dumpMacros(stdout) != 0) rc = 1;
    std::fflush(stdout);
    session.log().flush();
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    return rc;
  }
  // An unknown command gets here only after its options were applied and the session was built.
  return usage();
}
