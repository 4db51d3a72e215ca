// ggcolor: a colour text to a colour value in the model asked for. Texts are
// recognised as registry names, hexadecimal forms, display-manager and basic names, the
// colour naming grammar and abbreviated codes, and every text seen is cached per
// environment, indexed by its text and by its name.
#include <algorithm>
#include <cstring>

#include "bridge/colour.h"
#include "bridge/colour_tables.h"
#include "frame/text.h"
#include "host/services.h"

namespace bridge {
namespace {

constexpr char kCacheSlot[] = "__CCH_GRAPH";
constexpr int32_t kWork = 80;             // the working copy's width
constexpr uint32_t kNodeLimit = 65536;    // texts beyond it are answered, not cached
// Given, with kind 0, to texts nothing recognises; 0.411764 * 255 is just under 105.
constexpr double kUnknownGrey = 0.411764;

// The cache: the head node (the copy of the latest lookup), then the index tables.
struct CacheBlock {
  // Its text pointer is borrowed from the list node it was copied from and must not be freed
  // through the head. Its next is the start of the list, newest node first.
  ColourNode head;
  uint32_t count;
  // Raised by one for each node kept; lookup compares it to tell which of two nodes is newer.
  uint32_t serial;
  uint32_t buckets;  // a power of two, or 0 before the first node
  ColourNode** by_text;
  ColourNode** by_name;
};

qov::MemoryPool* cachePool() {
  qov::EnvCtx* env = qov::currentEnv();
  return env ? env->pool : qov::gcb()->global_pool;
}

// Each byte is mixed in by xor and multiply, so the order of the bytes counts. An empty text
// hashes to the start value, and probe uses just the low bits.
uint64_t hashBytes(const char* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
  return h;
}
size_t nameLength(const char* name) { return static_cast<size_t>(wzstrip(name, 16)); }

// Slot of key in a table (the empty slot where it would go when absent).
template <typename Eq>
size_t probe(ColourNode** table, uint32_t buckets, uint64_t h, Eq eq) {
  // Linear probing: from slot 63 of 64 the search wraps to slot 0. It ends only at a match or an
  // empty slot, so the table needs a power-of-two size and at least one free slot, which growIndex
  // provides.
  size_t i = h & (buckets - 1);
  while (table[i] && !eq(table[i])) i = (i + 1) & (buckets - 1);
  return i;
}

void indexNode(CacheBlock* c, ColourNode* n) {
  size_t t = probe(c->by_text, c->buckets, hashBytes(n->text, n->length), [&](ColourNode* o) {
    return o->length == n->length && std::memcmp(o->text, n->text, n->length) == 0;
  });
  c->by_text[t] = n;
  size_t nl = nameLength(n->name);
  // A node without a name, such as one for a text that was not recognised, can be found by its
  // text alone.
  if (nl == 0) return;
  size_t s = probe(c->by_name, c->buckets, hashBytes(n->name, nl), [&](ColourNode* o) {
    return nameLength(o->name) == nl && std::memcmp(o->name, n->name, nl) == 0;
  });
  c->by_name[s] = n;
}

// Makes room for one more node: the tables stay at most half full.
bool growIndex(CacheBlock* c) {
  // 64 buckets serve 32 nodes; the 33rd needs 66, so the tables double to 128. At the node limit
  // of 65,536 they have 131,072 buckets.
  if (c->buckets && (c->count + 1) * 2 <= c->buckets) return true;
  uint32_t buckets = c->buckets ? c->buckets * 2 : 64;
  qov::MemoryPool* pool = cachePool();
  // Nothing here clears the tables, and probe takes null for an empty slot, so the code depends on
  // this allocation returning zeroed memory.
  auto* t = static_cast<ColourNode**>(vmalcp_handler(pool, uint64_t{buckets} * 8, 0x2006));
  auto* n = static_cast<ColourNode**>(vmalcp_handler(pool, uint64_t{buckets} * 8, 0x2006));
  // Both new tables must exist before the old ones go. On failure the old index stays whole, and
  // ggcolor answers the text without caching it.
  if (!t || !n) {
    vmfree_handler(pool, t, -1, 4);
    vmfree_handler(pool, n, -1, 4);
    return false;
  }
  vmfree_handler(pool, c->by_text, -1, 4);
  vmfree_handler(pool, c->by_name, -1, 4);
  c->by_text = t, c->by_name = n, c->buckets = buckets;
  // Slots depend on the bucket count, so every listed node is placed afresh. The node about to be
  // added is not in the list yet; ggcolor indexes it later.
  for (ColourNode* p = c->head.next; p; p = p->next) indexNode(c, p);
  return true;
}

// The node of an earlier lookup of the text: the same text, or a name equal to the working
// copy; the newest of the two when both exist.
ColourNode* lookup(CacheBlock* c, const char* text, int32_t length, const char* work) {
  ColourNode& h = c->head;
  size_t wl = static_cast<size_t>(wzstrip(work, kWork));
  // The text is null when the last answer was not cached; such a head can be matched only by its
  // name.
  if (h.text && h.length == length && std::memcmp(h.text, text, static_cast<size_t>(length)) == 0)
    return &h;
  if (h.kind >= 0 && nameLength(h.name) && std::memcmp(h.name, work, 16) == 0 && wl <= 16) return &h;
  // Before the first node there are no tables, and probe would read through a null pointer.
  if (!c->buckets) return nullptr;
  ColourNode* by_text = c->by_text[probe(c->by_text, c->buckets, hashBytes(text, static_cast<size_t>(length)),
                                         [&](ColourNode* o) {
                                           return o->length == length &&
                                                  std::memcmp(o->text, text, static_cast<size_t>(length)) == 0;
                                         })];
  ColourNode* by_name = nullptr;
  // Names hold 16 characters, so a longer working copy cannot equal one. A blank copy, as for a
  // text over 80 characters, is looked up by text alone.
  if (wl > 0 && wl <= 16)
    by_name = c->by_name[probe(c->by_name, c->buckets, hashBytes(work, wl), [&](ColourNode* o) {
      return nameLength(o->name) == wl && std::memcmp(o->name, work, wl) == 0;
    })];
  if (by_text && by_name) return by_text->serial > by_name->serial ? by_text : by_name;
  return by_text ? by_text : by_name;
}

bool isHex(char ch) {
  return qov::gcb()->char_class[static_cast<unsigned char>(ch)] & qov::kClassHexDigit;
}
bool allHex(const char* p, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!isHex(p[i])) return false;
  return true;
}
// A pair of hexadecimal digits at 1-based position pos, divided by 255.
double pairAt(const char* work, int32_t pos) {
  // gdcvhex takes a writable buffer, so the two digits are copied out of the const text. FF gives
  // 1.0 and 80 gives 128 / 255, about 0.502.
  char d[2] = {work[pos - 1], work[pos]};
  return gdcvhex(d, 2) / 255.0;
}

// Leaves c4 as it was, so callers with a fourth component set it afterwards.
void setRgb(qov::ColorValue* v, double r, double g, double b, int32_t model = 0) {
  v->model = model;
  v->c1 = r, v->c2 = g, v->c3 = b;
}

void basicValue(int32_t i, qov::ColorValue* v) {
  setRgb(v, spcols[i].r / 255.0, spcols[i].g / 255.0, spcols[i].b / 255.0);
}

void fillName(ColourNode* n, const char* text, int32_t length) {
  vzmp(text, std::min(length, 16), n->name, 16);
}
void hexName(ColourNode* n) {
  // Works on a copy, so the node keeps its value in its own model. Red 1, green 0, blue 0 gives
  // the name CXFF0000.
  qov::ColorValue v = n->value;
  if (v.model == 7) bytesToRgb(&v);
  rgbToBytes(&v);
  uint8_t b[3];
  std::memcpy(b, &v.c1, 3);
  std::memset(n->name, ' ', 16);
  n->name[0] = 'C', n->name[1] = 'X';
  for (int i = 0; i < 3; ++i) wzfmhc(b[i], n->name + 2 + 2 * i);
}

// The grammar: lightness, saturation, hue-ish and hue words; the colour code or 0.
int32_t is_CNS_clr(char* work, int32_t length) {
  // ggclkup skips blanks but no other separator, so hyphens and underscores are replaced first.
  // This changes the caller's buffer, which is why recognise passes a copy.
  vzttl(work, length, ' ', '-');
  vzttl(work, length, ' ', '_');
  const char* p = work;
  int32_t n = length;
  auto word = [&](const char* table, int32_t width, int32_t count) {
    // A miss comes back as count + 1 and becomes 0, meaning the word is absent. The position stays
    // at the same word, so the next table can try it.
    int32_t i = ggclkup(&p, &n, table, width, count);
    return i > count ? 0 : i;
  };
  // The words are taken in this order, each from where the last one ended, so the lightness
  // look-up has to run before the saturation look-up.
  int32_t l = word(lite_names[0], 11, 9), s = word(sat_names[0], 9, 7);
  l = l ? lite_codes[l - 1] : 0;
  s = s ? sat_codes[s - 1] : 0;
  int32_t h1 = word(huish_names[0], 10, 7), h2 = word(hue_names[0], 7, 7);
  int32_t h3 = !h1 && h2 ? word(hue_names[0], 7, 7) : 0;
  // Without a hue, only lightness codes 1 and 7 or saturation code 2 make a colour; anything else
  // is left for the later forms.
  if (!h1 && !h2) {
    if (l == 1 || l == 7) return l | s << 4;
    if (s == 2) return l | 0x20;
    return 0;
  }
  // Four bits per part, lightness lowest: lightness 3, saturation 2 and hue 5 pack to 0x5023.
  // CNS_id2clr takes the parts out at the same shifts.
  return l | s << 4 | h1 << 8 | h2 << 12 | h3 << 16;
}

void CNS_id2clr(int32_t code, qov::ColorValue* v) {
  int32_t l = code & 15, s = (code >> 4) & 15, h1 = (code >> 8) & 15, h2 = (code >> 12) & 15,
          h3 = (code >> 16) & 15;
  double hue = 0;
  if (h2 && h3) {
    double a = hue_values[h2], b = hue_values[h3];
    // Angles wrap at 360, so blue is raised by a full turn before the mean with green is taken.
    // With angles of 10 and 250, say, the mean is 310 instead of 130.
    if (h2 == kHueBlue && h3 == kHueGreen) a += 360;
    hue = (a + b) / 2;
  } else if (h2 && h1) {
    double a = hue_values[h2], b = hue_values[h1];
    if (h1 == kHuishGreenish && h2 == kHueBlue) a += 360;
    if (h1 == kHuishBluish && h2 == kHueGreen) b += 360;
    // The modifier pulls the hue a quarter of the way towards itself: 100 with a modifier at 180
    // gives 100 + 80 / 4 = 120.
    hue = a - (a - b) / 4;
    if (hue < 0) hue += 360;
  } else if (h2) {
    hue = hue_values[h2];
  } else if (h1) {
    hue = hue_values[h1] / 4.0;
  }
  v->model = 3;
  // Drops the fraction and folds a hue that the added 360 carried past a full turn: 365.5 becomes
  // 5.
  v->c1 = static_cast<int32_t>(hue) % 360;
  // Code 0 means the word was not given; lightness then defaults to 0.5 and saturation, below, to
  // 1.0.
  v->c2 = l ? lite_values[l] : 0.5;
  v->c3 = s ? sat_values[s] : 1.0;
  hls2rgb(v);
}

// Abbreviated codes: an optional prefix and up to three hue words; the colcode index or -1.
int32_t is_CORVAN_clr(const char* work, int32_t length) {
  const char* p = work;
  int32_t n = length;
  int32_t pre = ggclkup(&p, &n, prefix[0], 4, 13);
  if (pre > 13) pre = 0;
  int32_t hues[3] = {};
  int32_t count = 0;
  while (count < 3) {
    int32_t h = ggclkup(&p, &n, hue[0], 3, 15);
    if (h > 15) break;
    hues[count++] = h;
  }
  if (count == 0) return -1;
  // The code must end at a blank, a null or the end of the text, so a longer word that merely
  // starts with hue letters is refused.
  if (n > 0 && *p != ' ' && *p != '\0') return -1;
  // Prefix and hues fit four bits each (at most 13 and 15): prefix 2 with hues 5 and 7 gives the
  // bytes 0x25 0x70. Missing parts are 0.
  uint8_t code[2] = {static_cast<uint8_t>(pre << 4 | hues[0]), static_cast<uint8_t>(hues[1] << 4 | hues[2])};
  auto less = [](const ColourCode& a, const uint8_t* k) { return std::memcmp(a.code, k, 2) < 0; };
  const ColourCode* end = colcode + sizeof colcode / sizeof colcode[0];
  // The binary search needs colcode sorted ascending by these two bytes; an entry added out of
  // order may not be found. Index 0 is a valid result, so a miss is -1.
  const ColourCode* at = std::lower_bound(colcode, end, code, less);
  return at != end && std::memcmp(at->code, code, 2) == 0 ? static_cast<int32_t>(at - colcode) : -1;
}

// Prefers the colour the display reports, as 16-bit components where 65535 is 1.0. Without an
// active display it opens one just for the query if the run mode has bit 2 set, and closes it
// again. Any failure ends at the fallback entry of the basic colours.
void DM_id2clr(const DmColour& dm, qov::ColorValue* v) {
  uint16_t c[3] = {};
  bool got = false;
  qov::GraphControlBlock* cb = controlBlock(nullptr);
  int64_t mode = 0;
  if (cb && cb->display) {
    got = wuggdmc(dm.index, c) == 0;
  } else if (xytngl(qov::currentEnv(), "__EXECUTIVE_RUNMODE", 19, &mode) == 0 && (mode & 2)) {
    void* h = nullptr;
    void* task = qov::gcb()->current_task;
    if (xuropen(task, 1, &h) == 0) {
      got = wuggdmc(dm.index, c) == 0;
      xurclos(task, h, 0xFFFF);
    }
  }
  if (got) setRgb(v, c[0] / 65535.0, c[1] / 65535.0, c[2] / 65535.0);
  else basicValue(dm.fallback, v);
}

// Kind and value of a text met for the first time.
int32_t recognise(const char* text, int32_t length, char* work, ColourNode* n) {
  qov::ColorValue* v = &n->value;
  int32_t sig = wzstrip(work, std::min(length, kWork));
  if (length > kWork) return 0;
  // Tested before all names, so eight bare hexadecimal digits are always CMYK here: FF000080 gives
  // 1, 0, 0 and 0.502.
  if (length == 8 && allHex(work, 8)) {
    setRgb(v, pairAt(work, 1), pairAt(work, 3), pairAt(work, 5), 2);
    v->c4 = pairAt(work, 7);
    return 4;
  }
  if (int32_t p = cmykPrefix(work, sig)) {
    // Takes eight to twelve digits after CMYK, up to 16 characters in all, and reads the first
    // four pairs. A text that has the prefix but fails here is refused, not tried as a name.
    if (length - p < 8 || !allHex(work + p, length - p) || length > 16) return 0;
    setRgb(v, pairAt(work, p + 1), pairAt(work, p + 3), pairAt(work, p + 5), 2);
    v->c4 = pairAt(work, p + 7);
    return 4;
  }
  if (length >= 9) {
    if (int32_t p = rgbaPrefix(work, sig)) {
      if (length != p + 8 || !allHex(work + p, 8)) return 0;
      setRgb(v, pairAt(work, p + 1), pairAt(work, p + 3), pairAt(work, p + 5), 8);
      v->c4 = pairAt(work, p + 7);
      // The name is the translated working copy, so a later text with the same working copy finds
      // this node by name.
      vzmp(work, 16, n->name, 16);
      return 12;
    }
  }
  if (length == 8 && work[0] == 'C' && work[1] == 'X') {
    if (!allHex(work + 2, 6)) return 0;
    setRgb(v, pairAt(work, 3), pairAt(work, 5), pairAt(work, 7));
    hexName(n);
    return 1;
  }
  if (length == 8 && work[0] == 'H') {
    if (!allHex(work + 1, 7)) return 0;
    // Three digits of hue, then a pair each for lightness and saturation: H07880FF gives 120,
    // 0.502 and 1. A hue of 168 is 360 and folds to 0.
    char h[3] = {work[1], work[2], work[3]};
    v->model = 3;
    v->c1 = gdcvhex(h, 3) % 360, v->c2 = pairAt(work, 5), v->c3 = pairAt(work, 7);
    return 2;
  }
  if (length == 7 && work[0] == '#') {
    if (!allHex(work + 1, 6)) return 0;
    setRgb(v, pairAt(work, 2), pairAt(work, 4), pairAt(work, 6));
    return 10;
  }
  // The blank and ISH tests leave the plain word and its -ISH form to the name and grammar steps
  // below; GRAY80 is taken here as 128 / 255.
  if (length >= 6 && work[4] != ' ' &&
      (std::memcmp(work, "GRAY", 4) == 0 || std::memcmp(work, "GREY", 4) == 0) &&
      std::memcmp(work + 4, "ISH", 3) != 0) {
    if (!allHex(work + 4, 2)) return 0;
    v->model = 6;
    v->c1 = pairAt(work, 5);
    return 3;
  }
  if (sig > 0 && sig <= 8) {
    // These names come before the basic ones, so a name in both tables gets kind 7 and the
    // display's colour.
    int32_t i = zlkupc2(work, sig, DMclrs, 15, 8, sizeof(DmColour));
    if (i >= 0) {
      DM_id2clr(DMclrs[i], v);
      return 7;
    }
  }
  if (sig > 0) {
    int32_t i = zlkupc2(work, std::min(length, 7), spcols, 43, 7, sizeof(BasicColour));
    if (i >= 0) {
      basicValue(i, v);
      return 8;
    }
  }
  // is_CNS_clr rewrites separators in its buffer, while is_CORVAN_clr below still needs the text
  // as it was.
  char grammar[kWork];
  std::memcpy(grammar, work, kWork);
  if (int32_t code = is_CNS_clr(grammar, length)) {
    CNS_id2clr(code, v);
    return 6;
  }
  if (int32_t i = is_CORVAN_clr(work, length); i >= 0) {
    setRgb(v, colcode[i].r / 255.0, colcode[i].g / 255.0, colcode[i].b / 255.0);
    return 9;
  }
  // Unlike the H form, this is tried after names, grammar and codes, so an eight-character name
  // starting with V has had its chance to match.
  if (length == 8 && work[0] == 'V' && allHex(work + 1, 7)) {
    char h[3] = {work[1], work[2], work[3]};
    v->model = 4;
    v->c1 = gdcvhex(h, 3) % 360, v->c2 = pairAt(work, 5), v->c3 = pairAt(work, 7);
    return 5;
  }
  return 0;
}

// The node's value in the wanted model.
void convert(qov::ColorValue* v, int32_t wanted, const char* work) {
  if (v->model == wanted) return;
  int32_t from = v->model;
  // Conversions go through RGB: this switch leaves the source model and the next one enters the
  // wanted model, so a new model needs one case in each.
  switch (from) {
    case 2: cmyk2rgb(v); break;
    case 3: hls2rgb(v); break;
    case 4:
    case 5: hsv2rgb(v); break;
    case 6: gray2rgb(v); break;
    default: break;
  }
  switch (wanted) {
    case 0: bytesToRgb(v); break;
    case 1: rgb2cmy(v); break;
    case 2: rgb2cmyk(v); break;
    case 3: rgb2hls(v); break;
    case 4:
    case 5: rgb2hsv(v); break;
    case 6: rgb2gray(v, work, wzstrip(work, kWork)); break;
    case 7:
      bytesToRgb(v);
      rgbToBytes(v);
      break;
    case 8:
      bytesToRgb(v);
      // A value already in model 8 returned at the top, so what arrives here has no alpha of its
      // own and is made opaque.
      v->c4 = 1;
      break;
    default: break;
  }
  v->model = wanted;
}

}  // namespace

