// The attributes every component shares, written into the bag of the element that the
// calling class writes (scriptOut 3365 and addCommonAttrs 6173 of StgComponent), and the
// scriptOut of StgCondBlock, which writes the children of one of its parts. Each option is a
// row of one table: its atom, its attribute name and the writer that adds it.
#include <iterator>

#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/component.h"
#include "xob/core/script_args.h"

namespace xob {
namespace {

using qov::pblk;
using qov::HostObject;

// The eleven ScriptArgs: the ten and the bag the attributes go to.
bool scriptArgs(int32_t argc, pblk* argv, ScriptCtx* a) {
  // The count is tested first, so scriptCtxOf reads argv only when it holds at least eleven
  // entries. A null bag is refused here because the writers below get a.bag without a test of
  // their own.
  return argc >= 11 && scriptCtxOf(argc, argv, a) >= 0 && a->bag;
}

// Names the conversion a row needs; writeOne has one case for each. A new enumerator without a
// case there would end at its final return 0, and the option would be dropped without an error.
enum class Writer { ColorStyleRef, ScExprRange, Align, Size, Skey, Clean, Length, OuterPad, Rotate, StyleRef };

struct CommonAttr {
  int16_t atom;
  const char* name;
  Writer writer;
  bool width;  // Size: the design width is the base, else the design height
};

// Row order is the order in which attributes go into the bag. The row index also links the fetched
// value to its writer: the value of row i comes back in values[i + 2]. The atom list and the count
// are derived from this table, so a new row needs no second edit.
constexpr CommonAttr kCommonAttrs[] = {
    {3901, "backgroundcolor", Writer::ColorStyleRef, false},
    {5351, "discreteoffset", Writer::ScExprRange, false},
    {3403, "halign", Writer::Align, false},
    {924, "height", Writer::Size, false},
    {5503, "_internal", Writer::Skey, false},
    {2498, "location", Writer::Clean, false},
    {1537, "autoalign", Writer::Clean, false},
    {138, "name", Writer::Clean, false},
    {4653, "_id", Writer::Clean, false},
    {3404, "orient", Writer::Clean, false},
    {1353, "pad", Writer::Length, false},
    {5272, "outerpad", Writer::OuterPad, false},
    {3993, "rotate", Writer::Rotate, false},
    {4081, "textattrs", Writer::StyleRef, false},
    {1005, "valign", Writer::Align, false},
    {2200, "wallcolor", Writer::ColorStyleRef, false},
    {4123, "walldisplay", Writer::Clean, false},
    {278, "width", Writer::Size, true},
};
constexpr size_t kCommonCount = std::size(kCommonAttrs);

struct StyleAttr {
  int16_t atom;
  const char* name;
};
// The rows must stay in the order of kAtoms in componentAddCommonAttrs. The value fetched for atom
// i there is written under the name in row i here, so swapping two rows in one list alone would
// exchange their attributes.
constexpr StyleAttr kStyleAttrs[] = {
    {4120, "backgroundattrs"}, {4121, "borderattrs"}, {4129, "fillattrs"}, {4130, "lineattrs"}, {4132, "outlineattrs"},
};

// The bit number is used twice: in the component's bool_set, to see whether the option was given,
// and in the fetched bits, for its value.
struct BoolAttr {
  const char* name;
  int32_t bit;
};
constexpr BoolAttr kBoolAttrs[] = {{"displayclipped", 172}, {"border", 79}, {"opaque", 133}};

bool isClass(HostObject* o, const char* name) {
  int32_t len = 0;
  const char* have = classNameOf(o, &len);
  return wzstcom(have, len, name, wzstlen(name)) == 0;
}

// The outputs are preset to an empty text, so the pointer handed back is not null even where the
// read leaves it alone.
int32_t textOf(void* store, qov::Skey key, const char** text, int32_t* len) {
  *text = "";
  *len = 0;
  return yrdgstr(store, key, text, len);
}

// Adds one option to the bag by the writer of its row. A negative result is a failure that the
// caller logs; 0 can also mean that nothing was written, as for a rotation without a constant.
int32_t writeOne(HostObject* o, const CommonAttr& c, qov::Skey key, const ScriptCtx& a) {
  const char* name = c.name;
  int32_t n = wzstlen(name);
  switch (c.writer) {
    case Writer::ColorStyleRef: return addColorStyleRefAttribute(a.bag, name, n, key, a.store, a.style, a.sink);
    case Writer::ScExprRange: return addScExprRangeDblAttribute(a.bag, name, n, a.symtab, a.store, key, -0.5, 0.5);
    case Writer::Align: {
      const char* text = nullptr;
      int32_t len = 0;
      if (int32_t rc = textOf(a.store, key, &text, &len); rc < 0) return rc;
      double d = 0;
      // A zero from xfxin means the text was read as a number. So 0.25 goes to the writer that
      // takes the bounds 0 and 1, while a word such as CENTER goes out as clean text.
      if (xfxin(text, len, &d) == 0) return addRangeDblAttribute(a.bag, name, n, 0, 1, d);
      return addCleanSkeyAttribute(a.bag, name, n, a.store, a.sink, a.dest, 0, key);
    }
    case Writer::Size:
      // For these two classes the size is written as a plain positive number; other classes get a
      // length, which takes the dpi, the style and a design size as its base.
      if (isClass(o, "STGDRAW") || isClass(o, "STGJITTEROPTS"))
        return addPosDblFromSkeyAttribute(a.bag, name, n, a.store, key);
      return addSEALengthAttribute(a.bag, name, n, a.sink, a.store, a.style, a.dpi, 0,
                                   c.width ? a.width : a.height, key);
    case Writer::Skey: return addSkeyAttribute(a.bag, name, n, a.store, key);
    case Writer::Clean: return addCleanSkeyAttribute(a.bag, name, n, a.store, a.sink, a.dest, 0, key);
    case Writer::Length: return addLengthAttribute(a.bag, name, n, a.store, 0, a.height, a.dpi, key);
    case Writer::OuterPad: {
      const char* text = nullptr;
      int32_t len = 0;
      if (int32_t rc = textOf(a.store, key, &text, &len); rc < 0) return rc;
      // AUTO in any case, or a beginning of it; compared only over lengths 1 to 4, so a
      // longer text is never read against the shorter keyword.
      if (len >= 1 && len <= 4 && wzbcup(text, "AUTO", len) == 0)
        return addCleanSkeyAttribute(a.bag, name, n, a.store, a.sink, a.dest, 0, key);
      // Lengths outside 1 to 4 also come here. "AU" is taken as the keyword above, but "AUTOX",
      // with five characters, and an empty text are handed to the length writer.
      return addLengthAttribute(a.bag, name, n, a.store, 0, a.height, a.dpi, key);
    }
    case Writer::Rotate: {
      int16_t is_column = 0;
      // On a series plot the rotation may be a variable. It is then written as rotatevar and the
      // function returns, so the same element does not also get a rotate attribute from here.
      if (isClass(o, "STGSERIESPLOT") && isStatVar(a.symtab, key, &is_column))
        return addConstVarSkeyAttribute(key, a.bag, nullptr, "rotatevar", a.store, a.symtab, a.sink, a.dest,
                                        a.escape, 0);
      qov::Skey constant = nullptr;
      int16_t kind_plus1 = 0;
      // Three outcomes: a key that is no constant variable stays as it is; one with a constant is
      // replaced by it; one whose kind_plus1 is 0 becomes null, and the next line then writes
      // nothing.
      if (isStatConstVar(a.symtab, key, &constant, &kind_plus1)) key = kind_plus1 != 0 ? constant : nullptr;
      return key ? addDblFromSkeyAttribute(a.bag, "rotate", 6, a.store, key) : 0;
    }
    case Writer::StyleRef: return addStyleRefAttribute(a.bag, name, n, key, a.store, a.style, a.sink);
  }
  return 0;
}

// getAttrValues (263) of the atoms as skeys, the boolean value bits into bits.
template <size_t N>
int32_t attrValues(HostObject* o, const pblk& records, uint8_t* bits, const int16_t (&atoms)[N], pblk (&out)[N + 2]) {
  // The records go in as a copy with its key cleared, so the caller's argv entry stays unchanged
  // for the later calls that receive it. Records and bits take the first two places, which is why
  // option i is found at out[i + 2].
  out[0] = records;
  out[0].key = 0;
  out[1] = qov::pbPtr(0, qov::PBT_BUFFER, bits);
  for (size_t i = 0; i < N; ++i) out[i + 2] = qov::pbSkey(atoms[i], nullptr);
  return wobmth(o, nullptr, qov::M_GETATTRVALUES, static_cast<int32_t>(N + 2), out);
}

// The array is wrapped in a struct because a function cannot return a plain array. Being
// constexpr, it lets kAtoms be built at compile time straight from the table.
constexpr auto commonAtoms() {
  struct A {
    int16_t v[kCommonCount];
  } a{};
  for (size_t i = 0; i < kCommonCount; ++i) a.v[i] = kCommonAttrs[i].atom;
  return a;
}

// A value whose status is set but whose key is null counts as not set, so the writers are not
// called with a null key.
bool isSet(const pblk& v) { return v.status != qov::PBS_NOTSET && v.value.skey; }

// Passes the result through unchanged, so it can stand in a return; only negative codes are
// logged.
int32_t logged(int32_t rc) {
  if (rc < 0) xprrlog(0, rc);
  return rc;
}

}  // namespace

// Adds the table's options, then those of addCommonAttrs, then the booleans. The first failure
// ends the run, and attributes added before it stay in the bag.
int32_t componentScriptOut(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  ScriptCtx a;
  if (!scriptArgs(argc, argv, &a)) return logged(qov::kInternal);
  static constexpr auto kAtoms = commonAtoms();
  uint8_t bits[80] = {};
  pblk values[kCommonCount + 2];
  int32_t rc = attrValues(o, a.varrecs, bits, kAtoms.v, values);
  if (rc < 0) return logged(rc);
  for (size_t i = 0; i < kCommonCount; ++i) {
    if (!isSet(values[i + 2])) continue;
    if (rc = writeOne(o, kCommonAttrs[i], values[i + 2].value.skey, a); rc < 0) return logged(rc);
  }
  // addCommonAttrs logs its own failures.
  if (rc = wobmth(o, nullptr, M_ADDCOMMONATTRS, argc, argv); rc < 0) return rc;
  // bool_set tells which options were given, while bits holds their values. Testing bits alone
  // would lose an option explicitly set to false, which must still be written.
  const uint8_t* set = componentOf(o)->base.bool_set;
  for (const BoolAttr& b : kBoolAttrs) {
    if (!qov::boolBit(set, b.bit)) continue;
    if (rc = addBoolOptAttribute(a.bag, b.name, wzstlen(b.name), bits, b.bit); rc < 0) return logged(rc);
  }
  return rc;
}

// Reads the records again into buffers of its own, so it does not depend on the values
// componentScriptOut fetched. It logs its failures itself; a caller that logged them too would
// report them twice.
int32_t componentAddCommonAttrs(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  ScriptCtx a;
  if (!scriptArgs(argc, argv, &a)) return logged(qov::kInternal);
  static constexpr int16_t kAtoms[] = {4120, 4121, 4129, 4130, 4132};
  uint8_t bits[80] = {};
  pblk values[std::size(kAtoms) + 2];
  int32_t rc = attrValues(o, a.varrecs, bits, kAtoms, values);
  if (rc < 0) return logged(rc);
  for (size_t i = 0; i < std::size(kStyleAttrs); ++i) {
    if (!isSet(values[i + 2])) continue;
    const StyleAttr& s = kStyleAttrs[i];
    if (rc = addStyleRefAttribute(a.bag, s.name, wzstlen(s.name), values[i + 2].value.skey, a.store, a.style, a.sink);
        rc < 0)
      return logged(rc);
  }
  return rc;
}

int32_t condScriptOut(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  // Entries 1 to 3 are read here: the records, the text store and the symbol table. The children
  // receive the same argc and argv, and componentScriptOut asks for eleven.
  if (argc < 4) return logged(qov::kInternal);
  uint8_t bits[80] = {};
  pblk v[5] = {argv[1], qov::pbPtr(0, qov::PBT_BUFFER, bits), qov::pbObject(A_THENLIST, nullptr),
               qov::pbObject(A_ELSELIST, nullptr), qov::pbSkey(qov::A_CONDITION, nullptr)};
  v[0].key = 0;
  int32_t rc = wobmth(o, nullptr, qov::M_GETATTRVALUES, 5, v);
  if (rc < 0) return logged(rc);
  auto listOf = [](const pblk& p) { return p.status == qov::PBS_NOTSET ? nullptr : static_cast<HostObject*>(p.value.p); };
  HostObject* then_list = listOf(v[2]);
  HostObject* else_list = listOf(v[3]);
  // Starting at 0 makes the ELSE part the choice when the block has no condition.
  double value = 0;
  if (isSet(v[4])) {
    qov::Skey cond = v[4].value.skey;
    qov::Skey constant = nullptr;
    int16_t kind_plus1 = 0;
    auto* table = static_cast<HostObject*>(argv[3].value.p);
    // A condition naming a variable with a constant is judged by that constant. Without one, the
    // condition's own text is read as the number.
    if (table && isStatConstVar(table, cond, &constant, &kind_plus1) && kind_plus1 != 0 && constant) cond = constant;
    const char* text = nullptr;
    int32_t len = 0;
    if (rc = yrdgstr(argv[2].value.p, cond, &text, &len); rc < 0) return logged(rc);
    // Text that does not convert counts as 0: "1" selects the THEN part, "abc" the ELSE part.
    if (wzifmn(len, 0, text, &value, 8) != 0) value = 0;
  }
  // A missing value is not 0: the THEN part, even when it is empty.
  HostObject* part = value != 0 ? then_list : else_list;
  // A part without a list writes nothing and is no error.
  if (!part) return rc;
  pblk count = qov::pbInt32(qov::A_COUNT, 0);
  if (rc = qov::getAttributes(part, 1, &count); rc < 0) return logged(rc);
  // Items are numbered from 1, so the last index is the count itself.
  for (int32_t i = 1; i <= count.value.i32; ++i) {
    pblk get[2] = {qov::pbInt32(qov::A_INDEX, i), qov::pbObject(qov::A_ITEM, nullptr)};
    if (rc = wobmth(part, nullptr, qov::M_GET, 2, get); rc < 0) return logged(rc);
    auto* child = static_cast<HostObject*>(get[1].value.p);
    if (!child) continue;
    // A nested block arrives in this function again through the same method and judges its own
    // condition.
    if (rc = wobmth(child, nullptr, M_SCRIPTOUT, argc, argv); rc < 0) return rc;  // logged by the child
  }
  return rc;
}

}  // namespace xob
