// Colour specifications: recognition and values over a table of texts and models, the
// cache, the registry's colours, display-manager names, model conversions against an
// independent computation, and the substitution library's colour-name services.
#include <cmath>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/colour.h"
#include "minihost/bootprep_host.h"
#include "tests/bridge/bridge_fixture.h"

namespace {

using qov::ColorValue;
using ColorFn = int32_t(const char*, int32_t, ColorValue*, int32_t);
using GetFn = int32_t(const char*, int32_t, ColorValue*);
using CacheFn = void*(int32_t);

// Reaches the module's exports by name for every colour test. The text helpers go through ggcolor,
// whose return value is the kind of text recognised, with 0 for none. The model field of the
// result is an input: it chooses the form in which the components come back.
class Colour : public BridgeTest {
 protected:
  // The text goes by pointer and length, so an empty text or one with zero bytes inside reaches
  // ggcolor whole. The caller sets v->model beforehand.
  int32_t colour(const std::string& text, ColorValue* v) {
    return fn<ColorFn>("ggcolor")(text.data(), static_cast<int32_t>(text.size()), v, 0);
  }
  // The model-7 bytes of a text, and its kind.
  std::pair<int32_t, std::string> bytes(const std::string& text) {
    // Model 7 packs the components as single bytes into the storage of c1, so they are copied out
    // of it with memcpy instead of being read as a number.
    ColorValue v{};
    v.model = 7;
    int32_t k = colour(text, &v);
    uint8_t b[3];
    std::memcpy(b, &v.c1, 3);
    char out[16];
    std::snprintf(out, sizeof out, "%d %d %d", b[0], b[1], b[2]);
    return {k, out};
  }
  // Walks the list from its head. The head holds no text and is counted too, so the result is one
  // more than the number of cached texts.
  size_t cacheNodes() {
    size_t n = 0;
    for (auto* p = static_cast<bridge::ColourNode*>(fn<CacheFn>("ggccache")(0)); p; p = p->next) ++n;
    return n;
  }
};

// Kind 0 still fills in a colour, the grey 105 105 105, so unrecognised rows check both the return
// value and that fallback.
TEST_F(Colour, RecognitionTable) {
  struct Case {
    const char* text;
    int32_t kind;
    const char* rgb;  // model-7 bytes
  };
  // Hue 078 is 120 degrees: red in the H form, where blue is 0, but green in the V form, where red
  // is 0. H07880FF ends in 1 1 because lightness 128/255 is just over a half, and 2 * 128/255 - 1
  // is 1/255. ABCDEF12 is read as CMYK: (255 - 171) * (255 - 18) / 255 = 78.07 gives 78, and 16 *
  // 237 / 255 = 14.87 rounds to 15.
  const Case kCases[] = {
      {"red", 8, "255 0 0"},            {"RED", 8, "255 0 0"},
      {"CXFF0000", 1, "255 0 0"},       {"#FF0000", 10, "255 0 0"},
      {"#GG0000", 0, "105 105 105"},    {"H07880FF", 2, "255 1 1"},
      {"GRAY80", 3, "128 128 128"},     {"GRAY", 8, "128 128 128"},
      {"GRAYISH BLUE", 6, "96 96 159"}, {"FF00FF00", 4, "0 255 0"},
      {"ABCDEF12", 4, "78 46 15"},       {"CMYK00FFFF00", 4, "255 0 0"},
      {"CMYK00FF", 0, "105 105 105"},   {"K00FFFF00", 4, "255 0 0"},
      {"RGBA80FF0080", 12, "128 255 0"}, {"A80FF0080", 12, "128 255 0"},
      {"RGBA80FF00XY", 0, "105 105 105"}, {"nosuchcolour", 0, "105 105 105"},
      {"_style_", 0, "105 105 105"},    {"_STYLE_", 11, "0 0 0"},
      {"DMRED", 7, "255 0 0"},          {"CHARCOAL", 8, "79 79 79"},
      {"BL", 8, "0 0 0"},               {"BLR", 9, "25 23 23"},
      {"LIGRRBR", 9, "140 125 117"},    {"VIV", 9, "83 9 140"},
      {"VIVX", 0, "105 105 105"},       {"V0780FFFF", 0, "105 105 105"},
      {"V078FFFF", 5, "0 255 0"},       {"BLUEGREEN", 6, "0 255 255"},
      {"", 0, "105 105 105"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(bytes(c.text), std::make_pair(c.kind, std::string(c.rgb))) << c.text;
}

// Blanks, hyphens, underscores and letter case must make no difference to a descriptive name, so
// two spellings are compared with each other before a third name is checked against numbers.
TEST_F(Colour, GrammarCodesAndHues) {
  ColorValue a{}, b{}, h{};
  // Model 3 gives the hue in c1 in degrees and the lightness in c2.
  a.model = b.model = h.model = 3;
  EXPECT_EQ(colour("VERY DARK REDDISH BROWN", &a), 6);
  EXPECT_EQ(colour("very-dark reddish_brown", &b), 6);
  EXPECT_EQ(a.c1, b.c1);
  EXPECT_EQ(a.c2, b.c2);
  EXPECT_EQ(colour("REDDISH BROWN", &h), 6);
  // Brown's 160 moves a quarter of the way towards red's 120. The hue comes back in whole degrees,
  // hence the tolerance of 1, while the lightness is not truncated.
  EXPECT_NEAR(h.c1, 150, 1);  // 160 - (160 - 120) / 4, through RGB and back
  EXPECT_NEAR(h.c2, 0.5, 1e-9);
}

// Input and output share one struct, so v is cleared and its model set again before each case;
// otherwise components of the previous answer could pass for new ones.
TEST_F(Colour, ModelsOfTheResult) {
  ColorValue v{};
  // Model 6 returns a single grey level from 0 to 1 in c1. A text that is already grey adds no log
  // message.
  v.model = 6;
  EXPECT_EQ(colour("GRAY80", &v), 3);
  EXPECT_NEAR(v.c1, 128 / 255.0, 1e-12);
  EXPECT_EQ(mh::sessionLog().count(249, 121), 0);
  v = {};
  v.model = 6;
  EXPECT_EQ(colour("red", &v), 8);
  EXPECT_EQ(mh::sessionLog().count(249, 121), 1);  // not grey: noted
  v = {};
  // Model 8 carries the alpha in c4. It is the last pair of the text: 80 is 128, and 128/255 is
  // about 0.502.
  v.model = 8;
  EXPECT_EQ(colour("RGBA80FF0080", &v), 12);
  EXPECT_NEAR(v.c4, 128 / 255.0, 1e-12);
  v = {};
  // In model 2 the grey 808080 has cyan, magenta and yellow of 1 - 128/255 = 0.498 each. black_gen
  // is the share of that common amount moved to black in c4, so 1 leaves nothing in c1.
  v.model = 2;
  v.black_gen = 1;
  EXPECT_EQ(colour("CX808080", &v), 1);
  EXPECT_NEAR(v.c4, 1 - 128 / 255.0, 1e-12);  // all of the common part into black
  EXPECT_NEAR(v.c1, 0, 1e-12);
  ColorValue g{};
  // getcolor returns four bytes in the order red, green, blue, alpha. A name without an alpha of
  // its own, such as blue, gets 255.
  EXPECT_EQ(fn<GetFn>("getcolor")("RGBA80FF0080", 12, &g), 12);
  uint8_t b[4];
  std::memcpy(b, &g.c1, 4);
  EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{128, 255, 0, 128}));
  EXPECT_EQ(fn<GetFn>("getcolor")("blue", 4, &g), 8);
  std::memcpy(b, &g.c1, 4);
  EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{0, 0, 255, 255}));
  // On failure getcolor leaves the caller's struct alone, unlike ggcolor, which writes its
  // fallback grey. The 42 would reveal a write.
  ColorValue untouched{};
  untouched.c1 = 42;
  EXPECT_EQ(fn<GetFn>("getcolor")("nosuch", 6, &untouched), 0);
  EXPECT_EQ(untouched.c1, 42);
}

