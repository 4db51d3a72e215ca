// The class GENDOC.STATGRAPHVIEW: its definition and method binding (mrkstgv), the helpers
// every view method uses (own and parent calls, trace, events), and the view's life cycle:
// setup (733), the choice of the output image format (5456) and delete (4).
#include <cmath>
#include <cstring>
#include <iterator>

#include "frame/frame.h"
#include "frame/method.h"
#include "frame/support.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "xob/core/classdef.h"
#include "xob/core/statgraph.h"
#include "xob/views/view.h"

namespace xob::views {

using qov::pblk;
using qov::HostObject;

// The key and type go in and the status stays zero until getAttributes fills the block. Callers
// test the status against PBS_NOTSET afterwards, because an attribute without a value is no error.
pblk ask(int16_t key, uint16_t type) {
  pblk v{};
  v.key = key;
  v.type = type;
  return v;
}

// Accepts the three text forms a block can carry: counted string, null-terminated string and
// string key. The outputs are set to an empty text first, so a caller that ignores the result
// still gets a valid pointer and length 0. A text of length 0 returns false, just as an unset
// block does.
bool textOf(const pblk& v, const char** text, int32_t* len) {
  *text = "";
  *len = 0;
  if (v.status == qov::PBS_NOTSET) return false;
  if (v.type == qov::PBT_STRING && v.tail.text) {
    *text = v.tail.text;
    *len = v.value.n.count;
  } else if (v.type == qov::PBT_CSTRING && v.value.cs) {
    *text = v.value.cs;
    *len = wzstlen(v.value.cs);
  } else if (v.type == qov::PBT_SKEY && v.value.skey) {
    *text = v.value.skey->text;
    *len = v.value.skey->length;
  } else {
    return false;
  }
  return *len > 0;
}

namespace {

constexpr int64_t kTextFlags = 0x2002;
// The renderer's component lists for the class loader (files of its installation).
constexpr const char* kComponentList = "stgcomponents.lst";
constexpr const char* kComponentListKind8 = "stgcomponents8.lst";
// viewSetup compares this name with a literal length of 7, so a new spelling must change that
// number as well.
constexpr const char* kVelaRenderer = "VelaSSR";

bool isText(const pblk& v) { return v.status != qov::PBS_NOTSET && v.type == qov::PBT_STRING && v.value.n.count > 0; }
int32_t textLen(const pblk& v) { return isText(v) ? v.value.n.count : 0; }
// Takes whichever numeric type the block came back with, so a caller need not get exactly the type
// it asked for. A double is cut toward zero (2.9 gives 2), and an unset or non-numeric block gives
// the caller's default.
int32_t intOf(const pblk& v, int32_t unset = 0) {
  if (v.status == qov::PBS_NOTSET) return unset;
  switch (v.type) {
    case qov::PBT_INT32: return v.value.i32;
    case qov::PBT_INT16: return v.value.i16;
    case qov::PBT_BOOL: return v.tail.b;
    case qov::PBT_DOUBLE: return static_cast<int32_t>(v.value.d);
    default: return unset;
  }
}
// An unset attribute and a null object both return 0 with *out null, so callers must test the
// pointer as well as the status. Only a failed attribute read is negative.
int32_t objectAttr(HostObject* o, int16_t atom, HostObject** out) {
  *out = nullptr;
  if (!o) return 0;
  pblk v = ask(atom, qov::PBT_OBJECT);
  if (int32_t rc = qov::getAttributes(o, 1, &v); rc < 0) return rc;
  if (v.status != qov::PBS_NOTSET && v.type == qov::PBT_OBJECT) *out = static_cast<HostObject*>(v.value.p);
  return 0;
}
// An unset attribute writes 0 over whatever *out held before. A failed read leaves *out untouched.
int32_t int32Attr(HostObject* o, int16_t atom, int32_t* out) {
  pblk v = ask(atom, qov::PBT_INT32);
  if (int32_t rc = qov::getAttributes(o, 1, &v); rc < 0) return rc;
  *out = intOf(v);
  return 0;
}

// The view's family is the destination type the host made it for, the output object's 528
// ("MONOSPACE", "HTML", ...; blank-padded compare): the class info holds the class name only.
int32_t destinationIs(HostObject* out, const char* type, bool* is) {
  pblk t = ask(528, qov::PBT_STRING);
  if (int32_t rc = qov::getAttributes(out, 1, &t); rc < 0) return rc;
  *is = textLen(t) > 0 && wzstcom(t.tail.text, textLen(t), type, wzstlen(type)) == 0;
  return 0;
}

// A null pointer and an empty string both count as not set. For the fileref this decides whether
// the view writes through its own document or through the output's image object.
bool ownedSet(const char* text) { return text && text[0]; }

// Comma-separated entries: whole-entry membership (never a substring of an entry).
bool inList(const char* list, int32_t list_len, const char* text, int32_t len) {
  int32_t i = 0;
  // The bound includes list_len so that the last entry, which has no comma after it, is handled
  // like the others. In "EMF,SVG" the text "SVG" matches the entry at 4, while "SV" fails on the
  // length test before any bytes are compared.
  while (i <= list_len) {
    int32_t j = i;
    while (j < list_len && list[j] != ',') ++j;
    if (j - i == len && len > 0 && std::memcmp(list + i, text, static_cast<size_t>(len)) == 0) return true;
    i = j + 1;
  }
  return false;
}

}  // namespace

// ---- helpers --------------------------------------------------------------------------
int32_t release(HostObject* o) {
  // Null is accepted, so callers can release optional objects without a test of their own.
  if (!o) return 0;
  int32_t rc = wobmth(o, nullptr, qov::M_DELETE, 0, nullptr);
  // The delete method is tried first. Only when the class answers that it has none is the
  // destructor of the object's class node called directly, and its status then becomes the result.
  if (rc == qov::kNoMethod && o->node && o->node->destruct)
    rc = qov::callEntry(o->node->destruct, o->node->destruct_ctx, o, qov::kOpDestruct, 0, nullptr);
  return rc;
}

// With no class node given, the call is not tied to a particular level of the class chain, unlike
// callParent, which names the parent node.
int32_t callSelf(HostObject* view, int32_t number, int32_t argc, pblk* argv) {
  return wobmth(view, nullptr, number, argc, argv);
}

// The parent comes from the method context, not from the view, so it is relative to the class
// whose method is running. A null context or a class without a parent gives kNoMethod.
int32_t callParent(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  qov::ClassNode* parent = ctx ? static_cast<qov::MethodCtx*>(ctx)->parent : nullptr;
  if (!parent) return qov::kNoMethod;
  return wobmth(view, parent, number, argc, argv);
}

// Writes only when the host has a trace word with its lowest bit set and a context was passed,
// since the class node for the message comes from that context.
void traceEntered(HostObject* view, void* ctx, int32_t number) {
  const uint32_t* trace = viewOf(view)->host.trace;
  if (trace && (*trace & 1) && ctx) yrdtrce(static_cast<qov::MethodCtx*>(ctx)->node, 0, number, "%s", "Entered.");
}

void traceExited(HostObject* view, void* ctx, int32_t number) {
  const uint32_t* trace = viewOf(view)->host.trace;
  if (trace && (*trace & 1) && ctx) yrdtrce(static_cast<qov::MethodCtx*>(ctx)->node, 0, number, "%s", "Exited.");
}

namespace {
// Builds the argument block for an event: the name comes first under key 0, then the caller's
// attributes, then an optional marker with value 1. The marker is what separates the start, end
// and empty forms. A null document is a successful no-op.
int32_t send(HostObject* doc, const char* name, int32_t argc, const pblk* attrs, int16_t extra_key) {
  if (!doc) return 0;
  pblk a[16];
  int32_t n = 0;
  a[n++] = qov::pbString(0, name, wzstlen(name));
  // The loop stops at n = 15 to keep the last of the 16 slots for the marker. At most 14 caller
  // attributes are therefore passed on: the name uses slot 0, the attributes slots 1 to 14.
  for (int32_t i = 0; i < argc && n < 15; ++i) a[n++] = attrs[i];
  if (extra_key) a[n++] = qov::pbInt32(extra_key, 1);
  return wobmth(doc, nullptr, qov::M_SENDEVENT, n, a);
}
}  // namespace

int32_t sendStart(HostObject* doc, const char* name, int32_t argc, const pblk* attrs) {
  return send(doc, name, argc, attrs, 0);
}
int32_t sendEnd(HostObject* doc, const char* name, int32_t argc, const pblk* attrs) {
  return send(doc, name, argc, attrs, qov::A_FINISH);
}
int32_t sendEmpty(HostObject* doc, const char* name, int32_t argc, const pblk* attrs) {
  return send(doc, name, argc, attrs, qov::A_EMPTYELEM);
}

// Index 0 gives the bare name "statgraphdata" and index 3 gives "statgraphdata3". The result is
// whatever xpsstr returns for the formatted text.
int32_t datasetName(int32_t index, char* out, int32_t capacity) {
  return index > 0 ? xpsstr(out, capacity, "statgraphdata%d", index) : xpsstr(out, capacity, "%s", "statgraphdata");
}

// ---- setup_render_parms (5456) ----------------------------------------------------------
int32_t setupRenderParms(HostObject* view, void*, int32_t, int32_t, pblk*) {
  // Picks one format name and stores it as the view's own copy, together with the image mode and
  // the vector flag that viewSetup reads for its DPI choice. The starting point is the first entry
  // of the accepted list; the graphics options or the wanted format may replace it.
  StatGraphViewData* v = viewOf(view);
  HostObject* out = v->host.output;
  if (!out) return kNoImageObject;
  pblk a[5] = {ask(qov::A_DESTOBJ, qov::PBT_OBJECT), ask(2752, qov::PBT_STRING), ask(4952, qov::PBT_STRING),
               ask(5068, qov::PBT_BOOL), ask(528, qov::PBT_STRING)};
  if (int32_t rc = qov::getAttributes(out, 5, a); rc < 0) return rc;
  v->image_object = a[0].status != qov::PBS_NOTSET ? static_cast<HostObject*>(a[0].value.p) : nullptr;
  const char* name = a[1].tail.text;
  int32_t name_len = textLen(a[1]);
  const char* wanted = a[2].tail.text;
  int32_t wanted_len = textLen(a[2]);
  bool markup = intOf(a[3]) != 0;
  const char* type = a[4].tail.text;
  int32_t type_len = textLen(a[4]);

  pblk accepted = ask(3203, qov::PBT_STRING);
  // The accepted formats come from the image object when there is one, and otherwise from the
  // output object itself.
  if (int32_t rc = qov::getAttributes(v->image_object ? v->image_object : out, 1, &accepted); rc < 0) return rc;
  int32_t list_len = textLen(accepted);
  const char* first_end = list_len ? static_cast<const char*>(std::memchr(accepted.tail.text, ',', static_cast<size_t>(list_len))) : nullptr;
  int32_t first_len = first_end ? static_cast<int32_t>(first_end - accepted.tail.text) : list_len;
  // A list that is empty, or that starts with a comma, offers no first entry to fall back on, so
  // the method stops here before anything is allocated.
  if (list_len == 0 || first_len == 0) {
    xpmlog(580, 604, name_len, name);
    return kNoFormats;
  }
  qov::MemoryPool* pool = view->pool;
  auto* list = static_cast<char*>(vmalcp_handler(pool, static_cast<uint64_t>(list_len) + 1, kTextFlags));
  if (!list) return qov::kNoMemory;
  // The list is uppercased in a private copy, which leaves the attribute's own text alone. chosen
  // may point into this copy, so it must not be freed before the format has been copied out.
  std::memcpy(list, accepted.tail.text, static_cast<size_t>(list_len));
  list[list_len] = 0;
  wzstrup(list, list_len);

  const qov::GraphicsOptions* g = v->host.octx ? v->host.octx->gopts : nullptr;
  // Without an output format option the code acts as if STATIC had been given; 6 is the length of
  // that word.
  const char* f = g && g->outputfmt_len > 0 ? g->outputfmt : "STATIC";
  int32_t f_len = g && g->outputfmt_len > 0 ? g->outputfmt_len : 6;
  // Only the first f_len characters are compared, so the option may be a leading part of the fixed
  // word: "STATICM" matches STATICMAP but not STATIC, because it is longer than STATIC.
  auto fIs = [&](const char* fixed) { return f_len <= wzstlen(fixed) && wzbcup(f, fixed, f_len) == 0; };
  const char* chosen = list;
  int32_t chosen_len = first_len;
  int32_t result = 0;
  char upper_wanted[64];
  // The wanted format is cut to 63 characters to fit the buffer. A length of 0 skips the copy and
  // later means that no format was asked for.
  int32_t uw = wanted_len < 63 ? wanted_len : 63;
  if (uw) std::memcpy(upper_wanted, wanted, static_cast<size_t>(uw));
  wzstrup(upper_wanted, uw);
  // Markup output keeps the first accepted format as its image format; neither the wanted format
  // nor the option is looked up.
  if (fIs("XML") || markup) {
    v->image_mode = kImageModeMarkup;
  } else {
    v->image_mode = kImageModeImage;
    if (fIs("STATIC") || fIs("STATICMAP")) {
      if (uw > 0) {
        // For STATIC the wanted format counts only if the destination type allows it. A wanted
        // "PNG" is used for MONOSPACE but not for a type outside the two tested here, which allows
        // PCL, PDF and SVG. For HTML the null list means the first accepted format stands. The
        // accepted list is not consulted for the wanted format.
        const char* allowed = "PCL,PDF,SVG";
        if (type_len && wzstcom(type, type_len, "MONOSPACE", 9) == 0) allowed = "EMF,EPSI,GIF,PCL,PDF,PNG,SVG";
        else if (type_len && wzstcom(type, type_len, "HTML", 4) == 0) allowed = nullptr;
        if (allowed && inList(allowed, wzstlen(allowed), upper_wanted, uw)) {
          chosen = upper_wanted;
          chosen_len = uw;
        }
      }
    } else {
      char fu[64];
      int32_t fl = f_len < 63 ? f_len : 63;
      std::memcpy(fu, f, static_cast<size_t>(fl));
      wzstrup(fu, fl);
      const char* look = fu;
      int32_t look_len = fl;
      // Aliases are translated only for the search. "JPEG" is looked up as "JPG" and "TIF" as
      // "TIFF", but the name stored further down is the one the user gave. QOVEMF is the exception
      // and is stored as "EMF".
      if ((fl == 4 && std::memcmp(fu, "JFIF", 4) == 0) || (fl == 4 && std::memcmp(fu, "JPEG", 4) == 0)) look = "JPG", look_len = 3;
      else if (fl == 6 && std::memcmp(fu, "QOVEMF", 6) == 0) look = "EMF", look_len = 3;
      else if (fl == 3 && std::memcmp(fu, "TIF", 3) == 0) look = "TIFF", look_len = 4;
      if (!inList(list, list_len, look, look_len)) {
        xpmlog(580, 605, name_len, name, f_len, f);
        // The error does not end the method: chosen still names the first accepted format, so the
        // view leaves with a usable format and the caller sees the failure in the result.
        result = kFormatNotAccepted;
      } else if (fl == 6 && std::memcmp(fu, "QOVEMF", 6) == 0) {
        chosen = "EMF";
        chosen_len = 3;
      } else {
        // upper_wanted is reused as storage because fu goes out of scope at the end of this block,
        // while chosen is read after it.
        std::memcpy(upper_wanted, fu, static_cast<size_t>(fl));
        chosen = upper_wanted;
        chosen_len = fl;
      }
    }
  }
  // The method may run again for the same view, so the earlier copy is freed first. The size
  // passed is the text length plus the terminator, which matches the allocation; image_format and
  // image_format_len must therefore change together.
  if (v->image_format) vmfree_handler(pool, v->image_format, v->image_format_len + 1, 0);
  v->image_format = static_cast<char*>(vmalcp_handler(pool, static_cast<uint64_t>(chosen_len) + 1, kTextFlags));
  if (!v->image_format) {
    vmfree_handler(pool, list, list_len + 1, 0);
    v->image_format_len = 0;
    return qov::kNoMemory;
  }
  std::memcpy(v->image_format, chosen, static_cast<size_t>(chosen_len));
  v->image_format[chosen_len] = 0;
  v->image_format_len = chosen_len;
  // Computed from the stored name, so it follows whichever branch chose the format. 20 is the
  // length of the literal list.
  v->vector_format = inList("EMF,EPSI,PCL,PDF,SVG", 20, v->image_format, chosen_len) ? 1 : 0;
  vmfree_handler(pool, list, list_len + 1, 0);
  return result;
}

// ---- setup (733) ------------------------------------------------------------------------
namespace {

// Step 8: the markup document, the one of the output object or a new one.
int32_t attachDocument(HostObject* view, StatGraphViewData* v, HostObject* sink, const pblk& line_end,
                       const pblk& encoding) {
  // Ends in one of four ways: a document already held by the output is reopened, with or without a
  // fileref; the image object itself serves as the document; or a new document is made and stored
  // on the output. Only with a fileref is the destination kind read again from the document.
  HostObject* out = v->host.output;
  HostObject* style = v->host.style;
  if (int32_t rc = objectAttr(out, 3334, &v->document); rc < 0) return rc;
  const bool by_fileref = ownedSet(v->fileref);
  const pblk enc = qov::pbString(2578, encoding.tail.text, textLen(encoding));
  if (v->document) {
    // Without a fileref the document writes to the sink of the image object, so the image object
    // gets its 355 call before the document is given that sink.
    if (!by_fileref) {
      if (int32_t rc = wobmth(v->image_object, nullptr, 355, 0, nullptr); rc < 0) return rc;
      pblk a = qov::pbObject(907, sink);
      return wobmth(v->document, nullptr, 708, 1, &a);
    }
    pblk on = qov::pbBool(4943, 1);
    if (int32_t rc = qov::setAttributes(v->document, 1, &on); rc < 0) return rc;
    pblk s[2] = {qov::pbInt32(442, 1), qov::pbObject(380, style)};
    if (int32_t rc = wobmth(v->document, nullptr, 2358, 2, s); rc < 0) return rc;
    pblk o[4] = {qov::pbString(qov::A_FILEREF, v->fileref, wzstlen(v->fileref)),
                 qov::pbString(897, line_end.tail.text, textLen(line_end)), qov::pbString(2752, "statgraph", 9), enc};
    if (int32_t rc = wobmth(v->document, nullptr, 708, 4, o); rc < 0) return rc;
    return int32Attr(v->document, 2914, &v->dest_kind);
  }
  if (!by_fileref) {
    int32_t direct = 0;
    if (int32_t rc = int32Attr(v->image_object, 3695, &direct); rc < 0) return rc;
    // Here the image object doubles as the document. The early return means it is not stored under
    // 3334 and gets no StatInitLists event.
    if (direct == 0) {
      v->document = v->image_object;
      return 0;
    }
    if (int32_t rc = wobmth(v->image_object, nullptr, 355, 0, nullptr); rc < 0) return rc;
    pblk init[5] = {qov::pbString(qov::A_KIND, "statgraph", 9), enc, qov::pbObject(907, sink), qov::pbInt32(1879, 1),
                    qov::pbObject(380, style)};
    if (int32_t rc = makeObject(view, "markup", "document", 8, view->pool, 5, init, &v->document); rc < 0) return rc;
  } else {
    pblk init[5] = {qov::pbString(qov::A_KIND, "statgraph", 9), enc, qov::pbObject(6117, out),
                    qov::pbString(qov::A_FILEREF, v->fileref, wzstlen(v->fileref)), qov::pbObject(380, style)};
    if (int32_t rc = makeObject(view, "markup", "document", 8, view->pool, 5, init, &v->document); rc < 0) return rc;
    // The line end belongs to the sink of the new document, which can be fetched only after the
    // document exists. An empty line end, as for MONOSPACE, leaves the sink as it is.
    if (textLen(line_end) > 0) {
      HostObject* doc_sink = nullptr;
      if (int32_t rc = objectAttr(v->document, 907, &doc_sink); rc < 0) return rc;
      pblk le = qov::pbString(897, line_end.tail.text, textLen(line_end));
      if (doc_sink)
        if (int32_t rc = qov::setAttributes(doc_sink, 1, &le); rc < 0) return rc;
    }
  }
  // Storing the document on the output lets a later setup on the same output find it at the top of
  // this function. StatInitLists is therefore sent once, when the document is made, and not when
  // it is reused.
  pblk keep = qov::pbObject(3334, v->document);
  if (int32_t rc = qov::setAttributes(out, 1, &keep); rc < 0) return rc;
  if (int32_t rc = sendStart(v->document, "StatInitLists"); rc < 0) return rc;
  return by_fileref ? int32Attr(v->document, 2914, &v->dest_kind) : 0;
}

}  // namespace

int32_t viewSetup(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  traceEntered(view, ctx, number);
  // The parent's setup runs first, and the host's template, output and data are checked only after
  // it. M_SETUP is passed rather than the incoming number.
  if (int32_t rc = callParent(view, ctx, M_SETUP, argc, argv); rc < 0) return rc;
  HostObject* tmpl = v->host.tmpl;
  HostObject* out = v->host.output;
  if (!tmpl || !out || !v->host.data) return kNoImageObject;
  bool monospace = false;
  if (int32_t rc = destinationIs(out, "MONOSPACE", &monospace); rc < 0) return rc;

  // 2: the template's attributes.
  pblk t[9] = {ask(4052, qov::PBT_INT32), ask(4235, qov::PBT_STRING), ask(4236, qov::PBT_STRING),
               ask(4840, qov::PBT_INT32), ask(4839, qov::PBT_INT32), ask(4232, qov::PBT_INT32),
               ask(5553, qov::PBT_INT32), ask(qov::A_RENDERER, qov::PBT_SKEY), ask(qov::A_VECTORCODE, qov::PBT_INT32)};
  if (int32_t rc = qov::getAttributes(tmpl, 9, t); rc < 0) return rc;
  const int32_t graph_count = intOf(t[0]);
  const bool has_datafile = isText(t[1]), has_xmlfile = isText(t[2]);
  // -1 marks a design size the template does not give. The sizing steps treat any value of 0 or
  // less as open.
  v->design_width = intOf(t[3], -1);
  v->design_height = intOf(t[4], -1);
  const int32_t title_mode = intOf(t[5]), graph_kind = intOf(t[6]), vector_code = intOf(t[8]);
  qov::Skey renderer = t[7].status != qov::PBS_NOTSET && t[7].type == qov::PBT_SKEY ? t[7].value.skey : nullptr;

  // 3: the renderer.
  qov::OutputContext* octx = v->host.octx;
  const qov::GraphicsOptions* g = octx ? octx->gopts : nullptr;
  // The option wins over the template's renderer and is written back to the template, so later
  // readers of that attribute see the same choice. Without the option, a template that names
  // VelaSSR itself turns on the same flag.
  if (g && g->external_renderer) {
    v->external_renderer = 1;
    renderer = yrdtxt(kVelaRenderer);
    pblk r = qov::pbSkey(qov::A_RENDERER, renderer);
    if (int32_t rc = qov::setAttributes(tmpl, 1, &r); rc < 0) return rc;
  } else if (renderer) {
    const char* text = nullptr;
    int32_t len = 0;
    if (yrdgstr(v->host.strings, renderer, &text, &len) >= 0 && len == 7 && std::memcmp(text, kVelaRenderer, 7) == 0)
      v->external_renderer = 1;
  }

  // 4, 5: Java.
  if ((v->flags & kViewJava) && !v->external_renderer && octx && (octx->flags & qov::kOutputCanUseJava)) {
    if (!octx->jvm) initjvm(octx);
    if (!(octx->loader_flags & qov::kLoaderReady)) {
      gtclsldr(octx, graph_kind == 8 ? kComponentListKind8 : kComponentList);
      octx->loader_flags |= qov::kLoaderAsked;
    }
    // The ready flag is tested again because the loader request just above can change it. If there
    // is still no environment, setup fails here instead of at the first use.
    if (octx->loader_flags & qov::kLoaderReady) v->jnienv = octx->jnienv;
    if (!v->jnienv) return kNoJniEnv;
  }
  // Must follow the Java step, since it depends on jnienv. Step 20 skips the model analysis when
  // this flag is set.
  if (graph_count > 1 && v->jnienv) v->shared_model = 1;

  // 6, 7: style, image-format object and its sink, line end, encoding, destination kind.
  HostObject* style = nullptr;
  if (int32_t rc = objectAttr(out, 380, &style); rc < 0) return rc;
  if (style) v->host.style = style;
  HostObject* sink = nullptr;
  // An image object is required only without a fileref. With one, sink stays null and
  // attachDocument does not use it.
  if (!ownedSet(v->fileref)) {
    if (int32_t rc = objectAttr(out, qov::A_DESTOBJ, &v->image_object); rc < 0) return rc;
    if (!v->image_object) return kNoImageObject;
    if (int32_t rc = objectAttr(v->image_object, 907, &sink); rc < 0) return rc;
  }
  pblk line_end = ask(897, qov::PBT_STRING), encoding = ask(2578, qov::PBT_STRING);
  if (!monospace) {
    if (int32_t rc = qov::getAttributes(out, 1, &line_end); rc < 0) return rc;
    if (int32_t rc = qov::getAttributes(out, 1, &encoding); rc < 0) return rc;
    if (v->image_object)
      if (int32_t rc = int32Attr(v->image_object, 2914, &v->dest_kind); rc < 0) return rc;
  } else {
    // ask leaves the status at zero, so both blocks are marked unset explicitly; textLen then
    // gives 0 for them in attachDocument.
    line_end.status = encoding.status = qov::PBS_NOTSET;
  }
  // attachDocument may replace dest_kind with the document's kind. The image map test in step 12
  // needs the value from before that.
  const int32_t step7_kind = v->dest_kind;

  // 8, 9: the document and the attribute bag.
  if (int32_t rc = attachDocument(view, v, sink, line_end, encoding); rc < 0) return rc;
  // The bag is allocated from the document's pool when there is a document, otherwise from the
  // view's. viewDelete releases it before it sends anything to the document.
  if (int32_t rc = makeObject(view, "collection", "AssociativeArray", 16, v->document ? v->document->pool : view->pool,
                              0, nullptr, &v->bag);
      rc < 0)
    return rc;
  v->rows = 0;

  // 10: flags and the data handler.
  if (zbugi("graftpl") > 0) v->flags |= kViewDebug;
  char any[8];
  char* any_p = any;
  int32_t any_len = sizeof any;
  if (xyrcgef(nullptr, 4429, 0, &any_p, &any_len, nullptr, qov::currentEnv()) >= 0 && any_len == 3 &&
      std::memcmp(any, "ANY", 3) == 0)
    v->flags |= kViewAny;
  v->flags |= kViewFirstBuffer;
  v->handler_registered = 1;
  // The arguments of setup are handed over with the method number, so that the data handler is
  // registered with the same argument list. Step 18 removes the registration under the same
  // number.
  pblk reg[2] = {qov::pbInt32(132, M_PROCESSDATA), qov::pbList(qov::A_ARGS, argc, argv)};
  if (int32_t rc = wobmth(v->document, nullptr, 803, 2, reg); rc < 0) return rc;

  // 11, 12: symbol table and resolution. A DPI of 0 or less counts as 96.
  HostObject* symtab = nullptr;
  if (int32_t rc = objectAttr(v->host.data, 311, &symtab); rc < 0) return rc;
  pblk dpi = ask(3351, qov::PBT_DOUBLE);
  if (int32_t rc = qov::getAttributes(out, 1, &dpi); rc < 0) return rc;
  v->dpi = dpi.status != qov::PBS_NOTSET && dpi.type == qov::PBT_DOUBLE ? dpi.value.d : 0;
  // Written as a negated comparison so that a NaN is replaced by 96 too.
  if (!(v->dpi > 0)) v->dpi = 96;
  // Image maps are held at 96 DPI, and a message is logged when that changes the value. The size
  // conversions below use v->dpi, so this has to come before them.
  if (!monospace && step7_kind == kDestImageMap && g &&
      (g->imagemap > 0 || (g->outputfmt_len > 0 && wzstcom(g->outputfmt, g->outputfmt_len, "STATICMAP", 9) == 0))) {
    if (v->dpi != 96) {
      xpmlog(580, 1194, 96, static_cast<int32_t>(v->dpi));
      v->dpi = 96;
    }
  } else if (monospace) {
    int32_t direct = 0;
    if (int32_t rc = int32Attr(out, 5623, &direct); rc < 0) return rc;
    pblk fmt = ask(4952, qov::PBT_STRING);
    if (int32_t rc = qov::getAttributes(out, 1, &fmt); rc < 0) return rc;
    int32_t fl = textLen(fmt);
    bool vector = fl == 3 && (std::memcmp(fmt.tail.text, "PDF", 3) == 0 || std::memcmp(fmt.tail.text, "PCL", 3) == 0 ||
                              std::memcmp(fmt.tail.text, "SVG", 3) == 0);
    // For MONOSPACE a PDF, PCL or SVG format keeps the output's resolution; other formats fall
    // back to 96 when attribute 5623 is 0.
    if (direct == 0 && !vector) v->dpi = 96;
  }

  // 13, 14: design size in pixels.
  int32_t w = v->design_width, h = v->design_height;
  // Without an XML file the template works out the design size from the symbol table, and its
  // answer replaces the values read in step 2. A dimension it leaves unset becomes -1 and is
  // filled below.
  if (!has_xmlfile) {
    pblk tables[1] = {qov::pbObject(0, symtab)};
    pblk ds[3] = {qov::pbCounted(0, qov::PBT_ARRAY, 1, tables), ask(qov::A_DESIGNWIDTH, qov::PBT_INT32),
                  ask(qov::A_DESIGNHEIGHT, qov::PBT_INT32)};
    if (int32_t rc = wobmth(tmpl, nullptr, M_DESIGNSIZE, 3, ds); rc < 0) return rc;
    w = intOf(ds[1], -1);
    h = intOf(ds[2], -1);
  }
  const bool width_opt = g && g->width.value > 0, height_opt = g && g->height.value > 0;
  // Options fill only the dimensions the design leaves open. With both open and only a height
  // option, h comes from the option and w is 640; with only a width option, w comes from it and h
  // ends as 480. A design of 800 by 600 is not changed by the options.
  if (w <= 0) {
    if (width_opt) {
      w = static_cast<int32_t>(gtpixsz(&g->width, 0, 0, 0, v->dpi));
    } else if (h <= 0 && height_opt) {
      h = static_cast<int32_t>(gtpixsz(&g->height, 0, 0, 0, v->dpi));
      w = 640;
    }
  }
  if (h <= 0 && height_opt) h = static_cast<int32_t>(gtpixsz(&g->height, 0, 0, 0, v->dpi));
  // Values up to 1 are replaced as well, so both sizes are at least 2 from here on and h can be
  // used as a divisor in step 17.
  if (w <= 1) w = 640;
  if (h <= 1) h = 480;
  v->design_width = w;
  v->design_height = h;

  // 15: the size in the destination's units.
  pblk sz[4] = {qov::pbInt32(5008, w), qov::pbInt32(5009, h), ask(qov::A_WIDTHPX, qov::PBT_DOUBLE),
                ask(qov::A_HEIGHTPX, qov::PBT_DOUBLE)};
  if (int32_t rc = wobmth(out, nullptr, 5007, 4, sz); rc < 0) return rc;
  // If the output object gives back no double, the design size in pixels is used unchanged.
  v->image_width = sz[2].type == qov::PBT_DOUBLE ? sz[2].value.d : w;
  v->image_height = sz[3].type == qov::PBT_DOUBLE ? sz[3].value.d : h;

  // 16: DPI scale.
  bool native = false;
  // Vector output gets a fixed resolution, 96 for EMF and SVG and 150 for the rest, and the size
  // is rescaled to match. A PDF 800 wide at 200 DPI becomes 800 * 150 / 200 = 600, with a scale of
  // 150 / 96 = 1.5625.
  if (v->vector_format && (!renderer || v->external_renderer)) {
    bool vector_ok = vector_code == 0 ||
                     (vector_code == 1010 && v->image_format && inList("EMF,PCL,PDF,SVG", 15, v->image_format, v->image_format_len));
    if (vector_ok) {
      native = true;
      const bool screen = v->image_format_len == 3 && (std::memcmp(v->image_format, "EMF", 3) == 0 ||
                                                       std::memcmp(v->image_format, "SVG", 3) == 0);
      const double target = screen ? 96 : 150;
      // Both sizes must be rescaled before v->dpi is overwritten, because the factor needs the old
      // resolution.
      v->image_width *= target / v->dpi;
      v->image_height *= target / v->dpi;
      v->dpi = target;
      v->dpi_scale = target / 96;
    }
  }
  if (!native) {
    // Print formats for MONOSPACE are raised to 150 DPI, and the size grows with them: at 96 DPI a
    // width of 640 becomes 640 * 1.5625 = 1000.
    if (monospace && v->dpi < 150 && v->image_format && inList("EPSI,PCL,PDF", 12, v->image_format, v->image_format_len)) {
      v->dpi = 150;
      v->dpi_scale = 150.0 / 96;
      v->image_width *= v->dpi_scale;
      v->image_height *= v->dpi_scale;
    } else {
      v->dpi_scale = v->dpi / 96;
    }
  }

  // 17: scaling factors.
  double H = g && g->scaling && v->image_height != h ? v->image_height / v->dpi_scale / h : 0;
  v->gap_scaling = H;
  // The fourth root damps the general factor: H = 2 gives about 1.19, while the gaps take the full
  // 2.
  v->scaling = H > 0 ? std::sqrt(std::sqrt(H)) : 0;
  // Gaps also follow the DPI scale. With a scale of 2 and H = 2 they get 4; with H = 0 they get
  // the DPI scale alone.
  if (v->dpi_scale != 1) v->gap_scaling = H > 0 ? v->dpi_scale * H : v->dpi_scale;

  // 18: style only.
  if (has_datafile && has_xmlfile) {
    v->shared_model = v->style_only = 1;
    int32_t rc = callSelf(view, M_PROCESSSCHEME);
    if (rc < 0) return rc;
    if (v->handler_registered) {
      v->handler_registered = 0;
      pblk w766 = qov::pbInt32(132, M_PROCESSDATA);
      if (int32_t r = wobmth(v->document, nullptr, 804, 1, &w766); r < 0) return r;
    }
    rc = wobmth(v->document, nullptr, 494, 0, nullptr);
    // Cleared so that viewDelete does not send 494 to the same document a second time.
    v->document = nullptr;
    return rc;
  }

  // 19: formats.
  pblk share = ask(4993, qov::PBT_INT32);
  if (int32_t rc = qov::getAttributes(tmpl, 1, &share); rc < 0) return rc;
  // Attribute 4993 counts the views that share the template's formats. At 0 or less this view
  // resolves them itself; above 0 it takes the object the template already holds.
  const int32_t sharing = intOf(share);
  if (sharing <= 0) {
    if (int32_t rc = callSelf(view, M_RESOLVEFORMATS); rc < 0) return rc;
  } else if (int32_t rc = objectAttr(tmpl, 4994, &v->formats); rc < 0) {
    return rc;
  }
  // The count goes up by one for this view, with negative values taken as 0: 0 becomes 1 and 2
  // becomes 3. It is written only after the formats were obtained, so a failure there leaves it
  // unchanged. The key is the negated attribute number.
  pblk count = qov::pbInt32(-4993, (sharing > 0 ? sharing : 0) + 1);
  if (int32_t rc = qov::setAttributes(tmpl, 1, &count); rc < 0) return rc;

  // 20: data terms.
  HostObject* tmpl_terms = nullptr;
  if (int32_t rc = objectAttr(tmpl, 3398, &tmpl_terms); rc < 0) return rc;
  // The order matters: the template's terms are copied into the view first, then resolved, and
  // only then can the model be analyzed from them.
  if (int32_t rc = copyTemplateTerms(view, v, tmpl_terms); rc < 0) return rc;
  if (int32_t rc = callSelf(view, M_RESOLVETERMS); rc < 0) return rc;
  if (!v->shared_model)
    if (int32_t rc = callSelf(view, M_ANALYZEMODEL); rc < 0) return rc;

  // 21: titles drawn by the graph.
  int32_t rc = 0;
  // When the output has 554 or 1792 at 0, the matching variable in the data object is set to 1.
  // The names suggest nothing more to this method: it only passes the value on.
  if (title_mode == 1 && !monospace) {
    int32_t titles = 1, footnotes = 1;
    if ((rc = int32Attr(out, 554, &titles)) < 0 || (rc = int32Attr(out, 1792, &footnotes)) < 0) return rc;
    if (titles == 0) {
      pblk s[2] = {qov::pbSkey(311, yrdtxt("__NOGTITLE__")), qov::pbInt32(qov::A_VALUE, 1)};
      rc = wobmth(v->host.data, nullptr, 316, 2, s);
    }
    if (footnotes == 0) {
      pblk s[2] = {qov::pbSkey(311, yrdtxt("__NOGFOOTNOTE__")), qov::pbInt32(qov::A_VALUE, 1)};
      rc = wobmth(v->host.data, nullptr, 316, 2, s);
    }
  }
  return rc;
}

// ---- delete (4) ---------------------------------------------------------------------------
int32_t viewDelete(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  traceEntered(view, ctx, number);
  // Every step runs, so that a failure (a document closed with its data open) still releases
  // the view; the first failure is the result.
  int32_t rc = 0;
  // Records only the first negative status, so a later failure does not hide the earlier one and a
  // later success does not clear it.
  auto keep = [&rc](int32_t status) {
    if (rc >= 0 && status < 0) rc = status;
  };
  if (v->bag) {
    keep(release(v->bag));
    v->bag = nullptr;
  }
  // Terms are released only when the view owns them. The iterator goes before the collection it
  // belongs to, and the flag is cleared along with the pointers so that a second pass would skip
  // this block.
  if ((v->flags & kViewOwnsTerms) && v->terms) {
    if (v->term_iter) release(v->term_iter);
    keep(release(v->terms));
    v->terms = v->term_iter = nullptr;
    v->flags &= static_cast<uint8_t>(~kViewOwnsTerms);
  }
  if (v->image_format) {
    vmfree_handler(view->pool, v->image_format, v->image_format_len + 1, 0);
    v->image_format = nullptr;
  }
  // The document gets its 494 call before the fileref is deassigned, since it was opened on that
  // fileref. Without a fileref the document is left to the output or the image object it came
  // from.
  if (ownedSet(v->fileref)) {
    if (v->document) keep(wobmth(v->document, nullptr, 494, 0, nullptr));
    v->document = nullptr;
    // The data clean-up (4932) deassigns it at the end of the data: only once.
    if (xxrexsl(v->fileref, wzstlen(v->fileref)) == 0) keep(xxrdasg(v->fileref, wzstlen(v->fileref)));
  }
  // The parent's destructor runs last because the steps above still read the view's fields and
  // pool. Its status is not part of the result, which is held in a local variable.
  const qov::ClassNode* parent = ctx ? static_cast<qov::MethodCtx*>(ctx)->parent : nullptr;
  if (parent && parent->destruct) qov::callEntry(parent->destruct, parent->destruct_ctx, view, qov::kOpDestruct, argc, argv);
  return rc;
}

namespace {

// Every number declared here needs a handler in kBinds, so a new method has to be added to both
// tables.
constexpr qov::MethodDecl kMethods[] = {
    methodDecl(M_VIEWDELETE),      methodDecl(M_SETUP),           methodDecl(M_PROCESSDATA),
    methodDecl(M_PROCESSALLPLOTS), methodDecl(M_PROCESSDATATAGS), methodDecl(M_STATICDATATAGS),
    methodDecl(M_OBJECTBLOCK),     methodDecl(M_ANALYZEMODEL),    methodDecl(M_RESOLVEFORMATS),
    methodDecl(M_ADDDATATERMS),    methodDecl(M_RESOLVETERMS),    methodDecl(M_DATACLEANUP),
    methodDecl(M_RELEASECACHED),   methodDecl(M_TAGSETMODELMAP),  methodDecl(M_INITDATABLOCK),
    methodDecl(M_CLOSEDATABLOCK),  methodDecl(M_RENDERGRAPH),     methodDecl(M_PROCESSSCHEME),
    methodDecl(M_CONVERTCOLOR),    methodDecl(M_ANNOVALUE),       methodDecl(M_RENDERPARMS),
};
constexpr MethodBind kBinds[] = {
    {M_VIEWDELETE, &viewDelete},           {M_SETUP, &viewSetup},
    {M_PROCESSDATA, &processData},         {M_PROCESSALLPLOTS, &processAllPlots},
    {M_PROCESSDATATAGS, &processDatatags}, {M_STATICDATATAGS, &processStaticDatatags},
    {M_OBJECTBLOCK, &createObjectBlock},   {M_ANALYZEMODEL, &analyzeDataModel},
    {M_RESOLVEFORMATS, &resolveTemplateFormats}, {M_ADDDATATERMS, &addDataTerms},
    {M_RESOLVETERMS, &resolveDataTerms},   {M_DATACLEANUP, &processDataCleanup},
    {M_RELEASECACHED, &releaseCachedData}, {M_TAGSETMODELMAP, &setupTagsetModelMap},
    {M_INITDATABLOCK, &initDataBlock},     {M_CLOSEDATABLOCK, &closeDataBlock},
    {M_RENDERGRAPH, &renderGraph},         {M_PROCESSSCHEME, &processScheme},
    {M_CONVERTCOLOR, &convertColor},       {M_ANNOVALUE, &processAnnoValue},
    {M_RENDERPARMS, &setupRenderParms},
};
// Catches an entry added to one table only, and ties both to the literal 21 in mrkstgv. It
// compares counts, not numbers, so a mismatched pair of entries would still compile.
static_assert(std::size(kMethods) == 21 && std::size(kBinds) == 21);
constexpr qov::AttrDecl kAttrs[] = {
    ownedTextAttr(qov::A_TEMPFILE, offsetof(StatGraphViewData, tempfile)),
    ownedTextAttr(qov::A_VIEWFILEREF, offsetof(StatGraphViewData, fileref)),
};
// Names the same two text fields as kAttrs, with the same offsets; a new owned text attribute
// belongs in both tables.
constexpr qov::OwnedDecl kOwned[] = {{qov::A_TEMPFILE, offsetof(StatGraphViewData, tempfile)},
                                     {qov::A_VIEWFILEREF, offsetof(StatGraphViewData, fileref)}};

}  // namespace

}  // namespace xob::views

// Answers the host's request for the class definition from the tables above. The parent named
// here, YRD.VIEW, is the class whose setup runs before this one's and whose destructor ends
// viewDelete. The instance size comes from StatGraphViewData, so new fields are covered without a
// change here.
int32_t mrkstgv(qov::ClassRequest** request) {
  using namespace xob::views;
  return xob::handleClassRequest(request, {"GENDOC", "STATGRAPHVIEW", "YRD.VIEW", kMethods, 21, kAttrs,
                                           static_cast<int32_t>(sizeof(StatGraphViewData)), 2049, false, kBinds,
                                           kOwned});
}
