// The bubble, ellipse and fringe plots; the contour plot, heat map and histogram.
#include "xob/statements/classes/families.h"
#include "xob/statements/frame/frame.h"

namespace xob::stmt {
namespace {

// Describes six plot classes as tables: option rows that pair attribute atoms with output names,
// and class rows that join them to a parent and an element name. The entry functions pass their
// row to handlerOf, except for the ellipse, which goes through varListHandlerOf with a list of
// column atoms as well. A new option is therefore a new table row and needs no new function.
constexpr const char* kGraph2DName = "TEMPLATE.STGGRAPH2D";

constexpr Opt kBubbleOptions[] = {
    {381, Put::StatVar, 0, nullptr, "sizevar", nullptr},
    opt(5588, Put::SEALength, "bubbleradiusmin"),
    opt(5589, Put::SEALength, "bubbleradiusmax"),
    opt(5959, Put::Clean, "relativescaletype"),
    opt(5960, Put::DblNonZero, "sizethresholdmax"),
};

// Each semi-axis row carries two output names, the plain one and one ending in "var".
constexpr Opt kEllipseOptions[] = {
    opt(3606, Put::SemiAxis, "semimajor", "semimajorvar"),
    opt(3607, Put::SemiAxis, "semiminor", "semiminorvar"),
};
constexpr Helper kOriginHelper[] = {{4174}};
// Repeats the atoms of kEllipseOptions for varListHandlerOf, so the two tables must change
// together.
constexpr int16_t kEllipseColumns[] = {3606, 3607};

constexpr Opt kFringeOptions[] = {opt(4434, Put::Length, "fringeheight")};

// In the last row nullptr fills the place of the second output name, so that "LEVELS" lands in the
// argument after it.
constexpr Opt kContourOptions[] = {
    opt(4082, Put::Clean, "contourtype"),
    opt(4303, Put::StyleRef, "linelabelattrs"),
    opt(4304, Put::Skey, "linelabelbaseline"),
    opt(4305, Put::Clean, "linelabelformat"),
    opt(4654, Put::Clean, "linelabelposition"),
    opt(3442, Put::PosInt, "nhint"),
    opt(3441, Put::PosInt, "nlevels"),
    opt(1204, Put::NumItems, "StatLevelsValueItem", nullptr, "LEVELS"),
};
constexpr Opt kContourBooleans[] = {flag(93, "gridded")};
// The number 93 ties atom 3755 to the "gridded" flag.
constexpr qov::AttrDecl kContourAttrs[] = {boolAttr(3755, 93)};

// The two boundary rows give an item name and, last, the option's name in capitals; the pairs for
// x and y mirror each other.
constexpr Opt kHeatmapOptions[] = {
    opt(3428, Put::Clean, "xvalues"),
    opt(3444, Put::Clean, "yvalues"),
    opt(5293, Put::MinMaxItems, "StatXBoundaryValueItem", nullptr, "XBOUNDARIES"),
    opt(5294, Put::MinMaxItems, "StatYBoundaryValueItem", nullptr, "YBOUNDARIES"),
    opt(5991, Put::ConstVar, "xbinsize"),
    opt(5992, Put::ConstVar, "ybinsize"),
    opt(5291, Put::SEALength, "xgap"),
    opt(5292, Put::SEALength, "ygap"),
};

constexpr Opt kHistogramOptions[] = {opt(1989, Put::Clean, "scale"), opt(3428, Put::Clean, "xvalues")};

}  // namespace

constexpr ClassRow kBubblePlot = {"STGBUBBLEPLOT", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::Silent,
                                  {.options = kBubbleOptions, .element_name = "StatBubblePlot"}};
// The pattern for variable lists comes with a count of 3, where the other rows here use
// kPlotPattern and 2.
constexpr ClassRow kEllipsePlot = {"STGELLIPSEPLOT", kGraph2DName, kPlotVarListPattern, 3, {}, 280, Destructor::Silent,
                                   {.options = kEllipseOptions, .helpers = kOriginHelper, .element_name = "StatEllipse"}};
// The only row here that sets release_checked.
constexpr ClassRow kFringePlot = {"STGFRINGEPLOT", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::PassThrough,
                                  {.options = kFringeOptions, .element_name = "StatFringe", .release_checked = true}};
constexpr ClassRow kContourPlot = {"STGCONTOURPLOT", kGraph2DName, kPlotPattern, 2, kContourAttrs, 280,
                                   Destructor::PassThrough,
                                   {.options = kContourOptions, .booleans = kContourBooleans, .element_name = "StatContour"}};
constexpr ClassRow kHeatmap = {"STGHEATMAP", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::PassThrough,
                               {.options = kHeatmapOptions, .element_name = "StatHeatmapParm"}};
constexpr ClassRow kHistogram = {"STGHISTOGRAM", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::Silent,
                                 {.options = kHistogramOptions, .element_name = "StatHistogram"}};

int32_t stgbubl(qov::ClassRequest** request) { return handlerOf<kBubblePlot>(request); }
// The column list is a template argument, fixed at compile time along with the row.
int32_t stgellp(qov::ClassRequest** request) { return varListHandlerOf<kEllipsePlot, kEllipseColumns>(request); }
int32_t stgfrng(qov::ClassRequest** request) { return handlerOf<kFringePlot>(request); }
int32_t stgcont(qov::ClassRequest** request) { return handlerOf<kContourPlot>(request); }
int32_t stghtmp(qov::ClassRequest** request) { return handlerOf<kHeatmap>(request); }
int32_t stghist(qov::ClassRequest** request) { return handlerOf<kHistogram>(request); }

}  // namespace xob::stmt
