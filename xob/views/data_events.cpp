// Data and document events of a graph view: processData (766) turns each buffer of rows into
// value events on the markup document (the data block opened at the first buffer, closed at
// the last, followed by the graph), the data-block and variable-description events, the
// Java path's variable buckets, the applet object block and the timing lines.
#include <cstring>

#include "frame/frame.h"
#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/statgraph.h"
#include "xob/views/view.h"

namespace xob::views {

using qov::pblk;
using qov::HostObject;
using qov::DataTerm;
using qov::VariableRecord;

namespace {

// A value is sent as two events with this number: the first carries the text, the second repeats
// the id and adds A_FINISH.
constexpr int32_t kValueEvent = 165;
constexpr int16_t kMissingText = 2211, kLabel = 296;
// Indexed by a term's value_class; processDatatags maps a class outside 0 to 4 to entry 0.
const char* const kDataTypeNames[] = {"Unknown", "String", "Numeric", "Time Date", "Time Delta"};
// Indexed by the result of special(), so the order here must match the order of the tests there.
const char* const kModels[4] = {"StatAnnotateModel", "StatMapModel", "statdattrmapmodel", "statdattrvarmodel"};
constexpr const char* kAppletClass = "org/qov/graph/StatGraphApplet.class";

bool velaOf(const StatGraphViewData* v) { return v->external_renderer != 0; }

void timing(const StatGraphViewData* v, const char* phase) { timingLine(v->host.octx, phase); }


// Index into kModels, or -1 for an ordinary term. The first source that is set wins: a term with
// both anno_source and attrmap_source gives 0, not 2.
int special(const DataTerm* t) {
  if (t->anno_source) return 0;
  if (t->map_source) return 1;
  if (t->attrmap_source) return 2;
  if (t->attrvars_source) return 3;
  return -1;
}

// The data-set name of a term's item store (empty without one).
void itemStoreName(const DataTerm* t, char* out, int32_t* len) {
  *len = 0;
  if (!t->item_store) return;
  pblk a = qov::pbString(qov::A_TEXT, nullptr, 0);
  if (qov::getAttributes(t->item_store, 1, &a) < 0 || a.status == qov::PBS_NOTSET) return;
  // The copy stops at 63 bytes, so out needs room for 63. No terminator is written; callers must
  // use len.
  int32_t n = a.value.n.count < 63 ? a.value.n.count : 63;
  std::memcpy(out, a.tail.text, static_cast<size_t>(n));
  *len = n;
}

int32_t bagAdd(HostObject* bag, const char* name, const char* value, int32_t len) {
  pblk e[2] = {qov::pbString(0, name, wzstlen(name)), qov::pbString(0, value, len)};
  return wobmth(bag, nullptr, qov::M_ADD, 2, e);
}
int32_t bagClear(HostObject* bag) { return wobmth(bag, nullptr, qov::M_CLEAR, 0, nullptr); }


// Codes below -2 map to letters by subtraction: -3 gives 62 + 3 = 65, 'A', and -28 gives 90, 'Z'.
char missingChar(int32_t code) { return code == -1 ? '_' : code == -2 ? '.' : static_cast<char>(62 - code); }

// processVarValue: the value events of one term in one row.
int32_t processVarValue(HostObject* view, StatGraphViewData* v, DataTerm* t, const char* row) {
  const VariableRecord* c = t->column;
  const char* at = row + c->offset;
  const char* text = "";
  int32_t len = 0;
  // Declared at function level because text may point into it until the first event is sent.
  char number[64];
  char missing[2] = {' ', 0};
  if (t->value_class == 1) {
    bool converted = false;
    if (int32_t rc = characterValue(view, v, t, row, &text, &len, &converted); rc < 0) return rc;
    // Text that the annotation lookup replaced is sent as it came from the string store; only text
    // taken from the column itself goes through cleanString.
    if (!converted && len > 0)
      if (int32_t rc = cleanString(v->document, v->dest_kind, &text, &len); rc < 0) return rc;
  } else {
    double d = 0;
    if (int32_t rc = readNumber(c, at, &d); rc < 0) return rc;
    if (qov::isMissing(d)) {
      // len stays 0 here, and that is what makes the event below carry the missing character
      // instead of a value.
      missing[0] = missingChar(qov::missingCode(d));
    } else {
      len = xpsstr(number, sizeof number, "%-32g", d);
      text = number;
    }
  }
  char id[64];
  int32_t idl = 0;
  itemStoreName(t, id, &idl);
  // The choice rests on len alone. A missing number sends its character under kMissingText, and so
  // does an empty character value, for which missing still holds the single blank it was set to.
  pblk ev[3] = {qov::pbInt32(0, kValueEvent), qov::pbString(qov::A_EVENTID, id, idl),
                len > 0 ? qov::pbString(qov::A_VALUE, text, len) : qov::pbString(kMissingText, missing, 1)};
  if (int32_t rc = wobmth(v->document, nullptr, qov::M_SENDEVENT, 3, ev); rc < 0) return rc;
  pblk end[3] = {qov::pbInt32(0, kValueEvent), qov::pbString(qov::A_EVENTID, id, idl), qov::pbInt32(qov::A_FINISH, 1)};
  return wobmth(v->document, nullptr, qov::M_SENDEVENT, 3, end);
}

}  // namespace

void timingLine(const qov::OutputContext* octx, const char* label) {
  const qov::GraphicsOptions* g = octx ? octx->gopts : nullptr;
  // Without an output context, graphics options or the timing flag nothing is logged, so callers
  // need not test first. A clock or format failure also just drops the line.
  if (!g || !(g->flags & qov::kGraphicsTiming)) return;
  double now = 0;
  if (wzdttme(&now) < 0) return;
  char text[50];
  // The buffer is blank-filled so that wzstrip can find the end of the formatted time from the
  // trailing blanks.
  std::memset(text, ' ', sizeof text);
  if (fmt_dbl(now, "DATETIME", 19, 2, text, sizeof text) < 0) return;
  int32_t n = wzstrip(text, sizeof text);
  xpslog("STG_TIMESTAMP: %*s %*s.", n, text, wzstlen(label), label);
}

// A numeric value of a column by its type; kBadColumnType for a type that is not numeric.
int32_t readNumber(const VariableRecord* c, const char* at, double* out) {
  // Values are copied out with memcpy because a column's offset in the row need not suit the
  // alignment of its type.
  switch (c->type) {
    case qov::kVarInt16: { int16_t x; std::memcpy(&x, at, 2); *out = x; return 0; }
    case qov::kVarInt32: { int32_t x; std::memcpy(&x, at, 4); *out = x; return 0; }
    // An int64 beyond 2^53 in magnitude may be rounded, as a double cannot hold every such
    // integer.
    case qov::kVarInt64: { int64_t x; std::memcpy(&x, at, 8); *out = static_cast<double>(x); return 0; }
    case qov::kVarDouble:
      // A double column may be stored in fewer than 8 bytes; copying 8 would then read into the
      // next column, so short ones go through wzrftrc with their real length.
      if (c->length >= 8) {
        std::memcpy(out, at, 8);
        return 0;
      }
      return wzrftrc(at, c->length, out);
    default: {
      // The type code is two characters packed in one integer, high byte first: 0x4142 would be
      // shown as "AB". They are handed over as substitution 1 before the error is returned.
      char type[2] = {static_cast<char>(c->type >> 8), static_cast<char>(c->type & 0xff)};
      wrmksub(1, type, 2);
      return kBadColumnType;
    }
  }
}

// Finds the text of a character column, strips it and, for a term with an annotation or
// attribute-map source, lets the view replace it through M_ANNOVALUE. The text returned is not a
// private copy: it points into the row or at what the string store handed out, so the row must
// outlive its use. converted tells the caller that the text was replaced.
int32_t characterValue(HostObject* view, StatGraphViewData* v, const DataTerm* t, const char* row, const char** text,
                       int32_t* len, bool* converted) {
  const VariableRecord* c = t->column;
  const char* at = row + c->offset;
  *text = "";
  *len = 0;
  *converted = false;
  // Such a column holds a string key in the row rather than characters. A null key is left as
  // empty text.
  if (c->type == qov::kVarSkey) {
    qov::Skey k;
    std::memcpy(&k, at, sizeof k);
    if (k)
      if (int32_t rc = yrdgstr(v->host.strings, k, text, len); rc < 0) return rc;
  } else {
    *text = at;
    *len = c->length;
  }
  *len = wzstrip(*text, *len);
  qov::Skey source = t->anno_source ? t->anno_source : t->attrmap_source;
  // Terms without one of these two sources, and values that are blank after stripping, keep their
  // text and skip the lookup.
  if (!source || *len <= 0) return 0;
  qov::Skey value = nullptr;
  if (int32_t rc = yrdstxt(v->host.strings, *text, *len, &value); rc < 0) return rc;
  // The first two arguments are input; the third starts as a null key and is where the method
  // leaves its answer.
  pblk a[3] = {qov::pbSkey(0, source), qov::pbSkey(0, value), qov::pbSkey(0, nullptr)};
  if (int32_t rc = callSelf(view, M_ANNOVALUE, 3, a); rc < 0) return rc;
  // A null answer, or the same key as the one passed in, means the value stands unchanged.
  if (a[2].type == qov::PBT_SKEY && a[2].value.skey && a[2].value.skey != value) {
    const char* r = nullptr;
    int32_t rl = 0;
    if (int32_t rc = yrdgstr(v->host.strings, a[2].value.skey, &r, &rl); rc < 0) return rc;
    // A different key can still stand for the same characters, so length and bytes are compared
    // before the value counts as converted.
    if (rl != *len || std::memcmp(r, *text, static_cast<size_t>(*len)) != 0) {
      *text = r;
      *len = wzstrip(r, rl);
      *converted = true;
    }
  }
  return 0;
}

// ---- initDataBlock (4054), closeDataBlock (4055) ------------------------------------------
int32_t initDataBlock(HostObject* view, void*, int32_t, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  // With at most one data set a single block is opened without an event id. With more, one block
  // per set is opened, numbered from 1, and the ids keep their events apart; closeDataBlock makes
  // the same split.
  if (v->datasets <= 1) return sendStart(v->document, "StatGraphData");
  for (int32_t i = 1; i <= v->datasets; ++i) {
    char id[32];
    pblk a = qov::pbString(qov::A_EVENTID, id, datasetName(i, id, sizeof id));
    if (int32_t rc = sendStart(v->document, "StatGraphData", 1, &a); rc < 0) return rc;
  }
  return 0;
}

int32_t closeDataBlock(HostObject* view, void*, int32_t, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  if (v->datasets <= 1) {
    if (int32_t rc = sendEnd(v->document, "StatValuesList"); rc < 0) return rc;
    return sendEnd(v->document, "StatGraphData");
  }
  // Attribute 4048 of the document gives the collection of item stores keyed by data-set name. If
  // it is not set, the closing events are still sent and only the store clean-up is skipped.
  pblk st = qov::pbObject(4048, nullptr);
  if (int32_t rc = qov::getAttributes(v->document, 1, &st); rc < 0) return rc;
  auto* stores = st.status == qov::PBS_NOTSET ? nullptr : static_cast<HostObject*>(st.value.p);
  for (int32_t i = 1; i <= v->datasets; ++i) {
    char id[32];
    pblk a = qov::pbString(qov::A_EVENTID, id, datasetName(i, id, sizeof id));
    if (int32_t rc = sendEnd(v->document, "StatValuesList", 1, &a); rc < 0) return rc;
    if (int32_t rc = sendEnd(v->document, "StatGraphData", 1, &a); rc < 0) return rc;
    if (int32_t rc = sendStart(v->document, "StatPutData", 1, &a); rc < 0) return rc;
    if (stores) {
      pblk g[2] = {qov::pbString(qov::A_KEY, a.tail.text, a.value.n.count), qov::pbObject(qov::A_VALUE, nullptr)};
      // A data set without an entry is passed over, and the result of the removal is not checked,
      // so clean-up does not stop the remaining blocks from closing.
      if (wobmth(stores, nullptr, qov::M_GET, 2, g) == 0 && g[1].value.p) {
        release(static_cast<HostObject*>(g[1].value.p));
        pblk rm = qov::pbString(qov::A_KEY, a.tail.text, a.value.n.count);
        wobmth(stores, nullptr, qov::M_REMOVE, 1, &rm);
      }
    }
  }
  // The stores were released and removed above, so the terms' pointers to them are cleared;
  // otherwise itemStoreName could later use a store that is gone.
  return forEachTerm(v, [](DataTerm* t) {
    t->item_store = nullptr;
    return 0;
  });
}

// ---- processDatatags (2592) ------------------------------------------------------------
int32_t processDatatags(HostObject* view, void*, int32_t, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  // Maps a data-set id to its observation count, filled while the variables are described and read
  // back when the value lists are opened. It is made only for several data sets; a single one uses
  // graph_nobs.
  HostObject* Q = nullptr;
  const bool several = v->datasets > 1;
  int32_t graph_nobs = 0;
  int32_t rc = 0;
  if (several) {
    if ((rc = makeObject(view, "collection", "AssociativeArray", 16, view->pool, 0, nullptr, &Q)) < 0) {
      xprrlog(0, rc);
      return rc;
    }
    for (int32_t i = 1; i <= v->datasets && rc >= 0; ++i) {
      char id[32];
      pblk a = qov::pbString(qov::A_EVENTID, id, datasetName(i, id, sizeof id));
      rc = sendStart(v->document, "StatVariableList", 1, &a);
    }
  } else {
    rc = sendStart(v->document, "StatVariableList");
  }
  // Each of the four special models is started at most once per call, by the first described term
  // that needs it and with that term's data-set id.
  bool announced[4] = {false, false, false, false};
  if (rc >= 0)
    rc = forEachTerm(v, [&](DataTerm* t) -> int32_t {
      // Terms with no observations are left out here, and processData sends no values for them
      // either, since its row test fails from row 0.
      if (t->binding != qov::kBindColumn || t->nobs <= 0) return 0;
      char id[64];
      int32_t idl = 0;
      if (int s = special(t); s >= 0 && !announced[s]) {
        announced[s] = true;
        char sid[32];
        pblk a = qov::pbString(qov::A_EVENTID, sid, datasetName(several ? t->dataset : 0, sid, sizeof sid));
        if (int32_t r = sendStart(v->document, kModels[s], 1, &a); r < 0) return r;
      }
      if (several) {
        // With several data sets the id comes from the item store, so a term without one cannot be
        // described and is skipped.
        if (!t->item_store) return 0;
        itemStoreName(t, id, &idl);
      } else {
        idl = datasetName(0, id, sizeof id);
      }
      ColumnDescription cd{};
      if (int32_t r = describeColumn(v, t, true, &cd); r < 0) return r;
      if (special(t) >= 0) {
        const char* real = nullptr;
        int32_t rl = 0;
        if (int32_t r = yrdgstr(v->host.strings, t->column->name, &real, &rl); r < 0) return r;
        if (int32_t r = bagAdd(v->bag, "realname", real, rl); r < 0) return r;
      }
      if (cd.format_len > 0)
        if (int32_t r = bagAdd(v->bag, "format", cd.format, cd.format_len); r < 0) return r;
      // One buffer serves both length and nobs, which works because each bagAdd call is complete
      // before the next number is written.
      char num[16];
      // Numeric terms get an encoding in place of a length, matching processVarValue, which sends
      // numbers as formatted text.
      if (t->value_class == 2) {
        if (int32_t r = bagAdd(v->bag, "encoding", "Text", 4); r < 0) return r;
      } else if (int32_t r = bagAdd(v->bag, "length", num, wzcichr(cd.length, num)); r < 0) {
        return r;
      }
      if (int32_t r = bagAdd(v->bag, "nobs", num, wzcichr(t->nobs, num)); r < 0) return r;
      if (several) {
        if (int32_t r = putEntry(Q, qov::pbString(0, id, idl), qov::pbInt32(0, t->nobs)); r < 0) return r;
      } else {
        graph_nobs = t->nobs;
      }
      int32_t vc = t->value_class >= 0 && t->value_class <= 4 ? t->value_class : 0;
      pblk a[5] = {qov::pbString(qov::A_EVENTID, id, idl), qov::pbString(qov::A_TEXT, cd.name, cd.name_len),
                   qov::pbString(kLabel, cd.label, cd.label_len),
                   qov::pbString(qov::A_KIND, kDataTypeNames[vc], wzstlen(kDataTypeNames[vc])),
                   qov::pbObject(qov::A_ATTRBAG, v->bag)};
      if (int32_t r = sendEmpty(v->document, "StatVariable", 5, a); r < 0) return r;
      // The attribute bag is shared by the view's events, so it must be emptied after each
      // variable or the next one would inherit entries such as format or realname.
      return bagClear(v->bag);
    });
  if (rc >= 0) {
    char num[16];
    if (!several) {
      // The value list opened here stays open while processData sends the rows; closeDataBlock
      // ends it.
      if ((rc = sendEnd(v->document, "StatVariableList")) >= 0 && (rc = bagAdd(v->bag, "nobs", num, wzcichr(graph_nobs, num))) >= 0) {
        pblk a = qov::pbObject(qov::A_ATTRBAG, v->bag);
        if ((rc = sendStart(v->document, "StatValuesList", 1, &a)) >= 0) rc = bagClear(v->bag);
      }
    } else {
      for (int32_t i = 1; i <= v->datasets && rc >= 0; ++i) {
        char id[32];
        int32_t idl = datasetName(i, id, sizeof id);
        pblk e = qov::pbString(qov::A_EVENTID, id, idl);
        if ((rc = sendEnd(v->document, "StatVariableList", 1, &e)) < 0) break;
        pblk g[2] = {qov::pbString(qov::A_KEY, id, idl), qov::pbInt32(qov::A_VALUE, 0)};
        // A data set for which no variable was described has no entry and is announced with 0
        // observations.
        int32_t nobs = wobmth(Q, nullptr, qov::M_GET, 2, g) == 0 ? g[1].value.i32 : 0;
        if ((rc = bagAdd(v->bag, "nobs", num, wzcichr(nobs, num))) < 0) break;
        pblk a[2] = {e, qov::pbObject(qov::A_ATTRBAG, v->bag)};
        if ((rc = sendStart(v->document, "StatValuesList", 2, a)) < 0) break;
        rc = bagClear(v->bag);
      }
    }
  }
  // Reached on success and failure alike, which is why the steps above record rc and break out of
  // their loops instead of returning.
  if (Q) {
    wobmth(Q, nullptr, qov::M_CLEAR, 0, nullptr);
    release(Q);
  }
  if (rc < 0) xprrlog(0, rc);
  return rc;
}

// ---- setupTagsetModelMap (4923) ----------------------------------------------------------
int32_t setupTagsetModelMap(HostObject* view, void*, int32_t, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  int32_t rc = forEachTerm(v, [&](DataTerm* t) -> int32_t {
    if (t->binding != qov::kBindColumn) return 0;
    const char* text = nullptr;
    int32_t len = 0;
    if (int32_t r = yrdgstr(v->host.strings, t->column->name, &text, &len); r < 0) return r;
    // The stored name is shared: upper-case a copy.
    char name[256];
    // Names are cut to 255 bytes to fit the local copy, and out_len carries the length from here
    // on.
    len = len > 255 ? 255 : len;
    std::memcpy(name, text, static_cast<size_t>(len));
    wzstrup(name, len);
    const char* out = name;
    int32_t out_len = len;
    if (v->flags & kViewAny)
      if (int32_t r = cleanString(v->document, v->dest_kind, &out, &out_len); r < 0) return r;
    char id[32];
    pblk a[2] = {qov::pbString(qov::A_TEXT, out, out_len), qov::pbString(qov::A_EVENTID, id, datasetName(t->dataset, id, sizeof id))};
    return sendEmpty(v->document, "StatVarBucket", 2, a);
  });
  if (rc < 0) xprrlog(0, rc);
  return rc;
}

// ---- createObjectBlock (2913) ------------------------------------------------------------
int32_t createObjectBlock(HostObject* view, void*, int32_t, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  char work[1024] = {0};
  pblk q = qov::pbPtr(0, qov::PBT_BUFFER, work);
  int32_t rc = wobmth(v->host.tmpl, nullptr, qov::M_GETATTRVALUES, 1, &q);
  if (rc >= 0) {
    // The buffer is passed below as a C string, so its last byte is forced to zero whatever was
    // written into it.
    work[sizeof work - 1] = 0;
    pblk a[7] = {qov::pbString(1645, "", 0),
                 qov::pbString(1646, kAppletClass, wzstlen(kAppletClass)),
                 qov::pbObject(5669, v->host.output),
                 qov::pbInt32(3772, static_cast<int32_t>(v->image_width)),
                 qov::pbInt32(785, static_cast<int32_t>(v->image_height)),
                 qov::pbString(771, "java2", 5),
                 qov::pbPtr(105, qov::PBT_CSTRING, work)};
    rc = wobmth(v->document, nullptr, 2910, 7, a);
  }
  if (rc < 0) xprrlog(0, rc);
  return rc;
}

// ---- processData (766) ------------------------------------------------------------------
int32_t processData(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  traceEntered(view, ctx, number);
  // Arguments may be left out: no rows, a count of 0 and end = 1, so a call without arguments acts
  // as the closing call.
  const char* rows = argc > 0 ? static_cast<const char*>(argv[0].value.p) : nullptr;
  const int32_t nrows = argc > 1 ? argv[1].value.i32 : 0;
  const int32_t end = argc > 2 ? argv[2].value.i32 : 1;
  const bool vela = velaOf(v), java = v->jnienv != nullptr;
  int32_t rc = 0;
  bool finish_only = false, to_end = false;
  // With a shared model no rows are sent from here. A style-only view goes straight to the finish
  // step; otherwise calls are ignored until the one with end set, which skips to the graph.
  if (v->shared_model) {
    v->flags &= static_cast<uint8_t>(~kViewFirstBuffer);
    if (v->style_only) finish_only = true;
    else if (end < 1) return 0;
    else to_end = true;
  }
  // Common failure exit: unregisters the handler, sends 494 to the document and drops the pointer.
  // Results of these calls are ignored so that the caller receives the status that caused the
  // failure.
  auto fail = [&](int32_t status) {
    if (v->handler_registered) {
      v->handler_registered = 0;
      pblk w = qov::pbInt32(132, M_PROCESSDATA);
      wobmth(v->document, nullptr, 804, 1, &w);
    }
    if (v->document) {
      wobmth(v->document, nullptr, 494, 0, nullptr);
      v->document = nullptr;
    }
    return status;
  };
  HostObject* doc = v->document;
  if (!finish_only && !to_end) {
    if (v->flags & kViewFirstBuffer) {
      // Cleared before the opening events are sent, so later buffers go straight to their rows.
      v->flags &= static_cast<uint8_t>(~kViewFirstBuffer);
      timing(v, "Begin server:script data");
      bool data_events = true;
      // The markup data block is written when there is no Java environment or when an external
      // renderer is used, even if Java is present. The plain Java path opens no data block.
      if (!java || vela) {
        if (v->dest_kind == kDestImageMap && (rc = callSelf(view, M_OBJECTBLOCK)) < 0) return fail(rc);
        if (!vela) {
          if ((rc = sendEmpty(doc, "graph_fxd_parameters")) < 0 || (rc = sendStart(doc, "StatGraphXMLData")) < 0 ||
              (rc = sendStart(doc, "StatDataList")) < 0)
            return fail(rc);
        } else if ((rc = sendStart(doc, "StatDocument")) < 0 || (rc = sendStart(doc, "StatVelaDataList")) < 0) {
          return fail(rc);
        }
      } else {
        data_events = false;
      }
      // The order matters: the data blocks must be open before processDatatags describes the
      // variables in them, and that call also opens the value lists the rows go into.
      if (data_events &&
          ((rc = sendStart(doc, "StatDataModel")) < 0 || (rc = callSelf(view, M_INITDATABLOCK)) < 0 ||
           (rc = callSelf(view, M_PROCESSDATATAGS)) < 0 || (rc = sendStart(doc, "StatEmbeddedData")) < 0))
        return fail(rc);
    }
    if (rows && nrows > 0 && v->term_count > 0) {
      pblk rl = qov::pbInt32(335, 0);
      if ((rc = qov::getAttributes(v->host.data, 1, &rl)) < 0) return fail(rc);
      const int32_t row_length = rl.status == qov::PBS_NOTSET ? 0 : rl.value.i32;
      for (int32_t r = 0; r < nrows; ++r) {
        // Row number over all buffers so far, needed because nobs counts the whole data set. With
        // 100 rows already handled, r = 5 is row 105, and a term with nobs = 105 has ended, as its
        // rows are 0 to 104.
        const int32_t R = v->rows + r;
        // Widened before multiplying: 100000 rows of 30000 bytes give 3000000000, more than an
        // int32 can hold.
        const char* row = rows + static_cast<int64_t>(r) * row_length;
        rc = forEachTerm(v, [&](DataTerm* t) -> int32_t {
          if (t->binding != qov::kBindColumn || R >= t->nobs) return 0;
          if (java && t->java_model && !vela) return processModelValue(view, v, t, row, R);
          return processVarValue(view, v, t, row);
        });
        if (rc < 0) return fail(rc);
      }
    }
    // Advanced only after the buffer is done, since the loop uses it as the base. The final total
    // is also passed with call 2911 below.
    if (v->term_count > 0) v->rows += nrows;
    // More buffers follow, so the blocks stay open and the document is kept for the next call.
    if (end < 1) return 0;
  }
  if (!finish_only) {
    // 6: end of data.
    bool graph = true;
    if (!java || vela) {
      if ((rc = callSelf(view, M_CLOSEDATABLOCK)) < 0 || (rc = sendEnd(doc, "StatDataModel")) < 0 ||
          (rc = sendEnd(doc, vela ? "StatVelaDataList" : "StatDataList")) < 0)
        return fail(rc);
      if (!vela && ((rc = sendEnd(doc, "StatGraphXMLData")) < 0 || (rc = sendStart(doc, "StatGraphXMLView")) < 0))
        return fail(rc);
    } else {
      if ((rc = callSelf(view, M_TAGSETMODELMAP)) < 0) return fail(rc);
      if (!v->shared_model && (rc = callSelf(view, M_STATICDATATAGS)) < 0) return fail(rc);
    }
    // The matching begin line is logged with the first buffer, a step a shared model never
    // reaches.
    if (!v->shared_model) timing(v, "End server:script data");
    timing(v, "Begin server:script graph_spec");
    // 7: the graph.
    if (graph) {
      // For the external renderer StatDocument was already opened around the data at the first
      // buffer; otherwise it opens here. Both cases share the end event below.
      if (!vela && (rc = sendStart(doc, "StatDocument")) < 0) return fail(rc);
      if ((rc = callSelf(view, M_PROCESSALLPLOTS)) < 0) return fail(rc);
      if ((rc = sendEnd(doc, "StatDocument")) < 0) return fail(rc);
      if (!java && !vela) {
        if ((rc = sendEnd(doc, "StatGraphXMLView")) < 0) return fail(rc);
        if (v->dest_kind == kDestImageMap) {
          pblk a[2] = {qov::pbObject(5669, v->host.output), qov::pbInt32(3522, v->rows)};
          if ((rc = wobmth(doc, nullptr, 2911, 2, a)) < 0) return fail(rc);
        }
      }
    }
  }
  // 8: finish.
  if (v->handler_registered) {
    // Reset before the call so that, if it fails, fail() does not unregister a second time.
    v->handler_registered = 0;
    pblk w = qov::pbInt32(132, M_PROCESSDATA);
    if ((rc = wobmth(v->document, nullptr, 804, 1, &w)) < 0) return fail(rc);
  }
  if (v->document) {
    if ((rc = wobmth(v->document, nullptr, 355, 0, nullptr)) < 0) return fail(rc);
    // Only a document written to a temporary file is given up here; otherwise v->document stays
    // set after a successful finish. The pointer is cleared before rc is tested, so a failure does
    // not leave it behind.
    if (v->tempfile && v->tempfile[0]) {
      rc = wobmth(v->document, nullptr, 494, 0, nullptr);
      v->document = nullptr;
      if (rc < 0) return rc;
    }
  }
  timing(v, "End server:script graph_spec");
  return rc;
}

}  // namespace xob::views
