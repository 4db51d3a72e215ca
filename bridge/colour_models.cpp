// Conversions between the colour models, in place on a colour value. Inputs in model 7
// (bytes) are taken as RGB divided by 255 first.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bridge/colour.h"
#include "host/services.h"

namespace bridge {
namespace {

// The tolerance scales with the larger magnitude, so two zeros match but zero never matches a tiny
// non-zero value.
bool same(double x, double y) {
  return std::fabs(x - y) <= std::max(std::fabs(x), std::fabs(y)) * 1.110223024625157e-13;
}

}  // namespace

// In model 7 the three bytes sit in the first bytes of c1's own storage, so they are copied out
// before c1 is overwritten. Other models return untouched, which lets the converters below call
// this unconditionally.
void bytesToRgb(qov::ColorValue* v) {
  if (v->model != 7) return;
  uint8_t b[3];
  std::memcpy(b, &v->c1, 3);
  v->c1 = b[0] / 255.0, v->c2 = b[1] / 255.0, v->c3 = b[2] / 255.0;
  v->model = 0;
}

void rgbToBytes(qov::ColorValue* v) {
  uint8_t b[3];
  double c[3] = {v->c1, v->c2, v->c3};
  // Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. The clamp must come before the
  // cast, because converting an out-of-range double to uint8_t is undefined.
  for (int i = 0; i < 3; ++i) b[i] = static_cast<uint8_t>(std::clamp(c[i] * 255 + 0.5, 0.0, 255.0));
  v->c1 = 0;
  std::memcpy(&v->c1, b, 3);
  v->model = 7;
}

void rgb2gray(qov::ColorValue* v, const char* name, int32_t length) {
  bool grey;
  // Equality is tested on the incoming form, since bytesToRgb replaces the packed bytes.
  if (v->model == 7) {
    uint8_t b[3];
    std::memcpy(b, &v->c1, 3);
    grey = b[0] == b[1] && b[1] == b[2];
  } else {
    grey = v->c1 == v->c2 && v->c2 == v->c3;
  }
  bytesToRgb(v);
  // The weights sum to 1, so white comes to 1.0005 and needs the cap. Pure red gives 0.3005, shown
  // in the message as 76.
  double g = std::min(1.0, 0.11 * v->c3 + 0.0005 + 0.59 * v->c2 + 0.30 * v->c1);
  v->c1 = g;
  v->model = 6;
  if (name && !grey) xpmlog(249, 121, length, name, static_cast<int32_t>(g * 255));
}

void gray2rgb(qov::ColorValue* v) {
  v->c2 = v->c3 = v->c1;
  v->model = 0;
}

void rgb2cmy(qov::ColorValue* v) {
  bytesToRgb(v);
  v->c1 = 1 - v->c1, v->c2 = 1 - v->c2, v->c3 = 1 - v->c3;
  v->model = 1;
}

void cmyk2cmy(qov::ColorValue* v) {
  double k = v->c4;
  // Black takes its share first and the ink fills part of the remainder: k 0.2 with ink 0.5 gives
  // 0.2 + 0.8 * 0.5 = 0.6.
  for (double* c : {&v->c1, &v->c2, &v->c3}) *c = std::min(1.0, k + (1 - k) * *c);
  v->model = 1;
}

void cmyk2rgb(qov::ColorValue* v) {
  cmyk2cmy(v);
  v->c1 = 1 - v->c1, v->c2 = 1 - v->c2, v->c3 = 1 - v->c3;
  v->model = 0;
}

void rgb2cmyk(qov::ColorValue* v) {
  rgb2cmy(v);
  // black_gen is the fraction of the common ink moved to black. With 1, CMY (0.5, 0.75, 1) becomes
  // (0, 0.25, 0.5) and k 0.5; with 0, no black is made.
  double k = std::min({v->c1, v->c2, v->c3}) * v->black_gen;
  v->c1 -= k, v->c2 -= k, v->c3 -= k;
  v->c4 = k;
  v->model = 2;
}

namespace {
// The hue in degrees (0 red) of an RGB colour whose max and min differ by d.
double hueOf(double r, double g, double b, double mx, double d) {
  // d must not be zero. Ties go to red first, then green: magenta (1, 0, 1) gives (0 - 1) / 1 =
  // -1, so -60, returned as 300.
  double h = same(r, mx) ? (g - b) / d : same(g, mx) ? 2 + (b - r) / d : same(b, mx) ? 4 + (r - g) / d : 0;
  h *= 60;
  return h < 0 ? h + 360 : h;
}
// C++ keeps the sign in %, hence the second step: -30.7 truncates to -30 and becomes 330.
int32_t truncMod360(double h) { return ((static_cast<int32_t>(h) % 360) + 360) % 360; }
}  // namespace

void rgb2hls(qov::ColorValue* v) {
  bytesToRgb(v);
  double r = v->c1, g = v->c2, b = v->c3;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double l = (mx + mn) / 2, h = 0, s = 0;
  if (!same(mx, mn)) {
    double d = mx - mn;
    // Black and white never get here because their max equals their min, so neither divisor is
    // zero.
    s = l <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    h = hueOf(r, g, b, mx, d);
  }
  // HLS hues are stored with blue at 0: blue 240 + 120 wraps to 0, red becomes 120 and green 240.
  // hls2rgb undoes the shift, and hue_values in the name tables uses the same scale.
  v->c1 = (static_cast<int32_t>(h) + 120) % 360;
  v->c2 = l, v->c3 = s;
  v->model = 3;
}

double rgb(double m1, double m2, double x) {
  // One wrap is enough because hls2rgb passes a hue of 0 to 359 moved by at most 120.
  if (x < 0) x += 360;
  else if (x > 360) x -= 360;
  if (x < 60) return m1 + (m2 - m1) * x / 60;
  if (x < 180) return m2;
  if (x < 240) return m1 + (m2 - m1) * (240 - x) / 60;
  return m1;
}

void hls2rgb(qov::ColorValue* v) {
  double l = v->c2, s = v->c3;
  if (s == 0) {
    v->c1 = v->c2 = v->c3 = l;
  } else {
    // m1 and m2 are the lowest and highest channel and average to l. With l 0.5 and s 1 they are 0
    // and 1, so stored hue 120 gives h 0 and the channels 1, 0, 0.
    double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s, m1 = 2 * l - m2;
    double h = (truncMod360(v->c1) + 240) % 360;
    v->c1 = rgb(m1, m2, h + 120);
    v->c2 = rgb(m1, m2, h);
    v->c3 = rgb(m1, m2, h - 120);
  }
  v->model = 0;
}

void rgb2hsv(qov::ColorValue* v) {
  bytesToRgb(v);
  double r = v->c1, g = v->c2, b = v->c3;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  // Both zero tests guard a division: by mx for black, and by mx - mn inside hueOf for greys.
  // Unlike HLS, this hue keeps red at 0.
  double s = mx == 0 ? 0 : (mx - mn) / mx, h = s == 0 ? 0 : hueOf(r, g, b, mx, mx - mn);
  v->c1 = truncMod360(h);
  v->c2 = s, v->c3 = mx;
  v->model = 4;
}

void hsv2rgb(qov::ColorValue* v) {
  double hh = v->c1, s = v->c2, val = v->c3;
  if (s == 0) {
    v->c1 = v->c2 = v->c3 = val;
    v->model = 0;
    return;
  }
  double h = hh / 60;
  int i = static_cast<int>(std::floor(h));
  double f = h - i, p = val * (1 - s), q = val * (1 - f * s), t = val * (1 - (1 - f) * s);
  double c[6][3] = {{val, t, p}, {q, val, p}, {p, val, t}, {p, q, val}, {t, p, val}, {val, p, q}};
  // Each row serves 60 degrees: hue 90 has i 1 and f 0.5, so full s and val give (0.5, 1, 0). Hues
  // below 0 or from 360 up get mid grey.
  if (i >= 0 && i < 6) v->c1 = c[i][0], v->c2 = c[i][1], v->c3 = c[i][2];
  else v->c1 = v->c2 = v->c3 = 0.5;
  v->model = 0;
}

}  // namespace bridge
