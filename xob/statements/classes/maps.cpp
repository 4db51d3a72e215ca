// The attribute-map statements (VALUE, RANGE and LEVEL; the attribute variables), the
// annotation and axis table statements, and the attribute bags (...ATTRS=(...)).
#include "host/atoms.h"
#include "xob/statements/classes/classes.h"
#include "xob/statements/frame/frame.h"

namespace xob::stmt {
namespace {

// Describes the attribute-map, attribute-variable, annotation, axis-table and attribute-bag
// classes as constant tables. Each ClassRow joins a parent class to option rows, which pair an
// attribute atom with an output name and a way of writing its value. Two rows also carry a
// function that derives a sub type from the statement kind. The entry functions at the end pass a
// class request to a handler instantiated with the matching row; the attribute bag uses a
// different handler from the others, since its row follows the option-object pattern.
constexpr const char* attrStmtSubType(int32_t kind) { return kind == 40 ? "Value" : kind == 41 ? "Range" : "Level"; }
// Kind 0 is discrete and 1 is range; every other value, not just 2, yields CategorizationAttrVar.
constexpr const char* attrVarSubType(int32_t kind) {
  return kind == 0 ? "DiscreteAttrVar" : kind == 1 ? "RangeAttrVar" : "CategorizationAttrVar";
}

// VALUE, RANGE and LEVEL share this table, whichever sub type attrStmtSubType returns. The two
// ColorItems rows have no second name and carry the upper-case name of a color model instead,
// matching the StyleRef rows for 5738 and 5421.
constexpr Opt kAttrStmtOptions[] = {
    opt(287, Put::AttrValue, "StatAttrMapValueItem"),
    opt(5368, Put::Clean, "minvalue"),
    opt(5369, Put::Clean, "minexclude"),
    opt(5370, Put::Clean, "maxvalue"),
    opt(5371, Put::Clean, "maxexclude"),
    opt(5736, Put::ColorStyleRef, "rangealtcolor"),
    opt(5419, Put::ColorStyleRef, "rangecolor"),
    opt(5738, Put::StyleRef, "rangealtcolormodel"),
    opt(5421, Put::StyleRef, "rangecolormodel"),
    opt(5737, Put::ColorItems, "stataltcolorvalueitem", nullptr, "RANGEALTCOLORMODEL"),
    opt(5420, Put::ColorItems, "statcolorvalueitem", nullptr, "RANGECOLORMODEL"),
};
constexpr Opt kAttrVarOptions[] = {opt(5380, Put::Clean, "attrvar"), opt(5381, Put::Clean, "attrmap")};

constexpr Opt kGannoOptions[] = {opt(102, Put::ConstVarUnq, "id")};
// Atom 287 is a column here but an AttrValue in kAttrStmtOptions: an atom's treatment belongs to
// the table and not to the atom.
constexpr Opt kAxisTableOptions[] = {
    col(287, "valuevar"),
    opt(6016, Put::ConstVarUnq, "headerlabel"),
    opt(4467, Put::StyleRef, "headerlabelattrs"),
    opt(209, Put::ScExprUnit, "position"),
    opt(954, Put::Length, "indent"),
    col(6062, "indentweight"),
    opt(3702, Put::Clean, "stat"),
    col(6063, "textgroup"),
    opt(6064, Put::Clean, "textgroupattrvar"),
};

// The Put value decides how a member is converted, so similar members can differ: size goes out
// through SizePoints, thickness through SEALength and linelength through Length. Check the
// conversion when adding a row, not only the name.
constexpr Opt kBagOptions[] = {
    opt(627, Put::ColorStyleRef, "color"),      opt(381, Put::SizePoints, "size"),
    opt(6205, Put::Length, "linelength"),       opt(143, Put::StyleElemText, "family"),
    opt(380, Put::StyleElemText, "style"),      opt(382, Put::StyleElemText, "weight"),
    opt(2206, Put::Pattern, "pattern"),         opt(1550, Put::SEALength, "thickness"),
    opt(2927, Put::UnitDbl, "transparency"),    opt(612, Put::StyleElemText, "symbol"),
    opt(234, Put::Length, "left"),              opt(235, Put::Length, "right"),
    opt(220, Put::Length, "top"),               opt(1589, Put::Length, "bottom"),
    opt(809, Put::StyleElemUnq, "image"),       opt(1989, Put::StyleElemText, "scale"),
    opt(5485, Put::StyleElemText, "fitposition"),
};

// An unnamed namespace keeps this constant local to its source file, so it does not clash with the
// same name used for the line plots.
constexpr const char* kGraph2DName = "TEMPLATE.STGGRAPH2D";

}  // namespace

constexpr ClassRow kAttrStmt = {"STGATTRSTMT", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::Silent,
                                {.options = kAttrStmtOptions, .element_name = "StatAttrStmt", .sub_type = &attrStmtSubType}};
// Unlike the other statements here it descends from STGCOMPONENT, and it names A_KIND as the atom
// for its kind.
constexpr ClassRow kAttrVar = {"STGATTRVAR", "TEMPLATE.STGCOMPONENT", kPlotPattern, 2, {}, 280, Destructor::Silent,
                               {.options = kAttrVarOptions, .element_name = "StatAttrVar", .sub_type = &attrVarSubType,
                                .kind_atom = qov::A_KIND}};
constexpr ClassRow kGanno = {"STGGANNO", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::Silent,
                             {.options = kGannoOptions, .element_name = "StatSGanno"}};
constexpr ClassRow kAxisTable = {"STGAXISTABLE", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::Silent,
                                 {.options = kAxisTableOptions, .element_name = "StatAxisTable"}};
// A bag is an option object and not a plot: it has its own pattern, a size of 248 where the plots
// have 280, an empty element, no parent call and no clearing. Its name atom is 4072.
constexpr ClassRow kAttributes = {"STGATTRIBUTES", "TEMPLATE.TEMPLATE", kOptionObjectPattern, 2, {}, 248,
                                  Destructor::Silent,
                                  {.options = kBagOptions, .element = Element::Empty, .element_name = "StatAttrBag",
                                   .parent_call = false, .name_atom = 4072, .clear = false}};

int32_t stgatst(qov::ClassRequest** request) { return handlerOf<kAttrStmt>(request); }
int32_t stgatvr(qov::ClassRequest** request) { return handlerOf<kAttrVar>(request); }
int32_t stganno(qov::ClassRequest** request) { return handlerOf<kGanno>(request); }
int32_t stgaxtb(qov::ClassRequest** request) { return handlerOf<kAxisTable>(request); }
// kAttributes is built on kOptionObjectPattern, so it goes through optionObjectHandlerOf; the plot
// rows above use handlerOf.
int32_t stgattr(qov::ClassRequest** request) { return optionObjectHandlerOf<kAttributes>(request); }

}  // namespace xob::stmt