// Returns the offset of the first digit, or 0 for no prefix. The long form is accepted without
// looking at its digits, which recognise checks; the single K needs eight digits after it, so
// ordinary names starting with K pass by.
int32_t cmykPrefix(const char* upper, int32_t significant) {
  if (significant < 9) return 0;
  if (std::memcmp(upper, "CMYK", 4) == 0) return 4;
  if (upper[0] == 'K' && allHex(upper + 1, 8)) return 1;
  return 0;
}

// Shared by recognise and getcolor, so that both decide on the same test whether a text is an RGBA
// form.
int32_t rgbaPrefix(const char* upper, int32_t significant) {
  if (significant < 9) return 0;
  if (std::memcmp(upper, "RGBA", 4) == 0) return 4;
  if (upper[0] == 'A' && allHex(upper + 1, 8)) return 1;
  return 0;
}

}  // namespace bridge

using bridge::CacheBlock;
using bridge::ColourNode;

// Returns the 1-based entry that starts the text, or count + 1, and moves text and length past the
// match. Leading blanks are consumed even on a miss. The first entry that fits wins without a
// word-end test, so an entry that begins a longer one must come after it: with AB before ABC, the
// text ABC would match AB and leave C.
int32_t ggclkup(const char** text, int32_t* length, const char* table, int32_t width, int32_t count) {
  if (!text || !*text || !length || !table) return count + 1;
  while (*length > 0 && **text == ' ') ++*text, --*length;
  for (int32_t i = 0; i < count; ++i) {
    const char* e = table + i * width;
    int32_t n = 0;
    while (n < width && e[n]) ++n;
    if (n > 0 && n <= *length && std::memcmp(*text, e, static_cast<size_t>(n)) == 0) {
      *text += n;
      *length -= n;
      return i + 1;
    }
  }
  return count + 1;
}

