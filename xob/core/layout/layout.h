// The layout class StgLayout (class handler stglyot): every layout block of a template, from
// the StatGraph root to cells, headers, attribute maps, draw polygons and global legends. A
// layout's kind (A_KIND) indexes StgLayoutNames, which is also its element's sub-type text.
#pragma once
#include <cstdint>
#include <string_view>

#include "host/objects.h"

namespace xob {

// The layout kinds, indexes of StgLayoutNames.
enum LayoutKind : int32_t {
  kLayoutAbsolute = 0, kLayoutStatGraph = 1, kLayoutGridded = 2, kLayoutLattice = 3,
  kLayoutOverlay = 4, kLayoutOverlayEquated = 5, kLayoutOverlay3D = 6, kLayoutDataPanel = 7,
  kLayoutDataLattice = 8, kLayoutPrototype = 9, kLayoutSideBar = 10, kLayoutCell = 11,
  kLayoutCellHeader = 12, kLayoutInnerMargin = 21, kLayoutIf = 22, kLayoutOverlayMap = 24,
  kLayoutDiscreteAttrMap = 25, kLayoutRangeAttrMap = 26, kLayoutDrawPolygon = 27,
  kLayoutDrawPolyline = 28, kLayoutGlobalLegend = 29, kLayoutFace = 32,
  kLayoutCategorizationAttrMap = 33, kLayoutQCGlobalLegend = 34,
};
inline constexpr int32_t kLayoutKindCount = 35;

// The layout kind names, ending with a null entry.
inline constexpr const char* StgLayoutNames[kLayoutKindCount + 1] = {
    "LayoutAbsolute", "StatGraph", "LayoutGridded", "LayoutLattice", "LayoutOverlay",
    "LayoutOverlayEquated", "LayoutOverlay3D", "LayoutDataPanel", "LayoutDataLattice",
    "LayoutPrototype", "SideBar", "Cell", "CellHeader", "ColumnAxes", "Column2Axes",
    "ColumnHeaders", "Column2Headers", "RowAxes", "Row2Axes", "RowHeaders", "Row2Headers",
    "InnerMargin", "If", "LayoutRegion", "LayoutOverlayMap", "DiscreteAttrMap", "RangeAttrMap",
    "DrawPolygon", "DrawPolyline", "LayoutGlobalLegend", "LayoutQCOverlay",
    "LayoutOverlayExtruded", "Face", "CategorizationAttrMap", "LayoutQCGlobalLegend", nullptr,
};

// The element a layout of this kind writes: "StatSubLayout" for SideBar to InnerMargin and
// Face, "StatLayout" for every other kind.
constexpr std::string_view layoutElementName(int32_t kind) {
  return (kind >= kLayoutSideBar && kind <= kLayoutInnerMargin) || kind == kLayoutFace ? "StatSubLayout"
                                                                                       : "StatLayout";
}
// The sub-type text of a kind; empty for a kind outside the table.
constexpr std::string_view layoutKindName(int32_t kind) {
  return kind >= 0 && kind < kLayoutKindCount ? StgLayoutNames[kind] : "";
}

// Method numbers of StgLayout's attribute groups.
enum LayoutMethod : int32_t {
  M_ADD3DATTRS = 3992,
  M_ADDDATAPANELLATTICEATTRS = 4458,
  M_ADDOVERLAYMAPATTRS = 5353,
  M_ADDPOLYATTRS = 5398,
  M_ADDGLOBALLEGENDATTRS = 5481,
};

// Attributes the layout class keeps itself.
inline constexpr int16_t A_SIDEBARMARK = 4828;   // 1 on a SideBar
inline constexpr int16_t A_MAINLAYOUT = 4838;    // 1 on the root once its main layout is added
inline constexpr int16_t A_CLASSVARS = 4462;     // List
inline constexpr int16_t A_INSETVARS = 2944;     // List
inline constexpr int16_t A_LIST5354 = 5354;      // List
inline constexpr int16_t A_COLUMNVARS = 5452;    // List
inline constexpr int16_t A_ROWVARS = 3668;       // List
inline constexpr int16_t A_ROLEMAP = 4223;       // AssociativeArray: role -> variable
inline constexpr int16_t A_SORTORDERS = 1553;    // AssociativeArray: variable -> sort order

// A second child of a side bar, or a second main layout of the root (substitution: int32 1).
inline constexpr int32_t kOneChildOnly = qov::st(0x80122352);

// The class handler the entry routes "StgLayout" to.
int32_t stglyot(qov::ClassRequest** request);

// StgLayout's methods, bound by stglyot.
int32_t lytNew(qov::HostObject* handle, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t lytDelete(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t lytAddChild(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t lytPersist(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t lytRestore(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t lytScriptOut(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t lytAdd3DAttrs(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t lytAddDataPanelLatticeAttrs(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t lytAddOverlayMapAttrs(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t lytAddPolyAttrs(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t lytAddGlobalLegendAttrs(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);

}  // namespace xob
