// StgScatterMatrix, the SCATTERPLOTMATRIX statement: its column and row variables and the
// five lists of generated ellipse columns, their persisted form, and the element with its
// variable items, inset items, diagonal cells (histogram and density curves from computed
// columns found by name) and ellipse cells (constants of the template symbol table).
#include <cstring>

#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/persist.h"
#include "host/services.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/component.h"
#include "xob/core/persist.h"
#include "xob/core/values.h"
#include "xob/statements/classes/classes.h"
#include "xob/statements/classes/support.h"
#include "xob/statements/frame/script.h"

namespace xob::stmt {
namespace {

using qov::HostObject;
using qov::pblk;

// Implements the scatter plot matrix class: construction, destruction, saving, restoring and the
// writing of its output element. Column and row variables live in Lists held as attributes, while
// five parallel Lists in the instance data hold the ellipse values, one entry per ellipse. The
// ellipse update method appends to those Lists, and script-out later walks them in the same order
// to match each ellipse to a cell. Script-out lets the parent fill an attribute bag first, then
// writes variable items, options, children, diagonal cells and ellipse cells between an opening
// and a finishing event. Saving and restoring must agree on the order of the seven Lists and the
// tags around them.
constexpr int16_t A_COLVARS = 3516, A_ROWVARS = 3667, A_FREQ = 1132, A_INSET = 2944;
constexpr int16_t A_HISTOGRAM = 1570, A_NORMAL = 3662, A_KERNEL = 3663, A_ELLIPSE = 4456;
constexpr int32_t M_UPDATEELLIPSE = 4455, M_SCRIPTINSETVARS = 4765;
// Offset of this class's own data behind the parent's part; it has to equal the parent's instance
// size.
constexpr int32_t kGraph2DSize = 280;

// The class's part of the instance data, after the StgGraph2D part.
struct StgScatterMatrixData {
  // The same index in all five Lists belongs to one ellipse, so they have to grow together. The
  // object owns them: scmxNew creates them and scmxDelete releases them.
  HostObject* xorigin;
  HostObject* yorigin;
  HostObject* semimajor;
  HostObject* semiminor;
  HostObject* slope;
};
// With 8-byte pointers this is 280 + 40 = 320, within the 328 bytes that kScatterMatrix declares.
// A further field must fit here or the row's size must grow too.
static_assert(kGraph2DSize + sizeof(StgScatterMatrixData) <= 328);

// The node's instance offset leads to the start of the instance data, and 280 more bytes skip the
// parent's part.
StgScatterMatrixData* matrixOf(HostObject* o) {
  return reinterpret_cast<StgScatterMatrixData*>(reinterpret_cast<char*>(o) + o->node->instance_offset + kGraph2DSize);
}

// The five ellipse Lists in the order of their attribute names and of the persisted form.
struct EllipseList {
  // A pointer to member lets one loop create, release, save or write all five Lists.
  HostObject* StgScatterMatrixData::*list;
  const char* name;
};
// Reordering these entries changes the saved form, because sevenLists takes its order from here.
// The order of the struct's fields is different and does not matter.
constexpr EllipseList kEllipseLists[] = {
    {&StgScatterMatrixData::semimajor, "semimajor"}, {&StgScatterMatrixData::semiminor, "semiminor"},
    {&StgScatterMatrixData::slope, "slope"},         {&StgScatterMatrixData::xorigin, "xorigin"},
    {&StgScatterMatrixData::yorigin, "yorigin"},
};

// Indexes start at 1, as the callers' loops do. An answer that is not a key gives a null item
// while the call's return code is passed on unchanged, so callers must check both.
int32_t itemAt(HostObject* list, int32_t index, qov::Skey* item) {
  pblk a[2] = {qov::pbInt32(qov::A_INDEX, index), qov::pbSkey(qov::A_ITEM, nullptr)};
  int32_t rc = wobmth(list, nullptr, qov::M_GET, 2, a);
  *item = a[1].type == qov::PBT_SKEY ? a[1].value.skey : nullptr;
  return rc;
}

// A collection of the object's class factory without an owner pool.
int32_t newCollection(HostObject* o, const char* cls, HostObject** out) {
  pblk a[3] = {textPb(qov::A_FAMILY, "collection"), textPb(qov::A_CLASSNAME, cls), qov::pbObject(qov::A_NEWOBJ, nullptr)};
  int32_t rc = wobmth(o->node->info->factory, nullptr, qov::M_CREATEOBJECT, 3, a);
  *out = static_cast<HostObject*>(a[2].value.p);
  // A call that reports success but delivers no object is turned into an out-of-memory error, so a
  // non-negative result means *out is set.
  if (rc >= 0 && !*out) rc = qov::kNoMemory;
  return rc;
}

// ---- construction, destruction, persistence
int32_t scmxNew(HostObject* handle, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  HostObject* o = nullptr;
  // The parent's constructor creates the object, so nothing of this class can be touched before it
  // succeeds.
  int32_t rc = constructParent(handle, ctx, argc, argv, &o);
  if (rc < 0) return rc;
  traceLine(o, ctxOf(ctx), number, "Entered.");
  for (int16_t atom : {A_COLVARS, A_ROWVARS}) {
    HostObject* list = nullptr;
    if (rc = createCollection(o, "List", 4, &list); rc < 0) break;
    // Lists are stored under the negated atom, -3516 for the columns, and read back under the
    // positive one; destruction and restore follow the same convention.
    pblk v = qov::pbObject(static_cast<int16_t>(-atom), list);
    if (rc = qov::setAttributes(o, 1, &v); rc < 0) break;
  }
  StgScatterMatrixData* d = matrixOf(o);
  for (const EllipseList& e : kEllipseLists) {
    // A failure in the loop above leaves rc negative, and this test then keeps any ellipse List
    // from being created.
    if (rc < 0) break;
    rc = createCollection(o, "List", 4, &(d->*e.list));
  }
  traceLine(o, ctxOf(ctx), number, "Exited.");
  return rc;
}

// The seven Lists go with the object; then the parent's destructor (silent).
int32_t scmxDelete(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  for (int16_t atom : {A_COLVARS, A_ROWVARS}) {
    HostObject* list = nullptr;
    if (readObject(o, atom, &list) >= 0 && list) {
      // The attribute is cleared before the release so that the object never refers to a List that
      // has been let go.
      pblk none = qov::pbObject(static_cast<int16_t>(-atom), nullptr);
      qov::setAttributes(o, 1, &none);
      release(list);
    }
  }
  StgScatterMatrixData* d = matrixOf(o);
  for (const EllipseList& e : kEllipseLists)
    if (HostObject* list = d->*e.list) {
      // The field is emptied first, for the same reason as the attributes above.
      d->*e.list = nullptr;
      release(list);
    }
  qov::ClassNode* parent = ctxOf(ctx)->parent;
  // The parent's destructor runs last, after this class's Lists are gone, and its result is not
  // passed on.
  qov::callEntry(parent->destruct, parent->destruct_ctx, o, qov::kOpDestruct, argc, argv);
  return 0;
}

// The column List, the row List and the five ellipse Lists, in the persisted order.
int32_t sevenLists(HostObject* o, HostObject* lists[7]) {
  // The Lists are handed out without a change of ownership. Slots 0 and 1 are columns and rows,
  // slots 2 to 6 follow kEllipseLists, so semimajor is 2 and yorigin is 6. A missing List is an
  // internal error, which lets callers use all seven unchecked.
  if (int32_t rc = readObject(o, A_COLVARS, &lists[0]); rc < 0) return rc;
  if (int32_t rc = readObject(o, A_ROWVARS, &lists[1]); rc < 0) return rc;
  StgScatterMatrixData* d = matrixOf(o);
  for (size_t i = 0; i < std::size(kEllipseLists); ++i) lists[2 + i] = d->*kEllipseLists[i].list;
  for (int32_t i = 0; i < 7; ++i)
    if (!lists[i]) return qov::kInternal;
  return 0;
}

// Writes the A_COLVARS tag, then the seven Lists without tags of their own, then the end tag.
// Since only position tells the Lists apart, scmxRestore must read them in the same order.
int32_t scmxChunk(HostObject* o, qov::PersistStream* s, void* store) {
  HostObject* lists[7] = {};
  if (int32_t rc = sevenLists(o, lists); rc < 0) return rc;
  if (int32_t rc = xyswrit(s, "s", A_COLVARS); rc < 0) return rc;
  Held it;
  // One iterator, obtained from the first List, is reused for all seven.
  pblk slot = qov::pbObject(0, nullptr);
  if (int32_t rc = wobmth(lists[0], nullptr, qov::M_GETITERATOR, 1, &slot); rc < 0) return rc;
  it.object = static_cast<HostObject*>(slot.value.p);
  if (!it.object) return qov::kNoMemory;
  for (HostObject* list : lists)
    if (int32_t rc = persistAnyList(it.object, s, store, list, &yrdstpb); rc < 0) return rc;
  return xyswrit(s, "s", qov::PERSIST_END);
}

int32_t scmxPersist(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  // The parent's data goes into the stream first; scmxRestore likewise lets the parent read before
  // it looks for its own tag.
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_PERSISTYOURSELF, argc, argv); rc < 0) return logged(rc);
  if (argc < 1 || !argv[0].value.p) return logged(qov::kInternal);
  return logged(scmxChunk(o, static_cast<qov::PersistStream*>(argv[0].value.p), argc > 1 ? argv[1].value.p : nullptr));
}

