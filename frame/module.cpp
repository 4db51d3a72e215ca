// The records by which the host recognises one module: vi_mcn, mcn_pcns, the program
// record and the version record. Compiled once per module with its name and words.
#include <cstring>
#include <string_view>

#include "frame/frame.h"

// Builds the constant records that identify a module and the entry that binds it to the host.
// Macros set at compile time supply the module's name and words, so one source gives each module
// its own program record symbol. mcn_main stores the host's anchors and returns vi_mcn, which
// leads through mcn_pcns to the program record and the module's entry function. kqvercn1 works
// without binding, since it only copies a static table.
#define QOV_CAT2(a, b) a##b
// The extra step expands QOV_MODULE_UPPER before ## pastes it; pasting directly would give
// pcn_QOV_MODULE_UPPER.
#define QOV_CAT(a, b) QOV_CAT2(a, b)
#define QOV_STR2(x) #x
#define QOV_STR(x) QOV_STR2(x)
#define QOV_PCN QOV_CAT(pcn_, QOV_MODULE_UPPER)

namespace {

// The module name field: lower case, blank-padded to 8.
constexpr char kNameField[9] = {
    QOV_STR(QOV_MODULE_NAME)[0],
    QOV_STR(QOV_MODULE_NAME)[1],
    QOV_STR(QOV_MODULE_NAME)[2],
    QOV_STR(QOV_MODULE_NAME)[3],
    QOV_STR(QOV_MODULE_NAME)[4],
    QOV_STR(QOV_MODULE_NAME)[5],
    QOV_STR(QOV_MODULE_NAME)[6],
    sizeof(QOV_STR(QOV_MODULE_NAME)) > 8 ? QOV_STR(QOV_MODULE_NAME)[7] : ' ',
    0};
constexpr bool kIsGraftpl = std::string_view(QOV_STR(QOV_MODULE_NAME)) == "graftpl";

constexpr const char* kNotice = "Module of the QOV system. All rights reserved.";

}  // namespace

// Declared first for external C linkage; a plain namespace-scope const would stay internal to this
// unit.
QOV_EXPORT const qov::ProgramRecord QOV_PCN;
QOV_EXPORT const qov::ProgramRecord* const mcn_pcns[2];
QOV_EXPORT const qov::ModuleRecord vi_mcn;

const qov::ProgramRecord QOV_PCN = {
    0,
    {0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
    0x400,
    0x400,
    {kNameField[0], kNameField[1], kNameField[2], kNameField[3], kNameField[4], kNameField[5],
     kNameField[6], kNameField[7]},
    kIsGraftpl ? 0u : 8u,
    reinterpret_cast<void*>(&QOV_MODULE_NAME),
    4,
    0x25d3,
    0x20261218,
    0,
    15,
};

// The null entry ends the list.
const qov::ProgramRecord* const mcn_pcns[2] = {&QOV_PCN, nullptr};

const qov::ModuleRecord vi_mcn = {
    "QOV_Image_Information=",
    qov::kImageMagic,
    0,
    8,
    "9.4",
    "9.04.01M0P121826",
    0,
    "Dec 18 2026",
    {},
    mcn_pcns,
    kNotice,
    "001",
};

namespace {
// Build identifiers: copied unchanged, never interpreted.
constexpr const char* kEncoded1 = "V940M0P121826";
constexpr const char* kEncoded2 = "X64_LNX";
constexpr const char* kEncoded3 = "B0001";
constexpr char kHotfix[66] = "QOV_VERSION_HOTFIX_NUMBER=                                       ";
constexpr char kImageDesc[66] = "VERCON_IMAGE_DESCRIPTION=                                        ";
// 65 characters plus the NUL: a literal one blank short would leave index 64 zero and stop the
// build.
static_assert(sizeof(kHotfix) == 66 && kHotfix[64] == ' ');
static_assert(sizeof(kImageDesc) == 66 && kImageDesc[64] == ' ');


// Overloads let texts and numbers share one table; a bare word(0) would be ambiguous.
inline uint64_t word(const void* p) { return reinterpret_cast<uint64_t>(p); }
inline uint64_t word(uint64_t v) { return v; }
}  // namespace

// info: 26 words, texts as pointers, the build time as seconds since 1970.
static const uint64_t info[qov::kVersionWords] = {
    word("9.04.01M0P121826"), word("/build/qov"), word(""), word(uint64_t{1797552000}),
    word(QOV_MODULE_BASEWORD), word(kEncoded1), word(QOV_MODULE_COMPONENT), word(kEncoded2),
    word(""), word("version"), word("::"), word(""), word(kHotfix), word(kEncoded3),
    word(kImageDesc), word("LIN X64"), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// out must hold all 26 words, 208 bytes; the result is word 24, here 0.
QOV_EXPORT int64_t kqvercn1(uint64_t* out) {
  std::memcpy(out, info, sizeof info);
  return static_cast<int64_t>(info[24]);
}

QOV_EXPORT const qov::ModuleRecord* mcn_main(void* gcb_anchor, void* pidb_anchor) {
  v_global_gcb_anchor = gcb_anchor;
  v_global_pidb_anchor = pidb_anchor;
  himodcn();
  // Must follow the anchor store, because gcb() reads it; kqWait later falls back on this handle.
  Exported_KQHandle = qov::gcb()->kernel;
  return &vi_mcn;
}
