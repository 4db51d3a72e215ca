// The quality-control charts: control limits, phase boxes and star plots.
#include "xob/statements/classes/families.h"
#include "xob/statements/frame/frame.h"

namespace xob::stmt {
namespace {

// Defines the control limits, phase box and star plot classes as constant option tables with a
// ClassRow for each, which the shared scriptOut interprets. The limits plot needs options alone,
// the phase box adds a sub-type and a helper, and the star plot adds a helper and a List of its
// own. That List is tied to one attribute number, which the handler needs in order to create,
// persist, restore and delete it.
constexpr const char* kGraph2DName = "TEMPLATE.STGGRAPH2D";

// The first three rows choose between two names, such as lcl for a constant and lclvar for a
// variable; the other fourteen are style references.
constexpr Opt kLimitsOptions[] = {
    opt(5504, Put::ConstVar, "lcl", "lclvar"),
    opt(5505, Put::ConstVar, "ctl", "ctlvar"),
    opt(5506, Put::ConstVar, "ucl", "uclvar"),
    opt(5507, Put::StyleRef, "lcllabelattrs"),
    opt(5508, Put::StyleRef, "ctllabelattrs"),
    opt(5509, Put::StyleRef, "ucllabelattrs"),
    opt(5510, Put::StyleRef, "lcllineattrs"),
    opt(5511, Put::StyleRef, "ctllineattrs"),
    opt(5512, Put::StyleRef, "ucllineattrs"),
    opt(5513, Put::StyleRef, "sigmalabelattrs"),
    opt(5514, Put::StyleRef, "zoneafillattrs"),
    opt(5515, Put::StyleRef, "zonebfillattrs"),
    opt(5516, Put::StyleRef, "zonecfillattrs"),
    opt(5517, Put::StyleRef, "zoneaoutlineattrs"),
    opt(5518, Put::StyleRef, "zoneboutlineattrs"),
    opt(5519, Put::StyleRef, "zonecoutlineattrs"),
    opt(5520, Put::StyleRef, "zonelabelattrs"),
};

// Kind 52 gives the block plot; other kinds, and an unset -1, give the phase box plot.
constexpr const char* phaseBoxSubType(int32_t kind) { return kind == 52 ? "QCBlockPlot" : "QCPhaseBoxPlot"; }
constexpr Opt kPhaseBoxOptions[] = {
    col(6035, "xstartvar"),
    col(6036, "xendvar"),
    col(6044, "blockvaluevar"),
    opt(6026, Put::StyleRef, "labelfillattrs"),
    opt(4134, Put::StyleRef, "meanattrs"),
    col(6037, "phaseindexvar"),
    col(6038, "phasevaluevar"),
};
constexpr Helper kBlockHelper[] = {{6039}};

// A radius of 0 counts as not given and is left out. The start angle is checked as a whole number
// from 0 to 360.
constexpr Opt kStarOptions[] = {
    opt(6069, Put::VarListItems, "StatVertexVarListItem"),
    opt(6070, Put::Clean, "circles"),
    opt(6071, Put::StyleRef, "circleattrs"),
    opt(6072, Put::PosDblNonZero, "radiusinner"),
    opt(6073, Put::PosDblNonZero, "radiusouter"),
    opt(6074, Put::PosDblNonZero, "radiusmax"),
    opt(6075, Put::StyleRef, "spokeattrs"),
    rng(440, Put::RangeInt, "start", 0, 360),
    opt(3004, Put::Clean, "startype"),
};
constexpr Helper kOOCHelper[] = {{6066}};

}  // namespace

constexpr ClassRow kQCLimitsPlot = {"STGQCLIMITSPLOT", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::Silent,
                                    {.options = kLimitsOptions, .element_name = "StatQCLimits"}};
// The kind is not asked for first, so scriptOut reads it after the parent's part has run.
constexpr ClassRow kQCPhaseBoxPlot = {"STGQCPHASEBOXPLOT", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::Silent,
                                      {.options = kPhaseBoxOptions, .helpers = kBlockHelper,
                                       .element_name = "StatQCPhaseBox", .sub_type = &phaseBoxSubType}};
constexpr ClassRow kQCStarPlot = {"STGQCSTARPLOT", kGraph2DName, kOwnPersistencePattern, 4, {}, 280,
                                  Destructor::Silent,
                                  {.options = kStarOptions, .helpers = kOOCHelper, .element_name = "StatQCStar"}};

int32_t stgqlim(qov::ClassRequest** request) { return handlerOf<kQCLimitsPlot>(request); }
int32_t stgqpbx(qov::ClassRequest** request) { return handlerOf<kQCPhaseBoxPlot>(request); }
// 6069 must stay equal to the vertex list's option row; it is also the tag that opens the List in
// a persisted stream.
int32_t stgqstr(qov::ClassRequest** request) { return listHandlerOf<kQCStarPlot, 6069>(request); }

}  // namespace xob::stmt
