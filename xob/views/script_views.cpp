// The views of the SCRIPT destination. The view the host asks for (SCRIPT.STATGRAPHVIEW) only
// makes a delegate and hands it the output: the generic script view, which renders the
// graph's markup file into an image and inserts it into the output object, or the XML script
// view, which is the markup view under another name. A reference cell in the view points at
// the delegate, so the host clears it when the delegate goes first.
#include <cstring>

#include "frame/method.h"
#include "frame/support.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "xob/core/classdef.h"
#include "xob/core/statgraph.h"
#include "xob/views/markup_views.h"
#include "xob/views/render.h"

namespace xob::views {

using qov::HostObject;
using qov::pblk;

// The SCRIPT view's data: the base view's, then the reference cell whose word is the delegate.
struct ScriptViewData {
  StatGraphViewData base;  // 0
  qov::RefCell delegate;   // 304: the delegate view and the next cell of its chain
};
static_assert(offsetof(ScriptViewData, delegate) == 304 && sizeof(ScriptViewData) == 320);

namespace {

constexpr int32_t M_ATTACHOUTPUT = 775, M_ADDTOPACKAGE = 4748, M_INSERTINTOOUTPUT = 816, M_ENDTEXT = 850,
                  M_RENDER = 788, A_OUTPUTTEXT = 3069, A_PACKAGE = 5758;

ScriptViewData* scriptOf(HostObject* o) { return reinterpret_cast<ScriptViewData*>(viewOf(o)); }

int32_t parentDestructor(HostObject* view, void* ctx, int32_t argc, pblk* argv) {
  const qov::ClassNode* parent = ctx ? static_cast<qov::MethodCtx*>(ctx)->parent : nullptr;
  if (!parent || !parent->destruct) return 0;
  return qov::callEntry(parent->destruct, parent->destruct_ctx, view, qov::kOpDestruct, argc, argv);
}

// Atom key of an argument list, A_ARGS nesting honoured; null when absent.
const pblk* findArg(int32_t argc, const pblk* argv, int16_t key) {
  for (int32_t depth = 0, i = 0; i < argc; ++i) {
    if (argv[i].key == qov::A_ARGS && argv[i].type == qov::PBT_PBLKLIST) {
      if (++depth > 8) return nullptr;
      argc = argv[i].value.n.count;
      argv = argv[i].tail.list;
      i = -1;
      continue;
    }
    if (argv[i].key == key) return &argv[i];
  }
  return nullptr;
}

// ---- SCRIPT.STATGRAPHVIEW ----------------------------------------------------------------

int32_t sdSetup(HostObject* view, void*, int32_t, int32_t argc, pblk* argv) {
  ScriptViewData* s = scriptOf(view);
  HostObject* out = s->base.host.output;
  if (!out) return kNoImageObject;
  pblk fmt = ask(qov::A_DESTOBJ, qov::PBT_OBJECT);
  if (int32_t rc = qov::getAttributes(out, 1, &fmt); rc < 0) return rc;
  int32_t genview = 0;
  if (fmt.status != qov::PBS_NOTSET && fmt.value.p) {
    pblk g = ask(qov::A_GENVIEW, qov::PBT_INT32);
    if (int32_t rc = qov::getAttributes(static_cast<HostObject*>(fmt.value.p), 1, &g); rc < 0) return rc;
    genview = g.status != qov::PBS_NOTSET ? g.value.i32 : 0;
  }
  qov::MemoryPool* sub = nullptr;
  if (int32_t rc = wmrpc(&sub, 0, 1024, 0, view->pool); rc < 0) return rc;
  HostObject* factory = view->node && view->node->info ? view->node->info->factory : nullptr;
  if (!factory) return qov::kNoClass;
  const char* cls = genview ? "genstatgraphview" : "xmlstatgraphview";
  pblk c[6] = {qov::pbString(qov::A_FAMILY, "script", 6),
               qov::pbString(qov::A_CLASSNAME, cls, wzstlen(cls)),
               qov::pbObject(qov::A_NEWOBJ, nullptr),
               qov::pbPtr(qov::A_POOL, qov::PBT_BUFFER, sub),
               qov::pbInt32(qov::A_INITATTRS, -1),
               qov::pbInt32(1864, 0)};
  if (int32_t rc = wobmth(factory, nullptr, qov::M_CREATEOBJECT, 6, c); rc < 0) return rc;
  auto* delegate = static_cast<HostObject*>(c[2].value.p);
  if (!delegate) return qov::kNoClass;
  if (int32_t rc = wobrlnk(&s->delegate, delegate); rc < 0) {
    release(delegate);
    return rc;
  }
  const pblk* style = findArg(argc, argv, 505);
  pblk a[2] = {qov::pbObject(776, out), qov::pbPtr(505, qov::PBT_RECORD, style ? style->value.p : nullptr)};
  return wobmth(delegate, nullptr, M_ATTACHOUTPUT, 2, a);
}

// The delegate goes first (unless the host released it already and cleared the cell), then
// the parent's part of the view; a failure of the delegate's destructor is the result.
int32_t sdDelete(HostObject* view, void* ctx, int32_t, int32_t argc, pblk* argv) {
  ScriptViewData* s = scriptOf(view);
  int32_t rc = 0;
  if (HostObject* delegate = s->delegate.object) {
    wobrulk(&s->delegate);
    if (delegate->node && delegate->node->destruct)
      rc = qov::callEntry(delegate->node->destruct, delegate->node->destruct_ctx, delegate, qov::kOpDestruct, 0,
                          nullptr);
  }
  const int32_t parent = parentDestructor(view, ctx, argc, argv);
  return rc < 0 ? rc : parent;
}

// ---- SCRIPT.GENSTATGRAPHVIEW -------------------------------------------------------------

int32_t genSetup(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  const MethodTrace trace(view, ctx, number);
  timingLine(v->host.octx, "Begin server:SETUP");
  auto done = [&](int32_t rc) {
    timingLine(v->host.octx, "End server:SETUP");
    return rc;
  };
  int32_t rc = callSelf(view, M_RENDERPARMS);
  if (rc < 0) return done(rc);
  v->flags |= kViewJava;
  pblk t[3] = {ask(qov::A_DOCDATAFILE, qov::PBT_STRING), ask(qov::A_DOCXMLFILE, qov::PBT_STRING),
               ask(qov::A_GRAPHCOUNT, qov::PBT_INT32)};
  if ((rc = qov::getAttributes(v->host.tmpl, 3, t)) < 0) return done(rc);
  const char* s = nullptr;
  int32_t n = 0;
  const bool both = textOf(t[0], &s, &n) && n > 0 && textOf(t[1], &s, &n) && n > 0;
  const int32_t count = t[2].status != qov::PBS_NOTSET && t[2].type == qov::PBT_INT32 ? t[2].value.i32 : 0;
  if ((rc = makeViewMarkupFile(view, v, "MRK")) < 0) return done(rc);
  if ((rc = countTemplateView(view, v, count)) < 0) return done(rc);
  if ((rc = callParent(view, ctx, M_SETUP, argc, argv)) < 0) return done(rc);
  if (both) rc = callSelf(view, M_RENDERGRAPH);
  return done(rc);
}

// Vector output: allowed by the template's code 0, or by 1010 for SVG, PCL and PDF; any
// other code is the message that refuses it.
int32_t checkVectorGraphics(const StatGraphViewData* v, int32_t code, const char* type, int32_t type_len) {
  if (!v->vector_format) return 0;
  if (code == 0) return 1;
  if (code == 1010 && isVectorFormat(std::string_view(type, static_cast<size_t>(type_len)), "SVG,PCL,PDF")) return 1;
  xpmlog(580, code);
  return 0;
}

// The image file into the output's package, with its MIME type.
int32_t addToPackage(StatGraphViewData* v, const char* file, int32_t file_len, const char* type, int32_t type_len) {
  HostObject* out = v->host.output;
  pblk pkg = ask(A_PACKAGE, qov::PBT_STRING);
  if (int32_t rc = qov::getAttributes(out, 1, &pkg); rc < 0) return rc;
  const char* ps = "";
  int32_t pl = 0;
  textOf(pkg, &ps, &pl);
  char lower[50];
  const int32_t tl = type_len < 49 ? type_len : 49;
  std::memcpy(lower, type, static_cast<size_t>(tl));
  lower[tl] = 0;
  wzstrlo(lower, tl);
  const char* sub = lower;
  int32_t sl = tl;
  if (std::strcmp(lower, "svg") == 0) sub = "svg+xml", sl = 7;
  else if (std::strcmp(lower, "jpg") == 0 || std::strcmp(lower, "jfif") == 0) sub = "jpeg", sl = 4;
  char mime[64];
  const int32_t ml = xpsstr(mime, sizeof mime, "image/%*s", sl, sub);
  pblk p[4] = {qov::pbInt32(164, 1), qov::pbString(qov::A_MIMETYPE, mime, ml > 0 ? ml : 0),
               qov::pbString(qov::A_TEMPFILE, file, file_len), qov::pbString(4790, ps, pl)};
  return wobmth(out, nullptr, M_ADDTOPACKAGE, 4, p);
}

// The renderer's input, data and style files: the template's external files when it names
// them, else the view's markup file.
int32_t getXmlFileKeys(const StatGraphViewData* v, const pblk& datafile, const pblk& xmlfile, qov::Skey* input,
                       qov::Skey* data, qov::Skey* style) {
  *input = *data = *style = nullptr;
  const char *df = nullptr, *xf = nullptr;
  int32_t dl = 0, xl = 0;
  const bool has_data = textOf(datafile, &df, &dl) && dl > 0, has_xml = textOf(xmlfile, &xf, &xl) && xl > 0;
  const char* markup = v->tempfile ? v->tempfile : "";
  const int32_t ml = wzstlen(markup);
  if (has_xml) {
    if (int32_t rc = yrdstxt(nullptr, xf, xl, input); rc < 0) return rc;
    if (has_data)
      if (int32_t rc = yrdstxt(nullptr, df, dl, data); rc < 0) return rc;
    return yrdstxt(nullptr, markup, ml, style);
  }
  return yrdstxt(nullptr, markup, ml, input);
}

// The output image format replaced by a render argument (upper case, from the view's pool).
int32_t replaceImageFormat(HostObject* view, StatGraphViewData* v, const pblk& a) {
  const char* t = nullptr;
  int32_t n = 0;
  if (!textOf(a, &t, &n) || n <= 0) return 0;
  auto* copy = static_cast<char*>(vmalcp_handler(view->pool, static_cast<uint64_t>(n) + 1, 0x2002));
  if (!copy) return qov::kNoMemory;
  std::memcpy(copy, t, static_cast<size_t>(n));
  copy[n] = 0;
  wzstrup(copy, n);
  if (v->image_format) vmfree_handler(view->pool, v->image_format, v->image_format_len + 1, 0);
  v->image_format = copy;
  v->image_format_len = n;
  return 0;
}

int32_t genRenderGraph(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  HostObject* out = v->host.output;
  HostObject* tmpl = v->host.tmpl;
  const MethodTrace trace(view, ctx, number);
  for (int32_t i = 0; i < argc; ++i) {
    if (argv[i].key == qov::A_IMAGEFORMAT)
      if (int32_t rc = replaceImageFormat(view, v, argv[i]); rc < 0) return rc;
    if (argv[i].key == 4935) v->image_mode = argv[i].value.i32;
  }
  if (!out || !tmpl || !v->image_format) return kNoImageObject;
  // 1. The destination's resolution and encoding.
  pblk o[2] = {ask(3351, qov::PBT_DOUBLE), ask(2578, qov::PBT_STRING)};
  if (int32_t rc = qov::getAttributes(out, 2, o); rc < 0) return rc;
  const char* es = nullptr;
  int32_t en = 0, enc_id = 0;
  if (textOf(o[1], &es, &en) && en > 0)
    if (int32_t rc = wztxcei(es, en, &enc_id); rc < 0) return rc;
  // 2. The template's renderer, data models, map provider and vector code; its files.
  pblk t[6] = {ask(qov::A_RENDERER, qov::PBT_SKEY),     ask(qov::A_DATAMODELS, qov::PBT_OBJECT),
               ask(qov::A_MAPPROVIDER, qov::PBT_RECORD), ask(qov::A_VECTORCODE, qov::PBT_INT32),
               ask(qov::A_DOCDATAFILE, qov::PBT_STRING), ask(qov::A_DOCXMLFILE, qov::PBT_STRING)};
  if (int32_t rc = qov::getAttributes(tmpl, 6, t); rc < 0) return rc;
  qov::Skey renderer = t[0].status != qov::PBS_NOTSET && t[0].type == qov::PBT_SKEY ? t[0].value.skey : nullptr;
  const int32_t code = t[3].status != qov::PBS_NOTSET && t[3].type == qov::PBT_INT32 ? t[3].value.i32 : 0;
  // 3. The graph image object.
  HostObject* image = nullptr;
  if (int32_t rc = makeImageObject(view, v, "Yrd", &image); rc < 0) return rc;
  const ReleaseOnExit release_image{image};
  // 4. The vector decision on the image type.
  char type[16] = "";
  const int32_t tl = v->image_format_len < 15 ? v->image_format_len : 15;
  std::memcpy(type, v->image_format, static_cast<size_t>(tl));
  const int32_t vector = checkVectorGraphics(v, code, type, tl);
  // 5. The image file, named after the item's base name.
  qov::Skey base = nullptr, outitem = nullptr;
  if (int32_t rc = itemNames(v, &base, &outitem); rc < 0) return rc;
  char name[kNameCapacity] = "", path[kNameCapacity] = "";
  int32_t name_len = 0, path_len = 0;
  qov::Skey catalog_ref = nullptr;
  const ImageNameView names{v->host.octx ? v->host.octx->gopts : nullptr, v->host.strings, out, &v->flags};
  int32_t rc = fullImageName(names, base, name, &name_len, type, tl, path, &path_len, &catalog_ref);
  // The catalog entry's fileref is released on every path after it was assigned.
  struct Deassign {
    qov::Skey& ref;
    ~Deassign() {
      if (ref && ref->length > 0) xxrdasg(ref->text, ref->length < 8 ? ref->length : 8);
    }
  } deassign{catalog_ref};
  if (rc < 0) return rc;
  const char* item_text = "";
  int32_t item_len = 0;
  if (outitem)
    if ((rc = yrdgstr(v->host.strings, outitem, &item_text, &item_len)) < 0) return rc;
  // 6. The image, its type and the item text on the output; the text it keeps is used.
  pblk set[3] = {qov::pbString(qov::A_IMAGEFILE, path, path_len), qov::pbString(qov::A_IMAGETYPE, type, tl),
                 qov::pbString(A_OUTPUTTEXT, item_text, item_len)};
  if ((rc = qov::setAttributes(out, 3, set)) < 0) return rc;
  pblk kept = ask(A_OUTPUTTEXT, qov::PBT_STRING);
  if ((rc = qov::getAttributes(out, 1, &kept)) < 0) return rc;
  const char* text = "";
  int32_t text_len = 0;
  textOf(kept, &text, &text_len);
  // 7. The package.
  if ((rc = addToPackage(v, path, path_len, type, tl)) < 0) return rc;
  // 8., 9. The renderer's files and the render.
  qov::Skey input = nullptr, data = nullptr, style = nullptr, type_key = nullptr;
  if ((rc = getXmlFileKeys(v, t[4], t[5], &input, &data, &style)) < 0) return rc;
  if ((rc = yrdstxt(nullptr, type, tl, &type_key)) < 0) return rc;
  pblk r[11] = {qov::pbSkey(qov::A_INFILE, input),
                qov::pbSkey(qov::A_DATAFILE, data),
                qov::pbPtr(qov::A_JNIENV, qov::PBT_RECORD, v->jnienv),
                qov::pbObject(qov::A_DATAMODELS, t[1].status != qov::PBS_NOTSET ? t[1].value.p : nullptr),
                qov::pbPtr(qov::A_MAPPROVIDER, qov::PBT_RECORD, t[2].status != qov::PBS_NOTSET ? t[2].value.p : nullptr),
                qov::pbSkey(qov::A_IMAGETYPE, type_key),
                qov::pbString(qov::A_IMAGEFILE, path, path_len),
                qov::pbSkey(qov::A_RENDERER, renderer),
                qov::pbSkey(qov::A_STYLEELEM, style),
                qov::pbInt32(qov::A_VECTOROUT, vector),
                qov::pbInt32(qov::A_UTF8, enc_id == 20 ? 1 : 0)};
  if ((rc = wobmth(image, nullptr, M_RENDER, 11, r)) < 0 || vector) return rc;
  // 10. A raster image goes into the output.
  pblk ins[3] = {qov::pbString(qov::A_TEXT, path, path_len), qov::pbString(qov::A_KIND, type, tl),
                 qov::pbString(qov::A_OUTITEM, text, text_len)};
  return callSelf(view, M_INSERTIMAGE, 3, ins);
}

int32_t genInsertImage(HostObject* view, void*, int32_t, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  if (!v->host.output || argc < 3) return kNoImageObject;
  const char *file = "", *type = "", *text = "";
  int32_t fl = 0, tl = 0, xl = 0;
  textOf(argv[0], &file, &fl);
  textOf(argv[1], &type, &tl);
  textOf(argv[2], &text, &xl);
  pblk a[8] = {qov::pbInt32(4119, 28),
               qov::pbString(qov::A_STYLEELEM, "", 0),
               qov::pbString(153, "", 0),
               qov::pbString(qov::A_IMAGEFILE, file, fl),
               qov::pbString(qov::A_IMAGETYPE, type, tl),
               qov::pbString(2982, text, xl),
               qov::pbInt32(4028, static_cast<int32_t>(v->image_width)),
               qov::pbInt32(4029, static_cast<int32_t>(v->image_height))};
  return wobmth(v->host.output, nullptr, M_INSERTINTOOUTPUT, 8, a);
}

// The image-format object's text ends, then the parent's part goes on every path; the first
// failure is logged and returned.
int32_t genDelete(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  traceEntered(view, ctx, number);
  int32_t rc = v->image_object ? wobmth(v->image_object, nullptr, M_ENDTEXT, 0, nullptr) : 0;
  if (rc != 0) xprrlog(0, rc);
  const int32_t parent = parentDestructor(view, ctx, argc, argv);
  if (parent != 0) xprrlog(0, parent);
  return rc != 0 ? rc : parent;
}

constexpr MethodBind kSdBinds[] = {{M_SETUP, &sdSetup}, {M_VIEWDELETE, &sdDelete}};
constexpr MethodBind kGenBinds[] = {{M_SETUP, &genSetup},
                                    {M_PROCESSDATA, &renderAtEndProcessData},
                                    {M_RENDERGRAPH, &genRenderGraph},
                                    {M_INSERTIMAGE, &genInsertImage},
                                    {M_VIEWDELETE, &genDelete}};

}  // namespace
}  // namespace xob::views