// Mirrors scmxPersist, filling the Lists that construction already made; it therefore needs a
// fully constructed object.
int32_t scmxRestore(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_RESTOREYOURSELF, argc, argv); rc < 0) return logged(rc);
  if (argc < 1 || !argv[0].value.p) return logged(qov::kInternal);
  auto* cursor = static_cast<qov::RestoreCursor*>(argv[0].value.p);
  void* cx[3] = {};
  // Up to three optional arguments after the cursor are kept, and absent ones stay null. With argc
  // 3, cx[0] and cx[1] are set and cx[2] is null.
  for (int32_t i = 1; i < argc && i < 4; ++i) cx[i - 1] = argv[i].value.p;
  HostObject* lists[7] = {};
  if (int32_t rc = sevenLists(o, lists); rc < 0) return logged(rc);
  int16_t tag = 0;
  if (int32_t rc = readInt16(cursor, &tag); rc < 0) return logged(rc);
  // The tag is checked before any List is filled, so a stream at the wrong position fails without
  // changing them.
  if (tag != A_COLVARS) return logged(qov::kBadTag);
  for (int32_t i = 0; i < 7; ++i) {
    if (int32_t rc = restoreAnyList(cursor, cx[0], o->pool, lists[i], cx[1], cx[2], &yrdrspb); rc < 0) return logged(rc);
    // Only columns and rows are attributes and are set again after filling; the ellipse Lists are
    // reached through the instance data and need nothing more.
    if (i < 2) {
      pblk v = qov::pbObject(static_cast<int16_t>(i == 0 ? -A_COLVARS : -A_ROWVARS), lists[i]);
      if (int32_t rc = qov::setAttributes(o, 1, &v); rc < 0) return logged(rc);
    }
  }
  if (int32_t rc = readInt16(cursor, &tag); rc < 0) return logged(rc);
  // Anything but the end tag here means that reader and writer disagree about what lies between
  // the tags.
  return logged(tag == qov::PERSIST_END ? 0 : qov::kBadTag);
}

