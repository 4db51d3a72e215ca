// yrduniq (vector 320): the column name that stands for an expression text. Bytes other
// than letters, digits and "_" become "_", letters upper case, a name literal gives its
// cleaned content; a name already made for another text of the same counter gets "_" and
// the counter, all cut to fit in 29 (name kind 29) or 32 characters.
#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/objects.h"
#include "minihost/expr/expr.h"
#include "minihost/objects/objects.h"
#include "minihost/slots.h"

namespace mh {
namespace {

struct NameSet {
  std::unordered_map<std::string, std::string> text_of;  // name made -> its text
  std::unordered_map<std::string, std::string> name_of;  // text -> name made
};

struct Sets {
  std::map<const int32_t*, NameSet> by_counter;
  uint64_t generation = 0;
};

Sets& sets() {
  static Sets s;
  if (s.generation != objectGeneration()) {
    s.by_counter.clear();
    s.generation = objectGeneration();
  }
  return s;
}

char cleanChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (std::isalnum(u) || c == '_') return static_cast<char>(std::toupper(u));
  return '_';
}

// A name literal at text[i] ('...'n or "..."n, inner quotes doubled): its end, else npos.
size_t nameLiteralEnd(std::string_view t, size_t i, std::string* content) {
  char q = t[i];
  std::string body;
  size_t j = i + 1;
  while (j < t.size()) {
    if (t[j] == q) {
      if (j + 1 < t.size() && t[j + 1] == q) {
        body += q;
        j += 2;
        continue;
      }
      break;
    }
    body += t[j++];
  }
  if (j >= t.size() || j + 1 >= t.size() || (t[j + 1] != 'n' && t[j + 1] != 'N'))
    return std::string_view::npos;
  *content = std::move(body);
  return j + 2;
}

std::string cleanText(std::string_view t) {
  std::string r;
  for (size_t i = 0; i < t.size();) {
    std::string content;
    if (t[i] == '\'' || t[i] == '"') {
      if (size_t end = nameLiteralEnd(t, i, &content); end != std::string_view::npos) {
        for (char c : content) r += cleanChar(c);
        i = end;
        continue;
      }
    }
    r += cleanChar(t[i++]);
  }
  return r;
}

}  // namespace

int32_t yrduniq(void* text_pool, qov::MemoryPool* pool, int32_t* counter, qov::Skey* name,
                int32_t name_kind, int32_t, int32_t) {
  if (!name || !*name || !counter) return kBadUniqArgument;
  std::string text(textOf(*name));
  size_t limit = name_kind == 29 ? 29 : 32;
  Sets& all = sets();
  if (*counter == 0) all.by_counter.erase(counter);
  NameSet& set = all.by_counter[counter];
  if (auto it = set.name_of.find(text); it != set.name_of.end()) {
    *name = internText(static_cast<StringStore*>(text_pool), it->second);
    return 0;
  }
  std::string base = cleanText(text);
  if (base.empty()) base = "_";
  std::string made = base.substr(0, limit);
  ++*counter;
  while (set.text_of.count(made)) {
    std::string tail = "_" + std::to_string(*counter);
    made = base.substr(0, limit > tail.size() ? limit - tail.size() : 0) + tail;
    if (set.text_of.count(made)) ++*counter;
  }
  set.text_of.emplace(made, text);
  set.name_of.emplace(text, made);
  *name = internText(static_cast<StringStore*>(text_pool), made);
  return 0;
}

namespace {
const Provider provideUniq([](SlotTable& t) { MH_PROVIDE(t, yrduniq); });
}  // namespace

}  // namespace mh