TEST_F(Colour, CacheNodesPerTextAndHits) {
  // The cache keeps each spelling of a name apart: three spellings make three nodes, and repeating
  // them adds none.
  for (const char* t : {"red", "RED", "Red"}) EXPECT_EQ(bytes(t).first, 8);
  EXPECT_EQ(cacheNodes(), 4u);  // the head and one node each
  for (const char* t : {"red", "RED", "Red", "red"}) EXPECT_EQ(bytes(t).first, 8);
  EXPECT_EQ(cacheNodes(), 4u);
  // The lower-case text adds the fifth node, and the upper-case one then finds that same node, so
  // a CX pair costs one node where the spellings of red cost three.
  EXPECT_EQ(bytes("cxff0000").first, 1);
  EXPECT_EQ(bytes("CXFF0000").first, 1);  // found by its name
  EXPECT_EQ(cacheNodes(), 5u);
  // Failures are cached as well: the first lookup adds the sixth node and the second reuses it.
  EXPECT_EQ(bytes("nosuch").first, 0);
  EXPECT_EQ(bytes("nosuch").first, 0);
  EXPECT_EQ(cacheNodes(), 6u);
}

TEST_F(Colour, LongAndOddTexts) {
  std::string big(10240, 'x');
  // Every seventh byte becomes the low byte of its index, which puts a zero at the very start and
  // scatters control bytes and values above 127 through the text.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i);
  EXPECT_EQ(bytes(big), std::make_pair(0, std::string("105 105 105")));
  EXPECT_EQ(bytes(std::string(81, 'A')).first, 0);
  // The explicit length keeps the zero byte and the D after it; without it the string would end at
  // RE.
  EXPECT_EQ(bytes(std::string("RE\0D", 4)).first, 0);
  ColorValue v{};
  // A null text is answered with 0 even though the length says 5. A null result is allowed too:
  // the caller then gets just the kind.
  EXPECT_EQ(fn<ColorFn>("ggcolor")(nullptr, 5, &v, 0), 0);
  EXPECT_EQ(fn<ColorFn>("ggcolor")("blue", 4, nullptr, 0), 8);
}