void* ggccache(int32_t create) {
  qov::EnvCtx* env = qov::currentEnv();
  if (!env) return nullptr;
  qov::ResourceSlot* slot = bridge::namedResource(env, bridge::kCacheSlot, sizeof bridge::kCacheSlot - 1);
  if (slot && slot->value) return slot->value;
  if (!create) return nullptr;
  // A slot can exist without a value, after ggcchln has run or after a failed allocation below; it
  // is then reused.
  if (!slot) {
    qov::FuncDesc* handle = nullptr;
    if (vir2g(reinterpret_cast<void*>(&ggcchln), &handle, nullptr, v_global_pidb_anchor) < 0 || !handle)
      return nullptr;
    if (wtrscrt(env, handle, &slot) < 0 || !slot) return nullptr;
    xytnsl(env, bridge::kCacheSlot, sizeof bridge::kCacheSlot - 1, reinterpret_cast<int64_t>(slot));
  }
  auto* c = static_cast<CacheBlock*>(vmalcp_handler(env->pool, sizeof(CacheBlock), 0x2006));
  if (!c) {
    xmemmsg(104);
    return nullptr;
  }
  c->head.kind = -1;  // holds no lookup yet
  std::memset(c->head.name, ' ', 16);
  // From here the slot owns the block, and ggcchln frees it.
  wtrsset(slot, c);
  return c;
}

