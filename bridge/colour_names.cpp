// Colour names through the active graphics substitution library: renaming, substitution of
// unknown names (reported once), grey-scale devices, "CX" texts both ways and the device's
// colour table.
#include <algorithm>
#include <cstring>

#include "bridge/colour.h"
#include "frame/text.h"
#include "host/services.h"

namespace {

using bridge::ColourNode;

int32_t stripped(const char* name, int32_t length) { return wzstrip(name, length); }

// The "CX" text of a colour value in model 7.
void cxText(const qov::ColorValue& v, char* out) {
  // A model 7 value keeps its bytes at the start of c1. They go out as two characters each, so the
  // text fills out[0] to out[7] with no terminator.
  uint8_t b[3];
  std::memcpy(b, &v.c1, 3);
  out[0] = 'C', out[1] = 'X';
  for (int i = 0; i < 3; ++i) wzfmhc(b[i], out + 2 + 2 * i);
}

// A marker record, when present, overrides the library's own grey_marker.
bool greyDevice(const qov::GraphSubLib* lib) {
  if (!lib) return false;
  char marker = lib->marker ? lib->marker->grey_marker : lib->grey_marker;
  return marker == 'G';
}

}  // namespace

// Resolves a name by remapping it, then parsing it, then trying the library's substitute. With an
// active library, name must be a writable field of 16 blank-padded characters whatever length
// says, because it is compared and overwritten at full width.
int32_t ggclrst2(char* name, qov::ColorValue* value, int32_t length) {
  if (!name || length <= 0) return 0;
  length = std::min(length, 16);
  qov::GraphSubLib* lib = ggxget(nullptr);
  if (!lib) return ggcolor(name, stripped(name, length), value, 0);
  // The first matching entry wins, and its replacement is not looked up again.
  for (int32_t i = 0; lib->remaps && i < lib->remap_count; ++i)
    if (std::memcmp(lib->remaps[i].name, name, 16) == 0) {
      std::memcpy(name, lib->remaps[i].replacement, 16);
      break;
    }
  // The length is taken afresh over 16 characters because a replacement can be longer than the
  // name passed in.
  if (int32_t k = ggcolor(name, stripped(name, 16), value, 0)) return k;
  qov::GraphOptions* g = lib->options;
  // Substitution needs a device whose mode is not 2, a name that is not already the substitute,
  // and options that hold this very name with bit 0x20 set. Otherwise the failure goes back as 0.
  if (!lib->device || lib->device->mode == 2 || std::memcmp(name, lib->substitute, 16) == 0 || !g ||
      std::memcmp(name, g->bytes + qov::gopt::kColourName, 16) != 0 ||
      !(g->bytes[qov::gopt::kReportFlags] & 0x20))
    return 0;
  int32_t n = stripped(name, 16);
  bool reported = false;
  for (qov::ReportedName* r = lib->reported; r && !reported; r = r->next)
    reported = r->length == n && std::memcmp(r->name, name, static_cast<size_t>(n)) == 0;
  // The message appears once per name and library. If the record can't be allocated the message
  // still goes out, but the name is not remembered.
  if (!reported) {
    qov::MemoryPool* pool = qov::gcb()->global_pool;
    if (auto* r = static_cast<qov::ReportedName*>(vmalcp_handler(pool, sizeof(qov::ReportedName), 0x2006))) {
      r->length = static_cast<int16_t>(n);
      std::memcpy(r->name, name, static_cast<size_t>(n));
      r->next = lib->reported;
      lib->reported = r;
    }
    xpmlog(280, 5, n, name);
  }
  std::memcpy(name, lib->substitute, 16);
  int32_t k = ggcolor(name, stripped(name, 16), value, 0);
  // Blanking the option's name makes a later call with the same unknown name stop at the test
  // above, unless the option is filled again.
  std::memset(g->bytes + qov::gopt::kColourName, ' ', 16);
  return k;
}

// Fills a 20-byte record: 16 blanks, three colour bytes and 255. The bytes start as grey 105,
// which remains when the name is unknown but the device has a colour table and options.
int32_t ggclrst(char* name, void* colour, int32_t length) {
  auto* rec = static_cast<uint8_t*>(colour);
  if (!rec) return 4;
  std::memset(rec, ' ', 16);
  rec[16] = rec[17] = rec[18] = 105;
  rec[19] = 255;
  qov::ColorValue v{};
  v.model = 7;
  int32_t k = ggclrst2(name, &v, length);
  if (k) {
    std::memcpy(rec + 16, &v.c1, 3);
    // Translates the parser's non-zero kind into this entry's result, for instance 4 to 5 and 7 to
    // 0. Kinds outside the table give 4.
    constexpr int32_t kResult[13] = {4, 1, 2, 3, 5, 6, -1, 0, -1, -1, 1, -1, 0};
    return k >= 0 && k <= 12 ? kResult[k] : 4;
  }
  qov::GraphSubLib* lib = ggxget(nullptr);
  if (!lib) return 4;
  if (!lib->device || lib->device->colours < 1 || !lib->device_options) {
    std::memcpy(rec + 16, &v.c1, 3);
    // Flag 0x40 on the device limits the message to one per device.
    if (lib->device && !(lib->device->flags & 0x40)) {
      xpmlog(280, 71);
      lib->device->flags |= 0x40;
    }
    return 4;
  }
  return (lib->device_options->unknown_flags & 0x11) ? 4 : 0;
}

