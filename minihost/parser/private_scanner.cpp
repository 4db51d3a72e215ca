// Private scanners of a task (xtrakcp, xttpshi, xttpsh, xtrakdp): a small scanner over
// pushed texts whose tokens are blank-separated words or quoted strings. xttknx reads their
// next token; the handle's first word tells it from the template parser's scanner.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/parser.h"
#include "host/status.h"
#include "minihost/parser/private_scanner.h"
#include "minihost/slots.h"

namespace mh {
namespace {

// Keeps a cursor over pushed text and cuts it into words and quoted strings on request. A handle
// is made by xtrakcp, opened by xttpshi, filled by xttpsh, read through nextPrivateToken and freed
// by xtrakdp; pushing or reading before xttpshi is refused. The calls that take a handle first
// look it up in one static set of live scanners, and a handle not in the set is turned away.
struct Scanner {
  qov::PrivateScanner head{qov::kPrivateScannerMagic, 0, nullptr};
  bool started = false;
  std::string input;
  size_t pos = 0;
  std::string text, value;
  qov::ParserToken token{};
};

std::unordered_set<const void*>& live() {
  static std::unordered_set<const void*> s;
  return s;
}

// The pointer is only compared with the entries of the set, so a foreign handle gives null without
// being read.
Scanner* of(const void* handle) {
  return live().count(handle) ? static_cast<Scanner*>(const_cast<void*>(handle)) : nullptr;
}

}  // namespace

bool isPrivateScanner(const void* handle) { return handle && live().count(handle) != 0; }

int32_t xtrakcp(void*, qov::PrivateScanner** scanner) {
  if (!scanner) return qov::kNotProvided;
  auto* s = new Scanner;
  // The caller holds the address of head and the set holds that of the Scanner; the lookup and the
  // cast back need them to be equal.
  static_assert(offsetof(Scanner, head) == 0);
  live().insert(s);
  *scanner = &s->head;
  return 0;
}

int32_t xtrakdp(qov::PrivateScanner* scanner) {
  Scanner* s = of(scanner);
  if (!s) return qov::kNotProvided;
  live().erase(s);
  delete s;
  return 0;
}

int32_t xttpshi(qov::PrivateScanner* scanner) {
  Scanner* s = of(scanner);
  if (!s) return qov::kNotProvided;
  s->started = true;
  s->input.clear();
  s->pos = 0;
  return 0;
}

int32_t xttpsh(qov::PrivateScanner* scanner, const char* text, int32_t length) {
  Scanner* s = of(scanner);
  if (!s || !s->started || !text || length < 0) return qov::kNotProvided;
  // Text goes in at the read position, so the newest push is read first: pushing "a" while "b " is
  // unread leaves "a b ". The added blank keeps the two from joining.
  s->input.insert(s->pos, std::string(text, static_cast<size_t>(length)) + " ");
  return 0;
}

int32_t nextPrivateToken(void* handle) {
  Scanner* s = of(handle);
  if (!s || !s->started) return qov::kNotProvided;
  const std::string& in = s->input;
  while (s->pos < in.size() && in[s->pos] == ' ') ++s->pos;
  size_t start = s->pos;
  s->value.clear();
  int16_t quote = 0;
  if (s->pos < in.size() && (in[s->pos] == '"' || in[s->pos] == '\'')) {
    char q = in[s->pos++];
    quote = q == '"' ? 1 : 2;
    while (s->pos < in.size() && in[s->pos] != q) s->value += in[s->pos++];
    if (s->pos < in.size()) ++s->pos;
  } else {
    while (s->pos < in.size() && in[s->pos] != ' ') s->value += in[s->pos++];
  }
  s->text = in.substr(start, s->pos - start);
  s->token = {};
  // An empty text means the input is used up; "" in quotes still has two characters and gives kind
  // 1.
  s->token.kind = s->text.empty() ? 0 : 1;
  s->token.quote = quote;
  s->token.text = s->text.c_str();
  s->token.value = s->value.c_str();
  s->token.length = static_cast<uint16_t>(s->text.size());
  s->head.token = &s->token;
  return 0;
}

namespace {
const Provider providePrivateScanner([](SlotTable& t) {
  MH_PROVIDE(t, xtrakcp);
  MH_PROVIDE(t, xtrakdp);
  MH_PROVIDE(t, xttpshi);
  MH_PROVIDE(t, xttpsh);
});
}  // namespace

}  // namespace mh