// Files the ellipse whose five column names the compiler has just set.
int32_t scmxUpdateEllipse(HostObject* o, void*, int32_t, int32_t, pblk*) {
  uint8_t bits[80] = {};
  pblk v[7] = {qov::pbCounted(0, qov::PBT_ARRAY, 0, nullptr), qov::pbPtr(0, qov::PBT_BUFFER, bits),
               qov::pbSkey(3606, nullptr), qov::pbSkey(3607, nullptr), qov::pbSkey(3380, nullptr),
               qov::pbSkey(3464, nullptr), qov::pbSkey(3465, nullptr)};
  if (int32_t rc = wobmth(o, nullptr, qov::M_GETATTRVALUES, 7, v); rc < 0) return rc;
  StgScatterMatrixData* d = matrixOf(o);
  // Pairs each List with its value by slot: 3464 and 3465 are the origins, 3606 and 3607 the axes,
  // 3380 the slope. The order differs from kEllipseLists, which is harmless because each pair
  // names its own List.
  const std::pair<HostObject*, const pblk*> adds[] = {
      {d->xorigin, &v[5]}, {d->yorigin, &v[6]}, {d->semimajor, &v[2]}, {d->semiminor, &v[3]}, {d->slope, &v[4]}};
  int32_t rc = 0, first = 0;
  for (auto [list, value] : adds) {
    if (!list) return qov::kInternal;
    // An unset value is added as a null key and not skipped, because skipping it would shift later
    // ellipses in that List against the other four. ellipseCell passes over an ellipse with such
    // an entry.
    pblk item = qov::pbSkey(0, value->status == qov::PBS_NOTSET ? nullptr : value->value.skey);
    rc = wobmth(list, nullptr, qov::M_ADD, 1, &item);
    // The loop goes on after a failed add so that the remaining Lists still get their entry; the
    // first error is the one reported.
    if (rc < 0 && first == 0) first = rc;
  }
  return first < 0 ? first : rc;
}

// Sends one empty StatInsetVars element for each of the attributes 4767, 4768 and 4769 that names
// a data column. matrixBody calls it before the opening event of the matrix.
int32_t scmxInsetVars(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  ScriptCtx c;
  if (int32_t rc = scriptCtxOf(argc, argv, &c); rc < 0) return logged(rc);
  uint8_t bits[80] = {};
  pblk v[6] = {c.varrecs, qov::pbPtr(0, qov::PBT_BUFFER, bits), qov::pbSkey(A_INSET, nullptr),
               qov::pbSkey(4767, nullptr), qov::pbSkey(4768, nullptr), qov::pbSkey(4769, nullptr)};
  if (int32_t rc = wobmth(o, nullptr, qov::M_GETATTRVALUES, 6, v); rc < 0) return logged(rc);
  auto text = [](const pblk& p) { return p.status != qov::PBS_NOTSET && p.type == qov::PBT_SKEY ? p.value.skey : nullptr; };
  // Without the inset attribute nothing is written, even if the three variables are set.
  if (!text(v[2])) return 0;
  int32_t rc = 0;
  for (int32_t i = 3; i < 6; ++i) {
    qov::Skey s = text(v[i]);
    int16_t is_column = 0;
    // Unset names and names that are not data columns are passed over without an error.
    if (!s || !isStatVar(c.symtab, s, &is_column) || !is_column) continue;
    const char* t = nullptr;
    int32_t n = 0;
    if (rc = varKeyToCleanString(s, c.store, c.sink, c.dest, c.escape, &t, &n); rc < 0) return logged(rc);
    pblk ev[3] = {textPb(0, "StatInsetVars"), qov::pbInt32(qov::A_EMPTYELEM, 1), qov::pbString(qov::A_VALUE, t, n)};
    if (rc = wobmth(c.sink, nullptr, qov::M_SENDEVENT, 3, ev); rc < 0) return logged(rc);
  }
  return rc;
}