// Writes 16 characters, blank-padded. They are blanked first, so a null text or negative length
// yields all blanks.
void ggc2rgb(char* text, int32_t length, char* out) {
  if (!out) return;
  std::memset(out, ' ', 16);
  if (!text || length < 0) return;
  qov::GraphSubLib* lib = ggxget(nullptr);
  bool grey = greyDevice(lib);
  qov::ColorValue v{};
  v.model = grey ? 6 : 7;
  if (ggcolor(text, length, &v, 0)) {
    if (grey) {
      // The fraction is truncated, not rounded: 0.5 gives 127, repeated for all three bytes. c1 is
      // cleared next because it still holds the double that the bytes replace.
      auto b = static_cast<uint8_t>(std::clamp(v.c1, 0.0, 1.0) * 255);
      v.c1 = 0;
      uint8_t bytes[3] = {b, b, b};
      std::memcpy(&v.c1, bytes, 3);
    }
    cxText(v, out);
    return;
  }
  ColourNode* node = nullptr;
  for (auto* n = static_cast<ColourNode*>(ggccache(0)); n; n = n->next)
    if (n->text && n->length == length && std::memcmp(n->text, text, static_cast<size_t>(length)) == 0) {
      node = n;
      break;
    }
  // A text already reported gets the name kept in its node, without a second message.
  if (node && node->reported) {
    std::memcpy(out, node->name, 16);
    return;
  }
  // Only four characters are written; the blanks set at the start pad the rest.
  std::memcpy(out, "GRAY", 4);
  // The message shows the text with its first four characters upper-cased, in a copy: the
  // caller's text is not changed.
  qov::MemoryPool* pool = qov::gcb()->global_pool;
  // An empty text still asks for one byte. If the block can't be had, the message shows the
  // caller's text unchanged.
  auto* shown = static_cast<char*>(vmalcp_handler(pool, static_cast<uint64_t>(length ? length : 1), 0x2004));
  if (shown) {
    std::memcpy(shown, text, static_cast<size_t>(length));
    wztxxlt(2, shown, shown, std::min(length, 4));
  }
  xpmlog(280, 8, length, shown ? shown : text, 4, out);
  vmfree_handler(pool, shown, -1, 4);
  if (node) node->reported = 1;
}

// Turns a 16-character name back into the cached colour text. A name with no cached text is passed
// on as it stands.
void ggrgb2c(const char* name, char* out, int32_t size) {
  if (!name || !out || size <= 0) return;
  if (std::memcmp(name, "$RESET$$", 8) == 0) {
    for (auto* n = static_cast<ColourNode*>(ggccache(0)); n; n = n->next) {
      // The whole 16 characters must match for the walk to stop. Newer nodes come first in the
      // chain, so only those made after the matching node are cleared, or the entire chain if none
      // matches.
      if (std::memcmp(n->name, name, 16) == 0) break;
      n->reported = 0;
    }
    return;
  }
  for (auto* n = static_cast<ColourNode*>(ggccache(1)); n; n = n->next)
    if (std::memcmp(n->name, name, 16) == 0 && n->text) {
      vzmp(n->text, n->length, out, size);
      return;
    }
  vzmp(name, 16, out, size);
}

// Builds the device's colour table from 20-byte entries (16 of name, 4 carried over) into 12-byte
// ones (8 of text, the same 4). list may be null only when both counts are zero.
int32_t ggclrld(qov::GraphSubLib* library, int32_t first, int32_t second, const void* list) {
  if (!library || !library->device || first < 0 || second < 0 || (first + second > 0 && !list))
    return qov::kNoMemory;
  // Room for every entry written (first + second), whatever the device's own count says.
  int64_t slots = std::max<int64_t>(first, library->device->table_entries) + second;
  qov::MemoryPool* pool = qov::gcb()->global_pool;
  auto* out = static_cast<uint8_t*>(vmalcp_handler(pool, static_cast<uint64_t>(std::max<int64_t>(slots, 1)) * 12, 0x2006));
  if (!out) return qov::kNoMemory;
  bool rgba_digits = library->device_options && (library->device_options->text_flags & 0x40);
  const auto* in = static_cast<const uint8_t*>(list);
  for (int32_t i = 0; i < first + second; ++i) {
    const char* name = reinterpret_cast<const char*>(in + 20 * i);
    uint8_t* e = out + 12 * i;
    std::memcpy(e + 8, in + 20 * i + 16, 4);
    // With first at 0, an empty leading entry keeps just its four carried bytes and is not parsed.
    if (i == 0 && first == 0 && name[0] == '\0') continue;
    char upper[16];
    wztxxlt(2, name, upper, 16);
    int32_t sig = wzstrip(upper, 16);
    char cx[16];
    char copy[16];
    std::memcpy(copy, name, 16);
    // ggc2rgb runs even for texts whose own digits are used below, so its messages and reported
    // marks apply to them too.
    ggc2rgb(copy, sig, cx);
    int32_t p = bridge::cmykPrefix(upper, sig);
    int32_t a = p ? 0 : bridge::rgbaPrefix(upper, sig);
    // Bit 0x40 of text_flags decides: CMYK digits pass through only when it is clear, RGBA digits
    // only when it is set. Everything else takes the eight characters of the "CX" text.
    if (p && !rgba_digits) std::memcpy(e, upper + p, 8);
    else if (a && rgba_digits) std::memcpy(e, upper + a, 8);
    else std::memcpy(e, cx, 8);
  }
  // This status stands when the library has no load_colours function.
  int32_t rc = 9;
  if (library->functions && library->functions->load_colours)
    rc = library->functions->load_colours(library->device_options, first, second, out);
  // The table is freed straight after the call, so load_colours can use it only while it runs.
  vmfree_handler(pool, out, -1, 4);
  return rc;
}
