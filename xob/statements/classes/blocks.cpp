// The option blocks: inset, gradient stepper, pie helper (group label and other-slice
// options), spec limits and jitter.
#include "xob/statements/classes/families.h"
#include "xob/statements/frame/frame.h"

namespace xob::stmt {
namespace {

// Describes five small option classes purely as data and connects each to a class handler. An
// option table gives, row by row, an attribute atom, the way its value is put and the name it is
// written under; a ClassRow ties that table to an element name and a method pattern. The row is
// then the template argument of a shared handler, so the entry functions at the end only pass
// their request on. Tables and rows must stay compile-time constants for that to work.
constexpr const char* kComponentName = "TEMPLATE.STGCOMPONENT";

constexpr Opt kInsetOptions[] = {
    opt(292, Put::CleanStripped, "title"),
    opt(4083, Put::StyleRef, "titleattrs"),
    opt(5995, Put::Clean, "datascheme"),
};

constexpr Opt kStepperOptions[] = {
    opt(2925, Put::ColorStyleRef, "startcolor"),
    opt(2926, Put::ColorStyleRef, "endcolor"),
    opt(5422, Put::IntNonZero, "stepcount"),
    opt(5423, Put::IntNonZero, "stepindex"),
};

// percent is the one row here with bounds, 0 to 100, while maxslices goes through PosInt. Atom
// 4072 is an ordinary option here, written as objname, whereas the stepper and spec limit rows
// hand the same atom over as name_atom.
constexpr Opt kPieHelperOptions[] = {
    opt(4072, Put::Skey, "objname"),
    opt(4129, Put::StyleRef, "fillattrs"),
    opt(296, Put::ConstVarUnq, "label"),
    opt(1772, Put::StyleRef, "labelattrs"),
    opt(2498, Put::Clean, "location"),
    rng(5305, Put::RangeDbl, "percent", 0, 100),
    opt(5304, Put::PosInt, "maxslices"),
    opt(103, Put::Clean, "type"),
    opt(1774, Put::StyleRef, "valueattrs"),
};

constexpr Opt kSpecLimitOptions[] = {
    opt(4129, Put::StyleRef, "fillattrs"),
    opt(3389, Put::CleanStripped, "legendlabel"),
};

constexpr Opt kJitterOptions[] = {opt(1434, Put::Clean, "axis")};

}  // namespace

// Designated initializers must follow the order in which the members are declared, so a new
// setting has to be slotted in at its place.
constexpr ClassRow kInsetOpts = {"STGINSETOPTS", kComponentName, kScriptOnlyPattern, 1, {}, 280, Destructor::Silent,
                                 {.options = kInsetOptions, .element_name = "StatInsetOpts", .clear = false,
                                  .end_order = "F"},
                                 false};
constexpr ClassRow kGradientStepperOpts = {"STGGRADIENTSTEPPEROPTS", kComponentName, kScriptOnlyPattern, 1, {}, 280,
                                           Destructor::Silent,
                                           {.options = kStepperOptions, .element = Element::Empty,
                                            .element_name = "StatGradientStepperOpts", .name_atom = 4072,
                                            .clear = false},
                                           false};
constexpr ClassRow kPieHelper = {"STGPIEHELPER", kComponentName, kScriptOnlyPattern, 1, {}, 280, Destructor::Silent,
                                 {.options = kPieHelperOptions, .element_name = "StatPieHelper", .clear = false,
                                  .unit = "stgpieh", .name_line = 113},
                                 false};
// Runs on the same handler template as the blocks above, but with kScriptOnlyNoNewPattern, and it
// carries 248 where they carry 280.
constexpr ClassRow kSpecLimitOpts = {"STGSPECLIMITOPTS", kComponentName, kScriptOnlyNoNewPattern, 1, {}, 248,
                                     Destructor::Silent,
                                     {.options = kSpecLimitOptions, .element_name = "StatSpecLimitOpts",
                                      .name_atom = 4072, .clear = false, .end_order = "TF"},
                                     false};
// Leaves out .clear and the final false that the other four rows give, so both take the defaults
// of ClassRow. Its handler below also comes from a different template.
constexpr ClassRow kJitterOpts = {"STGJITTEROPTS", kComponentName, kOptionObjectPattern, 2, {}, 248,
                                  Destructor::Silent, {.options = kJitterOptions, .element_name = "StatJitterOpts"}};

int32_t stginso(qov::ClassRequest** request) { return scriptOnlyHandlerOf<kInsetOpts>(request); }
int32_t stggsto(qov::ClassRequest** request) { return scriptOnlyHandlerOf<kGradientStepperOpts>(request); }
int32_t stgpieh(qov::ClassRequest** request) { return scriptOnlyHandlerOf<kPieHelper>(request); }
int32_t stgspec(qov::ClassRequest** request) { return scriptOnlyHandlerOf<kSpecLimitOpts>(request); }
int32_t stgjtro(qov::ClassRequest** request) { return optionObjectHandlerOf<kJitterOpts>(request); }

}  // namespace xob::stmt