// ---- the cells
struct Form {
  // Two spellings of a computed column's name, each with and without a frequency variable.
  // cellColumns tries the second pair only in a multibyte encoding; %k marks the place of a key.
  const char* first;
  const char* first_freq;
  const char* second;
  const char* second_freq;
};
// For column WEIGHT and frequency N the first form gives BIN_WEIGHT_FREQ_N_, and findColumn then
// appends __X or __Y.
constexpr Form kHistogram = {"BIN_%k_", "BIN_%k_FREQ_%k_", "BIN(%k)", "BIN(%k,FREQ=%k)"};
constexpr Form kNormal = {"NORMLD_%k_", "NORMLD_%k_FREQ_%k_", "NORMLD(%k)", "NORMLD(%k,FREQ=%k)"};
constexpr Form kKernel = {"KERNEL_%k_", "KERNEL_%k_FREQ_%k_", "KERNEL(%k)", "KERNEL(%k,FREQ=%k)"};
// 29 characters plus the 3 of the suffix make at most 32, which fits the 33-byte buffer in
// findColumn.
constexpr int32_t kNameCut = 29;

// The formatted name cut to 29 characters and upper-cased (a copy), joined with the suffix;
// the column when the template symbol table holds it as a data column.
int32_t findColumn(const ScriptCtx& c, const char* format, qov::Skey column, qov::Skey freq, const char* suffix,
                   qov::Skey* found) {
  qov::Skey formatted = nullptr;
  // The format must match the arguments: a form with two %k is used only when freq is given, which
  // cellColumns ensures by choosing the form with the same test.
  int32_t rc = freq ? yrdsfmt(c.store, format, len32(format), &formatted, column, freq)
                    : yrdsfmt(c.store, format, len32(format), &formatted, column);
  if (rc < 0) return rc;
  const char* t = nullptr;
  int32_t n = 0;
  if (rc = yrdgstr(c.store, formatted, &t, &n); rc < 0) return rc;
  char name[33];
  int32_t m = stgUpcaseCopyBuf(t, n < kNameCut ? n : kNameCut, name, kNameCut);
  // Just the three suffix characters are copied, without a terminator, so the length m + 3 has to
  // be passed along.
  std::memcpy(name + m, suffix, 3);
  qov::Skey key = nullptr;
  if (rc = yrdstxt(c.store, name, m + 3, &key); rc < 0) return rc;
  int16_t is_column = 0;
  // When there is no such column, *found keeps its old value and the result is still 0; callers
  // start it at null and test it afterwards.
  if (isStatVar(c.symtab, key, &is_column) && is_column) *found = key;
  return 0;
}

// A null column still puts an entry in the bag, with an empty text of length 0.
int32_t addColumnName(const ScriptCtx& c, const char* name, qov::Skey column) {
  if (!column) return addCounted(c.bag, name, "", 0);
  return addSkeyAttribute(c.bag, name, len32(name), c.store, column);
}

// "xvar" and "yvar" of one cell's computed columns; a column not found writes an empty text.
int32_t cellColumns(const ScriptCtx& c, const Form& f, qov::Skey column, qov::Skey freq) {
  qov::Skey x = nullptr, y = nullptr;
  const char* first = freq ? f.first_freq : f.first;
  if (int32_t rc = findColumn(c, first, column, freq, "__X", &x); rc < 0) return rc;
  if (int32_t rc = findColumn(c, first, column, freq, "__Y", &y); rc < 0) return rc;
  const qov::EncodingDesc* enc = qov::gcb()->encoding;
  // The fallback depends on x alone but looks up both names again. A y found in the first round
  // survives if the second spelling finds none, because findColumn writes only on a hit.
  if (!x && enc && enc->multibyte) {
    const char* second = freq ? f.second_freq : f.second;
    if (int32_t rc = findColumn(c, second, column, freq, "__X", &x); rc < 0) return rc;
    if (int32_t rc = findColumn(c, second, column, freq, "__Y", &y); rc < 0) return rc;
  }
  if (int32_t rc = addColumnName(c, "xvar", x); rc < 0) return rc;
  return addColumnName(c, "yvar", y);
}

