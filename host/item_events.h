// Element names that the graph module sends as self-contained events: item events (one per
// item of a list-valued option), the data-model announcements and the fixed self-closed
// elements of the data block. The markup document writes these without an end event.
#pragma once
#include <string_view>

namespace qov {

inline constexpr std::string_view kSelfClosedEvents[] = {
    // Data block and fonts.
    "StatInitLists", "StatEmbeddedData", "StatPutData", "StatFontMapItem",
    // Announcements of the special data sources.
    "StatAnnotateModel", "StatMapModel", "statdattrmapmodel", "statdattrvarmodel",
    // Item events of list-valued options.
    "StatActiveColorsItem", "StatAttrMapValueItem", "StatAxisIncludeRangeItem", "StatAxisTickDisplayItem",
    "StatAxisTickValueItem", "StatCategoryVarItem", "StatClipPlotItem", "StatColorsItem",
    "StatColumnVarsItem", "StatDPClassVarsItem", "StatKPIBoundsItem", "StatLPOWeightItem",
    "StatLegendAdditionalNameItem", "StatLegendExcludeListItem", "StatLegendGraphNameItem",
    "StatLevelsValueItem", "StatLinkTipRoleItem", "StatNodeDetailsRoleItem", "StatNodeTipRoleItem",
    "StatOutlierTipRoleItem", "StatRoleItem", "StatRowVarsItem", "StatSortOrderItem",
    "StatTileByVarItem", "StatTipFormatItem", "StatTipLabelItem", "StatTipRoleItem",
    "StatVertexVarListItem", "StatXBoundaryValueItem", "StatYBoundaryValueItem",
    "stataltcolorvalueitem", "statcolormodelcoloritem", "statcolorvalueitem",
    "statlinepatternvalueitem", "statnodecolormodelcoloritem", "statsymbolvalueitem",
    "statviewportplotitem",
};

// True when an element of this name is written self-closed (names compare exactly).
constexpr bool isSelfClosedEvent(std::string_view name) {
  for (std::string_view n : kSelfClosedEvents)
    if (n == name) return true;
  return false;
}

}  // namespace qov