void ggcchln(qov::EnvCtx* env, qov::ResourceSlot* slot) {
  if (!slot || !slot->value) return;
  qov::MemoryPool* pool = slot->env ? slot->env->pool : env ? env->pool : qov::gcb()->global_pool;
  auto* c = static_cast<CacheBlock*>(slot->value);
  // Only list nodes own their texts. The head lies inside the block and borrows its text, so it
  // gets no free of its own.
  for (ColourNode* n = c->head.next; n;) {
    ColourNode* next = n->next;
    vmfree_handler(pool, n->text, -1, 4);
    vmfree_handler(pool, n, -1, 4);
    n = next;
  }
  vmfree_handler(pool, c->by_text, -1, 4);
  vmfree_handler(pool, c->by_name, -1, 4);
  vmfree_handler(pool, c, -1, 4);
  // Makes a second call return at once and lets ggccache build a new cache in the same slot.
  slot->value = nullptr;
}

int32_t regcolor(const char* text, int32_t length, qov::ColorValue* value) {
  void* root = nullptr;
  bool found = false;
  if (text && length > 0 && xaaopen("COLORNAMES", 10, &root) == 0) {
    char active[32];
    int32_t n = 0, type = 0;
    if (xaaqval(root, "ACTIVE", 6, active, sizeof active, &n, &type) == 0 && type == 3 && n > 0 &&
        n <= 32) {
      // The prefix is 11 characters and the active name at most 32, so the path uses no more than
      // 43 of the 64 bytes.
      char path[64] = "COLORNAMES\\";
      std::memcpy(path + 11, active, static_cast<size_t>(n));
      void* set = nullptr;
      if (xaaopen(path, 11 + n, &set) == 0) {
        uint8_t rgb[3];
        int32_t got = 0;
        if (xaaqval(set, text, length, reinterpret_cast<char*>(rgb), 3, &got, &type) == 0 &&
            type == 1 && got == 3) {
          value->model = 7;
          // The three bytes fill only part of c1; clearing it first gives the rest a fixed value.
          value->c1 = 0;
          std::memcpy(&value->c1, rgb, 3);
          found = true;
        }
        xaaclos(set);
      }
    }
    xaaclos(root);
  }
  if (found) return 1;
  if (text && length == 7 && std::memcmp(text, "_STYLE_", 7) == 0) {
    value->model = 7;
    value->c1 = 0;  // black
    return 1;
  }
  return 0;
}