int32_t removeEntry(HostObject* bag, const char* name) {
  pblk k = textPb(qov::A_KEY, name);
  return wobmth(bag, nullptr, qov::M_REMOVE, 1, &k);
}

// The frequency variable as stored: a name under a dynamic reference is its first item.
int32_t diagonalFreq(HostObject* o, void* store, qov::Skey* freq) {
  // Every early return of 0 leaves *freq as the caller had it, so diagonal keeps the value from
  // readSwitches when nothing better is stored.
  pblk stored = qov::pbNone(A_FREQ);
  if (qov::getAttributes(o, 1, &stored) != 0 || stored.status == qov::PBS_NOTSET) return 0;
  const pblk* value = &stored;
  if (stored.type == qov::PBT_PBLKLIST) {
    if (stored.value.n.count < 1 || !stored.tail.list) return 0;
    value = stored.tail.list;
  }
  qov::Skey s = nullptr;
  if (int32_t rc = pblkToSkey(store, value, &s, 0); rc < 0) return rc;
  if (s) *freq = s;
  return 0;
}

// Working state of one script-out call, filled by readSwitches and matrixBody. The columns and
// rows belong to the object, while names and positions are made for this call and released by
// scmxScriptOut.
struct Matrix {
  HostObject* columns = nullptr;
  HostObject* rows = nullptr;
  int32_t column_count = 0;
  int32_t row_count = 0;
  HostObject* names = nullptr;
  HostObject* positions = nullptr;
  // Number of column variables actually written, which can be smaller than column_count; it sets
  // the number of diagonal cells.
  int32_t written = 0;
  // True when no row variable was written, so that the columns serve on both sides.
  bool square = true;
  qov::Skey freq = nullptr;
  int16_t histogram = 0, normal = 0, kernel = 0, ellipse = 0;
};

int32_t send(const ScriptCtx& c, std::initializer_list<pblk> values) { return sendEvent(c.sink, values); }

// Writes one overlay layout per written column, holding a histogram and curves as switched on. It
// needs the names and positions collections, which matrixBody creates when any of the three
// switches is set.
int32_t diagonal(HostObject* o, const ScriptCtx& c, Matrix& m) {
  // The bag was already sent with the matrix element and travels again with each layout and plot
  // below, so these entries are taken out first.
  for (const char* entry : {"tip", "datalabelvar", "groupvar", "groupindex"})
    if (int32_t rc = removeEntry(c.bag, entry); rc < 0) return rc;
  if (m.freq)
    if (int32_t rc = diagonalFreq(o, c.store, &m.freq); rc < 0) return rc;
  if (int32_t rc = send(c, {textPb(0, "StatDiagonal")}); rc < 0) return rc;
  for (int32_t cell = 1; cell <= m.written; ++cell) {
    // The block refers to the one shared bag, so entries that cellColumns adds later are part of
    // the events sent after it.
    pblk bag = qov::pbObject(qov::A_ATTRBAG, c.bag);
    if (int32_t rc = send(c, {textPb(0, "StatLayout"), textPb(qov::A_TEXT, "LayoutOverlay"), bag}); rc < 0) return rc;
    qov::Skey name = nullptr;
    if (int32_t rc = itemAt(m.names, cell, &name); rc < 0) return rc;
    // The -1 stands for "no position" if the lookup leaves it alone; the name itself is then used
    // as the variable.
    pblk at[2] = {qov::pbSkey(qov::A_KEY, name), qov::pbInt32(qov::A_ITEM, -1)};
    if (int32_t rc = wobmth(m.positions, nullptr, qov::M_GET, 2, at); rc < 0) return rc;
    qov::Skey variable = name;
    // Positions count from 0 and List items from 1, so position 2 reads item 3 of the original
    // column List.
    if (at[1].status != qov::PBS_NOTSET && at[1].value.i32 >= 0)
      if (int32_t rc = itemAt(m.columns, at[1].value.i32 + 1, &variable); rc < 0) return rc;
    qov::Skey column = nullptr;
    if (int32_t rc = makeZname(variable, c.store, &column); rc < 0) return rc;
    // If makeZname yields no key, the variable's own key goes into the computed names.
    if (!column) column = variable;
    if (m.histogram) {
      if (int32_t rc = cellColumns(c, kHistogram, column, m.freq); rc < 0) return rc;
      if (int32_t rc = send(c, {textPb(0, "StatHistogram"), qov::pbInt32(qov::A_EMPTYELEM, 1), bag}); rc < 0) return rc;
    }
    // The normal curve is written before the kernel curve; the form's address later decides
    // between a solid and a dashed line.
    const std::pair<int16_t, const Form*> curves[] = {{m.normal, &kNormal}, {m.kernel, &kKernel}};
    for (auto [on, form] : curves) {
      if (!on) continue;
      if (int32_t rc = cellColumns(c, *form, column, m.freq); rc < 0) return rc;
      if (int32_t rc = addText(c.bag, "linepattern", form == &kNormal ? "SOLID" : "DASH"); rc < 0) return rc;
      if (int32_t rc = send(c, {textPb(0, "StatSeries"), textPb(qov::A_TEXT, "SeriesPlot"),
                                qov::pbInt32(qov::A_EMPTYELEM, 1), textPb(qov::A_VALUE, "notip"), bag});
          rc < 0)
        return rc;
    }
    // Closes the layout opened at the top of the loop, so the two events must stay paired.
    if (int32_t rc = send(c, {textPb(0, "StatLayout"), textPb(qov::A_TEXT, "LayoutOverlay"), qov::pbInt32(qov::A_FINISH, 1)});
        rc < 0)
      return rc;
  }
  return send(c, {textPb(0, "StatDiagonal"), qov::pbInt32(qov::A_FINISH, 1)});
}

