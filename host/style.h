// Records of the output delivery's size and colour parsers (yrdgtsiz, yrdgtclr), which the
// attribute helpers and the graph views exchange with the host.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qov {

// Units of a parsed size; kUnitNone when no unit was written.
enum SizeUnit : int32_t {
  kUnitNone = 0, kUnitPt = 1, kUnitIn = 2, kUnitCm = 3, kUnitPx = 4, kUnitMm = 5, kUnitPercent = 6,
};
struct SizeRecord {
  double value;   // 0
  int32_t unit;   // 8: SizeUnit
  int32_t r12;
};
static_assert(offsetof(SizeRecord, unit) == 8 && sizeof(SizeRecord) == 16);

// The colour parser's record: the module reads only the kind and the colour's text of seven
// characters, which minihost's parser writes as "#RRGGBB".
struct ColorRecord {
  uint8_t r0[12];
  char kind;       // 12: "c" for a display-dependent colour
  char text[7];    // 13
  uint8_t r20[4];
};
static_assert(offsetof(ColorRecord, kind) == 12 && offsetof(ColorRecord, text) == 13);
static_assert(sizeof(ColorRecord) == 24);

}  // namespace qov
