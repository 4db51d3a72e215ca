// The name tables of the colour parser: basic colour names, display-manager names, the
// words of the colour naming grammar and the abbreviated colour codes.
#pragma once
#include <cstdint>

namespace bridge {

// The name has no terminator, so it must be compared by width and not as a C string. Longer words
// are held by their first seven letters, as in CHARCOA.
struct BasicColour {
  char name[7];  // blank-padded, sorted
  uint8_t r, g, b;
};
// Order is by byte value with blank lowest, so B comes before BL and BL before BLACK. Short codes
// and alternative spellings are full rows of their own: GR, GRAY and GREY all hold 128, 128, 128.
// Rows are also addressed by position through the kBasic constants, so inserting one shifts every
// constant after it.
inline constexpr BasicColour spcols[] = {
    {{'A', ' ', ' ', ' ', ' ', ' ', ' '}, 128, 128, 128}, {{'A', 'Q', 'U', 'A', ' ', ' ', ' '}, 0, 255, 255},
    {{'B', ' ', ' ', ' ', ' ', ' ', ' '}, 0, 0, 255},     {{'B', 'L', ' ', ' ', ' ', ' ', ' '}, 0, 0, 0},
    {{'B', 'L', 'A', 'C', 'K', ' ', ' '}, 0, 0, 0},       {{'B', 'L', 'U', 'E', ' ', ' ', ' '}, 0, 0, 255},
    {{'B', 'R', ' ', ' ', ' ', ' ', ' '}, 160, 80, 0},    {{'B', 'R', 'O', 'W', 'N', ' ', ' '}, 160, 80, 0},
    {{'C', ' ', ' ', ' ', ' ', ' ', ' '}, 0, 255, 255},   {{'C', 'H', 'A', 'R', 'C', 'O', 'A'}, 79, 79, 79},
    {{'C', 'R', 'E', 'A', 'M', ' ', ' '}, 232, 216, 152}, {{'C', 'Y', 'A', 'N', ' ', ' ', ' '}, 0, 255, 255},
    {{'D', 'A', 'G', 'R', 'A', 'Y', ' '}, 64, 64, 64},    {{'G', ' ', ' ', ' ', ' ', ' ', ' '}, 0, 255, 0},
    {{'G', 'O', 'L', 'D', ' ', ' ', ' '}, 255, 170, 0},   {{'G', 'R', ' ', ' ', ' ', ' ', ' '}, 128, 128, 128},
    {{'G', 'R', 'A', 'Y', ' ', ' ', ' '}, 128, 128, 128}, {{'G', 'R', 'E', 'E', 'N', ' ', ' '}, 0, 255, 0},
    {{'G', 'R', 'E', 'Y', ' ', ' ', ' '}, 128, 128, 128}, {{'L', 'I', 'L', 'A', 'C', ' ', ' '}, 224, 96, 144},
    {{'L', 'I', 'M', 'E', ' ', ' ', ' '}, 192, 255, 129}, {{'L', 'T', 'G', 'R', 'A', 'Y', ' '}, 192, 192, 192},
    {{'M', 'A', 'G', 'E', 'N', 'T', 'A'}, 255, 0, 255},   {{'M', 'A', 'R', 'O', 'O', 'N', ' '}, 112, 0, 0},
    {{'O', ' ', ' ', ' ', ' ', ' ', ' '}, 255, 128, 0},   {{'O', 'L', 'I', 'V', 'E', ' ', ' '}, 42, 131, 7},
    {{'O', 'R', 'A', 'N', 'G', 'E', ' '}, 255, 128, 0},   {{'P', ' ', ' ', ' ', ' ', ' ', ' '}, 112, 48, 112},
    {{'P', 'I', 'N', 'K', ' ', ' ', ' '}, 255, 0, 128},   {{'P', 'U', 'R', 'P', 'L', 'E', ' '}, 112, 48, 112},
    {{'R', ' ', ' ', ' ', ' ', ' ', ' '}, 255, 0, 0},     {{'R', 'B', 'K', ' ', ' ', ' ', ' '}, 25, 25, 25},
    {{'R', 'E', 'D', ' ', ' ', ' ', ' '}, 255, 0, 0},     {{'R', 'O', 'S', 'E', ' ', ' ', ' '}, 255, 96, 96},
    {{'S', 'A', 'L', 'M', 'O', 'N', ' '}, 255, 0, 85},    {{'S', 'T', 'E', 'E', 'L', ' ', ' '}, 56, 131, 168},
    {{'T', 'A', 'N', ' ', ' ', ' ', ' '}, 224, 168, 96},  {{'V', 'I', 'O', 'L', 'E', 'T', ' '}, 176, 144, 208},
    {{'W', ' ', ' ', ' ', ' ', ' ', ' '}, 255, 255, 255}, {{'W', 'H', ' ', ' ', ' ', ' ', ' '}, 255, 255, 255},
    {{'W', 'H', 'I', 'T', 'E', ' ', ' '}, 255, 255, 255}, {{'Y', ' ', ' ', ' ', ' ', ' ', ' '}, 255, 255, 0},
    {{'Y', 'E', 'L', 'L', 'O', 'W', ' '}, 255, 255, 0},
};
// The size of 10 proves there is no padding between rows. The count catches an added or dropped
// row, but not a change of order.
static_assert(sizeof(spcols) / sizeof(spcols[0]) == 43 && sizeof(BasicColour) == 10);

// Names are cut to eight characters without a terminator, as in DMMAGENT. fallback leads to a
// fixed colour: SYSBACK holds row 40 of spcols, WHITE, which is 255, 255, 255.
struct DmColour {
  char name[8];  // blank-padded, sorted
  int32_t index;
  int32_t fallback;  // index into spcols
};
// These are zero-based rows of spcols kept by hand: A is 0, AQUA 1, B 2, BL 3, so BLACK is 4. No
// assertion ties them to the names, so recount them whenever spcols changes.
inline constexpr int32_t kBasicBlack = 4, kBasicBlue = 5, kBasicBrown = 7, kBasicCyan = 11,
                         kBasicGray = 16, kBasicGreen = 17, kBasicMagenta = 22, kBasicOrange = 26,
                         kBasicPink = 28, kBasicRed = 32, kBasicWhite = 40, kBasicYellow = 42;
// Rows are sorted by name, so the index column runs out of order; it holds each number from 1 to
// 15 once.
inline constexpr DmColour DMclrs[] = {
    {{'D', 'M', 'B', 'L', 'A', 'C', 'K', ' '}, 9, kBasicBlack},
    {{'D', 'M', 'B', 'L', 'U', 'E', ' ', ' '}, 1, kBasicBlue},
    {{'D', 'M', 'B', 'R', 'O', 'W', 'N', ' '}, 12, kBasicBrown},
    {{'D', 'M', 'C', 'Y', 'A', 'N', ' ', ' '}, 5, kBasicCyan},
    {{'D', 'M', 'G', 'R', 'A', 'Y', ' ', ' '}, 11, kBasicGray},
    {{'D', 'M', 'G', 'R', 'E', 'E', 'N', ' '}, 4, kBasicGreen},
    {{'D', 'M', 'M', 'A', 'G', 'E', 'N', 'T'}, 10, kBasicMagenta},
    {{'D', 'M', 'O', 'R', 'A', 'N', 'G', 'E'}, 8, kBasicOrange},
    {{'D', 'M', 'P', 'I', 'N', 'K', ' ', ' '}, 3, kBasicPink},
    {{'D', 'M', 'R', 'E', 'D', ' ', ' ', ' '}, 2, kBasicRed},
    {{'D', 'M', 'W', 'H', 'I', 'T', 'E', ' '}, 7, kBasicWhite},
    {{'D', 'M', 'Y', 'E', 'L', 'L', 'O', 'W'}, 6, kBasicYellow},
    {{'S', 'Y', 'S', 'B', 'A', 'C', 'K', ' '}, 13, kBasicWhite},
    {{'S', 'Y', 'S', 'F', 'O', 'R', 'E', ' '}, 15, kBasicBlack},
    {{'S', 'Y', 'S', 'S', 'E', 'C', 'B', ' '}, 14, kBasicGray},
};
// Fifteen rows of 16 bytes: eight of name and two four-byte integers, with no padding.
static_assert(sizeof(DMclrs) == 15 * 16);

// The grammar's words in table order (NUL-padded to the table width) and their codes.
inline constexpr char lite_names[9][11] = {"BLACK", "VERY DARK", "DARK", "MEDIUM", "VERY LIGHT",
                                           "LIGHT", "WHITE", "VERYDARK", "VERYLIGHT"};
// Parallel to lite_names. The spellings without a blank share the code of the spaced ones:
// VERYDARK is 2 like VERY DARK, and VERYLIGHT is 5.
inline constexpr int32_t lite_codes[9] = {1, 2, 3, 4, 5, 6, 7, 2, 5};
// Indexed by code, with slot 0 as filler. Values don't rise with the code: VERY LIGHT is code 5 at
// 0.83 and LIGHT is code 6 at 0.67.
inline constexpr double lite_values[8] = {0, 0.0, 0.25, 0.37, 0.5, 0.83, 0.67, 1.0};
// GRAYISH stands before GRAY, and GREYISH before GREY, because the shorter word is the start of
// the longer; a scan by leading letters has to meet the longer one first.
inline constexpr char sat_names[7][9] = {"GRAYISH", "GRAY", "MODERATE", "STRONG", "VIVID", "GREYISH", "GREY"};
inline constexpr int32_t sat_codes[7] = {1, 2, 3, 4, 5, 1, 2};
// Indexed by code, slot 0 being filler: GRAYISH, code 1, is 0.25 while GRAY, code 2, is 0.0.
inline constexpr double sat_values[6] = {0, 0.25, 0.0, 0.5, 0.75, 1.0};
// Same order as hue_names, so a word and its -ISH form share one code, the position plus 1:
// REDDISH and RED are both 3.
inline constexpr char huish_names[7][10] = {"BLUISH", "PURPLISH", "REDDISH", "ORANGISH",
                                            "BROWNISH", "YELLOWISH", "GREENISH"};
inline constexpr char hue_names[7][7] = {"BLUE", "PURPLE", "RED", "ORANGE", "BROWN", "YELLOW", "GREEN"};
// Degrees by hue code, slot 0 being filler, on the scale rgb2hls stores, with blue at 0, red at
// 120 and green at 240. ORANGE and BROWN share 160.
inline constexpr int32_t hue_values[8] = {0, 0, 60, 120, 160, 160, 180, 240};
// Blue and green are the ends of the list yet neighbours on the hue circle, across the wrap at
// 360. A plain average of 0 and 240 would be 120, which is red.
inline constexpr int32_t kHueBlue = 1, kHueGreen = 7, kHuishBluish = 1, kHuishGreenish = 7;

// Abbreviated codes: prefixes (codes 1-13), hue words (1-15), and the packed codes known.
inline constexpr char prefix[13][4] = {"VPA", "VLI", "VDA", "VDE", "PA", "BI", "LI",
                                       "MO",  "ME",  "ST",  "DA",  "DE", "VI"};
// A word's code is its position plus 1, so 15 words just fit in four bits and 0 is left to mean no
// word. Two-letter words precede the single letters they begin with, such as BR before B and GR
// before G.
inline constexpr char hue[15][3] = {"BL", "WH", "YG", "GR", "PK", "OL", "BR", "LG",
                                    "R",  "O",  "Y",  "G",  "B",  "P",  "V"};
// For example 0x74, 0x97 splits into prefix 7 (LI) and hues 4, 9 and 7 (GR, R, BR). A zero half
// means that place is empty.
struct ColourCode {
  uint8_t code[2];  // prefix << 4 | hue 1, hue 2 << 4 | hue 3
  uint8_t r, g, b;
};
// Rows ascend by code, first byte first. Only these combinations have a colour here.
inline constexpr ColourCode colcode[] = {
    {{0x01, 0x00}, 0, 0, 0},       {{0x01, 0x90}, 25, 23, 23},   {{0x02, 0x00}, 255, 255, 255},
    {{0x04, 0x50}, 186, 155, 161}, {{0x74, 0x00}, 191, 191, 191}, {{0x74, 0x97}, 140, 125, 117},
    {{0xDD, 0x00}, 9, 7, 102},     {{0xDF, 0x00}, 83, 9, 140},
};

}  // namespace bridge