// A null name counts as no column, so the result of itemAt can be passed in directly.
bool isColumn(const ScriptCtx& c, qov::Skey name) {
  int16_t is_column = 0;
  return name && isDynVar(name, c.stores, c.nstores, c.symtab, &is_column) && is_column;
}

// One ellipse cell when its five values are constants with a text; else it is passed over.
int32_t ellipseCell(HostObject* o, const ScriptCtx& c, int32_t e, int32_t cell) {
  // Here e is the position in the five Lists and cell is the number written out; they drift apart
  // because diagonal cells have a number but no ellipse.
  StgScatterMatrixData* d = matrixOf(o);
  for (const EllipseList& l : kEllipseLists) {
    pblk a[2] = {qov::pbInt32(0, e), qov::pbSkey(0, nullptr)};
    if (int32_t rc = wobmth(d->*l.list, nullptr, qov::M_GET, 2, a); rc < 0) return rc;
    qov::Skey constant = nullptr;
    int16_t kind_plus1 = 0;
    qov::Skey item = a[1].type == qov::PBT_SKEY ? a[1].value.skey : nullptr;
    // A negative result is an error, 1 means a constant was found, and a null item counts as 0 and
    // ends the cell without an event.
    int32_t held = item ? isStatConstVar(c.symtab, item, &constant, &kind_plus1) : 0;
    if (held < 0) return held;
    if (held != 1 || !constant) return 0;
    if (int32_t rc = addSkeyAttribute(c.bag, l.name, len32(l.name), c.store, constant); rc < 0) return rc;
  }
  if (int32_t rc = addPosIntAttribute(c.bag, "cellnumber", 10, cell); rc < 0) return rc;
  pblk ev[3] = {textPb(0, "StatMatrixEllipse"), qov::pbInt32(qov::A_EMPTYELEM, 1), qov::pbObject(qov::A_ATTRBAG, c.bag)};
  if (int32_t rc = wobmth(c.sink, nullptr, qov::M_SENDEVENT, 3, ev); rc < 0) return rc;
  // The bag is shared with later events, so the five values are removed once this ellipse has been
  // sent.
  for (const EllipseList& l : kEllipseLists)
    if (int32_t rc = removeEntry(c.bag, l.name); rc < 0) return rc;
  return 0;
}

// The stored ellipses in generation order: outer variable by inner variable, the diagonal
// pair left out of a square matrix; a variable that is not a data column uses up its ellipses.
int32_t ellipses(HostObject* o, const ScriptCtx& c, const Matrix& m) {
  int32_t n = 0;
  // The semimajor List stands for all five, which holds as long as scmxUpdateEllipse adds to each
  // of them.
  if (int32_t rc = countOf(matrixOf(o)->semimajor, &n); rc < 0) return rc;
  if (n <= 0) return 0;
  if (int32_t rc = send(c, {textPb(0, "StatMatrixEllipseList")}); rc < 0) return rc;
  HostObject* inner = m.square ? m.columns : m.rows;
  int32_t k = m.square ? m.column_count : m.row_count;
  // In a square matrix each outer variable has one ellipse fewer than there are inner variables,
  // as it is not paired with itself.
  int32_t s = m.square ? 1 : 0;
  int32_t cell = 0, e = 1;
  for (int32_t i = 1; i <= m.column_count && e <= n; ++i) {
    qov::Skey x = nullptr;
    if (int32_t rc = itemAt(m.columns, i, &x); rc < 0) return rc;
    if (!isColumn(c, x)) {
      // Skips all ellipses of this outer variable: with 4 columns in a square matrix e moves on by
      // 3, and with 4 row variables in a rectangular one by 4. The cell number stays, because such
      // a variable takes up no cells.
      e += k - s;
      continue;
    }
    for (int32_t j = 1; j <= k; ++j) {
      qov::Skey y = nullptr;
      if (int32_t rc = itemAt(inner, j, &y); rc < 0) return rc;
      if (isColumn(c, y)) {
        // Keys are compared directly. With square columns A, B, C, ellipse 1 (A, B) goes to cell
        // 2, ellipse 2 (A, C) to cell 3, ellipse 3 (B, A) to cell 4, and ellipse 4 (B, C) to cell
        // 6, since cell 5 is the diagonal.
        if (m.square && x == y) {
          ++cell;
          continue;
        }
        if (int32_t rc = ellipseCell(o, c, e, cell + 1); rc < 0) return rc;
        // The cell is counted even if ellipseCell passed it over, which keeps the numbers of later
        // cells right.
        ++cell;
      }
      // Also reached when y is not a data column, so its ellipse is used up without a cell. The
      // break leaves the inner loop only; the outer condition then ends the walk.
      if (++e > n) break;
    }
  }
  return send(c, {textPb(0, "StatMatrixEllipseList"), qov::pbInt32(qov::A_FINISH, 1)});
}

