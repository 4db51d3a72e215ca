// The option vocabulary of the layouts as constant tables: one row per option, in the order
// the options are written, naming the attribute, the atom read and how the value is written.
// scriptOut walks the common and root tables; each attribute-group method walks its own.
#pragma once
#include <cstdint>
#include <span>

namespace xob {

// How a row's value is written. The read type follows from it (optionReadType).
enum class Put : uint8_t {
  Clean,             // addCleanSkeyAttribute
  CleanStripped,     // addCleanSkeyAttribute with quote stripping
  AspectRatio,       // a number text: addPosDblAttribute; otherwise as Clean
  AttrPriority,      // upper-cased copy; AUTO is not written; otherwise as Clean
  Dbl,               // number, addDblAttribute
  PosDbl,            // number, addPosDblAttribute
  UnitDbl,           // number, addRangeDblAttribute 0 to 1
  PosInt,            // integer, addPosIntAttribute
  ZPosInt,           // integer, addZPosIntAttribute
  StyleRef,          // addStyleRefAttribute
  ColorStyleRef,     // addColorStyleRefAttribute
  Length,            // addLengthAttribute in pixels, base: the design height
  SEALength,         // addSEALengthAttribute in pixels, base: the design height
  ConstVar,          // addConstVarSkeyAttribute under the name, quotes stripped
  VarOnly,           // addConstVarSkeyAttribute, data columns only, under the name
  PreCycle,          // integer; the DiscreteAttrMap pre-cycle
  PanelNumber,       // integer; the panel number rule
  ColorItems,        // colorListToEvents; extra: the option name
  StyleElemAttrItems,  // styleElemAttrListToEvents; extra: the option name
  StrItems,          // strListToEvents
  ClipOrItems,       // a quoted text: strListToEvents; otherwise as Clean
  VarListItems,      // List: scriptVarListItems
  RoleItems,         // map: "StatRoleItem" per data-column role
  SortOrderItems,    // map: "StatSortOrderItem" per entry
  Bool,              // a declared boolean, when its set bit is on
};

struct OptionRow {
  int16_t atom;
  Put put;
  int16_t bit;        // Bool: the bit number
  const char* name;   // attribute name, or item element name for the item writers
  const char* extra;  // ColorItems, StyleElemAttrItems: the option name in warnings
};

constexpr OptionRow opt(int16_t atom, Put put, const char* name, const char* extra = nullptr) {
  return {atom, put, 0, name, extra};
}
constexpr OptionRow flag(int16_t atom, int16_t bit, const char* name) { return {atom, Put::Bool, bit, name, nullptr}; }

// Table 1: the options of every layout but the root, If and the global legends.
inline constexpr OptionRow kCommonOptions[] = {
    opt(2863, Put::AspectRatio, "aspectratio"),
    opt(5599, Put::Clean, "cattype"),
    opt(1380, Put::PosDbl, "interval"),
    opt(5600, Put::PosInt, "numdev"),
    opt(1204, Put::PosInt, "levels"),
    opt(4302, Put::StyleRef, "colormodel"),
    opt(624, Put::Clean, "palette"),
    opt(2352, Put::PosInt, "rows"),
    opt(373, Put::PosInt, "columns"),
    opt(4474, Put::Clean, "columndatarange"),
    opt(4475, Put::Clean, "rowdatarange"),
    opt(5180, Put::Clean, "column2datarange"),
    opt(5181, Put::Clean, "row2datarange"),
    opt(3459, Put::Length, "rowgutter"),
    opt(3460, Put::Length, "columngutter"),
    opt(499, Put::Clean, "order"),
    opt(3515, Put::Clean, "align"),
    opt(4793, Put::Clean, "rowweights"),
    opt(4792, Put::Clean, "columnweights"),
    opt(6127, Put::StyleRef, "separatorattrs"),
    opt(4176, Put::Clean, "equatetype"),
    opt(5566, Put::Clean, "floordisplay"),
    opt(5567, Put::Clean, "sidewalldisplay"),
    opt(4657, Put::ZPosInt, "columnaxeslabelalign"),
    opt(4658, Put::ZPosInt, "rowaxeslabelalign"),
    opt(5578, Put::PreCycle, nullptr),
    opt(6133, Put::Clean, "discretelegendentrypolicy"),
    flag(4878, 128, "cycleattrs"),
    flag(5367, 167, "ignorecase"),
    flag(4887, 135, "reversecolormodel"),
    flag(276, 201, "separator"),
    flag(4721, 140, "shrinkfonts"),
    flag(4717, 139, "skipemptycells"),
    flag(4996, 137, "spacefill"),
    flag(5498, 173, "trimleading"),
};

// Table 2: the root layout's options.
inline constexpr OptionRow kRootOptions[] = {
    opt(5646, Put::AttrPriority, "attrpriority"),
    opt(5596, Put::Clean, "collation"),
    opt(5887, Put::ColorItems, "statcolorvalueitem", "DATACOLORS"),
    opt(5888, Put::ColorItems, "stataltcolorvalueitem", "DATACONTRASTCOLORS"),
    opt(5889, Put::StyleElemAttrItems, "statlinepatternvalueitem", "DATALINEPATTERNS"),
    opt(5890, Put::StyleElemAttrItems, "statsymbolvalueitem", "DATASYMBOLS"),
    opt(5560, Put::Clean, "dataskin"),
    opt(5502, Put::Clean, "drawspace"),
    opt(6053, Put::Clean, "labelplacement"),
    opt(5936, Put::Clean, "subpixel"),
    flag(4931, 89, "includemissingdiscrete"),
};

inline constexpr OptionRow k3DOptions[] = {
    opt(3994, Put::Dbl, "tilt"),
    opt(3995, Put::PosDbl, "zoom"),
    flag(3524, 82, "cube"),
};

inline constexpr OptionRow kOverlayMapOptions[] = {
    opt(3925, Put::ClipOrItems, "clip", "StatClipPlotItem"),
    opt(5355, Put::StrItems, "statviewportplotitem"),
    opt(3573, Put::Dbl, "xmin"),
    opt(3572, Put::Dbl, "xmax"),
    opt(3575, Put::Dbl, "ymin"),
    opt(3574, Put::Dbl, "ymax"),
};

inline constexpr OptionRow kPolyOptions[] = {
    opt(770, Put::Clean, "display"),
    opt(5401, Put::Clean, "layer"),
    opt(2927, Put::UnitDbl, "transparency"),
    opt(551, Put::ConstVar, "url"),
    opt(1050, Put::ConstVar, "x"),
    opt(1051, Put::ConstVar, "y"),
    opt(3568, Put::Clean, "xaxis"),
    opt(3570, Put::Clean, "yaxis"),
    opt(5399, Put::Clean, "xspace"),
    opt(5400, Put::Clean, "yspace"),
    opt(5502, Put::Clean, "drawspace"),
};

inline constexpr OptionRow kGlobalLegendOptions[] = {
    opt(5482, Put::Length, "gutter"),
    opt(292, Put::CleanStripped, "title"),
    opt(4083, Put::StyleRef, "titleattrs"),
    opt(5483, Put::Clean, "legendtitleposition"),
    opt(5433, Put::Clean, "subtype"),
    opt(5484, Put::Clean, "weights"),
};

inline constexpr OptionRow kDataPanelOptions[] = {
    opt(4460, Put::SEALength, "cellheightmin"),
    opt(4461, Put::SEALength, "cellwidthmin"),
    opt(4462, Put::VarListItems, "StatDPClassVarsItem"),
    opt(2944, Put::VarListItems, "StatInsetVars"),
    opt(4464, Put::Clean, "columnheaders"),
    opt(4465, Put::VarOnly, "columnvar"),
    opt(5452, Put::VarListItems, "StatColumnVarsItem"),
    opt(3514, Put::Clean, "columnweight"),
    opt(5453, Put::StyleRef, "extractedheadernameattrs"),
    opt(4882, Put::ColorStyleRef, "headerbackgroundcolor"),
    opt(4466, Put::Clean, "headerlabeldisplay"),
    opt(4467, Put::StyleRef, "headerlabelattrs"),
    opt(4469, Put::Clean, "headerlabellocation"),
    opt(6150, Put::Clean, "headerseparator"),
    opt(6151, Put::PosInt, "headersplitcount"),
    opt(4470, Put::Clean, "missingclasslabel"),
    opt(4655, Put::PanelNumber, "panelnumber"),
    opt(4223, Put::RoleItems, "StatRoleItem"),
    opt(4472, Put::Clean, "rowheaders"),
    opt(4473, Put::VarOnly, "rowvar"),
    opt(3668, Put::VarListItems, "StatRowVarsItem"),
    opt(3513, Put::Clean, "rowweight"),
    opt(1553, Put::SortOrderItems, "StatSortOrderItem"),
    opt(440, Put::Clean, "start"),
    opt(5183, Put::VarOnly, "striplabelstart"),
    opt(5184, Put::VarOnly, "striplabelend"),
    opt(5185, Put::VarOnly, "striplabeltext"),
    opt(5186, Put::StyleRef, "striplabelfillattrs"),
    flag(4457, 91, "includemissingclass"),
    flag(6149, 205, "headerpack"),
    flag(4881, 132, "headeropaque"),
    flag(5005, 152, "sparse"),
};

// The longest table; the option reads of one table fit an argument list of this size.
inline constexpr size_t kMaxOptionRows = std::size(kCommonOptions);
static_assert(std::size(kDataPanelOptions) <= kMaxOptionRows && std::size(kRootOptions) <= kMaxOptionRows);

}  // namespace xob
