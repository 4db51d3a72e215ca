// The surface plot, the tree map (and mosaic plot), the waterfall chart and the map region
// layer.
#include "xob/statements/classes/families.h"
#include "xob/statements/frame/frame.h"

namespace xob::stmt {
namespace {

// Defines the surface, tree map, waterfall and map region classes as constant tables for the
// shared scriptOut, with one entry function per class. They differ mainly in what they add to the
// common pattern: the surface plot contributes a data column, the tree map keeps a List of its
// own, the waterfall overrides an option of its base, and the map region persists through its
// parent. Each entry function picks the handler template that supplies that addition.
constexpr const char* kGraph2DName = "TEMPLATE.STGGRAPH2D";

// The gradient row has just a column name: a value that is not a data column writes nothing.
constexpr Opt kSurfaceOptions[] = {
    {4159, Put::StatVar, 0, nullptr, "surfacecolorgradient", nullptr},
    opt(5424, Put::Clean, "surfacecolorgradientattrvar"),
    opt(2061, Put::Clean, "surfacetype"),
};
constexpr int16_t kSurfaceColumns[] = {4159};

// Kind 34 is the tree map; other kinds, an unset -1 included, are written as the mosaic plot.
constexpr const char* treemapSubType(int32_t kind) { return kind == 34 ? "TreeMap" : "MosaicPlotParm"; }
// The tile variables are sent to the sink as items, while the other rows add attributes to the
// bag.
constexpr Opt kTreemapOptions[] = {
    col(211, "countvar"),
    opt(5336, Put::VarListItems, "StatTileByVarItem"),
    opt(5334, Put::PosInt, "datalabellevel"),
    opt(4822, Put::PosInt, "detaillevel"),
    col(381, "sizevar"),
    opt(5352, Put::StyleRef, "statustextattrs"),
    opt(5482, Put::LengthList, "gutter"),
    opt(5938, Put::StyleRef, "insidevalueattrs"),
    opt(5939, Put::Clean, "valuelocation"),
    opt(5940, Put::Clean, "xvaluefitpolicy"),
    opt(5941, Put::Clean, "yvaluefitpolicy"),
};
// Bit 101 must match the declaration below, which ties attribute 5937 to it.
constexpr Opt kTreemapBooleans[] = {flag(101, "squared")};
constexpr qov::AttrDecl kTreemapAttrs[] = {boolAttr(5937, 101)};

// A barwidth of 0 counts as not given, and other values are checked against 0 to 1. An
// initialbarvalue of 0 is still written, because a start at zero is a real value.
constexpr Opt kWaterfallOptions[] = {
    opt(5025, Put::StyleRef, "barlabelattrs"),
    opt(5830, Put::Clean, "barlabelfitpolicy"),
    opt(5026, Put::Clean, "barlabelformat"),
    rng(1562, Put::RangeDblNonZero, "barwidth", 0, 1),
    opt(5319, Put::Dbl, "initialbarvalue"),
    opt(5320, Put::Clean, "initialbartickvalue"),
    opt(5321, Put::StyleRef, "initialbarattrs"),
    opt(5317, Put::Clean, "finalbartickvalue"),
    opt(5318, Put::StyleRef, "finalbarattrs"),
    opt(4127, Put::StyleRef, "connectattrs"),
    opt(5556, Put::StyleRef, "connectincreasingattrs"),
    opt(5555, Put::StyleRef, "connectdecreasingattrs"),
    opt(385, Put::Clean, "connect"),
    opt(2903, Put::Clean, "filltype"),
    opt(3702, Put::Clean, "stat"),
};
// The bar label boolean is the bar chart's, kept by an ancestor; the waterfall does not
// write it. Its bar width replaces the plot base's.
constexpr qov::AttrDecl kWaterfallAttrs[] = {[] {
  // The bit number is kept and just the storage is replaced by -1, as ancestorBool in support.h
  // does.
  qov::AttrDecl a = boolAttr(5024, 154);
  a.storage = -1;
  return a;
}()};
// replacedAtoms returns this list for a waterfall object. Passed to writeRows as its skip list, it
// keeps barwidth from being written a second time by the base's rows.
constexpr int16_t kWaterfallReplaces[] = {1562};

constexpr Opt kMapOptions[] = {
    col(5354, "mapidvar"),
    opt(5434, Put::StyleRef, "emptyfillattrs"),
    opt(5435, Put::StyleRef, "emptyoutlineattrs"),
    opt(3702, Put::Clean, "stat"),
    opt(5607, Put::StyleRef, "missingfillattrs"),
};

}  // namespace

constexpr ClassRow kSurfacePlot = {"STGSURFACEPLOT", kGraph2DName, kPlotVarListPattern, 3, {}, 280,
                                   Destructor::PassThrough, {.options = kSurfaceOptions, .element_name = "StatSurface"}};
// The sub-type makes scriptOut read the kind even though no helper needs it.
constexpr ClassRow kTreemap = {"STGTREEMAP", kGraph2DName, kOwnPersistencePattern, 4, kTreemapAttrs, 280,
                               Destructor::PassThrough,
                               {.options = kTreemapOptions, .booleans = kTreemapBooleans, .element_name = "StatTreemap",
                                .sub_type = &treemapSubType}};
constexpr ClassRow kWaterfallChart = {"STGWATERFALLCHART", kGraph2DName, kPlotPattern, 2, kWaterfallAttrs, 280,
                                      Destructor::Silent,
                                      {.options = kWaterfallOptions, .element_name = "StatWaterfall",
                                       .replaces = kWaterfallReplaces}};
// Kind 42 (no statement makes it) writes only the children.
constexpr ClassRow kMap = {"STGMAP", kGraph2DName, kOwnPersistencePattern, 4, {}, 280, Destructor::PassThrough,
                           {.options = kMapOptions, .element_name = "StatMapRegionLayer", .element_kind = 43}};

int32_t stgsurf(qov::ClassRequest** request) { return varListHandlerOf<kSurfacePlot, kSurfaceColumns>(request); }
// 5336 must stay equal to the tile variable row, since the List is stored and tagged under that
// number.
int32_t stgtrmp(qov::ClassRequest** request) { return listHandlerOf<kTreemap, 5336>(request); }
int32_t stgwtrf(qov::ClassRequest** request) { return handlerOf<kWaterfallChart>(request); }
int32_t stgmapc(qov::ClassRequest** request) { return parentPersistHandlerOf<kMap>(request); }

}  // namespace xob::stmt
