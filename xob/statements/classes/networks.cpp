// The KPI chart and its gauge blocks, the dendrogram and its cut options, the path diagram
// (and decision tree), and the label placement options.
#include "xob/statements/classes/families.h"
#include "xob/statements/frame/frame.h"

namespace xob::stmt {
namespace {

// Defines six template classes almost wholly as constant data. Option tables pair an attribute
// number with a way of writing it and an output name, and each ClassRow ties one table to a class
// name, a parent class and a script description. The entry functions at the end choose a handler
// template and give it a row; the shared scriptOut later walks that row to write the statement.
// Table order is the order in which options are written. The rows need static storage, because the
// frame remembers their addresses.
constexpr const char* kGraph2DName = "TEMPLATE.STGGRAPH2D";
constexpr const char* kComponentName = "TEMPLATE.STGCOMPONENT";

// The bounds and colour rows are given the sink and not the bag, so what they send goes out before
// the element's opening event, which carries the bag.
constexpr Opt kKPIOptions[] = {
    opt(287, Put::ConstVar, "value", "valuevar"),
    opt(5383, Put::KpiBounds, "StatKPIBoundsItem"),
    opt(5390, Put::ColorItems, "StatActiveColorsItem", nullptr, "ACTIVECOLORS"),
    opt(2255, Put::ColorItems, "StatColorsItem", nullptr, "COLORS"),
    opt(5561, Put::Clean, "kpiskin"),
    opt(5391, Put::StyleRef, "rangelabelattrs"),
    opt(5392, Put::Clean, "rangelabelformat"),
    opt(3702, Put::Clean, "stat"),
    opt(789, Put::ConstVar, "target", "targetvar"),
    opt(103, Put::Clean, "type"),
    opt(5393, Put::StyleRef, "valuelabelattrs"),
    opt(5394, Put::Clean, "valuelabelformat"),
};

// An objname stored as counted text is turned into a text handle by writeRow before the Clean rule
// applies.
constexpr Opt kKPITypeOptions[] = {
    opt(4072, Put::Clean, "objname"),
    opt(3404, Put::Clean, "orient"),
    opt(5382, Put::Clean, "majorticks"),
    opt(4297, Put::Clean, "minorticks"),
    opt(103, Put::Clean, "type"),
};

constexpr Helper kNodeLinkHelper[] = {{6186}};
constexpr Opt kDendrogramOptions[] = {
    col(5361, "clusterheight"),
    col(5362, "clusters"),
    opt(5363, Put::Clean, "treetype"),
};

// An nclusters of 0 counts as not given and writes nothing, while a cutheight of 0 is still passed
// on to its writer.
constexpr Opt kCutOptions[] = {
    opt(103, Put::Clean, "type"),
    opt(5365, Put::NonMissDbl, "cutheight"),
    opt(5366, Put::IntNonZero, "nclusters"),
    opt(4132, Put::StyleRef, "outlineattrs"),
};

// Kind 46 is the path diagram; any other value, even the -1 that readInt gives for an unset kind,
// yields the decision tree.
constexpr const char* pathSubType(int32_t kind) { return kind == 46 ? "PathDiagram" : "DecisionTree"; }
constexpr Opt kPathOptions[] = {
    opt(6208, Put::ZPosInt, "displaydepth"),
    opt(6209, Put::ConstVarUnq, "displayroot"),
    col(5527, "linkcontrolx"),
    col(5528, "linkcontroly"),
    col(5529, "linkdirection"),
    opt(6196, Put::StyleRef, "linkfillattrs"),
    col(6080, "linkpriority"),
    col(6197, "linkwidthresponse"),
    col(5535, "nodeheight"),
    col(6198, "nodeinputlabel"),
    opt(6199, Put::StyleRef, "nodeinputlabelattrs"),
    col(6106, "nodelabel"),
    opt(6107, Put::StyleRef, "nodelabelattrs"),
    col(6200, "nodeoutputlabel"),
    opt(6201, Put::StyleRef, "nodeoutputlabelattrs"),
    col(5967, "nodepriority"),
    col(5536, "nodeshape"),
    col(5534, "nodewidth"),
    col(5523, "nodex"),
    col(5524, "nodey"),
    col(5968, "relativenodesize"),
};

constexpr Opt kLabelPlacementOptions[] = {
    opt(4072, Put::Clean, "objname"),
    opt(6094, Put::PosInt, "maxiterations"),
    opt(3984, Put::ZPosInt, "seed"),
    opt(5484, Put::NVPItems, "StatLPOWeightItem"),
};

}  // namespace

constexpr ClassRow kKPIChart = {"STGKPICHART", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::Silent,
                                {.options = kKPIOptions, .element_name = "StatKPI"}};
// Element::Empty sends one self-contained event. With no parent call, the bag holds just these
// options, and it is released without being cleared first. A missing objname ends the method
// through internalError("stgkpio", 155).
constexpr ClassRow kKPITypeOpts = {"STGKPITYPEOPTS", "TEMPLATE.TEMPLATE", kOptionObjectPattern, 2, {}, 248,
                                   Destructor::Silent,
                                   {.options = kKPITypeOptions, .element = Element::Empty,
                                    .element_name = "StatKPITypeOpts", .parent_call = false, .clear = false,
                                    .unit = "stgkpio", .name_line = 155}};
// The node-link helper fills the bag before the class's own options do, and a failing parent
// destructor is reported to the caller.
constexpr ClassRow kDendrogram = {"STGDENDROGRAM", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::PassThrough,
                                  {.options = kDendrogramOptions, .helpers = kNodeLinkHelper,
                                   .element_name = "StatDendrogram", .helpers_first = true}};
constexpr ClassRow kCutOpts = {"STGCUTOPTS", kComponentName, kOptionObjectPattern, 2, {}, 248, Destructor::Silent,
                               {.options = kCutOptions, .element_name = "StatCutOpts"}};
// The kind is read before the bag exists, so a failed read has nothing to release.
constexpr ClassRow kPathDiagram = {"STGPATHDIAGRAM", kGraph2DName, kPlotPattern, 2, {}, 280, Destructor::Silent,
                                   {.options = kPathOptions, .helpers = kNodeLinkHelper,
                                    .element_name = "StatPathDiagram", .sub_type = &pathSubType, .kind_first = true,
                                    .helpers_first = true}};
// Childless sends an opening and a closing event with no call for children between them.
constexpr ClassRow kLabelPlacementOpts = {"STGLABELPLACEMENTOPTS", kComponentName, kOptionObjectPattern, 2, {}, 248,
                                          Destructor::Silent,
                                          {.options = kLabelPlacementOptions, .element = Element::Childless,
                                           .element_name = "StatLabelPlacementOpts", .parent_call = false,
                                           .unit = "stglbpo", .name_line = 154}};

int32_t stgkpic(qov::ClassRequest** request) { return handlerOf<kKPIChart>(request); }
int32_t stgkpio(qov::ClassRequest** request) { return optionObjectHandlerOf<kKPITypeOpts>(request); }
int32_t stgdend(qov::ClassRequest** request) { return handlerOf<kDendrogram>(request); }
int32_t stgcuto(qov::ClassRequest** request) { return optionObjectHandlerOf<kCutOpts>(request); }
int32_t stgpdia(qov::ClassRequest** request) { return handlerOf<kPathDiagram>(request); }
int32_t stglbpo(qov::ClassRequest** request) { return optionObjectHandlerOf<kLabelPlacementOpts>(request); }

}  // namespace xob::stmt
