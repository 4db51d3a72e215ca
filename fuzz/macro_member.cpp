// A stored compiled macro member as a run with stored macros reads it (`minihost run` with
// --library FUZZLIB=DIR -o STORED_SEARCH=1 -o STORED_LIBREF=FUZZLIB): the macro catalog's read
// and validation of the member, one call of the macro, and %COPY of its source.
#include <sys/stat.h>

#include "fuzz/fuzz_common.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/scanner/scanner.h"

namespace {
// The secured members of the seed corpus were enciphered with this key.
const char kKey[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* out = std::fopen("/dev/null", "w");
  static const std::string key = [] {
    std::string path = fz::writeInput("macro.key", reinterpret_cast<const uint8_t*>(kKey), sizeof kKey - 1);
    chmod(path.c_str(), 0600);
    return path;
  }();
  std::string lib = fz::freshDir("lib");
  std::string members = fz::freshDir("lib/QOVMACR.qovcat");
  if (std::FILE* f = std::fopen((members + "/FUZZ.MACRO").c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  static const char program_text[] = "%fuzz(1,2,x=3)\n%copy fuzz / source;\n";
  std::string program = fz::writeInput("call.mac", reinterpret_cast<const uint8_t*>(program_text), sizeof program_text - 1);
  mh::SessionConfig config;
  config.option_settings = {"STORED_SEARCH=1", "STORED_LIBREF=FUZZLIB", "MACRO_KEY_FILE=" + key};
  mh::Session session(config);
  mh::sessionLog().clear();
  if (std::getenv("QOV_FUZZ_ECHO")) mh::sessionLog().echoTo(stderr);
  mh::assignLibrary("FUZZLIB", lib);
  fz::RunBound bound(2000);
  std::string error;
  mh::runProgramFile(program, out, &error);
  mh::sessionLog().clear();
  return 0;
}
