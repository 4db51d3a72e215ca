// The layout nesting rules: for each layout kind that has rules, whether its list allows or
// denies, and the rules themselves. StgLayout copies its kind's descriptor into the rule
// fields of StgComponent; checkRules applies them to every child.
#include <iterator>

#include "host/atoms.h"
#include "xob/core/component.h"

namespace xob {
namespace {

// A row with kAny in the attribute column names a class without testing an attribute of the child.
// The 0 that follows it in these rows is a filler and not a value to match.
constexpr int32_t kAny = -1;
// K and S pick the integer attribute that the third column is compared with, so the same number
// means different things under each: 8 after K is a layout kind, 8 after S a statement kind.
constexpr int32_t K = qov::A_KIND;
constexpr int32_t S = qov::A_STMTKIND;

// Entries are listed by kind, one row each for 1, 2 and 3. Kind 0 has no row, so an entry of kind
// 0 matches nothing here, while a nested layout matches whatever its kind.
constexpr LayoutRule gLGraphBlockRules[] = {
    {"STGATTRVAR", kAny, 0}, {"STGDRAW", kAny, 0},   {"STGENTRY", K, 2},         {"STGENTRY", K, 1},
    {"STGENTRY", K, 3},      {"STGGANNO", kAny, 0},  {"STGLAYOUT", kAny, 0},     {"STGLEGENDITEM", kAny, 0},
    {"STGSYMBOL", kAny, 0},
};
// Kinds 13 and 17 both point at this list, so a row added here changes the nesting of both.
constexpr LayoutRule gLRCAxisRules[] = {{"STGAXIS", kAny, 0}};
constexpr LayoutRule gLGriddedRules[] = {
    {"STGENTRY", K, 2}, {"STGENTRY", K, 1}, {"STGENTRY", K, 3}, {"STGLEGENDITEM", kAny, 0}};
constexpr LayoutRule gL3DRules[] = {
    {"STGENTRY", K, 0}, {"STGLEGEND", kAny, 0}, {"STGBVHISTOGRAM", kAny, 0}, {"STGSURFACEPLOT", kAny, 0},
    {"STGAXIS", kAny, 0}, {"STGDRAW", kAny, 0}, {"STGLAYOUT", K, 27},        {"STGLAYOUT", K, 28},
};
// This list is used with mode 0, the opposite sense to most of the table: adding a class here has
// the reverse effect of adding it to a mode 1 list such as gL3DRules.
constexpr LayoutRule gLOverlayRules[] = {
    {"STGENTRY", K, 2},          {"STGENTRY", K, 1},           {"STGENTRY", K, 3},
    {"STGLEGENDITEM", kAny, 0},  {"STGKPICHART", kAny, 0},     {"STGBVHISTOGRAM", kAny, 0},
    {"STGPATHDIAGRAM", kAny, 0}, {"STGPIECHART", kAny, 0},     {"STGSURFACEPLOT", kAny, 0},
    {"STGSCATTERMATRIX", kAny, 0}, {"STGTREEMAP", kAny, 0},
};
constexpr LayoutRule gLInnerMarginRules[] = {
    {"STGAXISTABLE", kAny, 0}, {"STGBLOCKPLOT", kAny, 0}, {"STGQCPHASEBOXPLOT", S, 52}};
// Holds the eleven rows of gLOverlayRules and four more: bar chart, box plot, histogram, and
// series plot with statement kind 8. The rows are copied, not shared, so a change meant for both
// overlays must be made twice.
constexpr LayoutRule gLOverlayEqRules[] = {
    {"STGENTRY", K, 2},           {"STGENTRY", K, 1},          {"STGENTRY", K, 3},
    {"STGLEGENDITEM", kAny, 0},   {"STGBARCHART", kAny, 0},    {"STGBOXPLOT", kAny, 0},
    {"STGBVHISTOGRAM", kAny, 0},  {"STGHISTOGRAM", kAny, 0},   {"STGKPICHART", kAny, 0},
    {"STGPATHDIAGRAM", kAny, 0},  {"STGPIECHART", kAny, 0},    {"STGSERIESPLOT", S, 8},
    {"STGSURFACEPLOT", kAny, 0},  {"STGSCATTERMATRIX", kAny, 0}, {"STGTREEMAP", kAny, 0},
};
// Several plot classes match here by one statement kind only. A series plot matches with 57, for
// example, and one with 8, the value in gLOverlayEqRules, does not.
constexpr LayoutRule gLQCOverlayRules[] = {
    {"STGAXIS", kAny, 0},         {"STGENTRY", K, 0},          {"STGBOXPLOT", S, 53},
    {"STGLINEPLOT", kAny, 0},     {"STGNEEDLEPLOT", S, 54},    {"STGQCLIMITSPLOT", kAny, 0},
    {"STGQCPHASEBOXPLOT", kAny, 0}, {"STGQCSTARPLOT", kAny, 0}, {"STGSCATTERPLOT", S, 56},
    {"STGSERIESPLOT", S, 57},     {"STGLAYOUT", kAny, 0},
};
// Layout kind 32 in this list is the kind that gLFaceRules describes, so the two lists together
// govern two levels of nesting.
constexpr LayoutRule gLOverlayExtrudedRules[] = {
    {"STGBARCHART", kAny, 0}, {"STGLEGEND", kAny, 0}, {"STGLAYOUT", K, 32}, {"STGAXIS", kAny, 0}};
constexpr LayoutRule gLFaceRules[] = {{"STGLINEPLOT", S, 21}, {"STGSERIESPLOT", kAny, 0}, {"STGENTRY", K, 0}};
// Shared by kinds 7 and 8. The layout kinds 9 and 10 named here have lists of their own,
// gLPrototype and gLSidebar, which govern the next level down.
constexpr LayoutRule gLDataPLRules[] = {
    {"STGAXIS", kAny, 0}, {"STGLAYOUT", K, 9},  {"STGLAYOUT", K, 10},
    {"STGDRAW", kAny, 0}, {"STGLAYOUT", K, 27}, {"STGLAYOUT", K, 28},
};
constexpr LayoutRule gLSidebar[] = {
    {"STGENTRY", K, 0},  {"STGLAYOUT", K, 2}, {"STGLAYOUT", K, 27},    {"STGLAYOUT", K, 28},
    {"STGLAYOUT", K, 4}, {"STGLAYOUT", K, 3}, {"STGLEGEND", kAny, 0},
};
// Layout kinds are spelled out one by one, and of 0 to 34 just 21, 27 and 28 have no row. A new
// layout kind matches nothing here until it gets a row, so decide about this list whenever a kind
// is added.
constexpr LayoutRule gLPrototype[] = {
    {"STGENTRY", kAny, 0},       {"STGBVHISTOGRAM", kAny, 0}, {"STGSURFACEPLOT", kAny, 0},
    {"STGSCATTERMATRIX", kAny, 0}, {"STGTREEMAP", kAny, 0},
    {"STGLAYOUT", K, 2},  {"STGLAYOUT", K, 4},  {"STGLAYOUT", K, 3},  {"STGLAYOUT", K, 0},  {"STGLAYOUT", K, 1},
    {"STGLAYOUT", K, 5},  {"STGLAYOUT", K, 6},  {"STGLAYOUT", K, 7},  {"STGLAYOUT", K, 8},  {"STGLAYOUT", K, 9},
    {"STGLAYOUT", K, 23}, {"STGLAYOUT", K, 24}, {"STGLAYOUT", K, 10}, {"STGLAYOUT", K, 11}, {"STGLAYOUT", K, 12},
    {"STGLAYOUT", K, 13}, {"STGLAYOUT", K, 14}, {"STGLAYOUT", K, 15}, {"STGLAYOUT", K, 16}, {"STGLAYOUT", K, 17},
    {"STGLAYOUT", K, 18}, {"STGLAYOUT", K, 19}, {"STGLAYOUT", K, 20}, {"STGLAYOUT", K, 22}, {"STGLAYOUT", K, 25},
    {"STGLAYOUT", K, 26}, {"STGLAYOUT", K, 29}, {"STGLAYOUT", K, 34}, {"STGLAYOUT", K, 30}, {"STGLAYOUT", K, 31},
    {"STGLAYOUT", K, 32}, {"STGLAYOUT", K, 33}, {"STGLEGENDITEM", kAny, 0}, {"STGLEGEND", kAny, 0},
};
constexpr LayoutRule gLRegionRules[] = {
    {"STGENTRY", K, 0},         {"STGKPICHART", kAny, 0}, {"STGOVERVIEW", kAny, 0},
    {"STGPATHDIAGRAM", kAny, 0}, {"STGPIECHART", kAny, 0}, {"STGTREEMAP", kAny, 0},
    {"STGLAYOUT", kAny, 0},     {"STGDRAW", kAny, 0},     {"STGLEGEND", kAny, 0},
};
constexpr LayoutRule gLOverlayMapRules[] = {
    {"STGMAP", kAny, 0},        {"STGLEGEND", kAny, 0},    {"STGDRAW", kAny, 0},  {"STGSCATTERPLOT", kAny, 0},
    {"STGSERIESPLOT", kAny, 0}, {"STGBUBBLEPLOT", kAny, 0}, {"STGLAYOUT", K, 27}, {"STGLAYOUT", K, 28},
};
// The three attribute map lists name the same class, STGATTRSTMT, and differ in the statement kind
// alone: 40 here, 41 and 47 in the others. Without that test a statement of one map would match in
// another.
constexpr LayoutRule gLDiscreteAttrMapRules[] = {{"STGATTRSTMT", S, 40}};
constexpr LayoutRule gLRangeAttrMapRules[] = {{"STGATTRSTMT", S, 41}};
constexpr LayoutRule gLDrawPolyRules[] = {{"STGDRAW", K, 5}};
constexpr LayoutRule gLGlobalLegendRules[] = {{"STGLEGEND", K, 0}, {"STGLEGEND", K, 3}};
constexpr LayoutRule gLCategorizationAttrMapRules[] = {{"STGATTRSTMT", S, 47}};

// Taking the array by reference lets N be deduced, so the stored count cannot drift from the list.
// The descriptor keeps a pointer to the rows, which must therefore have static storage, as the
// lists above do.
template <size_t N>
constexpr LayoutRuleDesc desc(int32_t kind, int32_t mode, const LayoutRule (&rules)[N]) {
  return {kind, mode, static_cast<int32_t>(N), rules};
}

}  // namespace

// The second argument is the mode, which tells an allowing list from a denying one. Kinds 2, 4, 5
// and 9 use 0 and the others 1; changing it inverts the meaning of the whole list.
constexpr LayoutRuleDesc gLayoutRuleTable[] = {
    desc(1, 1, gLGraphBlockRules),       desc(13, 1, gLRCAxisRules),         desc(17, 1, gLRCAxisRules),
    desc(2, 0, gLGriddedRules),          desc(6, 1, gL3DRules),              desc(4, 0, gLOverlayRules),
    desc(21, 1, gLInnerMarginRules),     desc(5, 0, gLOverlayEqRules),       desc(30, 1, gLQCOverlayRules),
    desc(31, 1, gLOverlayExtrudedRules), desc(32, 1, gLFaceRules),           desc(7, 1, gLDataPLRules),
    desc(8, 1, gLDataPLRules),           desc(10, 1, gLSidebar),             desc(9, 0, gLPrototype),
    desc(23, 1, gLRegionRules),          desc(24, 1, gLOverlayMapRules),     desc(25, 1, gLDiscreteAttrMapRules),
    desc(26, 1, gLRangeAttrMapRules),    desc(27, 1, gLDrawPolyRules),       desc(28, 1, gLDrawPolyRules),
    desc(29, 1, gLGlobalLegendRules),    desc(34, 1, gLGlobalLegendRules),   desc(33, 1, gLCategorizationAttrMapRules),
};
// These counts are written by hand so that a row lost or added by accident stops the build. Update
// them together with a deliberate change.
static_assert(std::size(gLayoutRuleTable) == 24);
static_assert(std::size(gLPrototype) == 39 && std::size(gLOverlayEqRules) == 15 && std::size(gLOverlayRules) == 11);

// The scan returns the first row of the kind, so a second row for the same kind would never be
// reached. The result points into the static table and is not to be freed.
const LayoutRuleDesc* layoutRulesOf(int32_t kind) {
  for (const LayoutRuleDesc& d : gLayoutRuleTable)
    if (d.kind == kind) return &d;
  // Null means that the kind has no rules, as for 0 or 3. It is an ordinary answer, so callers
  // must test for it.
  return nullptr;
}

}  // namespace xob
