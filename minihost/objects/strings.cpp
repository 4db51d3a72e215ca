// The string store (vector 320): texts interned once per store, handed out as skeys whose
// first int32 is a text number unique in the session. Stored texts never change.
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>

#include "host/status.h"
#include "minihost/objects/objects.h"
#include "minihost/slots.h"

namespace mh {

struct StringStore {
  struct Entry {
    qov::StoredText rec{};
    std::string text;
  };
  std::deque<Entry> entries;
  std::unordered_map<std::string_view, qov::StoredText*> index;
};

namespace {

struct Stores {
  std::deque<StringStore> stores;
  int32_t next_number = 1;
  uint64_t generation = 0;
};

Stores& stores() {
  static Stores s;
  // One set of stores per object-system generation: a new session starts empty.
  uint64_t cur = objectGeneration();
  if (s.generation != cur) {
    s.stores.clear();
    s.stores.emplace_back();
    s.next_number = 1;
    s.generation = cur;
  }
  return s;
}

StringStore* storeOf(void* store) {
  return store ? static_cast<StringStore*>(store) : globalStringStore();
}

// A name that is not a plain name (letter or "_" first, then letters, digits, "_", at most
// 32 characters) is written as a name literal: quoted, inner quotes doubled, then "n".
bool isNameLiteral(std::string_view t) {
  if (t.size() < 4 || t[0] != '\'' || (t.back() != 'n' && t.back() != 'N') || t[t.size() - 2] != '\'')
    return false;
  for (size_t i = 1; i + 2 < t.size(); ++i) {
    if (t[i] != '\'') continue;
    if (i + 3 > t.size() - 1 || t[i + 1] != '\'') return false;
    ++i;
  }
  return true;
}

void appendName(std::string& out, std::string_view t) {
  // A text that already is a name literal stays as it is.
  if (isNameLiteral(t)) {
    out += t;
    return;
  }
  bool plain = !t.empty() && t.size() <= 32;
  for (size_t i = 0; plain && i < t.size(); ++i) {
    char c = t[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    plain = letter || (i > 0 && c >= '0' && c <= '9');
  }
  if (plain) {
    out += t;
    return;
  }
  out += '\'';
  for (char c : t) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += "'n";
}

}  // namespace

StringStore* globalStringStore() { return &stores().stores.front(); }

StringStore* makeStringStore() { return &stores().stores.emplace_back(); }

qov::Skey internText(StringStore* store, std::string_view text) {
  Stores& all = stores();
  StringStore* s = store ? store : &all.stores.front();
  if (auto it = s->index.find(text); it != s->index.end()) return it->second;
  StringStore::Entry& e = s->entries.emplace_back();
  e.text.assign(text);
  e.rec.number = all.next_number++;
  e.rec.length = static_cast<int32_t>(e.text.size());
  e.rec.text = e.text.c_str();
  s->index.emplace(std::string_view(e.text), &e.rec);
  return &e.rec;
}

std::string_view textOf(qov::Skey key) {
  return key && key->text ? std::string_view(key->text, static_cast<size_t>(key->length)) : "";
}

int32_t yrdstxt(void* store, const char* text, int32_t length, qov::Skey* out) {
  if (!out || length < 0 || (length > 0 && !text)) return kBadArgument;
  *out = internText(storeOf(store), std::string_view(text ? text : "", static_cast<size_t>(length)));
  return 0;
}

qov::Skey yrdtxt(const char* text) { return text ? internText(nullptr, text) : nullptr; }

int32_t yrdgstr(void* store, qov::Skey key, const char** text, int32_t* length) {
  if (!key || !text || !length) return qov::kNotFound;
  *text = key->text;
  *length = key->length;
  return 0;
}

int32_t yrdsfmt(void* store, const char* format, int32_t format_len, qov::Skey* out, ...) {
  if (!format || format_len < 0 || !out) return kBadArgument;
  std::string r;
  va_list ap;
  va_start(ap, out);
  for (int32_t i = 0; i < format_len; ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format_len) {
      r += c;
      continue;
    }
    char d = format[++i];
    if (d == 'k') {
      appendName(r, textOf(va_arg(ap, qov::Skey)));
    } else if (d == 'd') {
      r += std::to_string(va_arg(ap, int32_t));
    } else if (d == 's') {
      const char* s = va_arg(ap, const char*);
      r += s ? s : "";
    } else if (d == '*' && i + 1 < format_len && format[i + 1] == 's') {
      ++i;
      int32_t n = va_arg(ap, int32_t);
      const char* s = va_arg(ap, const char*);
      if (s && n > 0) r.append(s, static_cast<size_t>(n));
    } else if (d == '%') {
      r += '%';
    } else {
      va_end(ap);
      return kBadArgument;
    }
  }
  va_end(ap);
  *out = internText(storeOf(store), r);
  return 0;
}

namespace {
const Provider provideStrings([](SlotTable& t) {
  MH_PROVIDE(t, yrdstxt);
  MH_PROVIDE(t, yrdtxt);
  MH_PROVIDE(t, yrdgstr);
  MH_PROVIDE(t, yrdsfmt);
});
}  // namespace

}  // namespace mh