// These rows go into the bag before the opening event is sent. Bit 191 is the one kMatrixAttrs
// declares for atom 6020.
constexpr Opt kMatrixOptions[] = {
    opt(440, Put::Clean, "start"),
    col(A_FREQ, "freqvar"),
    opt(5980, Put::Clean, "matrixtype"),
    flag(191, "ellipse_clip"),
};

int32_t readSwitches(HostObject* o, const ScriptCtx& c, Matrix& m) {
  uint8_t bits[80] = {};
  pblk v[9] = {c.varrecs,
               qov::pbPtr(0, qov::PBT_BUFFER, bits),
               qov::pbSkey(A_FREQ, nullptr),
               qov::pbObject(A_COLVARS, nullptr),
               qov::pbObject(A_ROWVARS, nullptr),
               qov::pbInt16(A_HISTOGRAM, 0),
               qov::pbInt16(A_NORMAL, 0),
               qov::pbInt16(A_KERNEL, 0),
               qov::pbInt16(A_ELLIPSE, 0)};
  if (int32_t rc = wobmth(o, nullptr, qov::M_GETATTRVALUES, 9, v); rc < 0) return rc;
  // A value counts only if it is set and has the expected type; otherwise the switch becomes 0 or
  // the pointer null.
  auto set = [](const pblk& p, uint16_t type) { return p.status != qov::PBS_NOTSET && p.type == type; };
  m.freq = set(v[2], qov::PBT_SKEY) ? v[2].value.skey : nullptr;
  m.columns = set(v[3], qov::PBT_OBJECT) ? static_cast<HostObject*>(v[3].value.p) : nullptr;
  m.rows = set(v[4], qov::PBT_OBJECT) ? static_cast<HostObject*>(v[4].value.p) : nullptr;
  m.histogram = set(v[5], qov::PBT_INT16) ? v[5].value.i16 : 0;
  m.normal = set(v[6], qov::PBT_INT16) ? v[6].value.i16 : 0;
  m.kernel = set(v[7], qov::PBT_INT16) ? v[7].value.i16 : 0;
  m.ellipse = set(v[8], qov::PBT_INT16) ? v[8].value.i16 : 0;
  return 0;
}