TEST_F(Colour, RegistryAndDisplayManagerColours) {
  // ACTIVE names the subkey that holds the colours. Each value there is three raw bytes, red,
  // green, blue, and needs its explicit length because Teal starts with a zero byte.
  session().registry().set("COLORNAMES", "ACTIVE", "WEB");
  session().registry().set("COLORNAMES\\WEB", "AliceBlue", std::string("\xF0\xF8\xFF", 3), 1);
  session().registry().set("COLORNAMES\\WEB", "Teal", std::string("\x00\x80\x80", 3), 1);
  EXPECT_EQ(bytes("AliceBlue"), std::make_pair(11, std::string("240 248 255")));
  EXPECT_EQ(bytes("Teal"), std::make_pair(11, std::string("0 128 128")));
  char out[32];
  // The # filler shows that ggrgb2c pads with blanks up to the full 20 characters asked for. The
  // first call goes from a CX value back to the registry name; the second gets a name and returns
  // it unchanged.
  std::memset(out, '#', sizeof out);
  fn<void(const char*, char*, int32_t)>("ggrgb2c")("CXF0F8FF        ", out, 20);
  EXPECT_EQ(std::string(out, 20), "AliceBlue           ");
  fn<void(const char*, char*, int32_t)>("ggrgb2c")("Teal            ", out, 20);
  EXPECT_EQ(std::string(out, 20), "Teal                ");
  // DMRED: the display manager's colour 2 once the executive run mode has bit 0x2.
  mh::setDisplayColour(2, 0x8000, 0, 0xFFFF);
  // Without this slot DMRED is the fixed 255 0 0 of the recognition table. With it the 16-bit
  // components set above apply: 0x8000 comes out as 128 and 0xFFFF as 255.
  mh::initHost().task_slots["__EXECUTIVE_RUNMODE"] = 2;
  EXPECT_EQ(bytes("DMRED"), std::make_pair(7, std::string("128 0 255")));
  // Neither SetUp nor TearDown clears this slot, so leaving it set would change DMRED for tests
  // that run later in the same process.
  mh::initHost().task_slots.erase("__EXECUTIVE_RUNMODE");
}

