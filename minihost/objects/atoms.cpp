// The atom dictionary: keyword names to atom numbers and back, seeded from host/atoms.h,
// and wobsels, the keyword name of an atom.
#include <map>
#include <string>

#include "host/status.h"
#include "minihost/objects/objects.h"
#include "minihost/options.h"
#include "minihost/slots.h"

namespace mh {
namespace {

struct Dictionary {
  std::map<std::string, int32_t> by_name;
  std::map<int32_t, std::string> by_number;
  Dictionary() {
    for (const qov::AtomRow& r : qov::kAtoms) add(r.name, r.number);
  }
  void add(std::string_view name, int32_t number) {
    std::string n = upper(name);
    by_name[n] = number;
    by_number.emplace(number, n);  // the first name given for a number stays its name
  }
};

Dictionary& dictionary() {
  static Dictionary d;
  return d;
}

}  // namespace

const char* atomName(int32_t atom) {
  auto& m = dictionary().by_number;
  auto it = m.find(atom);
  return it == m.end() ? nullptr : it->second.c_str();
}

int32_t atomNumber(std::string_view name) {
  std::string n = upper(name);
  auto& m = dictionary().by_name;
  auto it = m.find(n);
  return it == m.end() ? 0 : it->second;
}

void addAtom(std::string_view name, int32_t number) { dictionary().add(name, number); }

// An option keyword's own name first (103 is TYPE), then the dictionary's.
int32_t wobsels(int32_t atom, const char** name, int32_t* length) {
  if (std::string_view k = keywordName(atom); !k.empty() && name && length) {
    *name = k.data();
    *length = static_cast<int32_t>(k.size());
    return 0;
  }
  const char* n = atomName(atom);
  if (!n || !name || !length) return qov::kNotFound;
  *name = n;
  *length = static_cast<int32_t>(std::char_traits<char>::length(n));
  return 0;
}

namespace {
const Provider provideAtoms([](SlotTable& t) { MH_PROVIDE(t, wobsels); });
}  // namespace

}  // namespace mh
