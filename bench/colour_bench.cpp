// Colour parsing: nanoseconds per cache hit and per grammar text met for the first time,
// and the time for 25,000, 50,000 and 100,000 distinct texts (linear when the ratios stay
// near 2). The graph module bound in a minihost session.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/graphics.h"
#include "minihost/loader.h"
#include "minihost/session.h"

namespace {

using ColorFn = int32_t(const char*, int32_t, qov::ColorValue*, int32_t);

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Distinct grammar texts: a colour phrase and a number after it (text after the last word
// is not examined, so every one is a grammar colour and a new cache node).
std::vector<std::string> texts(int n) {
  static const char* kPhrases[] = {"VERY DARK REDDISH BROWN", "LIGHT GRAYISH BLUE", "VIVID GREEN",
                                   "MEDIUM PURPLISH RED", "DARK STRONG YELLOWISH GREEN"};
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(std::string(kPhrases[i % 5]) + " " + std::to_string(i));
  return v;
}

double distinct(int n) {
  mh::Session session;
  std::string error;
  mh::LoadedModule* m = mh::loadModule("graftpl", &error);
  auto colour = reinterpret_cast<ColorFn*>(mh::moduleSymbol(*m, "ggcolor"));
  std::vector<std::string> t = texts(n);
  qov::ColorValue v{};
  double a = now();
  for (const std::string& s : t) {
    v.model = 7;
    colour(s.data(), static_cast<int32_t>(s.size()), &v, 0);
  }
  return now() - a;
}

}  // namespace

int main() {
  double t25 = distinct(25000), t50 = distinct(50000), t100 = distinct(100000);
  mh::Session session;
  std::string error;
  mh::LoadedModule* m = mh::loadModule("graftpl", &error);
  auto colour = reinterpret_cast<ColorFn*>(mh::moduleSymbol(*m, "ggcolor"));
  std::vector<std::string> t = texts(20000);
  qov::ColorValue v{};
  double a = now();
  for (const std::string& s : t) colour(s.data(), static_cast<int32_t>(s.size()), &v, 0);
  double miss = (now() - a) / t.size();
  const int kRounds = 20;
  a = now();
  for (int r = 0; r < kRounds; ++r)
    for (const std::string& s : t) {
      v.model = 7;
      colour(s.data(), static_cast<int32_t>(s.size()), &v, 0);
    }
  double hit = (now() - a) / (t.size() * kRounds);
  std::printf("ggcolor: %.0f ns per cache hit, %.0f ns per grammar text met first\n", hit * 1e9, miss * 1e9);
  std::printf("distinct texts: 25,000 %.3f s, 50,000 %.3f s (x%.2f), 100,000 %.3f s (x%.2f)\n", t25, t50,
              t50 / t25, t100, t100 / t50);
  return 0;
}
