// Base64 throughput: 256 MB of random bytes encoded with and without line breaks and decoded,
// in the graph module bound in a minihost session (median of 5 runs each), and the same
// file through coreutils base64 and base64 -d in the same run. Everything decodes back to
// the input. Usage: bench_base64 [MEGABYTES]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "minihost/loader.h"
#include "minihost/session.h"

namespace {

using EncodeFn = int32_t(const unsigned char*, int64_t, char*, int64_t, int64_t*, int32_t);
using DecodeFn = int32_t(const char*, int64_t, unsigned char*, int64_t, int64_t*);

// Runs f five times and returns the third smallest time in seconds, so up to two slow outliers,
// such as a cold first run, do not move the result. Whatever f wrote in its last run stays in the
// buffers, and main checks that.
template <typename F>
double medianSeconds(F&& f) {
  std::vector<double> t;
  for (int i = 0; i < 5; ++i) {
    auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[2];
}

// The time covers starting the shell and the tool as well as the file reads and writes. A failing
// command is reported on stderr but its time still counts; the file comparison in main decides
// success.
double runShell(const std::string& cmd) {
  return medianSeconds([&] {
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
  });
}

// cmp -s prints nothing and exits with 0 only for identical files, so a missing file also counts
// as a difference.
bool sameFile(const std::string& a, const std::string& b) {
  return std::system(("cmp -s " + a + " " + b).c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t mb = argc > 1 ? std::atoll(argv[1]) : 256;
  // The shift turns megabytes into bytes: 256 becomes 268,435,456.
  int64_t n = mb << 20;
  std::vector<unsigned char> data(static_cast<size_t>(n));
  std::mt19937_64 rng(42);
  // Fills eight bytes at a time from a fixed seed, so each run encodes the same data. n is a
  // multiple of 2^20, so no tail is left unfilled.
  for (int64_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = rng();
    std::memcpy(&data[static_cast<size_t>(i)], &v, 8);
  }
  mh::Session session;
  std::string error;
  mh::LoadedModule* m = mh::loadModule("graftpl", &error);
  if (!m) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto enc = reinterpret_cast<EncodeFn*>(mh::moduleSymbol(*m, "encode_base64"));
  auto dec = reinterpret_cast<DecodeFn*>(mh::moduleSymbol(*m, "decode_base64"));
  // Four characters for each whole group of three bytes, one more per 76 characters for line
  // breaks, and 16 spare for the last partial group. For 256 MB that is 357,913,940 + 4,709,393 +
  // 16.
  std::vector<char> text(static_cast<size_t>(n / 3 * 4 + n / 3 * 4 / 76 + 16));
  std::vector<unsigned char> back(static_cast<size_t>(n));
  int64_t len = 0, got = 0;
  // Rates count the raw bytes in both directions, never the longer text: 256 MB in 0.5 s gives
  // 512.
  auto mbs = [&](double s) { return static_cast<double>(n) / (1 << 20) / s; };
  bool ok = true;

  double plain = medianSeconds([&] { enc(data.data(), n, text.data(), static_cast<int64_t>(text.size()), &len, 0); });
  // Reads the text and len left by the encode above, so each decode has to follow its own encode.
  double decode = medianSeconds([&] { dec(text.data(), len, back.data(), n, &got); });
  // The length is tested first, and &= keeps ok false once any check has failed.
  ok &= got == n && std::memcmp(back.data(), data.data(), static_cast<size_t>(n)) == 0;
  double broken = medianSeconds([&] { enc(data.data(), n, text.data(), static_cast<int64_t>(text.size()), &len, 1); });
  double decodeBroken = medianSeconds([&] { dec(text.data(), len, back.data(), n, &got); });
  ok &= got == n && std::memcmp(back.data(), data.data(), static_cast<size_t>(n)) == 0;

  std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench_base64." + std::to_string(getpid());
  std::system(("mkdir -p " + dir).c_str());
  std::ofstream(dir + "/in", std::ios::binary).write(reinterpret_cast<char*>(data.data()), n);
  double core = runShell("base64 " + dir + "/in > " + dir + "/enc");
  // Decodes the file the previous command wrote, so the two cannot change places.
  double coreDecode = runShell("base64 -d " + dir + "/enc > " + dir + "/dec");
  ok &= sameFile(dir + "/in", dir + "/dec");
  std::system(("rm -rf " + dir).c_str());

  std::printf("base64 over %lld MB of random bytes, median of 5 (MB/s)\n", static_cast<long long>(mb));
  std::printf("  encode_base64, no line breaks   %8.0f\n", mbs(plain));
  std::printf("  encode_base64, line breaks      %8.0f\n", mbs(broken));
  std::printf("  decode_base64                   %8.0f\n", mbs(decode));
  std::printf("  decode_base64, line breaks      %8.0f\n", mbs(decodeBroken));
  // The ratio divides seconds, so above 1 means the module is faster: 0.6 s against 0.2 s prints
  // 3.0. The line-broken times are used because coreutils base64 wraps its output at 76 columns by
  // default.
  std::printf("  coreutils base64                %8.0f   (speed ours/coreutils %.1f)\n", mbs(core), core / broken);
  std::printf("  coreutils base64 -d             %8.0f   (speed ours/coreutils %.1f)\n", mbs(coreDecode), coreDecode / decodeBroken);
  std::printf("  every output decodes back to the input: %s\n", ok ? "yes" : "NO");
  return ok ? 0 : 1;
}
