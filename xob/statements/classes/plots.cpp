// The box and band plots, and the series, scatter, step and vector plots.
#include "xob/statements/classes/classes.h"
#include "xob/statements/frame/frame.h"

namespace xob::stmt {
namespace {

// Defines the box, band, series, scatter, step and vector plot classes as constant tables read by
// the shared scriptOut. A boolean option normally takes two entries joined by a bit number: an
// attribute declaration that ties the attribute to the bit, and a flag row that writes the bit
// under its output name. Box, series and scatter pick a sub-type from the statement kind, and each
// runs helper method 6066 for its quality-control kind alone. Box and band also name the
// attributes whose columns addVarList collects.
constexpr const char* kGraph2DName = "TEMPLATE.STGGRAPH2D";

// Kind 53 is the quality-control form; other kinds, an unset -1 included, are written as the plain
// box plot.
constexpr const char* boxSubType(int32_t kind) { return kind == 53 ? "QCBoxPlotParm" : "BoxPlotParm"; }
// The first row reads no attribute: it takes the panel count and number from the symbol store. The
// statvar row has no constant name, so a value that is not a data column writes nothing.
constexpr Opt kBoxOptions[] = {
    opt(0, Put::PanelValues, nullptr),
    {3702, Put::StatVar, 0, nullptr, "statvar", nullptr},
    opt(2077, Put::UnitDbl, "boxwidth"),
    opt(3598, Put::Clean, "capshape"),
    opt(6079, Put::StyleRef, "clipdatamarkerattrs"),
    opt(385, Put::Clean, "connect"),
    opt(4447, Put::Clean, "displaystats"),
    opt(5480, Put::AutoOrLength, "intervalboxwidth"),
    opt(5208, Put::StrItems, "StatOutlierTipRoleItem"),
    opt(4134, Put::StyleRef, "meanattrs"),
    opt(4135, Put::StyleRef, "medianattrs"),
    opt(4136, Put::StyleRef, "outlierattrs"),
    opt(4137, Put::StyleRef, "whiskerattrs"),
};
// The second number limits the helper to one kind: kind 53 runs method 6066, and another kind
// skips it.
constexpr Helper kBoxHelpers[] = {{6066, 53}};
// A flag is written just when its bit is marked as set on the object, so an explicit false appears
// as "false" and an untouched option does not appear.
constexpr Opt kBoxBooleans[] = {flag(199, "clipdata"), flag(88, "extreme"), flag(95, "labelfar"), flag(99, "spread")};
// The bits must agree with the flag table, as 6078 and clipdata do on 199; a mismatch would write
// one option's state under another's name.
constexpr qov::AttrDecl kBoxAttrs[] = {boolAttr(6078, 199), boolAttr(3235, 88), boolAttr(3569, 95), boolAttr(3605, 99)};
constexpr int16_t kBoxColumns[] = {3702};

// A limit has two output names: a literal or a template constant goes under limitupper, a data
// column under limituppervar. The lower limit works alike.
constexpr Opt kBandOptions[] = {
    opt(4064, Put::Limit, "limitupper", "limituppervar"),
    opt(4065, Put::Limit, "limitlower", "limitlowervar"),
    opt(3423, Put::Clean, "modelname"),
    opt(103, Put::Clean, "type"),
};
// Either limit may be a column, so both are offered to the variable list, the upper one first.
constexpr int16_t kBandColumns[] = {4064, 4065};

// Example: 31 gives ParetoLine, 57 QCSeriesPlot, 59 PolygonPlot, and 12 or an unset -1 falls
// through to SeriesPlot.
constexpr const char* seriesSubType(int32_t kind) {
  return kind == 31 ? "ParetoLine" : kind == 57 ? "QCSeriesPlot" : kind == 59 ? "PolygonPlot" : "SeriesPlot";
}
// An offset that names a column is written under its var name; otherwise it is evaluated against
// the range -0.5 to 0.5.
constexpr Opt kSeriesOptions[] = {
    opt(555, Put::Clean, "anchor"),
    opt(6130, Put::Clean, "labellocation"),
    opt(6083, Put::CleanStripped, "labelsplitchar"),
    opt(6084, Put::Clean, "labelsplitjustify"),
    opt(6158, Put::Clean, "rotatelabel"),
    opt(3198, Put::Offset, "xoffset", "xoffsetvar"),
    opt(3199, Put::Offset, "yoffset", "yoffsetvar"),
};
constexpr Helper kSeriesHelpers[] = {{6066, 57}};
constexpr Opt kSeriesBooleans[] = {flag(198, "phasebreak"), flag(204, "labelsplitchardrop"), flag(203, "labelsplit")};
constexpr qov::AttrDecl kSeriesAttrs[] = {boolAttr(6129, 203), boolAttr(6082, 204), boolAttr(6060, 198)};

constexpr const char* scatterSubType(int32_t kind) { return kind == 56 ? "QCScatterPlot" : "ScatterPlot"; }
constexpr Opt kScatterOptions[] = {
    opt(5441, Put::ScExprUnit, "discretemarkersize"),
    col(1132, "freqvar"),
    col(5395, "markersizeresponsevar"),
    opt(5396, Put::SEALength, "markersizemin"),
    opt(5397, Put::SEALength, "markersizemax"),
    opt(6018, Put::Clean, "jitter"),
};
// Helpers run in array order, and a failure in the first stops the second.
constexpr Helper kScatterHelpers[] = {{4067}, {6066, 56}};
constexpr Opt kScatterBooleans[] = {flag(171, "usediscretesize"), flag(202, "outlinedmarkercharacters")};
constexpr qov::AttrDecl kScatterAttrs[] = {boolAttr(5440, 171), boolAttr(6128, 202)};

constexpr Helper kErrorHelper[] = {{4067}};
// No attribute declaration here matches bit 94, since the step row passes an empty attribute list;
// the flag relies on a declaration made elsewhere.
constexpr Opt kStepBooleans[] = {flag(94, "join")};

constexpr Opt kVectorOptions[] = {
    opt(1989, Put::PosDbl, "scale"),
    opt(4139, Put::Clean, "arrowheadshape"),
    opt(3466, Put::Clean, "arrowdirection"),
};
constexpr Helper kOriginHelper[] = {{4174}};
constexpr Opt kVectorBooleans[] = {flag(78, "arrowheads"), flag(136, "shaftprotected")};
constexpr qov::AttrDecl kVectorAttrs[] = {boolAttr(4138, 78), boolAttr(4888, 136)};

}  // namespace

constexpr ClassRow kBoxPlot = {"STGBOXPLOT", kGraph2DName, kPlotVarListPattern, 3, kBoxAttrs, 280, Destructor::Silent,
                               {.options = kBoxOptions, .helpers = kBoxHelpers, .booleans = kBoxBooleans,
                                .element_name = "StatBox", .sub_type = &boxSubType, .kind_first = true}};
constexpr ClassRow kBandPlot = {"STGBANDPLOT", kGraph2DName, kPlotVarListPattern, 3, {}, 280, Destructor::Silent,
                                {.options = kBandOptions, .element_name = "StatBand"}};
// For kind 31 the entry curvelabelvar is removed from the bag once the options and booleans are
// written. No series row writes that entry and the helper runs just for kind 57, so it is the
// parent's part that can have added it.
constexpr ClassRow kSeriesPlot = {"STGSERIESPLOT", kGraph2DName, kPlotPattern, 2, kSeriesAttrs, 280, Destructor::Silent,
                                  {.options = kSeriesOptions, .helpers = kSeriesHelpers, .booleans = kSeriesBooleans,
                                   .element_name = "StatSeries", .sub_type = &seriesSubType, .kind_first = true,
                                   .remove_kind = 31, .remove_entry = "curvelabelvar"}};
constexpr ClassRow kScatterPlot = {"STGSCATTERPLOT", kGraph2DName, kPlotPattern, 2, kScatterAttrs, 280,
                                   Destructor::Silent,
                                   {.options = kScatterOptions, .helpers = kScatterHelpers, .booleans = kScatterBooleans,
                                    .element_name = "StatScatter", .sub_type = &scatterSubType, .kind_first = true}};
// With no option rows, writeRows still makes its attribute read but writes nothing; the join flag
// is handled by the separate boolean pass.
constexpr ClassRow kStepPlot = {"STGSTEPPLOT", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::Silent,
                                {.options = {}, .helpers = kErrorHelper, .booleans = kStepBooleans,
                                 .element_name = "StatStep"}};
constexpr ClassRow kVectorPlot = {"STGVECTORPLOT", kGraph2DName, kPlotPattern, 2, kVectorAttrs, 280, Destructor::Silent,
                                  {.options = kVectorOptions, .helpers = kOriginHelper, .booleans = kVectorBooleans,
                                   .element_name = "StatVector"}};

// The column array goes in as a second template argument, and addVarList accepts at most eight
// such attributes.
int32_t stgboxp(qov::ClassRequest** request) { return varListHandlerOf<kBoxPlot, kBoxColumns>(request); }
int32_t stgband(qov::ClassRequest** request) { return varListHandlerOf<kBandPlot, kBandColumns>(request); }
int32_t stgseri(qov::ClassRequest** request) { return handlerOf<kSeriesPlot>(request); }
int32_t stgscat(qov::ClassRequest** request) { return handlerOf<kScatterPlot>(request); }
int32_t stgstep(qov::ClassRequest** request) { return handlerOf<kStepPlot>(request); }
int32_t stgvect(qov::ClassRequest** request) { return handlerOf<kVectorPlot>(request); }

}  // namespace xob::stmt
