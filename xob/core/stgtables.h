// Fixed vocabularies of the template compiler: the statistic functions of the expression
// sub-language, the named parameters whose values are data columns, the operator texts,
// the helper-object classes and option bags, and the generated-column suffixes with the
// option atoms they are set under. The semantic actions share these tables.
#pragma once
#include <cstdint>
#include <string_view>

namespace xob {

// Constant tables that translate between the texts of the template language, the numeric codes or
// atoms used for them, and the names given to generated columns and helper objects. Nothing here
// changes at run time, and operatorText is the one function, a scan over its table. The others are
// plain arrays whose order or position carries meaning. The suffix lists at the end hold positions
// in the paired suffix and atom arrays, so an entry moved there changes what each list selects.
// The asserts guard sizes but not contents.
struct StatFunc {
  const char* name;
  // Number of characters in name without the terminator, entered by hand: 8 for "ACFLPROB". Keep
  // it equal to the text when adding a row, since no assert compares the two.
  int16_t length;
  // Not unique, so a code can't be turned back into one name: MEDIAN and P50 are both 21, Q1 and
  // P25 both 20, KURT and KURTOSIS both 11.
  int16_t code;
};

// Looked up in this order; aliases share a code.
inline constexpr StatFunc stat_graf_info[] = {
    {"ACF", 3, 39}, {"ACFSTD", 6, 40}, {"ACFNORM", 7, 41}, {"ACFPROB", 7, 42},
    {"ACFLPROB", 8, 43}, {"ARANK", 5, 1}, {"ASORT", 5, 2}, {"BETA", 4, 74}, {"BIN", 3, 8},
    {"BIN2D", 5, 103}, {"BOX", 3, 85}, {"CC", 2, 72}, {"CCF", 3, 57}, {"CCFSTD", 6, 58},
    {"CCF2STD", 7, 59}, {"CCFNORM", 7, 60}, {"CCFPROB", 7, 61}, {"CCFLPROB", 8, 62},
    {"CLAGS", 5, 7}, {"COLC", 4, 104}, {"COLLABEL", 8, 94}, {"COLN", 4, 102},
    {"COLNAME", 7, 93}, {"CORR", 4, 90}, {"CSS", 3, 9}, {"CV", 2, 10}, {"DCOMP", 5, 64},
    {"DRANK", 5, 4}, {"DROPMISSING", 11, 86}, {"DSORT", 5, 3}, {"EXPAND", 6, 92},
    {"EXPONENTIAL", 11, 75}, {"ELLIPSE", 7, 38}, {"EXISTS", 6, 84}, {"GAMMA", 5, 76},
    {"IACF", 4, 49}, {"IACFSTD", 7, 50}, {"IACFNORM", 8, 51}, {"IACFPROB", 8, 52},
    {"IACFLPROB", 9, 53}, {"INSET", 5, 91}, {"IC", 2, 69}, {"JOHNSONSU", 9, 78},
    {"KERNEL", 6, 79}, {"KURT", 4, 11}, {"KURTOSIS", 8, 11}, {"LAGS", 4, 6}, {"LCLM", 4, 12},
    {"LOESS", 5, 87}, {"LOGNORMAL", 9, 80}, {"MAX", 3, 13}, {"MEAN", 4, 14},
    {"MEDIAN", 6, 21}, {"MIN", 3, 15}, {"MODE", 4, 95}, {"N", 1, 16}, {"NMISS", 5, 17},
    {"NORMLD", 6, 81}, {"NUMERATE", 8, 5}, {"P1", 2, 18}, {"P5", 2, 19}, {"P10", 3, 96},
    {"P25", 3, 20}, {"P50", 3, 21}, {"P75", 3, 22}, {"P90", 3, 23}, {"P95", 3, 24},
    {"P99", 3, 25}, {"PACF", 4, 44}, {"PACFSTD", 7, 45}, {"PACFNORM", 8, 46},
    {"PACFPROB", 8, 47}, {"PACFLPROB", 9, 48}, {"PBSPLINE", 8, 88}, {"PCSA", 4, 73},
    {"PERIOD", 6, 101}, {"PERIODOGRAM", 11, 97}, {"PROBT", 5, 26}, {"PRT", 3, 26},
    {"Q1", 2, 20}, {"Q3", 2, 22}, {"QRANGE", 6, 27}, {"RANK", 4, 1}, {"RANGE", 5, 28},
    {"REGRESSION", 10, 89}, {"SA", 2, 70}, {"SC", 2, 67}, {"SCALE", 5, 63}, {"SIC", 3, 66},
    {"SKEW", 4, 29}, {"SKEWNESS", 8, 29}, {"SORT", 4, 2}, {"SPECTRUM", 8, 98},
    {"SPECTRUM_LOWER", 14, 99}, {"SPECTRUM_UPPER", 14, 100}, {"STD", 3, 30},
    {"STDDEV", 6, 30}, {"STDERR", 6, 31}, {"SUM", 3, 32}, {"SUMWGT", 6, 33}, {"T", 1, 34},
    {"TC", 2, 71}, {"TCC", 3, 65}, {"TCS", 3, 68}, {"UCLM", 4, 35}, {"USS", 3, 36},
    {"VAR", 3, 37}, {"WEIBULL", 7, 82}, {"WEIBULL2", 8, 83}, {"WN", 2, 54},
    {"WNPROB", 6, 55}, {"WNLPROB", 7, 56},
};
// Pins the number of rows, so an accidental loss or addition stops the build. The rows are only
// roughly alphabetical (EXPAND and EXPONENTIAL stand before ELLIPSE, INSET before IC), so a binary
// search over them would miss names.
static_assert(sizeof stat_graf_info / sizeof stat_graf_info[0] == 112);

// Codes that are also ordinary row functions: a call with two or more arguments and no
// name=value argument is an ordinary call.
inline constexpr int16_t kRowFunctionCodes[] = {1,  9,  10, 11, 13, 14, 15, 16, 17,
                                                21, 26, 28, 29, 30, 31, 32, 36, 37};

// Named parameters whose plain-name values are data columns (9 characters, blank-padded,
// sorted).
inline constexpr const char* gStgColNamedParms[] = {"DATALABEL", "FREQ     ", "GROUP    ",
                                                    "INDEX    ", "WEIGHT   ", "X        "};

// One operator type and the text it is shown as. The type is the key; the text may repeat.
struct OperatorName {
  int16_t type;
  const char* text;
};
// Each type occurs once, but texts do not: 280 and 286 both give "+", 281 and 284 both give "-".
// Going from text to type therefore needs more than this table. Rows are not sorted by type
// either, as 286 stands before 281.
inline constexpr OperatorName kOperatorNames[] = {
    {70, "SAME"}, {220, "|"},   {221, "&"},   {222, "~"},   {240, "::"},  {241, ":"},
    {242, "^:"},  {243, "<:>"}, {244, "^<:>"}, {245, "=:="}, {246, "=^="}, {260, "="},
    {261, "~="},  {262, "<"},   {263, "<="},  {264, ">"},   {265, ">="},  {270, "=:"},
    {271, "~=:"}, {272, "<:"},  {273, "<=:"}, {274, ">:"},  {275, ">=:"}, {280, "+"},
    {286, "+"},   {281, "-"},   {284, "-"},   {282, "*"},   {283, "/"},   {285, "**"},
    {300, "||"},  {305, "><"},  {306, "<>"},  {380, "{}"},
};
// Gives the text for an operator type. The view points at a string literal, so it stays valid for
// the whole run and the caller has nothing to release.
inline constexpr std::string_view operatorText(int16_t type) {
  for (const OperatorName& o : kOperatorNames)
    if (o.type == type) return o.text;
  // An unlisted type, such as 247, yields this visible marker instead of an empty text, so callers
  // can use the result without a check.
  return "_??_";
}

// Helper object classes, indexed by findCreateHelperObj's first argument.
inline constexpr const char* gStgHelperObjClsNames[] = {
    "STGTICKVALUEFORMAT", "STGATTRIBUTES",  "STGAXISTYPEOPTS",        "STGINSETOPTS",
    "STGSPECLIMITOPTS",   "STGPIEHELPER",   "STGKPITYPEOPTS",         "STGCUTOPTS",
    "STGBACKGROUNDOPTS",  "STGGRADIENTSTEPPEROPTS", "STGJITTEROPTS", "STGLABELPLACEMENTOPTS",
};

// Option block -> the name its helper object gets; text marks options whose bag is a text
// attribute set.
struct OptionBag {
  // The key of the row. Rows are not in atom order (5384 is followed by 5364), so a search has to
  // compare entry by entry.
  int16_t atom;
  const char* name;
  // Stored rather than worked out from the name: LabelFillAttrs has 1 while FillAttrs has 0. Set
  // it deliberately for each new row.
  int16_t text;
};
// The names ending in Opts, with a few sizes and colors, come first and the Attrs names follow.
// This grouping is for reading only, because neither the atoms nor the names are strictly sorted.
inline constexpr OptionBag gStgAttrTagToNameMap[] = {
    {5384, "BulletOpts", 0}, {5364, "CutOpts", 0}, {5385, "DialOpts", 0},
    {4294, "DiscreteOpts", 0}, {5300, "GroupLabelOpts", 0}, {4766, "InsetOpts", 0},
    {6204, "ItemSize", 0}, {6019, "JitterOpts", 0}, {4295, "LinearOpts", 0},
    {6102, "SAPlacementOpts", 0}, {4436, "LogOpts", 0}, {5302, "OtherSliceOpts", 0},
    {5736, "RangeAltColor", 0}, {5419, "RangeColor", 0}, {5386, "SliderOpts", 0},
    {4891, "SpecLimitLowerOpts", 0}, {4892, "SpecLimitUpperOpts", 0},
    {5387, "SpeedometerOpts", 0}, {5389, "TrafficLightOpts", 0}, {5388, "ThermometerOpts", 0},
    {4043, "TickValueFormatOpts", 0}, {4296, "TimeOpts", 0}, {4307, "AltFillAttrs", 0},
    {4120, "BackgroundAttrs", 0}, {5025, "BarLabelAttrs", 1}, {5569, "BaselineAttrs", 0},
    {4121, "BorderAttrs", 0}, {6071, "CircleAttrs", 0}, {6079, "ClipDataMarkerAttrs", 0},
    {5545, "ColorBandsAttrs", 0}, {4127, "ConnectAttrs", 0},
    {5556, "ConnectIncreasingAttrs", 0}, {5555, "ConnectDecreasingAttrs", 0},
    {5508, "CTLLabelAttrs", 1}, {5511, "CTLLineAttrs", 0}, {4079, "CurveLabelAttrs", 1},
    {4080, "DataLabelAttrs", 1}, {5434, "EmptyFillAttrs", 0}, {5435, "EmptyOutlineAttrs", 0},
    {4128, "ErrorBarAttrs", 0}, {5453, "ExtractedHeaderNameAttrs", 1}, {4129, "FillAttrs", 0},
    {5554, "FillPatternAttrs", 0}, {5318, "FinalBarAttrs", 0}, {4140, "GridAttrs", 0},
    {4467, "HeaderLabelAttrs", 1}, {5321, "InitialBarAttrs", 0}, {5938, "InsideValueAttrs", 1},
    {1772, "LabelAttrs", 1}, {6026, "LabelFillAttrs", 1}, {5507, "LCLLabelAttrs", 1},
    {5510, "LCLLineAttrs", 0}, {4130, "LineAttrs", 0}, {4303, "LineLabelAttrs", 1},
    {6187, "LinkAttrs", 0}, {6196, "LinkFillAttrs", 0}, {4131, "MarkerAttrs", 0},
    {4289, "MarkerCharacterAttrs", 1}, {5997, "MarkerFillAttrs", 0},
    {5998, "MarkerOutlineAttrs", 0}, {4134, "MeanAttrs", 0}, {4135, "MedianAttrs", 0},
    {6042, "MinorGridAttrs", 0}, {5607, "MissingFillAttrs", 0}, {5531, "NodeDetailsAttrs", 1},
    {6193, "NodeFillAttrs", 0}, {6199, "NodeInputLabelAttrs", 1}, {6107, "NodeLabelAttrs", 1},
    {6194, "NodeOutlineAttrs", 1}, {6201, "NodeOutputLabelAttrs", 1},
    {5533, "NodeTitleAttrs", 1}, {6061, "OOCFillAttrs", 0}, {6058, "OOCLineAttrs", 0},
    {6059, "OOCMarkerAttrs", 0}, {6068, "OOCOutlineAttrs", 0}, {4136, "OutlierAttrs", 0},
    {4132, "OutlineAttrs", 0}, {1353, "PadAttrs", 0}, {5272, "OuterPadAttrs", 0},
    {5391, "RangeLabelAttrs", 1}, {6127, "SeparatorAttrs", 0}, {5513, "SigmaLabelAttrs", 1},
    {6075, "SpokeAttrs", 0}, {5186, "StripLabelFillAttrs", 0}, {4081, "TextAttrs", 1},
    {4074, "TickValueAttrs", 1}, {4083, "TitleAttrs", 1}, {1774, "ValueAttrs", 1},
    {4137, "WhiskerAttrs", 0}, {5352, "StatusTextAttrs", 1}, {5509, "UCLLabelAttrs", 1},
    {5512, "UCLLineAttrs", 0}, {5393, "ValueLabelAttrs", 1}, {5875, "VertexLabelAttrs", 1},
    {5514, "ZoneAFillAttrs", 0}, {5515, "ZoneBFillAttrs", 0}, {5516, "ZoneCFillAttrs", 0},
    {5517, "ZoneAOutlineAttrs", 0}, {5518, "ZoneBOutlineAttrs", 0},
    {5519, "ZoneCOutlineAttrs", 0}, {5520, "ZoneLabelAttrs", 1},
};
// Change this count together with the table. It catches a dropped row, but not a repeated atom or
// a wrong text flag.
static_assert(sizeof gStgAttrTagToNameMap / sizeof gStgAttrTagToNameMap[0] == 101);

// Generated-column suffixes and the option atoms set to those columns, indexed together.
inline constexpr const char* StgAutogenVarSuffixes[] = {
    "__X", "__Y", "_ST", "_GP", "_IN", "_DL", "_MJ", "_MN", "_SL", "_XO", "_YO",
    "ILL", "ILU", "MLL", "MLU", "NBS", "PRS", "PPV", "_CR", "XBS", "YBS",
};
// Entry i belongs to suffix i: position 3 pairs "_GP" with 300. Atoms 4065 and 4064 appear twice,
// for ILL/ILU and again for MLL/MLU, so an atom alone does not identify its suffix.
inline constexpr int16_t gAutoVarAttrs[] = {
    1050, 1051, 3702, 300,  309,  3723, 3606, 3607, 3380, 3464, 3465,
    4065, 4064, 4065, 4064, 4767, 4768, 4769, 5290, 5991, 5992,
};
// Both arrays are held at 21, so an entry added to just one of them fails to compile. Append new
// pairs at the end: an insertion in the middle would pass once both counts are raised, yet shift
// the meaning of the index lists below.
static_assert(sizeof StgAutogenVarSuffixes / sizeof StgAutogenVarSuffixes[0] == 21);
static_assert(sizeof gAutoVarAttrs / sizeof gAutoVarAttrs[0] == 21);

// Suffix lists (indexes into the two tables above).
inline constexpr int16_t gXYAVTags[] = {0, 1};
// Selects __X, __Y, _GP and _IN, that is atoms 1050, 1051, 300 and 309: the plain X/Y list plus
// two grouping columns.
inline constexpr int16_t gGrpXYAVTags[] = {0, 1, 3, 4};
// NBS, PRS and PPV, which set atoms 4767, 4768 and 4769.
inline constexpr int16_t gInsetCorrAVTags[] = {15, 16, 17};
// Not ascending: 7 precedes 6, so _MN (3607) comes before _MJ (3606), followed by _SL, _XO and
// _YO. Do not sort it without checking the code that walks it.
inline constexpr int16_t gEllipseAVTags[] = {7, 6, 8, 9, 10};
// The first six pairs, __X through _DL.
inline constexpr int16_t gBoxAVTags[] = {0, 1, 2, 3, 4, 5};
// Positions 11 and 12 are ILL and ILU, set under atoms 4065 and 4064.
inline constexpr int16_t gGrpCLIBandAVTags[] = {0, 11, 12, 3, 4};
// Differs from the CLI list only in using MLL and MLU. These set the same atoms 4065 and 4064, so
// the suffix is what keeps the columns of the two bands apart.
inline constexpr int16_t gGrpCLMBandAVTags[] = {0, 13, 14, 3, 4};
// Adds _CR, XBS and YBS (atoms 5290, 5991 and 5992) to the X and Y columns.
inline constexpr int16_t gHeatMapAVTags[] = {0, 1, 18, 19, 20};
// X and Y plus _DL, whose atom is 3723.
inline constexpr int16_t gHistAVTags[] = {0, 1, 5};

}  // namespace xob
