// Computed column actions: at the end of a statistical plot the plot's own options are written
// as the arguments of a statistic function (BOX(...), BIN(...), REGRESSION(...) ...), compiled
// as a computed column, and the plot's role options pointed at the generated column names.
#include <cctype>
#include <cstring>

#include "xob/core/actions/actions.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/stgtables.h"

namespace xob {

using qov::pblk;

namespace {

// One statistic function call: the text that opens it, the options to write as arguments, and the
// suffixes handed to autoGenerate for the resulting columns. atoms and flags are parallel arrays,
// and count covers both.
struct ArgList {
  const char* prefix;
  const int16_t* atoms;
  const int16_t* flags;
  int32_t count;
  const int16_t* suffixes;
  int32_t suffix_count;
};

// The count comes from atoms alone, so a flags array shorter than its atoms would be read past its
// end; add or remove entries in both together.
#define XOB_LIST(prefix, atoms, flags, tags) {prefix, atoms, flags, static_cast<int32_t>(std::size(atoms)), tags, static_cast<int32_t>(std::size(tags))}

constexpr int16_t kBoxAtoms[] = {1051, 1050, 300, 309, 3723, 2291, 1132, 3235, 3569, 1553, 4031, 382, 6161};
constexpr int16_t kBoxFlags[] = {1, 0, 0, 0, 0, 0, 0, 2, 2, 4, 2, 0, 0};
// Written from the root layout instead of the plot, and joined to the plot's BOX arguments under
// code 41.
constexpr int16_t kBoxRootAtoms[] = {4931};
constexpr int16_t kBoxRootFlags[] = {2};
constexpr int16_t kDensityAtoms[] = {1050, 1132, 4062, 4739, 6097, 4740, 4741, 382};
constexpr int16_t kDensityFlags[] = {1, 0, 0, 0, 4, 0, 0, 0};
constexpr int16_t kEllipseAtoms[] = {1050, 1051, 103, 2935, 1132};
constexpr int16_t kEllipseFlags[] = {1, 1, 4, 0, 0};
constexpr int16_t kHistAtoms[] = {1050, 1989, 1132, 3428, 3429, 3430, 3431, 3432, 6067, 382};
constexpr int16_t kHistFlags[] = {1, 4, 0, 4, 0, 0, 0, 4, 4, 0};
constexpr int16_t kLoessAtoms[] = {1050, 1051, 300, 309, 382, 2935, 4441, 2085, 1835, 4062, 4443, 2824, 4031};
constexpr int16_t kLoessFlags[] = {1, 1, 0, 0, 0, 0, 0, 0, 4, 0, 0, 4, 2};
constexpr int16_t kSplineAtoms[] = {1050, 1051, 300, 309, 382, 1132, 2935, 4441, 4440, 2085, 4442, 4062, 2824, 4031};
constexpr int16_t kSplineFlags[] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 2};
constexpr int16_t kRegAtoms[] = {1050, 1051, 300, 309, 382, 1132, 2935, 4441, 4440, 2085, 4062, 4031};
constexpr int16_t kRegFlags[] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
constexpr int16_t kHeatAtoms[] = {1050, 1051, 1132, 5290, 3723, 3428, 3444, 5944, 5945,
                                  5948, 5949, 5946, 5947, 5287, 5288, 5950, 5951};
constexpr int16_t kHeatFlags[] = {1, 1, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 2, 2, 4, 4};

constexpr int16_t kInsetAtoms[] = {2944, 1132, 382, 1829, 4764, 3765};
constexpr int16_t kInsetFlags[] = {4, 0, 0, 2, 2, 4};

constexpr ArgList kBox = XOB_LIST("BOX(", kBoxAtoms, kBoxFlags, gBoxAVTags);
// The prefix is only the parenthesis, since the function name is chosen at run time and passed to
// generate as lead.
constexpr ArgList kDensity = XOB_LIST("(", kDensityAtoms, kDensityFlags, gXYAVTags);
constexpr ArgList kEllipse = XOB_LIST("ELLIPSE(", kEllipseAtoms, kEllipseFlags, gEllipseAVTags);
constexpr ArgList kHist = XOB_LIST("BIN(", kHistAtoms, kHistFlags, gHistAVTags);
constexpr ArgList kLoess = XOB_LIST("LOESS(", kLoessAtoms, kLoessFlags, gGrpXYAVTags);
constexpr ArgList kSpline = XOB_LIST("PBSPLINE(", kSplineAtoms, kSplineFlags, gGrpXYAVTags);
constexpr ArgList kRegression = XOB_LIST("REGRESSION(", kRegAtoms, kRegFlags, gGrpXYAVTags);
constexpr ArgList kHeat = XOB_LIST("BIN2D(", kHeatAtoms, kHeatFlags, gHeatMapAVTags);
// insetColumns writes its own opening text and uses only the atoms, flags and suffixes from this
// entry.
constexpr ArgList kInset = XOB_LIST("", kInsetAtoms, kInsetFlags, gInsetCorrAVTags);
#undef XOB_LIST

constexpr int32_t kBuffer = 1024;

// prefix (after lead, when given) and the list, then autoGenerate.
int32_t generate(Act& a, const ArgList& l, const char* lead = nullptr, int32_t lead_len = 0) {
  // The copies below are not bounds-checked. They fit because the longest prefix has 11 characters
  // and the only lead, from code 42, has at most 62.
  char buf[kBuffer];
  int32_t n = 0;
  if (lead) {
    std::memcpy(buf, lead, static_cast<size_t>(lead_len));
    n = lead_len;
  }
  int32_t p = wzstlen(l.prefix);
  std::memcpy(buf + n, l.prefix, static_cast<size_t>(p));
  n += p;
  int32_t w = 0;
  // buildAgExpression appends the arguments and the closing parenthesis after the prefix and
  // reports their length in w. The limit passed leaves one byte of the buffer unused.
  if (int32_t rc = buildAgExpression(a.sg, a.c->current, buf + n, kBuffer - n - 1, l.atoms, l.flags, l.count, &w); rc < 0)
    return rc;
  n += w;
  return autoGenerate(a.sg, a.c->current, buf, n, l.suffixes, l.suffix_count);
}

constexpr int16_t A_COLUMNVARS = 3516, A_ROWVARS = 3667, A_INSET = 2944, A_ELLIPSEFLAG = 4456,
                  A_DIAGHIST = 1570, A_DIAGNORMAL = 3662, A_DIAGKERNEL = 3663, A_FREQ = 1132, A_TYPE = 103,
                  A_ALPHA = 2935;
constexpr int32_t M_UPDATEELLIPSE = 4455;

// An option that is not set reads as a status of its own: no value, no failure.
int32_t unsetOr(int32_t rc) {
  // Statuses are compared through masked on both sides. Zero and positive statuses also come back
  // as 0, so a caller can return the result directly.
  return rc < 0 && qov::masked(rc) != qov::masked(qov::kNotFound) && qov::masked(rc) != qov::masked(qov::st(0x80008002)) ? rc : 0;
}

// A variable list option of the plot and its count; no list counts 0.
int32_t varList(Act& a, int16_t atom, qov::HostObject** list, int32_t* count) {
  *list = nullptr;
  *count = 0;
  pblk v = qov::pbObject(atom, nullptr);
  if (int32_t rc = qov::getAttributes(a.c->current, 1, &v); rc < 0) return unsetOr(rc);
  // A value of another type is treated like an absent list, so the caller sees a null list and a
  // count of 0 without a failure.
  if (v.status == qov::PBS_NOTSET || v.type != qov::PBT_OBJECT || !v.value.p) return 0;
  *list = static_cast<qov::HostObject*>(v.value.p);
  pblk n = qov::pbInt32(qov::A_COUNT, 0);
  // Here the list exists, so a failed count is returned as it is and not softened by unsetOr.
  if (int32_t rc = qov::getAttributes(*list, 1, &n); rc < 0) return rc;
  *count = n.status == qov::PBS_NOTSET ? 0 : n.value.i32;
  return 0;
}

// Item i (1-based) of a variable list as a name, quoted as a name literal where it needs it;
// null for a missing item.
int32_t varName(Act& a, qov::HostObject* list, int32_t i, qov::Skey* out) {
  *out = nullptr;
  // The first block passes the index in and the second receives the item.
  pblk get[2] = {qov::pbInt32(qov::A_INDEX, i), qov::pbSkey(qov::A_ITEM, nullptr)};
  if (int32_t rc = wobmth(list, nullptr, qov::M_GET, 2, get); rc < 0) return rc;
  if (get[1].status == qov::PBS_NOTSET || get[1].type != qov::PBT_SKEY || !get[1].value.skey) return 0;
  qov::Skey lit = nullptr;
  // A null literal means the name is used as it stands.
  if (int32_t rc = makeNLiteral(get[1].value.skey, a.sg->base.text_pool, &lit); rc < 0) return rc;
  *out = lit ? lit : get[1].value.skey;
  return 0;
}

int32_t generateText(Act& a, qov::Skey text, const int16_t* suffixes, int32_t n) {
  const char* t = nullptr;
  int32_t len = 0;
  // The formatted text lives in the text pool; this gets its characters and length for
  // autoGenerate.
  if (int32_t rc = yrdgstr(a.sg->base.text_pool, text, &t, &len); rc < 0) return rc;
  return autoGenerate(a.sg, a.c->current, t, len, suffixes, n);
}

// Action 47: "INSET(C,columns...[R,rows...]options)" when the plot has INSET=. The buffer is
// sized from the formatted names, so name literals of any length fit.
int32_t insetColumns(Act& a) {
  pblk inset = qov::pbSkey(A_INSET, nullptr);
  // Any nonzero status, failures included, is taken as no INSET and ends the action quietly with
  // no column.
  if (qov::getAttributes(a.c->current, 1, &inset) != 0 || inset.status == qov::PBS_NOTSET) return 0;
  qov::HostObject* lists[2] = {};
  int32_t counts[2] = {};
  if (int32_t rc = varList(a, A_COLUMNVARS, &lists[0], &counts[0]); rc < 0) return rc;
  if (int32_t rc = varList(a, A_ROWVARS, &lists[1], &counts[1]); rc < 0) return rc;
  // The opening text takes at most 17 characters with a ten-digit count and the second count 11
  // with its comma, so 28 of the 32 are used. The other kBuffer bytes are for the options.
  int64_t size = 32 + kBuffer;  // "INSET(" and two counts, then the option list
  for (int32_t l = 0; l < 2; ++l) {
    // This pass only measures. Each name is formatted with its comma, as a literal where needed,
    // and one spare byte is added per name.
    for (int32_t i = 1; i <= counts[l]; ++i) {
      pblk get[2] = {qov::pbInt32(qov::A_INDEX, i), qov::pbSkey(qov::A_ITEM, nullptr)};
      if (int32_t rc = wobmth(lists[l], nullptr, qov::M_GET, 2, get); rc < 0) return rc;
      qov::Skey f = nullptr;
      if (int32_t rc = yrdsfmt(a.sg->base.text_pool, "%k,", 3, &f, get[1].value.skey); rc < 0) return rc;
      size += (f ? f->length : 0) + 1;
    }
  }
  auto* buf = static_cast<char*>(vmalcp_handler(a.c->pool, static_cast<uint64_t>(size), 8192));
  if (!buf) return qov::kNoMemory;
  int32_t n = 0, rc = 0;
  // Appends a formatted number at buf + n and advances n. A null result without an error status
  // becomes kInternal, so the copy never reads through null.
  auto count = [&](const char* format, int32_t len, int32_t value) {
    qov::Skey f = nullptr;
    if (int32_t r = yrdsfmt(a.sg->base.text_pool, format, len, &f, value); r < 0 || !f) return r < 0 ? r : qov::kInternal;
    std::memcpy(buf + n, f->text, static_cast<size_t>(f->length));
    n += f->length;
    return 0;
  };
  rc = count("INSET(%d,", 9, counts[0]);
  int32_t w = 0;
  // From the allocation on, each step tests rc instead of returning, so that every path reaches
  // the free at the end.
  if (rc >= 0) rc = varListToArgs(lists[0], counts[0], a.sg->base.text_pool, buf + n, static_cast<int32_t>(size) - n, &w);
  n += w;
  // Without row variables the second count and list are left out entirely.
  if (rc >= 0 && counts[1] != 0) {
    rc = count("%d,", 3, counts[1]);
    w = 0;
    if (rc >= 0) rc = varListToArgs(lists[1], counts[1], a.sg->base.text_pool, buf + n, static_cast<int32_t>(size) - n, &w);
    n += w;
  }
  if (rc >= 0) {
    // w is reset so that the test below sees only the length of the option part.
    w = 0;
    rc = buildAgExpression(a.sg, a.c->current, buf + n, static_cast<int32_t>(size) - n - 1, kInset.atoms, kInset.flags,
                           kInset.count, &w);
    n += w;
  }
  // A w of 1 means the options added nothing but the closing parenthesis. INSET(2,A,B,) has n = 13
  // and a comma at index 11; n drops to 12 and index 11 becomes the parenthesis.
  if (rc >= 0 && w == 1 && n > 1 && buf[n - 2] == ',') buf[--n - 1] = ')';  // never "INSET(...,)"
  if (rc >= 0) rc = autoGenerate(a.sg, a.c->current, buf, n, kInset.suffixes, kInset.suffix_count);
  // Freed after autoGenerate has used the text, whatever rc holds.
  vmfree_handler(a.c->pool, buf, 0, 0);
  return rc;
}

// The text of an option for the ellipse expressions (a list gives its first item), without the
// blanks that pad numbers.
int32_t optionText(Act& a, int16_t atom, bool quoted, char* out, int32_t cap, int32_t* len);
int32_t paddedText(Act& a, int16_t atom, bool quoted, char* out, int32_t cap, int32_t* len) {
  *len = 0;
  pblk v = qov::pbNone(atom);
  // An option that is not set gives length 0 and status 0, so the expression is built with an
  // empty value. Real failures pass through.
  if (int32_t rc = qov::getAttributes(a.c->current, 1, &v); rc != 0 || v.status == qov::PBS_NOTSET) return unsetOr(rc);
  // Only the first item of a list is used, and the quoted request does not apply to it.
  if (v.type == qov::PBT_PBLKLIST) {
    if (!v.tail.list || v.value.n.count < 1) return 0;
    return pblkToStr(a.sg->base.text_pool, &v.tail.list[0], cap, out, len);
  }
  // Quoting goes through a new pool string, and v is then replaced so that pblkToStr converts the
  // quoted form.
  if (quoted && v.type == qov::PBT_SKEY) {
    qov::Skey f = nullptr;
    if (int32_t rc = yrdsfmt(a.sg->base.text_pool, "\"%k\"", 4, &f, v.value.skey); rc < 0) return rc;
    return pblkToStr(a.sg->base.text_pool, &(v = qov::pbSkey(atom, f)), cap, out, len);
  }
  return pblkToStr(a.sg->base.text_pool, &v, cap, out, len);
}

int32_t optionText(Act& a, int16_t atom, bool quoted, char* out, int32_t cap, int32_t* len) {
  // The text is trimmed even when rc is a failure, which works because paddedText sets the length
  // to 0 before anything can fail.
  int32_t rc = paddedText(a, atom, quoted, out, cap, len);
  int32_t from = 0;
  while (from < *len && out[from] == ' ') ++from;
  while (*len > from && out[*len - 1] == ' ') --*len;
  *len -= from;
  // Source and target overlap, hence memmove. Two blanks, 0.5 and one blank have length 6; from is
  // 2, the end moves to 5, and 3 characters are moved to the front. No terminator is added, so
  // callers must use the length.
  if (from > 0) std::memmove(out, out + from, static_cast<size_t>(*len));
  return rc;
}

// Action 48, after the FREQ text is made: the ellipses of each pair of variables, then the
// diagonals of each column.
int32_t matrixColumns(Act& a, const int16_t* flag, const char* freq, int32_t freq_len) {
  qov::HostObject* cols = nullptr;
  int32_t n = 0;
  // Without column variables there is nothing to pair or to put on a diagonal, so even a set
  // ROWVARS option generates nothing.
  if (int32_t rc = varList(a, A_COLUMNVARS, &cols, &n); rc < 0 || n == 0) return rc;
  void* store = a.sg->base.text_pool;
  // The ellipse flag must be exactly 1, whereas the three diagonal flags below need only be
  // nonzero.
  if (flag[3] == 1) {
    qov::HostObject* rows = nullptr;
    int32_t m = 0;
    if (int32_t rc = varList(a, A_ROWVARS, &rows, &m); rc < 0) return rc;
    // Without row variables the columns are crossed with themselves.
    const bool square = m == 0;
    if (square) {
      rows = cols;
      m = n;
    }
    char alpha[65], type[256];
    int32_t alpha_len = 0, type_len = 0;
    // Both texts are the same for every pair, so they are read once before the loops.
    if (int32_t rc = optionText(a, A_ALPHA, false, alpha, sizeof alpha, &alpha_len); rc < 0) return rc;
    if (int32_t rc = optionText(a, A_TYPE, true, type, sizeof type, &type_len); rc < 0) return rc;
    for (int32_t c = 1; c <= n; ++c) {
      for (int32_t r = 1; r <= m; ++r) {
        qov::Skey cn = nullptr, rn = nullptr;
        if (int32_t rc = varName(a, cols, c, &cn); rc < 0) return rc;
        if (int32_t rc = varName(a, rows, r, &rn); rc < 0) return rc;
        // In the square case a variable is not paired with itself: three columns give 9 - 3 = 6
        // ellipses, with A,B and B,A both made. The test compares pointers, so it relies on
        // varName returning the same pointer for the same name. Missing items are skipped.
        if (!cn || !rn || (square && cn == rn)) continue;
        qov::Skey text = nullptr;
        // The texts go in as length and pointer pairs because they carry no promised terminator.
        // The format lengths 42 and 33 are counted by hand and must follow any change to the
        // strings.
        int32_t rc = freq ? yrdsfmt(store, "ELLIPSE(%k,%k,TYPE=%*s,ALPHA=%*s,FREQ=%*s)", 42, &text, cn, rn, type_len,
                                    type, alpha_len, alpha, freq_len, freq)
                          : yrdsfmt(store, "ELLIPSE(%k,%k,TYPE=%*s,ALPHA=%*s)", 33, &text, cn, rn, type_len, type,
                                    alpha_len, alpha);
        if (rc < 0) return rc;
        // The 5 is the number of suffixes read from gEllipseAVTags and is not derived from the
        // array.
        if (rc = generateText(a, text, gEllipseAVTags, 5); rc < 0) return rc;
        // Runs after each pair, before the next pair's column is generated on the same plot. A
        // failure stops the loops and leaves the pairs already done in place.
        if (rc = wobmth(a.c->current, nullptr, M_UPDATEELLIPSE, 0, nullptr); rc < 0) return rc;
      }
    }
  }
  // Rows follow the order of flag[0] to flag[2]: histogram, normal, kernel. The second form in a
  // row is used when there is a FREQ text.
  static constexpr const char* kDiagonals[3][2] = {
      {"BIN(%k)", "BIN(%k,FREQ=%*s)"}, {"NORMLD(%k)", "NORMLD(%k,FREQ=%*s)"}, {"KERNEL(%k)", "KERNEL(%k,FREQ=%*s)"}};
  // Each column gets one computed column per set flag, so two columns with all three flags give
  // six.
  for (int32_t c = 1; c <= n; ++c) {
    for (int32_t d = 0; d < 3; ++d) {
      if (flag[d] == 0) continue;
      qov::Skey cn = nullptr;
      if (int32_t rc = varName(a, cols, c, &cn); rc < 0) return rc;
      if (!cn) continue;
      const char* f = kDiagonals[d][freq ? 1 : 0];
      qov::Skey text = nullptr;
      // The two calls differ because the second format takes no length and text arguments.
      int32_t rc = freq ? yrdsfmt(store, f, wzstlen(f), &text, cn, freq_len, freq) : yrdsfmt(store, f, wzstlen(f), &text, cn);
      if (rc < 0) return rc;
      if (rc = generateText(a, text, gXYAVTags, 2); rc < 0) return rc;
    }
  }
  return 0;
}

int32_t diagonalAndEllipseColumns(Act& a) {
  uint8_t bits[26];
  // The first two blocks are arguments of the method itself; the four flags start at index 2,
  // which is why the loop below reads v[2 + i]. Their order fixes the meaning of flag[] in
  // matrixColumns.
  pblk v[6] = {qov::pbPtr(0, qov::PBT_ARRAY, nullptr), qov::pbPtr(0, qov::PBT_BUFFER, bits),
               qov::pbInt16(A_DIAGHIST, 0),           qov::pbInt16(A_DIAGNORMAL, 0),
               qov::pbInt16(A_DIAGKERNEL, 0),         qov::pbInt16(A_ELLIPSEFLAG, 0)};
  if (int32_t rc = wobmth(a.c->current, nullptr, qov::M_GETATTRVALUES, 6, v); rc < 0) return rc;
  int16_t flag[4];
  bool any = false;
  for (int32_t i = 0; i < 4; ++i) {
    // An unset flag reads 0, the same as one switched off.
    flag[i] = v[2 + i].status == qov::PBS_NOTSET ? 0 : v[2 + i].value.i16;
    any = any || flag[i] != 0;
  }
  // Leaves before FREQ is read, since no expression would use it.
  if (!any) return 0;
  char* freq = nullptr;
  int32_t freq_len = 0;
  pblk f = qov::pbNone(A_FREQ);
  // A status that only says the option is unset, or a positive one, continues as if FREQ were
  // absent; other failures end the action.
  if (int32_t rc = qov::getAttributes(a.c->current, 1, &f); rc != 0) {
    if (rc = unsetOr(rc); rc < 0) return rc;
    f.status = qov::PBS_NOTSET;
  }
  // A list is reduced to its first item, and an empty one to a block of type none. That is why the
  // next test looks at the type as well as the status.
  if (f.type == qov::PBT_PBLKLIST) f = f.tail.list && f.value.n.count > 0 ? f.tail.list[0] : qov::pbNone(A_FREQ);
  qov::MemoryPool* global = qov::gcb()->global_pool;
  if (f.status != qov::PBS_NOTSET && f.type != qov::PBT_NONE) {
    // The text is allocated from the global pool and must be released to that same pool below.
    if (int32_t rc = pblkToStr2(a.sg->base.text_pool, &f, global, &freq, &freq_len); rc < 0) return rc;
  }
  // matrixColumns returns from many places, so freq is owned here and freed once for all of them.
  int32_t rc = matrixColumns(a, flag, freq, freq_len);
  if (freq) vmfree_handler(global, freq, 0, 0);
  return rc;
}

}  // namespace

