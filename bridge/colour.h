// The colour parser's cache node and the model conversions shared by its files.
#pragma once
#include <cstdint>

#include "bridge/bridge.h"

namespace bridge {

// One cached colour text (104 bytes).
struct ColourNode {
  uint16_t capacity;     // 0
  uint16_t length;       // 2
  uint32_t pad;
  char* text;            // 8: the colour text as given (pool copy)
  qov::ColorValue value; // 16
  int32_t kind;          // 64
  uint32_t serial;       // 68: order of making (newer nodes stand first in the chain)
  ColourNode* next;      // 72
  int32_t reported;      // 80
  char name[16];         // 84: blank-padded
  uint32_t pad2;
};
static_assert(sizeof(ColourNode) == 104 && offsetof(ColourNode, next) == 72 &&
              offsetof(ColourNode, name) == 84);

void bytesToRgb(qov::ColorValue* v);
void rgbToBytes(qov::ColorValue* v);
void rgb2gray(qov::ColorValue* v, const char* name, int32_t length);
void gray2rgb(qov::ColorValue* v);
void rgb2cmy(qov::ColorValue* v);
void cmyk2cmy(qov::ColorValue* v);
void cmyk2rgb(qov::ColorValue* v);
void rgb2cmyk(qov::ColorValue* v);
void rgb2hls(qov::ColorValue* v);
double rgb(double m1, double m2, double x);
void hls2rgb(qov::ColorValue* v);
void rgb2hsv(qov::ColorValue* v);
void hsv2rgb(qov::ColorValue* v);

// The CMYK and RGBA forms of the recognition (prefix length, 0 when the text is no such form).
int32_t cmykPrefix(const char* upper, int32_t significant);
int32_t rgbaPrefix(const char* upper, int32_t significant);

}  // namespace bridge