// An independent RGB to HLS (hue 0 at blue) and HSV, and back, on a grid.
TEST_F(Colour, ConversionsOnAGrid) {
  auto cx = [](int r, int g, int b) {
    char t[9];
    std::snprintf(t, sizeof t, "CX%02X%02X%02X", r, g, b);
    return std::string(t);
  };
  // Steps of 51 give six levels per component, 0 to 255 with both ends included, so the grid has
  // 216 colours with its greys, black and white.
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 51) {
        double R = r / 255.0, G = g / 255.0, B = b / 255.0;
        double mx = std::max({R, G, B}), mn = std::min({R, G, B}), d = mx - mn;
        double hue = 0;
        if (d > 0) {
          // The hue is counted in sixths of the circle from red. Pure blue gives 4, or 240
          // degrees; red with a little blue (255, 0, 51) gives -0.2, or -12, which the wrap below
          // turns into 348.
          hue = mx == R ? (G - B) / d : mx == G ? 2 + (B - R) / d : 4 + (R - G) / d;
          hue *= 60;
          if (hue < 0) hue += 360;
        }
        ColorValue hls{};
        hls.model = 3;
        ASSERT_EQ(colour(cx(r, g, b), &hls), 1);
        double L = (mx + mn) / 2;
        EXPECT_NEAR(hls.c2, L, 1e-12);
        // d == 0 is tested first because black and white would otherwise divide 0 by 0: the
        // divisor is mx + mn = 0 for black and 2 - mx - mn = 0 for white.
        EXPECT_NEAR(hls.c3, d == 0 ? 0 : L <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn), 1e-12);
        // The hue is truncated to whole degrees before the shift by 120 that puts blue at 0: 240 +
        // 120 wraps to 0. The comparison can be exact because both sides are whole numbers.
        EXPECT_EQ(hls.c1, (static_cast<int>(hue) + 120) % 360) << cx(r, g, b);
        ColorValue hsv{};
        hsv.model = 4;
        ASSERT_EQ(colour(cx(r, g, b), &hsv), 1);
        EXPECT_EQ(hsv.c1, static_cast<int>(hue) % 360);
        EXPECT_NEAR(hsv.c3, mx, 1e-12);
        // Back to RGB through the H and V forms: within the hue's truncation.
        char h[9], v[9];
        // The hue is written as three hex digits of degrees and the other two parts as bytes
        // scaled by 255 and rounded.
        std::snprintf(h, sizeof h, "H%03X%02X%02X", static_cast<int>(hls.c1),
                      static_cast<int>(std::lround(hls.c2 * 255)), static_cast<int>(std::lround(hls.c3 * 255)));
        std::snprintf(v, sizeof v, "V%03X%02X%02X", static_cast<int>(hsv.c1),
                      static_cast<int>(std::lround(hsv.c2 * 255)), static_cast<int>(std::lround(hsv.c3 * 255)));
        for (const char* t : {h, v}) {
          // The zeroed struct asks for model 0, which returns red, green and blue as fractions.
          // Losing almost one degree of hue moves a component by up to 1/60, about 0.017, and byte
          // rounding adds a little, so 0.03 is enough.
          ColorValue back{};
          ASSERT_NE(colour(t, &back), 0) << t;
          EXPECT_NEAR(back.c1, R, 0.03) << t;
          EXPECT_NEAR(back.c2, G, 0.03) << t;
          EXPECT_NEAR(back.c3, B, 0.03) << t;
        }
      }
}

