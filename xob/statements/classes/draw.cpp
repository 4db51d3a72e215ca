// The draw statements, the overview and the symbol definitions (SYMBOLCHAR, SYMBOLIMAGE).
#include "host/atoms.h"
#include "xob/statements/classes/families.h"
#include "xob/statements/frame/frame.h"

namespace xob::stmt {
namespace {

// Describes the draw statement, the overview and the symbol definition as constant tables and
// binds each to a shared handler. One draw class serves seven sub-types and one symbol class
// serves two; the stored kind number selects the name through a small lookup function held in the
// class row. The option tables are not split by kind, so the kinds of a class share one list.
constexpr const char* kComponentName = "TEMPLATE.STGCOMPONENT";

// The position in this array is the kind number, so a new name belongs at the end; inserting one
// in the middle would shift the names of the kinds after it.
constexpr const char* kDrawNames[] = {"DrawText", "DrawLine", "DrawArrow", "DrawRectangle",
                                      "DrawOval", "Draw",     "DrawImage"};
// Kind 2 gives DrawArrow and kind 6 DrawImage; -1 or 7 lies outside the array and gives nullptr.
// The bound is taken from the array, so it follows when a name is added.
constexpr const char* drawSubType(int32_t kind) {
  return kind >= 0 && kind < static_cast<int32_t>(std::size(kDrawNames)) ? kDrawNames[kind] : nullptr;
}
constexpr Opt kDrawOptions[] = {
    opt(555, Put::Clean, "anchor"),
    opt(5417, Put::Clean, "arrowheaddirection"),
    opt(4139, Put::Clean, "arrowheadshape"),
    opt(5415, Put::Dbl, "arrowheadscale"),
    opt(5416, Put::Dbl, "cornerradius"),
    opt(770, Put::Clean, "display"),
    opt(254, Put::Clean, "justify"),
    opt(5401, Put::Clean, "layer"),
    rng(2927, Put::RangeDbl, "transparency", 0, 1),
    opt(2973, Put::Clean, "widthunit"),
    opt(2974, Put::Clean, "heightunit"),
    opt(5414, Put::Clean, "sizeunit"),
    opt(809, Put::ConstVarUnq, "image"),
    opt(1989, Put::Clean, "scale"),
    opt(551, Put::ConstVarUnq, "url"),
    opt(1050, Put::ConstVarUnq, "x"),
    opt(1051, Put::ConstVarUnq, "y"),
    opt(5402, Put::ConstVarUnq, "x1"),
    opt(5403, Put::ConstVarUnq, "y1"),
    opt(5404, Put::ConstVarUnq, "x2"),
    opt(5405, Put::ConstVarUnq, "y2"),
    opt(3568, Put::Clean, "xaxis"),
    opt(3570, Put::Clean, "yaxis"),
    opt(5399, Put::Clean, "xspace"),
    opt(5400, Put::Clean, "yspace"),
    opt(5410, Put::Clean, "x1space"),
    opt(5411, Put::Clean, "y1space"),
    opt(5412, Put::Clean, "x2space"),
    opt(5413, Put::Clean, "y2space"),
    opt(5502, Put::Clean, "drawspace"),
};

constexpr const char* symbolSubType(int32_t kind) {
  return kind == 0 ? "SymbolChar" : kind == 1 ? "SymbolImage" : nullptr;
}
// Both offsets are bounded to -0.5 through 0.5. Atom 1989, scale, goes through PosDbl here but
// through Clean in the draw table.
constexpr Opt kSymbolOptions[] = {
    opt(6124, Put::SymbolChar, "char"),
    opt(809, Put::ConstVarUnq, "image"),
    rng(6125, Put::RangeDbl, "hoffset", -0.5, 0.5),
    opt(1989, Put::PosDbl, "scale"),
    rng(6126, Put::RangeDbl, "voffset", -0.5, 0.5),
};

}  // namespace

// StgComponent's scriptOut already adds the common attributes, so the draw statement does
// not call addCommonAttrs a second time.
constexpr ClassRow kDraw = {"STGDRAW", kComponentName, kPlotPattern, 2, {}, 280, Destructor::Silent,
                            {.options = kDrawOptions, .element_name = "StatDraw", .sub_type = &drawSubType,
                             .kind_atom = qov::A_KIND, .unit = "stgdraw", .kind_line = __LINE__}};
constexpr ClassRow kOverview = {"STGOVERVIEW", kComponentName, kPlotPattern, 2, {}, 280, Destructor::PassThrough,
                                {.options = {}, .element_name = "StatOverview"}};
// Unlike the draw row, it takes its kind from atom 6123 and sets req_args. kind_line is __LINE__,
// so the number it carries changes whenever lines are added above it.
constexpr ClassRow kSymbol = {"STGSYMBOL", kComponentName, kOptionObjectPattern, 2, {}, 280, Destructor::Silent,
                              {.options = kSymbolOptions, .element_name = "StatSymbolDefn", .sub_type = &symbolSubType,
                               .kind_atom = 6123, .clear = false, .req_args = true, .unit = "stgsymb",
                               .kind_line = __LINE__}};

int32_t stgdraw(qov::ClassRequest** request) { return handlerOf<kDraw>(request); }
int32_t stgovrv(qov::ClassRequest** request) { return handlerOf<kOverview>(request); }
int32_t stgsymb(qov::ClassRequest** request) { return plainNewHandlerOf<kSymbol>(request); }

}  // namespace xob::stmt
