// The bar chart, the bivariate histogram and the block plot.
#include "xob/statements/classes/classes.h"
#include "xob/statements/frame/frame.h"

namespace xob::stmt {
namespace {

// Describes three plot classes almost wholly as data. Option rows pair attribute atoms with output
// names, and each class row joins its tables to a class name, a parent and an element name; the
// entry functions at the end hand their row to handlerOf. The one decision made in code is the bar
// subtype: kind 39 gives "AreaBarParm" and any other kind "BarChartParm".
constexpr const char* barSubType(int32_t kind) { return kind == 39 ? "AreaBarParm" : "BarChartParm"; }

constexpr Opt kBarOptions[] = {
    col(5342, "responsewidthvar"),
    col(5341, "responseheightvar"),
    opt(5081, Put::TriState, "barlabel"),
    opt(5025, Put::StyleRef, "barlabelattrs"),
    opt(5830, Put::Clean, "barlabelfitpolicy"),
    opt(5026, Put::Clean, "barlabelformat"),
    opt(5343, Put::Clean, "datalabelorientation"),
    opt(5074, Put::Clean, "skin"),
    opt(3702, Put::Clean, "stat"),
    col(789, "target"),
};
// The name "barlabel" is also written by the Put::TriState row for atom 5081, so a change to one
// needs a look at the other.
constexpr Opt kBarBooleans[] = {flag(154, "barlabel")};
// The number 154 links atom 5024 to the flag row above and must be the same in both.
constexpr qov::AttrDecl kBarAttrs[] = {boolAttr(5024, 154)};

constexpr Opt kBVOptions[] = {opt(3428, Put::Clean, "xvalues"), opt(3444, Put::Clean, "yvalues")};

constexpr Opt kBlockOptions[] = {
    col(4308, "blockvar"),
    opt(5377, Put::Clean, "blockattrvar"),
    col(5985, "blocklabel"),
};
constexpr Opt kBlockBooleans[] = {flag(168, "extendblockonmissing"), flag(134, "repeatedvalues")};
// 168 and 134 link these atoms to the rows of kBlockBooleans; the order of the entries is the same
// in both tables.
constexpr qov::AttrDecl kBlockAttrs[] = {boolAttr(5372, 168), boolAttr(4306, 134)};

constexpr Helper kBarHelpers[] = {{4067}};
constexpr Helper kBlockHelpers[] = {{6039}};
constexpr const char* kGraph2DName = "TEMPLATE.STGGRAPH2D";

}  // namespace

constexpr ClassRow kBarChart = {"STGBARCHART", kGraph2DName, kPlotPattern, 2, kBarAttrs, 280, Destructor::Silent,
                                {.options = kBarOptions, .helpers = kBarHelpers, .booleans = kBarBooleans, .element_name = "StatBar",
                                 .sub_type = &barSubType}};
// This class has no booleans, so its attribute list is empty and the row names no helpers.
constexpr ClassRow kBVHistogram = {"STGBVHISTOGRAM", kGraph2DName, kPlotPattern, 2, {}, 280,
                                   Destructor::PassThrough,
                                   {.options = kBVOptions, .element_name = "StatBVHistogram"}};
constexpr ClassRow kBlockPlot = {"STGBLOCKPLOT", kGraph2DName, kPlotPattern, 2, kBlockAttrs, 280, Destructor::Silent,
                                 {.options = kBlockOptions, .helpers = kBlockHelpers, .booleans = kBlockBooleans, .element_name = "StatBlock"}};

int32_t stgbarc(qov::ClassRequest** request) { return handlerOf<kBarChart>(request); }
int32_t stgbihg(qov::ClassRequest** request) { return handlerOf<kBVHistogram>(request); }
int32_t stgblkp(qov::ClassRequest** request) { return handlerOf<kBlockPlot>(request); }

}  // namespace xob::stmt
