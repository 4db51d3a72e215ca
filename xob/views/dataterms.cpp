// Data terms, columns and formats of a graph view: the template's format names into the
// format collection (4992), the terms of special data sources (5357), the binding of every
// term to a column or a constant (4053), the column description and format text of a term,
// and the end-of-data clean-up of what the views of one template share (4932).
#include <cstring>
#include <initializer_list>

#include "frame/frame.h"
#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/statgraph.h"
#include "xob/core/yrd.h"
#include "xob/views/view.h"

namespace xob::views {

using qov::pblk;
using qov::HostObject;
using qov::DataTerm;
using qov::VariableRecord;

namespace {

// Turns the terms a template refers to into bindings on the view's data. resolveDataTerms leads:
// it has addDataTerms add columns for each special source name, matches every term through
// matchVarToDataCols, numbers the data sets and replaces v->terms with a map keyed by the resolved
// column name. describeColumn and processColumnFormat read that binding, so they come later. Keys
// of user-defined formats from resolveTemplateFormats and describeColumn gather in v->formats,
// which is also set on the template and is released by processDataCleanup when the template's
// count reaches its end.
constexpr int64_t kTermFlags = 0x2006;  // a zero-filled block
// The index of a name is shared with sourceField, with field in addDataTerms and with kModels and
// special_index in resolveDataTerms, so these orders must change together.
const char* const kSourceNames[4] = {"___ANNO___", "___MAP___", "___DATTRMAP___", "___DATTRVARS___"};

qov::Skey* sourceField(DataTerm* t, int i) {
  qov::Skey* f[4] = {&t->anno_source, &t->map_source, &t->attrmap_source, &t->attrvars_source};
  return f[i];
}
// Decides between character and numeric constants and sets value_class to 1 or 2, which later
// picks '$' or 'F' in processColumnFormat.
bool isCharType(int32_t type) { return type == 1 || type == 6 || type == 20 || type == 66; }
// Keys are compared by number, not by pointer. A null key matches nothing, not even another null.
bool sameNumber(qov::Skey a, qov::Skey b) { return a && b && a->number == b->number; }

int32_t textOf(void* store, qov::Skey key, const char** text, int32_t* len) {
  *text = "";
  *len = 0;
  // A null key is no failure: the caller gets an empty text of length 0, which can be copied
  // without a further test.
  if (!key) return 0;
  return yrdgstr(store, key, text, len);
}

// The iterator's current key and value.
int32_t current(HostObject* it, pblk* key, pblk* value) {
  // Key and value are fetched in one call, and the caller's blocks are written only when it
  // succeeds.
  pblk a[2] = {pblk{}, pblk{}};
  a[0].key = qov::A_ITERKEY;
  a[1].key = qov::A_ITERVALUE;
  if (int32_t rc = qov::getAttributes(it, 2, a); rc < 0) return rc;
  *key = a[0];
  *value = a[1];
  return 0;
}
// Any code other than 0 ends a loop, so only real entries reach the loop body.
bool iterOk(int32_t rc) { return rc == 0; }

int32_t makeMap(HostObject* via, qov::MemoryPool* pool, HostObject** out) {
  return makeObject(via, "collection", "AssociativeArray", 16, pool, 0, nullptr, out);
}
int32_t countOf(HostObject* c, int32_t* n) {
  *n = 0;
  // A null collection and an unset count both read as 0, so callers need not test for them first.
  if (!c) return 0;
  pblk a{};
  a.key = qov::A_COUNT;
  a.type = qov::PBT_INT32;
  if (int32_t rc = qov::getAttributes(c, 1, &a); rc < 0) return rc;
  if (a.status != qov::PBS_NOTSET) *n = a.value.i32;
  return 0;
}
int32_t iteratorOf(HostObject* c, HostObject** it) {
  pblk a = qov::pbObject(0, nullptr);
  if (int32_t rc = wobmth(c, nullptr, qov::M_GETITERATOR, 1, &a); rc < 0) return rc;
  *it = static_cast<HostObject*>(a.value.p);
  return 0;
}
void destroy(HostObject* o) { release(o); }

void debugLine(const char* text, int32_t len) { xpslog("%3zDEBUG %*s", len, text); }

int32_t nobsOf(const pblk& v) {
  // The row count may be stored in any of three numeric types; a double is truncated, 12.7 giving
  // 12. Any other type, or a property that was not found, gives 0, which matchVarToDataCols treats
  // as a column without rows.
  if (v.type == qov::PBT_INT32) return v.value.i32;
  if (v.type == qov::PBT_INT16) return v.value.i16;
  if (v.type == qov::PBT_DOUBLE) return static_cast<int32_t>(v.value.d);
  return 0;
}

// One missing value as its character: '_' for -1, '.' for -2, else the letter 62 - code.
char missingChar(int32_t code) { return code == -1 ? '_' : code == -2 ? '.' : static_cast<char>(62 - code); }

// A template variable's value as a format text (cut to 42 characters); kBadFormatValue for
// a type that has no text.
int32_t valueText(void* store, const pblk& v, char* out, int32_t* len) {
  // Every numeric type comes through here as a double. A missing value becomes one character: code
  // -3 gives 62 + 3 = 65, the letter A, and -28 gives 90, the letter Z.
  auto number = [&](double d) {
    if (qov::isMissing(d)) {
      out[0] = missingChar(qov::missingCode(d));
      *len = 1;
    } else {
      *len = xpsstr(out, 43, "%-32g", d);
      *len = wzstrip(out, *len > 42 ? 42 : *len);
    }
  };
  const char* t = nullptr;
  int32_t n = 0;
  switch (v.type) {
    case qov::PBT_CHAR: out[0] = v.value.c; *len = 1; return 0;
    case qov::PBT_CSTRING: t = v.value.cs; n = wzstlen(t); break;
    case qov::PBT_STRING: t = v.tail.text; n = v.value.n.count; break;
    case qov::PBT_SKEY:
      if (int32_t rc = textOf(store, v.value.skey, &t, &n); rc < 0) return rc;
      break;
    case qov::PBT_INT16: number(v.value.i16); return 0;
    case qov::PBT_INT32: number(v.value.i32); return 0;
    case qov::PBT_INT64: number(static_cast<double>(v.value.i64)); return 0;
    case qov::PBT_DOUBLE: number(v.value.d); return 0;
    case qov::PBT_BOOL: number(v.tail.b ? 1 : 0); return 0;
    default: {
      // The type code is split into its two bytes, high byte first, and handed over as the
      // argument for the message. The caller's text and length stay unset, so they must not be
      // used after this code.
      char type[2] = {static_cast<char>(v.type >> 8), static_cast<char>(v.type & 0xff)};
      wrmksub(1, type, 2);
      return kBadFormatValue;
    }
  }
  *len = n > 42 ? 42 : n;
  if (*len > 0) std::memcpy(out, t, static_cast<size_t>(*len));
  return 0;
}

// Adds a user-defined format to the collection under its key (a 64-bit integer).
int32_t addUserFormat(HostObject* formats, int64_t key) {
  // Only the key matters to the readers here: processAllPlots fetches the iterator's key and never
  // looks at the "0". Without a collection the format is silently dropped.
  if (!formats) return 0;
  pblk k{};
  k.type = qov::PBT_INT64;
  k.value.i64 = key;
  return putEntry(formats, k, qov::pbString(0, "0", 1));
}

}  // namespace

// ---- resolveTemplateFormats (4992) ----------------------------------------------------
int32_t resolveTemplateFormats(HostObject* view, void*, int32_t, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  HostObject* tmpl = v->host.tmpl;
  if (int32_t rc = makeMap(view, view->pool, &v->formats); rc < 0) return rc;
  // The still empty collection goes to the template before any of the early returns below, so a
  // template without format references still leaves one that describeColumn can add to.
  pblk share = qov::pbObject(-4994, v->formats);
  if (int32_t rc = qov::setAttributes(tmpl, 1, &share); rc < 0) return rc;
  pblk a[1] = {qov::pbObject(3664, nullptr)};
  if (int32_t rc = qov::getAttributes(tmpl, 1, a); rc < 0) return rc;
  HostObject* refs = a[0].status != qov::PBS_NOTSET ? static_cast<HostObject*>(a[0].value.p) : nullptr;
  int32_t count = 0;
  if (int32_t rc = countOf(refs, &count); rc < 0) return rc;
  if (count <= 0) return 0;
  pblk st = qov::pbObject(311, nullptr);
  if (int32_t rc = qov::getAttributes(v->host.data, 1, &st); rc < 0) return rc;
  HostObject* symtab = static_cast<HostObject*>(st.value.p);
  HostObject* it = nullptr;
  if (int32_t rc = iteratorOf(refs, &it); rc < 0) return rc;
  int32_t result = 0;
  for (int32_t r = wobmth(it, nullptr, qov::M_FIRST, 0, nullptr); iterOk(r); r = wobmth(it, nullptr, qov::M_NEXT, 0, nullptr)) {
    pblk key, flag;
    if ((result = current(it, &key, &flag)) < 0) break;
    if (key.type != qov::PBT_SKEY) continue;
    char text[48];
    int32_t len = 0;
    // A zero flag means that the key's own text is the format. Otherwise the key names a variable
    // in the symbol table, and the value found there is turned into the text.
    if (flag.value.i16 == 0) {
      const char* t = nullptr;
      if ((result = textOf(v->host.strings, key.value.skey, &t, &len)) < 0) break;
      // The same limit of 42 as in valueText, which keeps both branches inside the 48 bytes of
      // text.
      len = len > 42 ? 42 : len;
      std::memcpy(text, t, static_cast<size_t>(len));
    } else {
      pblk found{};
      yrdscvl(&found, symtab, key.value.skey, 1);
      // Type 0 is how yrdscvl's result shows that nothing was found. The reference is skipped,
      // with a line in the log only in debug mode.
      if (found.type == 0) {
        if (v->flags & kViewDebug) {
          const char* t = nullptr;
          int32_t n = 0;
          textOf(v->host.strings, key.value.skey, &t, &n);
          xpslog("%2zDEBUG: Unresolved format: %*s", n, t);
        }
        continue;
      }
      // A variable whose type has no text does not stop the loop; the remaining references are
      // still handled.
      if (int32_t rc = valueText(v->host.strings, found, text, &len); rc < 0) {
        result = rc;
        continue;
      }
    }
    if (len <= 0) continue;
    char name[33];
    int32_t w = 0, d = 0;
    int64_t fkey = 0;
    // Splits the text into name, width, decimals and key; only the key is used here. On failure
    // the low 22 bits of the code are logged and the loop goes on.
    if (int32_t rc = yrdsplf(text, len, name, &w, &d, &fkey); rc != 0) {
      xprrlog(0, rc & 0x3fffff);
      result = rc;
      continue;
    }
    result = 0;
    // Other formats are left out because processAllPlots writes a definition for the entries of
    // this collection.
    if (isUserFormat(fkey))
      if ((result = addUserFormat(v->formats, fkey)) < 0) break;
  }
  // Failures inside the loop break or continue instead of returning, so the iterator is released
  // here on every path.
  destroy(it);
  return result;
}

// ---- addDataTerms (5357) --------------------------------------------------------------
int32_t addDataTerms(HostObject* view, void*, int32_t, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  if (argc < 3 || !v->terms) return 0;
  auto* rec = static_cast<VariableRecord*>(argv[0].value.p);
  const int32_t count = argv[1].value.i32;
  qov::Skey source = argv[2].value.skey;
  // Index 1, the map source, is the default, so the loop below tests only the other three names.
  int field = 1;
  for (int i : {0, 2, 3})
    if (sameNumber(source, yrdtxt(kSourceNames[i]))) field = i;
  // The new terms come from the pool of the map that will point to them, or from the view's pool
  // when the map names none.
  qov::MemoryPool* pool = v->terms->pool ? v->terms->pool : view->pool;
  for (int32_t i = 0; i < count && rec; ++i, rec = rec->next) {
    pblk found{};
    yrdscvl(&found, rec->props, source, 1);
    // A column joins only if its property for this source holds a non-null key; that key is kept
    // in the term as the source.
    if (found.type != qov::PBT_SKEY || !found.value.skey) continue;
    auto* t = static_cast<DataTerm*>(vmalcp_handler(pool, sizeof(DataTerm), kTermFlags));
    if (!t) return qov::kNoMemory;
    // Kind 7 lies outside 2 to 4, so matchVarToDataCols looks for a column of the term's name. The
    // term is entered under rec->name below, so it can find this same column.
    t->kind = 7;
    *sourceField(t, field) = found.value.skey;
    if (int32_t rc = putEntry(v->terms, qov::pbSkey(0, rec->name), qov::pbPtr(0, qov::PBT_RECORD, t)); rc < 0) return rc;
  }
  return countOf(v->terms, &v->term_count);
}

// ---- matchVarToDataCols ---------------------------------------------------------------
// Binds term (named name) to a constant of symtab or to one of count records; *column_name
// gets the name the binding chose (null: the term's own). Columns whose value lies past the
// row (row_length, when positive) are ignored as "Bad offset".
void matchVarToDataCols(HostObject* symtab, VariableRecord* first, int32_t count, qov::Skey name, DataTerm* t,
                        qov::Skey* column_name, void* store, qov::Skey nobs_key, int32_t debug, int32_t row_length) {
  *column_name = nullptr;
  // This reason stands when nothing matched. It is replaced when a column was found but then
  // refused.
  const char* reason = "Unresolved";
  auto constant = [&](const pblk& value) {
    t->constant = value;
    t->binding = isCharType(value.type) ? qov::kBindCharConst : qov::kBindNumConst;
    t->column = nullptr;
    if (debug && t->kind > 1) {
      const char* m = nullptr;
      int32_t n = 0;
      textOf(store, name, &m, &n);
      xpslog("%3zDEBUG:matchVars: Converting %*s to Const(type %d)", n, m, t->binding);
    }
  };
  pblk found{};
  // The symbol table is asked first, so a variable there wins over a column of the same name and
  // makes the term a constant.
  if (symtab) yrdscvl(&found, symtab, name, 1);
  if (found.type != 0) {
    constant(found);
  } else {
    // The term starts as ignored, and a match in the loop overwrites this. A term that matches no
    // record therefore needs no further step.
    t->binding = qov::kBindIgnored;
    const char* m = nullptr;
    int32_t mlen = 0;
    textOf(store, name, &m, &mlen);
    VariableRecord* rec = first;
    for (int32_t i = 0; i < count && rec; ++i, rec = rec->next) {
      // For kinds 2 to 4 the name is that of a property on the records, not of a column. A key as
      // its value binds the record's column and becomes the chosen name; any other value becomes a
      // constant. The first record that has the property ends the search.
      if (t->kind >= 2 && t->kind <= 4) {
        pblk prop{};
        yrdscvl(&prop, rec->props, name, 1);
        if (prop.type == 0) continue;
        if (prop.type == qov::PBT_SKEY && prop.value.skey) {
          t->binding = qov::kBindColumn;
          t->column = rec;
          *column_name = prop.value.skey;
        } else {
          constant(prop);
        }
        break;
      }
      const char* rn = nullptr;
      int32_t rlen = 0;
      textOf(nullptr, rec->name, &rn, &rlen);
      // Column names are the user's: matched without regard to case.
      if (rlen == mlen && wzsteqn(rn, rlen, m, mlen)) {
        t->binding = qov::kBindColumn;
        t->column = rec;
        break;
      }
    }
  }
  if (t->binding == qov::kBindColumn) {
    VariableRecord* c = t->column;
    // Takes the first source property the column has, in the order of kSourceNames; the others are
    // not read.
    for (int i = 0; i < 4; ++i) {
      pblk s{};
      yrdscvl(&s, c->props, yrdtxt(kSourceNames[i]), 1);
      if (s.type == qov::PBT_SKEY && s.value.skey) {
        *sourceField(t, i) = s.value.skey;
        break;
      }
    }
    t->value_class = isCharType(c->type) ? 1 : 2;
    pblk nobs{};
    yrdscvl(&nobs, c->props, nobs_key, 1);
    t->nobs = nobsOf(nobs);
    // A column without rows cannot form a data set, so the binding just made is taken back.
    if (t->nobs <= 0) {
      t->binding = qov::kBindIgnored;
      reason = "Zero NOBS";
    } else if (row_length > 0 && (c->offset < 0 || c->length < 0 || c->offset + c->length > row_length)) {
      // With a row length of 100, a column at offset 96 of length 8 ends at 104 and is refused. A
      // row length of 0 switches the test off.
      t->binding = qov::kBindIgnored;
      reason = "Bad offset";
    }
  } else if (t->binding != qov::kBindIgnored) {
    // A constant gets its class from its own value, since there is no column to ask.
    t->value_class = isCharType(t->constant.type) ? 1 : 2;
  }
  if (t->binding == qov::kBindIgnored && debug) {
    const char* m = nullptr;
    int32_t n = 0;
    textOf(store, name, &m, &n);
    xpslog("%2zDEBUG: %s data term: %*s: ignored", reason, n, m);
  }
}

// ---- copies of the template's terms ------------------------------------------------------
int32_t copyTemplateTerms(HostObject* view, StatGraphViewData* v, HostObject* tmpl_terms) {
  HostObject* copy = nullptr;
  if (int32_t rc = makeMap(view, view->pool, &copy); rc < 0) return rc;
  // The map is handed to the view, and marked as owned, before it is filled. A copy that fails
  // half way is then still released with the view's terms.
  v->terms = copy;
  v->flags |= kViewOwnsTerms;
  int32_t n = 0;
  // A template without terms leaves an empty map, not a null one, so addDataTerms can still add to
  // it.
  if (int32_t rc = countOf(tmpl_terms, &n); rc < 0 || n <= 0) return rc;
  HostObject* it = nullptr;
  if (int32_t rc = iteratorOf(tmpl_terms, &it); rc < 0) return rc;
  int32_t rc = 0;
  for (int32_t r = wobmth(it, nullptr, qov::M_FIRST, 0, nullptr); iterOk(r); r = wobmth(it, nullptr, qov::M_NEXT, 0, nullptr)) {
    pblk key, value;
    if ((rc = current(it, &key, &value)) < 0) break;
    if (value.type != qov::PBT_RECORD || !value.value.p) continue;
    auto* t = static_cast<DataTerm*>(vmalcp_handler(view->pool, sizeof(DataTerm), kTermFlags));
    if (!t) {
      rc = qov::kNoMemory;
      break;
    }
    const auto* from = static_cast<const DataTerm*>(value.value.p);
    // Only kind and refcount carry over. Binding, column and data set depend on the data of this
    // view, so they stay zero until resolveDataTerms works them out, and the template's own terms
    // are not written to.
    t->kind = from->kind;
    t->refcount = from->refcount;
    // current left the attribute number A_ITERKEY in the block; an entry's key is passed with 0
    // there, as in the other putEntry calls.
    key.key = 0;
    if ((rc = putEntry(copy, key, qov::pbPtr(0, qov::PBT_RECORD, t))) < 0) break;
  }
  destroy(it);
  return rc;
}

// ---- resolveDataTerms (4053) ----------------------------------------------------------
int32_t resolveDataTerms(HostObject* view, void*, int32_t, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  void* store = v->host.strings;
  qov::Skey nobs_key = nullptr;
  if (int32_t rc = yrdstxt(store, "___NOBS___", 10, &nobs_key); rc < 0) return rc;
  pblk d[4] = {qov::pbPtr(331, qov::PBT_RECORD, nullptr), qov::pbInt32(330, 0), qov::pbObject(311, nullptr),
               qov::pbInt32(335, 0)};
  if (int32_t rc = qov::getAttributes(v->host.data, 4, d); rc < 0) return rc;
  auto* first = static_cast<VariableRecord*>(d[0].value.p);
  const int32_t nrec = d[1].status == qov::PBS_NOTSET ? 0 : d[1].value.i32;
  auto* symtab = static_cast<HostObject*>(d[2].value.p);
  const int32_t row_length = d[3].status == qov::PBS_NOTSET ? 0 : d[3].value.i32;
  if (!v->terms) return 0;
  // This has to run before the iterator over v->terms is made, because it adds entries to that
  // map.
  for (const char* s : kSourceNames) {
    pblk a[3] = {qov::pbPtr(0, qov::PBT_RECORD, first), qov::pbInt32(0, nrec), qov::pbSkey(0, yrdtxt(s))};
    if (int32_t rc = callSelf(view, M_ADDDATATERMS, 3, a); rc < 0) return rc;
  }
  // N maps a resolved column name to its term and will become v->terms. D maps a row count to a
  // data set number and is needed only during this call.
  HostObject *N = nullptr, *D = nullptr;
  if (int32_t rc = makeMap(view, view->pool, &N); rc < 0) return rc;
  if (int32_t rc = makeMap(view, view->pool, &D); rc < 0) {
    destroy(N);
    return rc;
  }
  // The guard holds a reference to D and releases it on every return below.
  struct Guard {
    HostObject*& d;
    ~Guard() { destroy(d); }
  } release_d{D};
  v->datasets = 0;
  HostObject* it = nullptr;
  if (int32_t rc = iteratorOf(v->terms, &it); rc < 0) return rc;
  struct ItGuard {
    HostObject* it;
    ~ItGuard() { destroy(it); }
  } release_it{it};
  const int32_t debug = (v->flags & kViewDebug) ? 1 : 0;
  // Data set numbers start at 1, so 0 can mean that this source has none yet.
  int32_t special_index[4] = {0, 0, 0, 0};
  static const char* const kModels[4] = {"StatAnnotateModel", "StatMapModel", "statdattrmapmodel", "statdattrvarmodel"};
  for (int32_t r = wobmth(it, nullptr, qov::M_FIRST, 0, nullptr); iterOk(r); r = wobmth(it, nullptr, qov::M_NEXT, 0, nullptr)) {
    pblk key, value;
    if (int32_t rc = current(it, &key, &value); rc < 0) return rc;
    if (value.type != qov::PBT_RECORD || !value.value.p || key.type != qov::PBT_SKEY) continue;
    auto* t = static_cast<DataTerm*>(value.value.p);
    qov::Skey name = key.value.skey, chosen = nullptr;
    matchVarToDataCols(symtab, first, nrec, name, t, &chosen, store, nobs_key, debug, row_length);
    // C is the name that counts from here on: the column chosen through a property, or else the
    // term's own name.
    qov::Skey C = chosen ? chosen : name;
    if (chosen && debug) {
      qov::Skey line = nullptr;
      if (yrdsfmt(store, "Replacing column %k with %k", 27, &line, name, C) >= 0 && line) debugLine(line->text, line->length);
    }
    pblk probe = qov::pbSkey(qov::A_KEY, C);
    // Two terms can resolve to the same column. The first one met keeps the entry; a later one
    // gets no number and is not carried into N.
    if (wobmth(N, nullptr, qov::M_FIND, 1, &probe) == 0) {
      if (debug) {
        qov::Skey line = nullptr;
        if (yrdsfmt(store, "Duplicated column %k : Omitting", 31, &line, C) >= 0 && line) debugLine(line->text, line->length);
      }
      continue;
    }
    if (t->binding == qov::kBindColumn) {
      int special = -1;
      for (int i = 0; i < 4 && special < 0; ++i)
        if (*sourceField(t, i)) special = i;
      if (special >= 0) {
        // All columns of one special source share a data set, whatever their row counts, and the
        // model's start event is sent only when the first of them turns up.
        if (!special_index[special]) {
          special_index[special] = ++v->datasets;
          t->dataset = special_index[special];
          char id[32];
          int32_t n = datasetName(t->dataset, id, sizeof id);
          pblk a = qov::pbString(qov::A_EVENTID, id, n);
          if (int32_t rc = sendStart(v->document, kModels[special], 1, &a); rc < 0) return rc;
        } else {
          t->dataset = special_index[special];
        }
      } else {
        // Ordinary columns are grouped by row count. If no special source came first, terms with
        // 19, 19 and 5 rows get the data sets 1, 1 and 2.
        pblk k{};
        k.type = qov::PBT_INT64;
        k.value.i64 = t->nobs;
        pblk got = qov::pbInt32(qov::A_VALUE, 0);
        pblk q[2] = {k, got};
        if (wobmth(D, nullptr, qov::M_GET, 2, q) == 0 && q[1].status != qov::PBS_NOTSET) {
          t->dataset = q[1].value.i32;
        } else {
          t->dataset = ++v->datasets;
          if (int32_t rc = putEntry(D, k, qov::pbInt32(0, t->dataset)); rc < 0) return rc;
        }
      }
    }
    // Constants and ignored terms are entered too, so the new map still answers for them.
    if (int32_t rc = putEntry(N, qov::pbSkey(0, C), qov::pbPtr(0, qov::PBT_RECORD, t)); rc < 0) return rc;
  }
  // The view's copy of the template's terms is replaced by N; the terms live in the pool.
  destroy(release_it.it);
  // Cleared because the guard would otherwise release the same iterator again on return.
  release_it.it = nullptr;
  // A map the view does not own is left alone. The old term_iter walks the old map, so it is
  // dropped as well and a new one is made over N.
  if ((v->flags & kViewOwnsTerms) && v->terms) destroy(v->terms);
  if (v->term_iter) destroy(v->term_iter);
  v->terms = N;
  v->term_iter = nullptr;
  v->flags |= kViewOwnsTerms;
  if (int32_t rc = countOf(N, &v->term_count); rc < 0) return rc;
  return iteratorOf(N, &v->term_iter);
}

// ---- processColumnFormat ----------------------------------------------------------------
int32_t processColumnFormat(qov::MemoryPool*, HostObject* strings, DataTerm* t, char* buffer, int32_t* length) {
  // The length is both input and output: the capacity on entry, the length of the text on return.
  // Less than 45 is refused.
  if (*length < 45) return -1;
  const VariableRecord* c = t->column;
  char name[33];
  // In w and d a negative value means not given; a width may already come from the column.
  int32_t name_len = 0, w = c ? c->format_width : -1, d = -1;
  bool has_format = c && c->format;
  t->format_key = 0;
  if (has_format) {
    const char* text = nullptr;
    int32_t len = 0;
    if (int32_t rc = textOf(strings, c->format, &text, &len); rc < 0) return rc;
    // At most 44 characters are kept, so the closing null lands at index 44 at the latest.
    len = len > 44 ? 44 : len;
    std::memcpy(t->format, text, static_cast<size_t>(len));
    t->format[len] = 0;
    t->format_len = len;
    int32_t fw = 0, fd = 0;
    // A format that cannot be split is logged but does not fail the call; the text is then built
    // with an empty name.
    if (int32_t rc = yrdsplf(t->format, len, name, &fw, &fd, &t->format_key); rc != 0) {
      xprrlog(0, rc & 0x3fffff);
      name_len = 0;
    } else {
      name_len = wzstrip(name, 32);
    }
    // When the format states decimals, its width is taken with them. Otherwise the width comes
    // from the format if it has one, else from the column.
    if (fd >= 0) {
      d = fd;
      w = fw < 0 ? -1 : fw;
    } else {
      w = fw < 0 ? c->format_width : fw;
    }
  }
  // The column's decimals fill in only when the format gave none. Codes below 80 are the number
  // itself, and 80 to 89 mean code - 80, cut to fit the width: 85 with width 4 gives 5, then 3.
  // Higher codes leave d negative, which becomes 0 below.
  if (d < 0 && c) {
    int32_t code = c->decimals;
    if (code < 80) d = code;
    else if (code <= 89) {
      d = code - 80;
      if (w > 0 && d > w - 1) d = w - 1;
    }
  }
  if (!has_format) {
    // With neither format nor width there is nothing to state: the result is an empty text and
    // success.
    if (w < 0) {
      *length = 0;
      return 0;
    }
    name[0] = t->value_class == 1 ? '$' : 'F';
    name_len = 1;
  }
  if (w < 0) w = 0;
  if (d < 0) d = 0;
  int32_t out_len = 0;
  if (int32_t rc = yrdcrtf(name, name_len, w, d, buffer, *length, &out_len); rc < 0) return rc;
  *length = out_len;
  return 0;
}

// ---- the column description ------------------------------------------------------------
int32_t describeColumn(StatGraphViewData* v, const DataTerm* term, bool markup, ColumnDescription* out) {
  // The constness is cast away because processColumnFormat stores the format text and its key in
  // the term.
  auto* t = const_cast<DataTerm*>(term);
  // The term must be bound to a column, as its name, label and length are read directly.
  const VariableRecord* c = t->column;
  void* store = v->host.strings;
  // A special source takes the place of the column's own name; the first one set wins.
  qov::Skey source = t->anno_source ? t->anno_source
                     : t->map_source ? t->map_source
                     : t->attrmap_source ? t->attrmap_source
                     : t->attrvars_source ? t->attrvars_source
                                          : c->name;
  const char* text = nullptr;
  int32_t len = 0;
  if (int32_t rc = textOf(store, source, &text, &len); rc < 0) return rc;
  // The stored text is shared: the upper-case name is the caller's copy.
  static thread_local char name[65536];
  len = len > static_cast<int32_t>(sizeof name) ? static_cast<int32_t>(sizeof name) : len;
  std::memcpy(name, text, static_cast<size_t>(len));
  // The name points into a buffer kept for each thread, so it holds only until the next
  // describeColumn on the same thread.
  out->name = name;
  out->name_len = len;
  if (markup) {
    // Upper-casing comes before the escaping, so it cannot change what cleanString puts in.
    wzstrup(name, len);
    if (v->flags & kViewAny)
      if (int32_t rc = cleanString(v->document, v->dest_kind, &out->name, &out->name_len); rc < 0) return rc;
    // cleanString's result lives until the next escape: keep it apart from the label's.
    if (out->name != name) {
      int32_t n = out->name_len > static_cast<int32_t>(sizeof name) ? static_cast<int32_t>(sizeof name) : out->name_len;
      // memmove, since the escaped text might overlap the buffer it is copied into.
      std::memmove(name, out->name, static_cast<size_t>(n));
      out->name = name;
      out->name_len = n;
    }
  }
  // A column without a label is labelled with its source name in its stored case.
  if (int32_t rc = textOf(store, c->label ? c->label : source, &out->label, &out->label_len); rc < 0) return rc;
  if (markup)
    if (int32_t rc = cleanString(v->document, v->dest_kind, &out->label, &out->label_len); rc < 0) return rc;
  out->format_len = 45;
  if (int32_t rc = processColumnFormat(nullptr, static_cast<HostObject*>(store), t, out->format, &out->format_len); rc < 0)
    return rc;
  if (out->format_len < 0) out->format_len = 0;
  // The key is 0 when the column has no format, and such a key is not collected.
  if (isUserFormat(t->format_key) && t->format_key)
    if (int32_t rc = addUserFormat(v->formats, t->format_key); rc < 0) return rc;
  out->length = t->value_class == 1 ? c->length : 0;
  return 0;
}

// ---- processDataCleanup (4932) ------------------------------------------------------------
int32_t processDataCleanup(HostObject* view, void*, int32_t, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  HostObject* tmpl = v->host.tmpl;
  pblk a[3] = {qov::pbInt32(4052, 0), qov::pbInt32(4993, 0), qov::pbObject(qov::A_MAPPROVIDER, nullptr)};
  if (int32_t rc = qov::getAttributes(tmpl, 3, a); rc < 0) return rc;
  // N and F are counts on the template. Each call takes one off both, and the call that finds 1
  // releases what the count stands for.
  const int32_t N = a[0].status == qov::PBS_NOTSET ? 0 : a[0].value.i32;
  const int32_t F = a[1].status == qov::PBS_NOTSET ? 0 : a[1].value.i32;
  if (v->fileref && v->fileref[0])
    if (int32_t rc = xxrdasg(v->fileref, wzstlen(v->fileref)); rc < 0) return rc;
  // An attribute is read under its number and set under the negated one, here 4993 and -4993.
  pblk f = qov::pbInt32(-4993, F - 1);
  if (int32_t rc = qov::setAttributes(tmpl, 1, &f); rc < 0) return rc;
  if (F == 1) {
    // Both pointers to the collection, the view's and the template's, are cleared so that neither
    // outlives it.
    destroy(v->formats);
    v->formats = nullptr;
    pblk none = qov::pbObject(-4994, nullptr);
    if (int32_t rc = qov::setAttributes(tmpl, 1, &none); rc < 0) return rc;
  }
  pblk n = qov::pbInt32(-qov::A_GRAPHCOUNT, N - 1);
  if (int32_t rc = qov::setAttributes(tmpl, 1, &n); rc < 0) return rc;
  if (N == 1) return callSelf(view, M_RELEASECACHED);
  return 0;
}

}  // namespace xob::views
