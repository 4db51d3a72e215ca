// The line statements (drop, reference and parameter lines), the line chart, the needle
// plot, the pie chart and the high-low plot.
#include "xob/statements/classes/families.h"
#include "xob/statements/frame/frame.h"
#include "xob/statements/frame/script.h"

namespace xob::stmt {
namespace {

// Describes five plot statement classes as constant tables and gives each an entry function. A
// ClassRow ties together the class name, its parent, its attribute declarations and the rows that
// turn stored attributes into named output options. Data flows one way: an entry function at the
// end hands the class request to handlerOf, instantiated with its row, and the row supplies what
// differs between the classes. Where the statement kind matters, the row carries a small function
// that picks a name from it.
constexpr const char* kGraph2DName = "TEMPLATE.STGGRAPH2D";

// A boolean whose storage an ancestor keeps.
constexpr qov::AttrDecl ancestorBool(int32_t atom, int32_t bit) {
  // Atom and bit are declared just as boolAttr does it; the storage value of -1 is the only
  // difference.
  qov::AttrDecl a = boolAttr(atom, bit);
  a.storage = -1;
  return a;
}

// Only the name is filled in: kind 10 gives the drop line, 21 the reference line, and any other
// kind falls through to StatLineParm. It cannot fail.
int32_t lineElement(qov::HostObject*, const ScriptCtx&, int32_t kind, ElementChoice* e) {
  e->name = kind == 10 ? "StatDropLine" : kind == 21 ? "StatReferenceLine" : "StatLineParm";
  return 0;
}
// One table serves all the kinds that lineElement tells apart; nothing in it depends on the kind.
constexpr Opt kLineOptions[] = {opt(4233, Put::Clean, "dropto")};

constexpr Opt kLineChartOptions[] = {
    opt(3702, Put::Clean, "stat"),
    opt(5875, Put::StyleRef, "vertexlabelattrs"),
    opt(5876, Put::Clean, "vertexlabelformat"),
};
// Bit 154 is the one kLineChartAttrs declares for atom 5874, so a change must be made in both
// tables.
constexpr Opt kLineChartBooleans[] = {flag(154, "vertexlabel")};
constexpr qov::AttrDecl kLineChartAttrs[] = {boolAttr(5874, 154)};

// Kind 54 is also the kind named in kNeedleHelpers; any other kind is a plain NeedlePlot.
constexpr const char* needleSubType(int32_t kind) { return kind == 54 ? "QCNeedlePlot" : "NeedlePlot"; }
constexpr Helper kNeedleHelpers[] = {{6066, 54}};

// The start row is the one with bounds: it carries the range 0 to 360 along with its name.
constexpr Opt kPieOptions[] = {
    opt(5609, Put::Clean, "categorydirection"),
    opt(4022, Put::Clean, "datalabelcontent"),
    opt(5297, Put::Clean, "datalabellocation"),
    opt(5299, Put::SEALength, "groupgap"),
    opt(4292, Put::Clean, "labelfitpolicy"),
    rng(440, Put::RangeInt, "start", 0, 360),
    opt(3702, Put::Clean, "stat"),
    opt(103, Put::Clean, "type"),
};
// Bits 162 and 206 stand in the opposite order in kPieAttrs, so the bit number and not the
// position links the two tables.
constexpr Opt kPieBooleans[] = {flag(162, "otherslice"), flag(206, "centerfirstslice")};
constexpr qov::AttrDecl kPieAttrs[] = {boolAttr(6175, 206), boolAttr(5295, 162)};

// The two cap rows carry a second name ending in "var" beside the plain one; the column rows have
// a single name.
constexpr Opt kHighLowOptions[] = {
    opt(5461, Put::Cap, "lowcap", "lowcapvar"),
    opt(5462, Put::Cap, "highcap", "highcapvar"),
    col(5476, "highlabelvar"),
    col(5477, "lowlabelvar"),
    col(5459, "highvar"),
    col(5460, "lowvar"),
    col(708, "openvar"),
    col(494, "closevar"),
    opt(5458, Put::SEALength, "intervalbarwidth"),
    opt(103, Put::Clean, "type"),
    opt(5928, Put::Clean, "endcapdisplaypolicy"),
    opt(6065, Put::Clean, "clipcapshape"),
};
constexpr Opt kHighLowBooleans[] = {flag(190, "clipcap")};
// Bit 190 is the one kHighLowBooleans writes as "clipcap"; it is declared here without storage of
// its own.
constexpr qov::AttrDecl kHighLowAttrs[] = {ancestorBool(6017, 190)};

}  // namespace

// No fixed element name is given, because lineElement supplies it from the kind.
constexpr ClassRow kLinePlot = {"STGLINEPLOT", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::Silent,
                                {.options = kLineOptions, .element_fn = &lineElement}};
constexpr ClassRow kLineChart = {"STGLINECHART", kGraph2DName, kPlotPattern, 2, kLineChartAttrs, 280,
                                 Destructor::Silent,
                                 {.options = kLineChartOptions, .booleans = kLineChartBooleans,
                                  .element_name = "StatLineChart"}};
// Differs from its neighbours in the PassThrough destructor and in having no option rows; its
// output is shaped by the helper, the sub type and kind_first.
constexpr ClassRow kNeedlePlot = {"STGNEEDLEPLOT", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::PassThrough,
                                  {.options = {}, .helpers = kNeedleHelpers, .element_name = "StatNeedle",
                                   .sub_type = &needleSubType, .kind_first = true}};
constexpr ClassRow kPieChart = {"STGPIECHART", kGraph2DName, kPlotPattern, 2, kPieAttrs, 280, Destructor::Silent,
                                {.options = kPieOptions, .booleans = kPieBooleans, .element_name = "StatPie"}};
constexpr ClassRow kHighLow = {"STGHIGHLOW", kGraph2DName, kPlotPattern, 2, kHighLowAttrs, 280, Destructor::Silent,
                               {.options = kHighLowOptions, .booleans = kHighLowBooleans, .element_name = "StatHighLow"}};

// The row is a template argument, so each entry function is bound to its class at compile time.
int32_t stgline(qov::ClassRequest** request) { return handlerOf<kLinePlot>(request); }
int32_t stglinc(qov::ClassRequest** request) { return handlerOf<kLineChart>(request); }
int32_t stgneed(qov::ClassRequest** request) { return handlerOf<kNeedlePlot>(request); }
int32_t stgpiec(qov::ClassRequest** request) { return handlerOf<kPieChart>(request); }
int32_t stghilo(qov::ClassRequest** request) { return handlerOf<kHighLow>(request); }

}  // namespace xob::stmt