// Several action codes share this entry and rr->code selects the work; 47 and 48 arrive here too.
// The cases read their options from the current plot and generate on it, so they run while
// c.current still points to the plot.
int32_t actComputedColumns(Act& a) {
  if (!a.c->current) return kNoCurrent;
  switch (a.rr->code) {
    case 41: {  // BOXPLOT: the plot's arguments, then the root layout's
      char buf[kBuffer];
      // Written by hand instead of through generate, because the root's argument has to be joined
      // on before autoGenerate sees the text.
      std::memcpy(buf, "BOX(", 4);
      int32_t n = 4, w = 0;
      if (int32_t rc = buildAgExpression(a.sg, a.c->current, buf + n, kBuffer - n - 1, kBox.atoms, kBox.flags,
                                         kBox.count, &w); rc < 0)
        return rc;
      n += w;  // ends with ")"
      if (a.c->root) {
        const bool empty_first = w == 1;
        // BOX(X) has n = 6: its parenthesis becomes a comma and the root's Z) is written at 6,
        // giving BOX(X,Z) with n = 8. An empty BOX() has n = 5, so the root writes over the
        // parenthesis at 4 and gives BOX(Z).
        int32_t at = empty_first ? n - 1 : n;
        if (!empty_first) buf[n - 1] = ',';
        int32_t w2 = 0;
        if (int32_t rc = buildAgExpression(a.sg, a.c->root, buf + at, kBuffer - at - 1, kBoxRootAtoms, kBoxRootFlags,
                                           1, &w2); rc < 0)
          return rc;
        // Nothing from the root: the comma goes, never "BOX(...,)".
        if (w2 == 1 && !empty_first) {
          // Puts back the parenthesis that was turned into a comma; n still has the right length.
          buf[n - 1] = ')';
        } else {
          n = at + w2;
        }
      }
      return autoGenerate(a.sg, a.c->current, buf, n, kBox.suffixes, kBox.suffix_count);
    }
    case 42: {  // DENSITYPLOT: KERNEL or NORMLD
      // NORMLD stays the function when the kind is unset, unreadable, empty or has 63 characters
      // or more.
      char kind[64] = "NORMLD";
      int32_t len = 6;
      pblk k = qov::pbSkey(qov::A_KIND, nullptr);
      if (qov::getAttributes(a.c->current, 1, &k) >= 0 && k.status != qov::PBS_NOTSET && k.value.skey &&
          k.value.skey->length > 0 && k.value.skey->length < 63) {
        len = k.value.skey->length;
        for (int32_t i = 0; i < len; ++i)
          kind[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(k.value.skey->text[i])));
        // NORMAL is the option's word but NORMLD the function's name. Both have six characters, so
        // len needs no change.
        if (len == 6 && std::memcmp(kind, "NORMAL", 6) == 0) {
          std::memcpy(kind, "NORMLD", 6);
        }
      }
      return generate(a, kDensity, kind, len);
    }
    case 43: return generate(a, kEllipse);
    case 44: return generate(a, kHist);
    case 50: return generate(a, kHeat);
    case 45: {  // the fit plots: band names become flags and names of their own
      // Each pair holds the option that may carry a band name and the option that takes the name
      // over.
      const int16_t bands[2][2] = {{4441, 4439}, {4440, 4438}};
      for (const auto& b : bands) {
        pblk v = qov::pbSkey(b[0], nullptr);
        // Only a string is moved. An option that already holds a flag is left alone, so running
        // this again does not overwrite the saved name.
        if (qov::getAttributes(a.c->current, 1, &v) >= 0 && v.status != qov::PBS_NOTSET && v.type == qov::PBT_SKEY &&
            v.value.skey) {
          // This must come before the generate calls: their lists include 4441, and for kSpline
          // and kRegression also 4440, so the arguments are built from the flag 1 and not from the
          // name.
          pblk set[2] = {qov::pbInt16(b[0], 1), qov::pbSkey(b[1], v.value.skey)};
          if (int32_t rc = qov::setAttributes(a.c->current, 2, set); rc < 0) return rc;
        }
      }
      pblk kind = qov::pbInt32(qov::A_STMTKIND, -1);
      qov::getAttributes(a.c->current, 1, &kind);
      // An unset statement kind reads -1, matches none of the three fits and ends in the internal
      // error.
      int32_t k = kind.status == qov::PBS_NOTSET ? -1 : kind.value.i32;
      if (k == 17) return generate(a, kLoess);
      if (k == 20) return generate(a, kSpline);
      if (k == 22) return generate(a, kRegression);
      return internalError(a, 1631);
    }
    case 47: return insetColumns(a);
    case 48: return diagonalAndEllipseColumns(a);
    default: return internalError(a, 41);
  }
}

}  // namespace xob