// A substitution library in the environment's slot "__GCB_GSUBLIB".
class ColourNames : public Colour {
 protected:
  // Prepares the library without installing it, so a test can run without one. The base SetUp
  // comes first because HOST needs a current session. Names are 16 characters, padded with blanks
  // and not terminated.
  void SetUp() override {
    Colour::SetUp();
    remap_ = {};
    std::memcpy(remap_.name, "MYRED           ", 16);
    std::memcpy(remap_.replacement, "BLUE            ", 16);
    lib_.device = &device_;
    lib_.device_options = &options_;
    lib_.remap_count = 1;
    lib_.remaps = &remap_;
    std::memcpy(lib_.substitute, "GREEN           ", 16);
    functions_.load_colours = &ColourNames::loader;
    lib_.functions = &functions_;
    device_.colours = 256;
    device_.table_entries = 1;
    // Makes the graph control block; without it ggzge_t returns null and install() would fail.
    HOST(ggcbini)(env(), 2);
  }
  // The order matters: the slot must hold the library and be published under its name before
  // ggzge_t runs, since that call is expected to leave the options block in lib_.options, which
  // the tests then write to.
  void install() {
    qov::ResourceSlot* slot = nullptr;
    ASSERT_EQ(HOST(wtrscrt)(env(), nullptr, &slot), 0);
    HOST(wtrsset)(slot, &lib_);
    HOST(xytnsl)(env(), "__GCB_GSUBLIB", 13, reinterpret_cast<int64_t>(slot));
    ASSERT_NE(fn<qov::GraphOptions*(qov::GraphSubLib*, qov::EnvCtx*)>("ggzge_t")(nullptr, nullptr), nullptr);
    ASSERT_EQ(lib_.options != nullptr, true);
  }
  // ggclrst may rewrite the name in place, so it works on name_, which tests read afterwards. rec
  // must have 20 bytes: the colour lands in bytes 16 to 19 as red, green, blue, alpha.
  int32_t clrst(const char* name16, uint8_t* rec) {
    std::memcpy(name_, name16, 16);
    return fn<int32_t(char*, void*, int32_t)>("ggclrst")(name_, rec, 16);
  }
  // Takes the text by value because ggc2rgb wants a writable buffer. The answer is 16 characters
  // without a terminator, so the string is built with its length.
  std::string c2rgb(std::string text) {
    char out[16];
    fn<void(char*, int32_t, char*)>("ggc2rgb")(text.data(), static_cast<int32_t>(text.size()), out);
    return std::string(out, 16);
  }
  // Serves as the device's load function and keeps a copy of the entries, 12 bytes each: 8 of name
  // and 4 of value. It is static to fit a plain function pointer, so the copy lives in loaded()
  // and each call replaces it.
  static int32_t loader(qov::GraphDeviceOptions*, int32_t first, int32_t second, void* entries) {
    loaded().assign(static_cast<char*>(entries), static_cast<char*>(entries) + 12 * (first + second));
    return 0;
  }
  static std::string& loaded() {
    static std::string s;
    return s;
  }
  qov::GraphSubLib lib_{};
  qov::GraphDevice device_{};
  qov::GraphDeviceOptions options_{};
  qov::ColourRemap remap_{};
  qov::GraphDeviceFunctions functions_{};
  char name_[17] = {};
};

TEST_F(ColourNames, WithoutALibrary) {
  uint8_t rec[20];
  EXPECT_EQ(clrst("nosuch          ", rec), 4);
  EXPECT_EQ(std::vector<int>(rec + 16, rec + 20), (std::vector<int>{105, 105, 105, 255}));
  EXPECT_EQ(clrst("CXFF0000        ", rec), 1);
  EXPECT_EQ(rec[16], 255);
  EXPECT_EQ(clrst("H07880FF        ", rec), 2);
  EXPECT_EQ(c2rgb("red"), "CXFF0000        ");
  // The same name is asked for twice, because the second answer depends on the first having been
  // reported.
  std::string unknown = "zzzz";
  EXPECT_EQ(c2rgb(unknown), "GRAY            ");
  EXPECT_EQ(mh::sessionLog().count(280, 8), 1);
  EXPECT_EQ(c2rgb(unknown), std::string(16, ' '));  // reported: the blank name, no message
  EXPECT_EQ(mh::sessionLog().count(280, 8), 1);
}

TEST_F(ColourNames, RemapSubstituteAndReportOnce) {
  install();
  uint8_t rec[20];
  EXPECT_EQ(clrst("MYRED           ", rec), -1);  // renamed to BLUE: a basic name
  EXPECT_EQ(std::string(name_, 16), "BLUE            ");
  EXPECT_EQ(rec[18], 255);
  // An unknown name equal to the options' colour name, with reporting on: substituted.
  lib_.options->bytes[qov::gopt::kReportFlags] |= 0x20;
  std::memcpy(lib_.options->bytes + qov::gopt::kColourName, "PUCE            ", 16);
  EXPECT_EQ(clrst("PUCE            ", rec), -1);
  EXPECT_EQ(std::string(name_, 16), "GREEN           ");
  EXPECT_EQ(rec[17], 255);
  EXPECT_EQ(mh::sessionLog().count(280, 5), 1);
  // The option is written again so that the second call meets the same condition as the first,
  // leaving the earlier report as the one difference.
  std::memcpy(lib_.options->bytes + qov::gopt::kColourName, "PUCE            ", 16);
  EXPECT_EQ(clrst("PUCE            ", rec), -1);
  EXPECT_EQ(mh::sessionLog().count(280, 5), 1);  // once per name
  // Unknown without substitution on a colour device: 0 unless bits 0x11 ask for 4.
  EXPECT_EQ(clrst("MAUVE           ", rec), 0);
  options_.unknown_flags = 0x01;
  EXPECT_EQ(clrst("MAUVE           ", rec), 4);
  // With no colours on the device an unknown name gives 4 and message 280-71, which the log holds
  // once after both calls.
  device_.colours = 0;
  EXPECT_EQ(clrst("MAUVE           ", rec), 4);
  EXPECT_EQ(clrst("MAUVE           ", rec), 4);
  EXPECT_EQ(mh::sessionLog().count(280, 71), 1);
  // The reported names are allocated from the global pool while the library belongs to the test,
  // so the test frees them, reading next before its node goes.
  while (lib_.reported) {
    qov::ReportedName* next = lib_.reported->next;
    vmfree_handler(session().gcb()->global_pool, lib_.reported, -1, 4);
    lib_.reported = next;
  }
}