// Everything after the parent's entries; 0 with nothing written when no column variable
// is a data column.
int32_t matrixBody(HostObject* o, qov::ClassNode* parent, ScriptCtx& c, pblk* argv, Matrix& m, bool* quiet) {
  // The steps share one bag and one event sink, so their order is the order of the output. A
  // negative result leaves at once, without the finishing event; quiet tells the caller not to log
  // that error.
  if (int32_t rc = readSwitches(o, c, m); rc < 0) return rc;
  if (!m.columns) return 0;
  if (int32_t rc = countOf(m.columns, &m.column_count); rc < 0) return rc;
  if (m.column_count < 1) return 0;
  if (m.rows)
    if (int32_t rc = countOf(m.rows, &m.row_count); rc < 0) return rc;
  if (int32_t rc = newCollection(o, "List", &m.names); rc < 0) return rc;
  // Positions are needed only by diagonal, so the array is not made when all three switches are
  // off.
  if (m.histogram || m.normal || m.kernel)
    if (int32_t rc = newCollection(o, "AssociativeArray", &m.positions); rc < 0) return rc;
  // Writes the column items and also fills names, positions and the written count that diagonal
  // relies on. The 18 is the length of the item name and must follow any change to it.
  if (int32_t rc = scriptVarListItems(m.columns, c.stores, c.nstores, c.store, c.symtab, c.sink, c.dest, c.escape,
                                      m.names, m.positions, &m.written, "StatColumnVarsItem", 18);
      rc < 0)
    return rc;
  if (m.written <= 0) return 0;
  int32_t rows_written = 0;
  if (m.row_count != 0)
    if (int32_t rc = scriptVarListItems(m.rows, c.stores, c.nstores, c.store, c.symtab, c.sink, c.dest, c.escape,
                                        nullptr, nullptr, &rows_written, "StatRowVarsItem", 15);
        rc < 0)
      return rc;
  // Decided by what was written, not by what was listed: row variables of which none is written
  // still give a square matrix.
  m.square = rows_written == 0;
  // A rectangular matrix has no diagonal cells.
  if (!m.square) m.histogram = m.normal = m.kernel = 0;
  if (int32_t rc = writeRows(o, c, kMatrixOptions); rc < 0) return rc;
  // The two calls by method number get the original ten arguments, without the bag that the
  // parent's script-out received as an eleventh.
  if (int32_t rc = wobmth(o, nullptr, M_SCRIPTINSETVARS, 10, argv); rc < 0) {
    *quiet = true;
    return rc;
  }
  if (int32_t rc = send(c, {textPb(0, "StatScatterPlotMatrix"), qov::pbObject(qov::A_ATTRBAG, c.bag)}); rc < 0)
    return rc;
  // The parent's version writes the children, after the opening event and ahead of the diagonal
  // and ellipse cells.
  if (int32_t rc = wobmth(o, parent, M_SCRIPTOUTCHILDREN, 10, argv); rc < 0) {
    *quiet = true;
    return rc;
  }
  if (m.square && (m.histogram || m.normal || m.kernel))
    if (int32_t rc = diagonal(o, c, m); rc < 0) return rc;
  if (m.ellipse)
    if (int32_t rc = ellipses(o, c, m); rc < 0) return rc;
  if (int32_t rc = wobmth(c.bag, nullptr, qov::M_CLEAR, 0, nullptr); rc < 0) return rc;
  return send(c, {textPb(0, "StatScatterPlotMatrix"), qov::pbInt32(qov::A_FINISH, 1)});
}

// Prepares the context and bag, runs the parent's script-out and then matrixBody. It owns the bag
// and both temporary collections for the length of the call.
int32_t scmxScriptOut(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  ScriptCtx c;
  if (int32_t rc = scriptCtxOf(argc, argv, &c); rc < 0) return logged(rc);
  Held bag;
  if (int32_t rc = createBag(o, &bag.object); rc < 0) return logged(rc);
  c.bag = bag.object;
  pblk args[11];
  // Exactly ten blocks are copied, so argv must hold that many. The eleventh passes the bag to the
  // parent, which is how its entries end up in the same bag that matrixBody sends.
  std::memcpy(args, argv, sizeof(pblk) * 10);
  args[10] = qov::pbObject(0, c.bag);
  qov::ClassNode* parent = ctxOf(ctx)->parent;
  Matrix m;
  Held names, positions;
  bool quiet = false;
  int32_t rc = wobmth(o, parent, M_SCRIPTOUT, 11, args);
  quiet = rc < 0;
  if (rc >= 0) rc = matrixBody(o, parent, c, argv, m, &quiet);
  // Taken over after matrixBody whether or not it succeeded, so a collection made before a failure
  // is still let go.
  names.object = m.names;
  positions.object = m.positions;
  // An error from the parent's script-out, the inset variables or the children sets quiet and is
  // only returned; any other failure is logged here.
  if (rc < 0 && !quiet) xprrlog(0, rc);
  return rc;
}

constexpr qov::MethodDecl kMatrixMethods[] = {
    methodDecl(3),   methodDecl(263, true), methodDecl(262, true), methodDecl(1810, true), methodDecl(4),
    methodDecl(183), methodDecl(184),       methodDecl(3365),      methodDecl(M_UPDATEELLIPSE),
};
constexpr qov::AttrDecl kMatrixAttrs[] = {boolAttr(1829, 130), boolAttr(4764, 131), boolAttr(6020, 191)};

}  // namespace

// The size 328 covers the parent's 280 bytes and this class's five pointers. The last part stays
// empty because kMatrixBinds supplies the script-out method itself.
constexpr ClassRow kScatterMatrix = {"STGSCATTERMATRIX", "TEMPLATE.STGGRAPH2D", kMatrixMethods, 6, kMatrixAttrs, 328,
                                     Destructor::Silent, {}};

namespace {
// Connects method numbers to the functions above; 3365 is script-out, and 183 and 184 are the
// persist and restore pair.
constexpr MethodBind kMatrixBinds[] = {
    {3, &scmxNew},           {4, &scmxDelete},      {183, &scmxPersist},
    {184, &scmxRestore},     {3365, &scmxScriptOut}, {M_UPDATEELLIPSE, &scmxUpdateEllipse},
    {M_SCRIPTINSETVARS, &scmxInsetVars},
};
}  // namespace

// Uses handle with an explicit bind table, as this class brings its own methods and not just
// option rows.
int32_t stgscmx(qov::ClassRequest** request) { return handle(request, kScatterMatrix, kMatrixBinds); }

}  // namespace xob::stmt
