// Graph document events: processAllPlots (3104) writes the style scheme, the user-defined
// formats and the StatGraphView element around the template's own events (scriptOut with
// the view's eleven arguments); processScheme (2594) the style scheme and the registry
// fonts; convertColor (1409) and processAnnoValue (6024) convert colour and annotation values.
#include <cstring>
#include <iterator>

#include "bridge/bridge.h"
#include "frame/frame.h"
#include "frame/method.h"
#include "frame/support.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/graphics.h"
#include "host/services.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/component.h"
#include "xob/core/statgraph.h"
#include "xob/views/view.h"

namespace xob::views {

using qov::pblk;
using qov::HostObject;

namespace {

// Writes the events of one graph to the view's document. processAllPlots leads: it has
// processScheme write the style scheme, emits the definitions of the collected formats, opens
// StatGraphView, passes the document, the column array and the attribute bag to the template's
// script method, and closes the element. The order of these steps is the order of the output, and
// the one bag in v->bag is reused, so it is cleared between uses. convertColor and
// processAnnoValue stand apart: they convert single values and return their result through
// argv[2].
constexpr int64_t kBufferFlags = 0x2002;
// The one code of ggclrst on which convertColor writes no colour.
constexpr int32_t kNotRecognised = 4;

// processScheme sends these as empty events in exactly this order.
constexpr const char* kSchemeEvents[] = {
    "StatDataDefaultScheme", "StatTwoColorRampScheme", "StatTwoColorAltRampScheme", "StatThreeColorRampScheme",
    "StatThreeColorAltRampScheme", "StatAxisLineScheme", "StatReferenceScheme", "StatGridLineScheme",
    "StatOutlineScheme", "StatBorderLineScheme", "StatTitleTextScheme", "StatFootnoteTextScheme",
    "StatDataTextScheme", "StatLabelTextScheme", "StatLabel2TextScheme", "StatValueTextScheme",
    "StatUnicodeTextScheme", "StatBackFillScheme", "StatWallFillScheme", "StatFloorFillScheme",
    "StatLegendFillScheme", "StatHeaderFillScheme", "StatOutlierScheme", "StatOtherScheme", "StatInitialScheme",
    "StatFinalScheme", "StatOverflowScheme", "StatUnderflowScheme", "StatFitScheme", "StatFit2Scheme",
    "StatPredictionScheme", "StatConfidenceScheme", "StatConfidence2Scheme", "StatPredictionLimitsScheme",
    "StatErrorScheme", "StatBoxMedianScheme", "StatBoxMeanScheme", "StatBoxWhiskerScheme", "StatBoxScheme",
    "StatHistogramScheme", "StatBarScheme", "StatBandScheme", "StatContourScheme", "StatEllipseScheme",
    "StatAnnoLineScheme", "StatAnnoTextScheme", "StatAnnoShapeScheme", "StatSelectionScheme",
    "StatConnectLineScheme", "StatMissingScheme", "StatControlLimitsScheme", "StatZoneAScheme", "StatZoneBScheme",
    "StatZoneCScheme", "StatPhaseBoxScheme", "StatBlockHeaderScheme", "StatRunTestScheme", "StatStarsScheme",
    "StatClippingScheme", "StatBlockScheme", "StatAltBlockScheme", "StatCutLineScheme", "StatGraphSkinsScheme",
    "StatNodeTitleScheme", "StatNodeLabelScheme", "StatNodeInputLabelScheme", "StatNodeDetailsScheme",
    "StatNodeLinkScheme", "StatOverviewBorderLinesScheme", "StatOverviewViewportBorderLinesScheme",
    "StatOverviewFillScheme", "StatOverviewFilterFillScheme", "StatDataNodeDefaultScheme",
};
// A comma lost in the list would join two names into one literal and still compile; the count
// catches that.
static_assert(std::size(kSchemeEvents) == 73);

// The name must end in a null, as it is measured here, while the value comes with its own length
// and need not.
int32_t bagAdd(HostObject* bag, const char* name, const char* value, int32_t len) {
  pblk e[2] = {qov::pbString(0, name, wzstlen(name)), qov::pbString(0, value, len)};
  return wobmth(bag, nullptr, qov::M_ADD, 2, e);
}
int32_t bagClear(HostObject* bag) { return wobmth(bag, nullptr, qov::M_CLEAR, 0, nullptr); }
// Logs only negative codes and hands the code back unchanged, so it can wrap a return value.
int32_t logged(int32_t rc) {
  if (rc < 0) xprrlog(0, rc);
  return rc;
}

// The numbered styles "GraphData1", "GraphData2", ... while the style defines them.
int32_t numberedStyles(StatGraphViewData* v, const char* prefix, const char* event) {
  HostObject* style = v->host.style;
  char name[48];
  int32_t n = xpsstr(name, sizeof name, "%s%d", prefix, 1);
  // Without a style, or without the first number, nothing is written and that is no failure.
  if (!style || !yrdgstl(style, 0, 0, name, n)) return 0;
  // The next name is built before the test, so the run ends at the first gap: with 1, 2 and 4
  // defined, only 1 and 2 are written.
  for (int32_t i = 1; n > 0 && yrdgstl(style, 0, 0, name, n); n = xpsstr(name, sizeof name, "%s%d", prefix, ++i)) {
    char num[16];  // room for any int
    int32_t nl = xpsstr(num, sizeof num, "%d", i);
    // The event's id is the bare number, while the style element is the full name, such as "3" and
    // "GraphData3".
    pblk a[2] = {qov::pbString(qov::A_EVENTID, num, nl), qov::pbString(qov::A_STYLEELEM, name, n)};
    if (int32_t rc = sendEmpty(v->document, event, 2, a); rc < 0) return rc;
  }
  return 0;
}

// The font data escaped as cleanString does it (twice for destination kind 28).
int32_t processRegistryFonts(HostObject* doc, int32_t dest_kind) {
  char path[256];
  int32_t plen = zkfntkey("YRD\\FONTS", path, 255);
  void* key = nullptr;
  if (int32_t rc = xaaopen(path, plen, &key); rc < 0) return rc;
  // Closes the key on every return below, including those from a failing event.
  struct Close {
    void* k;
    ~Close() { xaaclos(k); }
  } close{key};
  int32_t count = xaaqkey(key);
  // A negative count is passed on as an error; with no entries the StatLogicalFonts element is
  // left out altogether.
  if (count <= 0) return count < 0 ? count : 0;
  if (int32_t rc = sendStart(doc, "StatLogicalFonts"); rc < 0) return rc;
  for (int32_t i = 0; i < count; ++i) {
    char name[256], data[256];
    // Both texts start empty, so an entry for which nothing is filled in gives length 0 and skips
    // the escaping.
    name[0] = data[0] = 0;
    if (int32_t rc = xaaeval(key, i, name, 255, data, 255); rc < 0) return rc;
    const char* text = data;
    int32_t len = wzstlen(data);
    if (len > 0)
      if (int32_t rc = cleanString(doc, dest_kind, &text, &len); rc < 0) return rc;
    // text may now point at cleanString's result, which lasts only until the next escape, so the
    // event is sent before the next entry is read.
    pblk a[2] = {qov::pbString(qov::A_TEXT, name, wzstlen(name)), qov::pbString(qov::A_VALUE, text, len)};
    if (int32_t rc = sendStart(doc, "StatFontMapItem", 2, a); rc < 0) return rc;
  }
  return sendEnd(doc, "StatLogicalFonts");
}

// The graph-wide attributes of the root element, into bag.
int32_t addGlobalAttrs(StatGraphViewData* v, HostObject* bag) {
  // Without an output context or its options the whole block of option attributes is skipped;
  // sizes and session settings are still added.
  const qov::GraphicsOptions* g = v->host.octx ? v->host.octx->gopts : nullptr;
  int32_t rc = 0;
  char num[40];
  if (g) {
    if (g->grf && (rc = bagAdd(bag, "antialias", "Test", 4)) < 0) return rc;
    if (g->antialias == 1 && (rc = bagAdd(bag, "antialias", "false", 5)) < 0) return rc;
    if (g->antialias == 2 && (rc = bagAdd(bag, "antialias", "true", 4)) < 0) return rc;
    // A negative setting means not set and adds no attribute; 0 gives "false" and any positive
    // value "true".
    if (g->border >= 0 && (rc = bagAdd(bag, "border", g->border ? "true" : "false", g->border ? 4 : 5)) < 0) return rc;
    if (g->scalemarkers >= 0 &&
        (rc = bagAdd(bag, "scalemarkers", g->scalemarkers ? "true" : "false", g->scalemarkers ? 4 : 5)) < 0)
      return rc;
    const qov::GraphicsOptions::Text* texts[3] = {&g->drilltarget, &g->attrpriority, &g->labelplacement};
    const char* text_names[3] = {"drilltarget", "attrpriority", "labelplacement"};
    for (int i = 0; i < 3; ++i)
      if (texts[i]->len > 0 && (rc = bagAdd(bag, text_names[i], texts[i]->text, texts[i]->len)) < 0) return rc;
    const char* limit_names[8] = {"imagemaplimit", "labelinglimit", "antialiaslimit", "maxlegendarea",
                                  "groupmax",      "discretemax",   "dataskinmax",    "panelcellmax"};
    // wzcichr writes the digits into num and returns their length before bagAdd is entered, so one
    // buffer serves each limit in turn. Negative limits add nothing.
    for (int i = 0; i < 8; ++i)
      if (g->limits[i] >= 0) rc = bagAdd(bag, limit_names[i], num, wzcichr(g->limits[i], num));
    // In debug mode the attribute is left out even when the option asks for it.
    if (g->suppress_client_msg == 1 && !(v->flags & kViewDebug) && (rc = bagAdd(bag, "suppressclientmsg", "true", 4)) < 0)
      return rc;
  }
  // Factors of 0 or less are left out. The DPI factor is also left out at exactly 1.0, where it
  // would change nothing.
  if (v->scaling > 0) rc = addDblAttribute(bag, "scalingfactor", 13, v->scaling);
  if (v->gap_scaling > 0) rc = addDblAttribute(bag, "gapscalingfactor", 16, v->gap_scaling);
  if (v->dpi_scale > 0 && v->dpi_scale != 1.0) rc = addDblAttribute(bag, "dpiscalingfactor", 16, v->dpi_scale);
  rc = bagAdd(bag, "width", num, wzcichr(static_cast<int32_t>(v->image_width), num));
  rc = bagAdd(bag, "height", num, wzcichr(static_cast<int32_t>(v->image_height), num));
  rc = bagAdd(bag, "designwidth", num, wzcichr(v->design_width, num));
  rc = bagAdd(bag, "designheight", num, wzcichr(v->design_height, num));
  if (v->flags & kViewDebug)
    xpslog("%3zDEBUG: Design: width=%d, height=%d, effective: width=%d, height=%d destination IMAGE_DPI=%d",
           v->design_width, v->design_height, static_cast<int32_t>(v->image_width),
           static_cast<int32_t>(v->image_height), static_cast<int32_t>(v->dpi));
  const qov::LocaleInfo* locale = nullptr;
  if ((rc = wztxgcli(qov::currentEnv(), &locale)) < 0) return rc;
  if (locale && (rc = bagAdd(bag, "sessionlocale", locale->name, locale->name_len)) < 0) return rc;
  char missing[8];
  char* mp = missing;
  int32_t ml = sizeof missing;
  if ((rc = xyrcgef(nullptr, 4284, 0, &mp, &ml, nullptr, qov::currentEnv())) < 0) return rc;
  const char* mt = missing;
  // The option's text may hold characters that need escaping, so it goes through cleanString like
  // other texts.
  if ((rc = cleanString(v->document, v->dest_kind, &mt, &ml)) < 0) return rc;
  if ((rc = bagAdd(bag, "missingoption", mt, ml)) < 0) return rc;
  // The option counts as on when it cannot be read.
  double notes = 1;
  if (xyrn6gf(4304, &notes) < 0) notes = 1;
  if ((rc = bagAdd(bag, "notesoption", notes != 0 ? "true" : "false", notes != 0 ? 4 : 5)) < 0) return rc;
  char* debug = nullptr;
  int32_t dl = 0;
  if (xyrcgef(nullptr, 4163, 256, &debug, &dl, nullptr, qov::currentEnv()) >= 0 && debug) {
    // Any prefix of "JUNK" (at most its four characters) adds nothing.
    bool junk = dl > 0 && dl <= 4 && std::memcmp(debug, "JUNK", static_cast<size_t>(dl)) == 0;
    if (dl > 0 && !junk) {
      const char* dt = debug;
      int32_t dlen = dl;
      cleanString(v->document, v->dest_kind, &dt, &dlen);
      rc = bagAdd(bag, "debugoption", dt, dlen);
    }
    // The text was handed over by xyrcgef and is given back whether or not it led to an attribute;
    // the bag call must come before this.
    xyrfree(debug);
  }
  return rc;
}

// The text of an skey; an upper-case copy in out (capacity bytes) when upper is set.
int32_t skeyText(void* store, qov::Skey key, const char** text, int32_t* len) {
  *text = "";
  *len = 0;
  // A null key leaves the empty text set above and counts as success.
  return key ? yrdgstr(store, key, text, len) : 0;
}

}  // namespace

// ---- processScheme (2594) ----------------------------------------------------------------
int32_t processScheme(HostObject* view, void*, int32_t, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  HostObject* doc = v->document;
  // processAllPlots later puts the same id into styleschemeid, which ties the view element to this
  // scheme; the two must stay equal.
  pblk id = qov::pbString(qov::A_EVENTID, "GraphScheme0", 12);
  int32_t rc = sendStart(doc, "StatStyleScheme", 1, &id);
  // From here each step runs only while rc is not negative, so the first failure skips the rest
  // and is logged once at the end. A view without a bag is allowed here.
  if (rc >= 0 && v->bag) rc = bagClear(v->bag);
  if (rc >= 0) rc = sendStart(doc, "StatGraphScheme");
  if (rc >= 0) rc = numberedStyles(v, "GraphData", "StatDataStyle");
  for (const char* e : kSchemeEvents) {
    if (rc < 0) break;
    rc = sendEmpty(doc, e);
  }
  if (rc >= 0) rc = numberedStyles(v, "GraphDataNode", "StatDataNodeStyle");
  if (rc >= 0) rc = sendEnd(doc, "StatGraphScheme");
  if (rc >= 0) rc = processRegistryFonts(doc, v->dest_kind);
  if (rc >= 0) rc = sendEnd(doc, "StatStyleScheme");
  return logged(rc);
}

// ---- processAllPlots (3104) --------------------------------------------------------------
int32_t processAllPlots(HostObject* view, void*, int32_t, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  HostObject* doc = v->document;
  if (int32_t rc = callSelf(view, M_PROCESSSCHEME); rc < 0) return rc;  // logged there
  // 2: the user-defined formats.
  if (v->formats) {
    // The count is asked first: with no formats collected, neither the iterator nor the emitter is
    // created.
    pblk c = qov::pbInt32(qov::A_COUNT, 0);
    if (int32_t rc = qov::getAttributes(v->formats, 1, &c); rc < 0) return logged(rc);
    const int32_t count = c.status == qov::PBS_NOTSET ? 0 : c.value.i32;
    if (count > 0) {
      const int32_t E = v->dest_kind == kDestImageMap ? 2 : 1;
      pblk it = qov::pbObject(0, nullptr);
      if (int32_t rc = wobmth(v->formats, nullptr, qov::M_GETITERATOR, 1, &it); rc < 0) return logged(rc);
      auto* iter = static_cast<HostObject*>(it.value.p);
      void* emitter = nullptr;
      int32_t rc = emitinit(doc, &emitter);
      if (rc >= 0 && emitter) {
        for (int32_t i = 0; i < count && rc >= 0; ++i) {
          pblk k{};
          k.key = qov::A_ITERKEY;
          k.type = qov::PBT_INT64;
          // The key is read before M_NEXT, so the new iterator is taken to stand on its first
          // entry. The count ends the loop, not the code from M_NEXT.
          if ((rc = qov::getAttributes(iter, 1, &k)) < 0) break;
          wobmth(iter, nullptr, qov::M_NEXT, 0, nullptr);
          void* format = nullptr;
          // A format that cannot be opened is passed over and the others still go out; only a
          // failure of emitdata ends the loop. Each opened format is closed before the next.
          if (fmtinit(k.value.i64, &format, E | 4) == 0) {
            rc = emitdata(emitter, format, E);
            fmtterm(format);
          }
        }
        // Emitter and iterator are released before the error is looked at, so a failure leaves
        // neither behind.
        emitterm(emitter);
      }
      release(iter);
      if (rc < 0) return logged(rc);
    }
  }
  // 3: the graph view element.
  if (int32_t rc = bagAdd(v->bag, "styleschemeid", "GraphScheme0", 12); rc < 0) return logged(rc);
  pblk bag = qov::pbObject(qov::A_ATTRBAG, v->bag);
  if (int32_t rc = sendStart(doc, "StatGraphView", 1, &bag); rc < 0) return logged(rc);
  // The start event has used styleschemeid. Emptying the bag lets it collect the graph-wide
  // attributes for the template's script.
  if (int32_t rc = bagClear(v->bag); rc < 0) return logged(rc);
  // 4, 5: the variable-record array.
  pblk d[3] = {qov::pbPtr(331, qov::PBT_RECORD, nullptr), qov::pbInt32(330, 0), qov::pbObject(311, nullptr)};
  if (int32_t rc = qov::getAttributes(v->host.data, 3, d); rc < 0) return logged(rc);
  // An unset or negative record count is taken as 0, which keeps the size below from wrapping.
  const int32_t n = d[1].status == qov::PBS_NOTSET || d[1].value.i32 < 0 ? 0 : d[1].value.i32;
  // Two places more than there are columns, for the symbol table in front and the host's extra
  // entry at the end: 5 columns give 7 pointers, or 56 bytes with 8-byte pointers.
  const uint64_t bytes = sizeof(void*) * static_cast<uint64_t>(n + 2);
  auto** array = static_cast<void**>(vmalcp_handler(view->pool, bytes, kBufferFlags));
  if (!array) return logged(qov::kNoMemory);
  // The array must outlive the script call, whose second argument points into it, so it is freed
  // only on leaving the method, with the size it was allocated with.
  struct Free {
    HostObject* view;
    void** a;
    uint64_t size;
    ~Free() { vmfree_handler(view->pool, a, static_cast<int64_t>(size), 0); }
  } release{view, array, bytes};
  int32_t filled = 0;
  // Null entries are left out so that the array has no holes; filled, not n, is the number handed
  // on.
  if (d[2].value.p) array[filled++] = d[2].value.p;
  auto* rec = static_cast<qov::VariableRecord*>(d[0].value.p);
  for (int32_t i = 0; i < n && rec; ++i, rec = rec->next)
    if (rec->column_entry) array[filled++] = rec->column_entry;
  if (v->host.extra && *v->host.extra) array[filled++] = *v->host.extra;
  // 6, 7: the template's events.
  addGlobalAttrs(v, v->bag);
  // The arguments are known to the script by position alone, so neither their order nor their
  // number may change on one side only.
  pblk args[11] = {qov::pbObject(0, doc),
                   qov::pbCounted(0, qov::PBT_ARRAY, static_cast<uint16_t>(filled), array),
                   qov::pbObject(0, v->host.strings),
                   qov::pbObject(0, v->terms),
                   qov::pbObject(0, v->host.style),
                   qov::pbInt32(0, v->dest_kind),
                   qov::pbInt16(0, (v->flags & kViewAny) ? 1 : 0),
                   qov::pbDouble(0, v->dpi),
                   qov::pbInt32(0, v->design_height),
                   qov::pbInt32(0, v->design_width),
                   qov::pbObject(0, v->bag)};
  // The template logs its own failures; only a template without scriptOut is logged here.
  if (int32_t rc = wobmth(v->host.tmpl, nullptr, M_SCRIPTOUT, 11, args); rc < 0)
    return rc == qov::kNoMethod ? logged(rc) : rc;
  // 8: the end of the graph view element.
  if (int32_t rc = bagClear(v->bag); rc < 0) return logged(rc);
  return logged(sendEnd(doc, "StatGraphView"));
}

// ---- convertColor (1409) -----------------------------------------------------------------
int32_t convertColor(HostObject* view, void*, int32_t, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  // argv[0] is the key of the colour text, argv[1] the buffer for the result, and argv[2] the
  // buffer's capacity on entry and the length of the result on return.
  if (argc < 3) return qov::kInternal;
  const char* text = nullptr;
  int32_t len = 0;
  if (int32_t rc = skeyText(v->host.strings, argv[0].value.skey, &text, &len); rc < 0) return logged(rc);
  char field[9];
  // The colour service gets a field of eight characters padded with blanks, so a longer name is
  // cut to its first eight.
  std::memset(field, ' ', 8);
  field[8] = 0;
  std::memcpy(field, text, static_cast<size_t>(len < 8 ? len : 8));
  uint8_t colour[24] = {};  // the colour service writes its record of 20 bytes
  int32_t out_len = 0;
  // For an unknown colour the buffer is not touched and a length of 0 is returned with success, so
  // the caller must test the length.
  if (ggclrst(field, colour, 8) != kNotRecognised) {
    auto* out = static_cast<char*>(argv[1].value.p);
    // Three bytes of the record become hex digits: 255, 128 and 0 give CXFF8000. That is eight
    // characters, so the buffer needs nine bytes with the null.
    out_len = xpsstr(out, argv[2].value.i32, "CX%02X%02X%02X", colour[16], colour[17], colour[18]);
  }
  argv[2] = qov::pbInt32(0, out_len);
  return 0;
}

// ---- processAnnoValue (6024) -------------------------------------------------------------
int32_t processAnnoValue(HostObject* view, void*, int32_t, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  // argv[0] is the key of the annotation column's name, argv[1] the key of its value, and argv[2]
  // receives the key of the converted value.
  if (argc < 3) return qov::kInternal;
  void* store = v->host.strings;
  qov::Skey value = argv[1].value.skey;
  // The result starts as the value itself, so a column without a rule below comes back unchanged.
  qov::Skey R = value;
  int32_t status = 0;
  // Each return from here on goes through this, so argv[2] is set even when an error code is
  // returned.
  auto done = [&](int32_t rc) {
    argv[2] = qov::pbSkey(0, R);
    return rc;
  };
  const char* sn = nullptr;
  int32_t snl = 0;
  if (int32_t rc = skeyText(store, argv[0].value.skey, &sn, &snl); rc < 0) return done(rc);
  // The store's texts are shared: compare an upper-case copy.
  char source[64];
  // A name that does not fit the copy is longer than any name tested below, so the value is
  // returned as it is.
  if (snl > 63) return done(0);
  std::memcpy(source, sn, static_cast<size_t>(snl));
  wzstrup(source, snl);
  auto is = [&](const char* name) { return snl == wzstlen(name) && std::memcmp(source, name, static_cast<size_t>(snl)) == 0; };
  const char* T = nullptr;
  int32_t L = 0;
  if (int32_t rc = skeyText(store, value, &T, &L); rc < 0) return done(rc);
  HostObject* style = v->host.style;
  char out[kStyleRefCapacity];
  int32_t out_len = 0;
  // el is the length of the style element at the start of the value and al that of the attribute
  // after the colon, 0 for none. R changes only if the conversion succeeds with a non-empty text.
  auto convert = [&](int32_t el, int32_t al) {
    if (transformStyleRefToV1(T, L, el, al, store, style, v->document, out, sizeof out, &out_len) == 0 && out_len > 0) {
      // yrdtxt gets no length, so the text needs a null, placed at the last index at the latest.
      out[out_len < static_cast<int32_t>(sizeof out) ? out_len : static_cast<int32_t>(sizeof out) - 1] = 0;
      R = yrdtxt(out);
    }
  };
  // For "GraphData1:color" p is 10 and L is 16, which leaves 16 - 10 - 1 = 5 characters for the
  // attribute. A negative p means there is no colon.
  const int32_t p = wzstpos(T, L, ':');
  if (is("LABEL")) {
    const char* e = T;
    int32_t el = L;
    cleanString(v->document, v->dest_kind, &e, &el);
    char copy[1024];
    el = el > 1023 ? 1023 : el;
    // The escaped text comes with a length, so it is copied, cut to 1023 characters, to get the
    // null that yrdtxt relies on.
    std::memcpy(copy, e, static_cast<size_t>(el));
    copy[el] = 0;
    R = yrdtxt(copy);
  } else if (is("TEXTFONT")) {
    // A reference needs text on both sides of the colon and an element that the style defines. A
    // value without a colon is a plain font and stays as it is.
    if (p > 0 && p < L - 1 && style && yrdgstl(style, 0, 0, T, p)) {
      convert(p, L - p - 1);
    } else if (p >= 0) {
      // A colon without a usable reference gives a blank value and a message naming the column,
      // but no error code.
      R = yrdtxt(" ");
      xpmlog(580, 1093, snl, sn);
    }
  } else if (is("LINESTYLEELEMENT") || is("FILLSTYLEELEMENT") || is("TEXTSTYLEELEMENT") || is("MARKERSTYLEELEMENT") ||
             is("LINESTYLE") || is("FILLSTYLE") || is("MARKERSTYLE")) {
    // Here the value should be a bare element name. A colon at the end is dropped: "GraphData1:"
    // has p = 10 and is looked up with 10 characters. A full reference with text on both sides is
    // left unchanged.
    if (!(p > 0 && p < L - 1)) {
      int32_t el = p > 0 ? p : L;
      if (style && yrdgstl(style, 0, 0, T, el)) convert(el, 0);
    }
  } else if ((snl == 9 && std::memcmp(source + 4, "COLOR", 5) == 0) || is("MARKERCOLOR")) {
    // The nine-character test also covers names such as LINECOLOR and FILLCOLOR, whose last five
    // letters start at index 4. A reference is converted just as for TEXTFONT.
    if (p > 0 && p < L - 1 && style && yrdgstl(style, 0, 0, T, p)) {
      convert(p, L - p - 1);
    } else if (p < 0) {
      // Without a colon the value is a plain colour, which is rewritten in the CX form.
      qov::ColorValue c{};
      c.model = 7;
      char cx[9];
      if (ggcolor(T, wzstrip(T, L), &c, 0) != 0) {
        uint8_t rgb[8];
        std::memcpy(rgb, &c.c1, 8);
        xpsstr(cx, sizeof cx, "CX%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
      } else {
        // A colour that is not recognised becomes eight blanks; the nine bytes copied include the
        // null.
        std::memcpy(cx, "        ", 9);
      }
      R = yrdtxt(cx);
    } else {
      R = yrdtxt(" ");
      xpmlog(580, 1093, snl, sn);
    }
  } else if (is("LINEPATTERN")) {
    pblk t = qov::pbObject(qov::A_TAGSET, nullptr);
    if (int32_t rc = qov::getAttributes(v->document, 1, &t); rc < 0) return done(rc);
    auto* tags = t.status == qov::PBS_NOTSET ? nullptr : static_cast<HostObject*>(t.value.p);
    pblk has[2] = {qov::pbString(qov::A_KEY, "linepatternmap", 14), qov::pbInt32(qov::A_VALUE, 0)};
    // Without the map no pattern name can be resolved. The message is logged and the code
    // returned, while R still holds the original value.
    if (!tags || wobmth(tags, nullptr, qov::M_CONTAINS, 2, has) < 0 || has[1].value.i32 == 0) {
      wrmksub(1, "No line pattern map found in tagset.", 36);
      xprrlog(0, kNoLinePatternMap);
      return done(kNoLinePatternMap);
    }
    pblk get[2] = {qov::pbString(qov::A_KEY, "linepatternmap", 14), qov::pbObject(qov::A_VALUE, nullptr)};
    if (int32_t rc = wobmth(tags, nullptr, qov::M_GET, 2, get); rc < 0) return done(rc);
    auto* map = static_cast<HostObject*>(get[1].value.p);
    char up[256];
    int32_t ul = L > 255 ? 255 : L;
    std::memcpy(up, T, static_cast<size_t>(ul));
    wzstrup(up, ul);
    int64_t number = 0;
    // An empty value, or one that starts with a dot or a blank, takes pattern 1.
    if (ul == 0 || up[0] == '.' || up[0] == ' ') {
      R = yrdtxt("1");
    } else if (wzrlchr(up, ul, 0, &number) == 0 && number >= 1 && number <= 46) {
      // the value as it is
    } else {
      // Numbers from 1 to 46 were let through above. Anything else, such as a name or 47, is
      // looked up in upper case, and the blank set here stays if the map has no text for it.
      R = yrdtxt(" ");
      pblk q[2] = {qov::pbString(qov::A_KEY, up, ul), qov::pbString(qov::A_VALUE, nullptr, 0)};
      if (map && wobmth(map, nullptr, qov::M_GET, 2, q) == 0 && q[1].type == qov::PBT_STRING && q[1].value.n.count > 0) {
        // The map's text is counted, so it is copied to get its closing null and cut to 255
        // characters.
        char copy[256];
        int32_t cl = q[1].value.n.count > 255 ? 255 : q[1].value.n.count;
        std::memcpy(copy, q[1].tail.text, static_cast<size_t>(cl));
        copy[cl] = 0;
        R = yrdtxt(copy);
      } else {
        xpmlog(580, 1094, snl, sn);
      }
    }
  }
  return done(status);
}

}  // namespace xob::views