// Returns the kind, or 0 when the text is unknown or the cache cannot be had. On entry
// value->model names the model wanted; an unknown text still yields grey, while a failed
// allocation leaves value untouched.
int32_t ggcolor(const char* text, int32_t length, qov::ColorValue* value, int32_t) {
  if (!text || length < 0) length = 0;
  char work[bridge::kWork];
  std::memset(work, ' ', sizeof work);
  if (length > 0 && length <= bridge::kWork) wztxxlt(2, text, work, length);
  auto* c = static_cast<CacheBlock*>(ggccache(1));
  if (!c) return 0;
  ColourNode* n = bridge::lookup(c, text ? text : "", length, work);
  ColourNode fresh{};
  if (!n) {
    // A node of its own after the head, while the cache has room and the text fits a node.
    qov::MemoryPool* pool = bridge::cachePool();
    // The length field has 16 bits, which sets the text limit. growIndex stands last so that the
    // tables grow only for a node that will be kept.
    bool keep = c->count < bridge::kNodeLimit && length <= 0xFFFF && bridge::growIndex(c);
    n = &fresh;
    if (keep) {
      auto* node = static_cast<ColourNode*>(vmalcp_handler(pool, sizeof(ColourNode), 0x2006));
      char* copy = static_cast<char*>(vmalcp_handler(pool, static_cast<uint64_t>(length ? length : 1), 0x2006));
      if (!node || !copy) {
        vmfree_handler(pool, node, -1, 4);
        vmfree_handler(pool, copy, -1, 4);
        xmemmsg(0);
        return 0;
      }
      if (length) std::memcpy(copy, text, static_cast<size_t>(length));
      n = node;
      n->text = copy;
    }
    n->capacity = n->length = static_cast<uint16_t>(std::min(length, 0xFFFF));
    std::memset(n->name, ' ', 16);
    // The registry is asked first, so a name defined there overrides every built-in form.
    if (regcolor(text, length, &n->value)) {
      n->kind = 11;
      if (length > 8) bridge::hexName(n);
      else bridge::fillName(n, text, length);
    } else {
      n->kind = bridge::recognise(text, length, work, n);
      // Unknown texts are kept too, so asking again does not repeat the whole recognition.
      if (n->kind == 0) bridge::setRgb(&n->value, bridge::kUnknownGrey, bridge::kUnknownGrey, bridge::kUnknownGrey);
    }
    if (keep) {
      n->serial = ++c->serial;
      n->next = c->head.next;
      c->head.next = n;
      ++c->count;
      bridge::indexNode(c, n);
    }
  }
  int32_t kind = n->kind;
  if (value) {
    // Saved before the assignment overwrites the caller's block. The conversion then works on that
    // copy, and the cached node keeps its own model.
    int32_t wanted = value->model;
    double black = value->black_gen;
    *value = n->value;
    value->black_gen = black;
    bridge::convert(value, wanted, work);
  }
  if (n != &c->head) {
    // The copied node's next points into the middle of the list; keeping the old link stops newer
    // nodes from being lost.
    ColourNode* next = c->head.next;
    c->head = *n;
    c->head.next = next;
    if (n == &fresh) c->head.text = nullptr;  // its text was never copied
  }
  return kind;
}

// Packs red, green, blue and alpha as four bytes at the start of value->c1; the model field is not
// changed. An unknown text returns 0 and leaves value alone.
int32_t getcolor(const char* text, int32_t length, qov::ColorValue* value) {
  if (!value) return ggcolor(text, length, nullptr, 0);
  char work[bridge::kWork];
  std::memset(work, ' ', sizeof work);
  int32_t n = text && length > 0 ? std::min(length, bridge::kWork) : 0;
  if (n) wztxxlt(2, text, work, n);
  qov::ColorValue v{};
  v.model = bridge::rgbaPrefix(work, wzstrip(work, n)) ? 8 : 7;
  v.black_gen = value->black_gen;
  int32_t kind = ggcolor(text, length, &v, 0);
  if (kind == 0) return 0;
  uint8_t b[4];
  if (kind == 12) {
    double c[4] = {v.c1, v.c2, v.c3, v.c4};
    // Adding 0.5 rounds to the nearest byte: 128 / 255 becomes 128.5 and is cut to 128.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(std::clamp(c[i] * 255 + 0.5, 0.0, 255.0));
  } else {
    std::memcpy(b, &v.c1, 3);
    b[3] = 255;
  }
  std::memcpy(&value->c1, b, 4);
  return kind;
}