int32_t sdstgv(qov::ClassRequest** request) {
  using namespace xob::views;
  return destinationViewClass<kSdBinds>(request, "SCRIPT", "STATGRAPHVIEW",
                                       static_cast<int32_t>(sizeof(ScriptViewData)));
}

int32_t sdgstgv(qov::ClassRequest** request) {
  using namespace xob::views;
  return destinationViewClass<kGenBinds>(request, "SCRIPT", "GENSTATGRAPHVIEW",
                                       static_cast<int32_t>(sizeof(StatGraphViewData)));
}

// Every method is the markup view's: the class is made on the first request, with no methods
// and no module-name list; later requests find it made.
int32_t sdxstgv(qov::ClassRequest** request) {
  qov::ClassRequest* r = *request;
  if (r->existing) return 0;
  const char* parents[] = {"MARKUP.STATGRAPHVIEW"};
  qov::ClassDef d{};
  d.request = r;
  d.parents = parents;
  d.parent_count = 1;
  d.family = "SCRIPT";
  d.family_len = 6;
  d.class_name = "XMLSTATGRAPHVIEW";
  d.class_len = 16;
  d.instance_size = static_cast<int32_t>(sizeof(xob::views::MarkupViewData));
  d.class_flags = 1;
  d.f701 = 701;
  d.f64 = 64;
  return xobmkcl(r, &d);
}