TEST_F(ColourNames, GreyDeviceAndColourTable) {
  install();
  lib_.grey_marker = 'G';
  EXPECT_EQ(c2rgb("red"), "CX4C4C4C        ");  // 0.30 + 0.0005 of 255, truncated
  lib_.grey_marker = ' ';
  // Entries: an empty first name (kept empty with a first count of 0), CMYK and RGBA forms.
  struct In {
    char name[16];
    int32_t value;
  };
  // The first and second counts, 0 and 3, add up to 36 bytes of output. Entry i starts at 12 * i
  // with its value 8 bytes in, so the last value is at 24 + 8 = 32.
  In in[3] = {};
  std::memcpy(in[1].name, "CMYK00FFFF00    ", 16);
  std::memcpy(in[2].name, "RGBA80FF0080    ", 16);
  in[0].value = 7, in[1].value = 8, in[2].value = 9;
  auto load = fn<int32_t(qov::GraphSubLib*, int32_t, int32_t, const void*)>("ggclrld");
  ASSERT_EQ(load(&lib_, 0, 3, in), 0);
  std::string& out = loaded();
  ASSERT_EQ(out.size(), 36u);
  EXPECT_EQ(out.substr(0, 8), std::string(8, '\0'));
  EXPECT_EQ(out.substr(12, 8), "00FFFF00");
  EXPECT_EQ(out.substr(24, 8), "CX80FF00");
  int32_t v;
  std::memcpy(&v, out.data() + 32, 4);
  EXPECT_EQ(v, 9);
  // Flag 0x40 swaps the forms: before, CMYK kept its digits and RGBA was cut to CX without alpha;
  // now CMYK becomes CX and RGBA keeps all eight digits.
  options_.text_flags = 0x40;
  ASSERT_EQ(load(&lib_, 0, 3, in), 0);
  EXPECT_EQ(out.substr(12, 8), "CXFF0000");
  EXPECT_EQ(out.substr(24, 8), "80FF0080");
  functions_.load_colours = nullptr;
  EXPECT_EQ(load(&lib_, 0, 3, in), 9);
  // A first count above the device's own entries still fits.
  functions_.load_colours = &ColourNames::loader;
  // The first count of 3 exceeds table_entries, which SetUp left at 1.
  In four[4] = {};
  for (In& e : four) std::memcpy(e.name, "BLUE            ", 16);
  EXPECT_EQ(load(&lib_, 3, 1, four), 0);
}

}  // namespace

namespace {

// Texts of any bytes and length, in every model: a kind of the table, never a crash.
TEST_F(Colour, RandomTextsInEveryModel) {
  // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
  std::mt19937 rng(11);
  const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ #-_abcxyz";
  for (int i = 0; i < 3000; ++i) {
    std::string t(rng() % 40, '\0');
    // Three characters in four come from the alphabet, to get near real colour forms; the rest are
    // arbitrary bytes. The - 1 leaves out the literal's terminator.
    for (char& c : t) c = rng() % 4 ? kAlphabet[rng() % (sizeof kAlphabet - 1)] : static_cast<char>(rng());
    ColorValue v{};
    v.model = static_cast<int32_t>(rng() % 9);
    v.black_gen = 0.5;
    int32_t k = colour(t, &v);
    ASSERT_TRUE(k >= 0 && k <= 12) << t;
    ASSERT_FALSE(std::isnan(v.c1) || std::isnan(v.c2) || std::isnan(v.c3)) << t;
  }
}

}  // namespace
