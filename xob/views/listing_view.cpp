// The monospace listing view (MONOSPACE.STATGRAPHVIEW). A listing cannot show a graph: the
// view renders it into an image file, puts a reference to the file into the listing and
// registers the file in the destination's package.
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

namespace {

// Renders a graph into an image file and leaves a reference to it in a text listing. monSetup
// prepares the view and, when the template already names both a data and an XML file, renders at
// once through monRenderGraph; otherwise rendering is left to the bound process-data method.
// monRenderGraph settles the image type, obtains the file name, calls the image object's render
// method, has monInsertImage write the listing line and adds the file to the package. The methods
// share the view data, above all image_format, vector_format and flags, and call one another
// through callSelf and the binding table.
constexpr int32_t kBuffer = 1024;
constexpr int32_t M_CHECKFORMAT = 3693, M_LISTINGLINE = 543, M_ADDTOPACKAGE = 4748, M_RENDER = 788;

// The mode is corrected and not refused, so setup goes on. The message appears only when the mode
// really changes, so a second call is silent.
int32_t monCheckFormat(HostObject* view, void* ctx, int32_t number, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  traceEntered(view, ctx, number);
  if (v->image_mode != kImageModeImage) {
    v->image_mode = kImageModeImage;
    xpmlog(580, 601, 7, "LISTING");
  }
  return 0;
}

int32_t monSetup(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  const MethodTrace trace(view, ctx, number);
  int32_t rc = callSelf(view, M_RENDERPARMS);
  // The format check comes after the render parameters so that it has the last word on the image
  // mode.
  if (rc < 0 || (rc = callSelf(view, M_CHECKFORMAT)) < 0) return rc;
  v->flags |= kViewJava;
  pblk t[3] = {ask(qov::A_DOCDATAFILE, qov::PBT_STRING), ask(qov::A_DOCXMLFILE, qov::PBT_STRING),
               ask(qov::A_GRAPHCOUNT, qov::PBT_INT32)};
  if ((rc = qov::getAttributes(v->host.tmpl, 3, t)) < 0) return rc;
  const char *s = nullptr;
  int32_t n = 0;
  // s and n are scratch here; only whether both texts are present matters, and monRenderGraph
  // reads them again.
  const bool both = textOf(t[0], &s, &n) && textOf(t[1], &s, &n);
  const int32_t count = t[2].status != qov::PBS_NOTSET && t[2].type == qov::PBT_INT32 ? t[2].value.i32 : 0;
  if ((rc = makeViewMarkupFile(view, v, "MRK")) < 0) return rc;
  if ((rc = countTemplateView(view, v, count)) < 0) return rc;
  // The parent's setup must have succeeded before the early rendering below can start.
  if ((rc = callParent(view, ctx, M_SETUP, argc, argv)) < 0) return rc;
  if (both) {
    pblk vec = qov::pbInt32(qov::A_VECTOROUT, v->vector_format);
    // monRenderGraph ignores its arguments and reads vector_format from the view itself, so
    // changing this value alone does not change its decision.
    rc = callSelf(view, M_RENDERGRAPH, 1, &vec);
  }
  return rc;
}

// Runs in a fixed order: the type decides the file name, the name goes into the render request,
// and the listing and package are touched only after a successful render. Each failure returns at
// once with its status.
int32_t monRenderGraph(HostObject* view, void* ctx, int32_t number, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  HostObject* out = v->host.output;
  HostObject* tmpl = v->host.tmpl;
  if (!out || !tmpl || !v->image_format) return kNoImageObject;
  // 1. The encoding, the item's name and text, the template's attributes, the image object.
  pblk enc = ask(2578, qov::PBT_STRING);
  if (int32_t rc = qov::getAttributes(out, 1, &enc); rc < 0) return rc;
  const char* es = nullptr;
  int32_t en = 0;
  int32_t enc_id = 0;
  // Without an encoding text enc_id stays 0, and the render request then carries A_UTF8 as 0.
  if (textOf(enc, &es, &en))
    if (int32_t rc = wztxcei(es, en, &enc_id); rc < 0) return rc;
  qov::Skey base = nullptr, outitem = nullptr;
  if (int32_t rc = itemNames(v, &base, &outitem); rc < 0) return rc;
  pblk t[6] = {ask(qov::A_RENDERER, qov::PBT_SKEY),     ask(qov::A_DATAMODELS, qov::PBT_OBJECT),
               ask(qov::A_MAPPROVIDER, qov::PBT_RECORD), ask(qov::A_DOCDATAFILE, qov::PBT_STRING),
               ask(qov::A_DOCXMLFILE, qov::PBT_STRING),  ask(qov::A_VECTORCODE, qov::PBT_INT32)};
  if (int32_t rc = qov::getAttributes(tmpl, 6, t); rc < 0) return rc;
  qov::Skey renderer = t[0].status != qov::PBS_NOTSET && t[0].type == qov::PBT_SKEY ? t[0].value.skey : nullptr;
  const char *df = nullptr, *xf = nullptr;
  int32_t dl = 0, xl = 0;
  const bool has_data = textOf(t[3], &df, &dl), has_xml = textOf(t[4], &xf, &xl);
  const int32_t code = t[5].status != qov::PBS_NOTSET && t[5].type == qov::PBT_INT32 ? t[5].value.i32 : 0;
  HostObject* image = nullptr;
  if (int32_t rc = makeImageObject(view, v, "yrd", &image); rc < 0) return rc;
  // Releases the image object on each return below, so no exit needs its own release.
  const ReleaseOnExit release_image{image};
  // 2. The image type T (a copy) and the vector decision.
  char type[16] = "";
  // At most 15 characters are taken, which leaves room for the terminator. The steps below may
  // replace the type in this copy while the view's own format stays as it was.
  int32_t tl = v->image_format_len < 15 ? v->image_format_len : 15;
  std::memcpy(type, v->image_format, static_cast<size_t>(tl));
  type[tl] = 0;
  int32_t vector = 0;
  if (v->vector_format) {
    // Vector output needs code 0, or code 1010 with one of the four listed types. With 1010 and
    // PNG, for example, the code is logged as a message and vector stays 0.
    if (code == 0 || (code == 1010 && isVectorFormat(std::string_view(type, static_cast<size_t>(tl)), "EMF,PCL,PDF,SVG")))
      vector = 1;
    else
      xpmlog(580, code);
    if (vector && renderer) {
      const char* rs = nullptr;
      int32_t rl = 0;
      yrdgstr(v->host.strings, renderer, &rs, &rl);
      // A named renderer other than StatGraphSSR3 turns vector output off and changes the type to
      // PNG: EMF with code 0 ends as PNG with vector 0. Without a renderer the decision above
      // stands.
      if (!(rl == 13 && std::memcmp(rs, "StatGraphSSR3", 13) == 0)) {
        xpmlog(580, 1022);
        std::memcpy(type, "PNG", 4);
        tl = 3;
        vector = 0;
      }
    }
  }
  // SVG is only kept as vector output, otherwise it becomes PNG. The four bytes include the
  // terminator, and tl is already 3.
  if (!vector && tl == 3 && std::memcmp(type, "SVG", 3) == 0) std::memcpy(type, "PNG", 4);
  // 3. The image file.
  char name[kBuffer] = "", path[kBuffer] = "";
  int32_t name_len = 0, path_len = 0;
  qov::Skey catalog_ref = nullptr;
  const ImageNameView names{v->host.octx ? v->host.octx->gopts : nullptr, v->host.strings, out, &v->flags};
  // Must follow the type decision, because the final type is an input to the name. It gets the
  // address of the view's flags, so the flags are read for the request only after this call.
  if (int32_t rc = fullImageName(names, base, name, &name_len, type, tl, path, &path_len, &catalog_ref); rc < 0)
    return rc;
  // 4. Input, style and data files.
  const char* tempfile = v->tempfile ? v->tempfile : "";
  qov::Skey input = nullptr, data = nullptr, style = nullptr, type_key = nullptr;
  // The role of the temporary file depends on what the template names. With an XML file, that file
  // is the input and the temporary file is the style; without one, the temporary file is the
  // input, even if a data file is named. The data file is passed on only together with the XML
  // file.
  if (has_data && has_xml) {
    if (int32_t rc = yrdstxt(nullptr, xf, xl, &input); rc < 0) return rc;
    if (int32_t rc = yrdstxt(nullptr, df, dl, &data); rc < 0) return rc;
    if (int32_t rc = yrdstxt(nullptr, tempfile, wzstlen(tempfile), &style); rc < 0) return rc;
  } else if (has_xml) {
    if (int32_t rc = yrdstxt(nullptr, xf, xl, &input); rc < 0) return rc;
    if (int32_t rc = yrdstxt(nullptr, tempfile, wzstlen(tempfile), &style); rc < 0) return rc;
  } else if (int32_t rc = yrdstxt(nullptr, tempfile, wzstlen(tempfile), &input); rc < 0) {
    return rc;
  }
  if (int32_t rc = yrdstxt(nullptr, type, tl, &type_key); rc < 0) return rc;
  // 5. render.
  pblk r[15] = {qov::pbSkey(qov::A_INFILE, input),
                qov::pbSkey(qov::A_DATAFILE, data),
                qov::pbPtr(qov::A_JNIENV, qov::PBT_RECORD, v->jnienv),
                qov::pbObject(qov::A_DATAMODELS, t[1].status != qov::PBS_NOTSET ? t[1].value.p : nullptr),
                qov::pbPtr(qov::A_MAPPROVIDER, qov::PBT_RECORD, t[2].status != qov::PBS_NOTSET ? t[2].value.p : nullptr),
                qov::pbSkey(qov::A_IMAGETYPE, type_key),
                qov::pbString(qov::A_IMAGEFILE, path, path_len),
                qov::pbSkey(qov::A_IMAGEFILEREF, catalog_ref),
                qov::pbInt32(qov::A_UTF8, enc_id == 20 ? 1 : 0),
                qov::pbSkey(qov::A_RENDERER, renderer),
                qov::pbSkey(qov::A_STYLEELEM, style),
                qov::pbInt16(qov::A_DIRECTOUT, static_cast<int16_t>((v->flags & 0x04) ? 1 : 0)),
                qov::pbInt16(qov::A_LIBNAME, static_cast<int16_t>((v->flags & kViewWebout) ? 1 : 0)),
                qov::pbInt32(qov::A_VECTOROUT, vector),
                qov::pbSkey(qov::A_OUTITEM, outitem)};
  const int32_t rendered = wobmth(image, nullptr, M_RENDER, 15, r);
  // The catalog entry's fileref is released also after a failed render.
  if (catalog_ref && catalog_ref->length > 0) xxrdasg(catalog_ref->text, catalog_ref->length < 8 ? catalog_ref->length : 8);
  if (rendered < 0) return rendered;
  // 6. The listing's reference; 7. the package.
  pblk ins[2] = {qov::pbString(qov::A_TEXT, path, path_len), qov::pbString(qov::A_KIND, type, tl)};
  // Goes through the class's own method, which expects the path first and the type second.
  if (int32_t rc = callSelf(view, M_INSERTIMAGE, 2, ins); rc < 0) return rc;
  char lower[50], mime[50];
  // Copies the terminator too; tl is at most 15, so 50 bytes are enough.
  std::memcpy(lower, type, static_cast<size_t>(tl + 1));
  wzstrlo(lower, tl);
  // The width argument is the type's length, so no padding is added. A result of 0 or less is
  // passed on as an empty MIME type.
  const int32_t ml = xpsstr(mime, sizeof mime, "image/%*s", tl, lower);
  pblk p[3] = {qov::pbInt32(164, 1), qov::pbString(qov::A_MIMETYPE, mime, ml > 0 ? ml : 0),
               qov::pbString(qov::A_TEMPFILE, path, path_len)};
  const int32_t rc = wobmth(out, nullptr, M_ADDTOPACKAGE, 3, p);
  traceExited(view, ctx, number);
  return rc;
}

// The listing object of minihost's monospace destination is its output object.
int32_t monInsertImage(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  traceEntered(view, ctx, number);
  HostObject* out = v->host.output;
  // Both arguments are read by position below, so fewer than two cannot be served.
  if (!out || argc < 2) return kNoImageObject;
  pblk mark = ask(507, qov::PBT_INT64);
  if (int32_t rc = qov::getAttributes(out, 1, &mark); rc < 0) return rc;
  const char *path = nullptr, *type = nullptr;
  int32_t pl = 0, tl = 0;
  textOf(argv[0], &path, &pl);
  textOf(argv[1], &type, &tl);
  pblk a[5] = {qov::pbInt32(0, 20), qov::pbPtr(0, qov::PBT_BUFFER, &v->host.listing), mark,
               qov::pbString(0, path, pl), qov::pbString(0, type, tl)};
  // The attribute was fetched under key 507, but the listing call takes its arguments by position
  // with key 0 like the other four.
  a[2].key = 0;
  const int32_t rc = wobmth(out, nullptr, M_LISTINGLINE, 5, a);
  // Client messages are on unless the switch says 1 (a switch not given counts as on).
  const qov::GraphicsOptions* g = v->host.octx ? v->host.octx->gopts : nullptr;
  // The message comes only after the line was written, and its own status does not affect the
  // result.
  if (rc >= 0 && ((v->flags & kViewDebug) || !g || g->suppress_client_msg != 1)) xpmlog(580, 880, pl, path);
  return rc;
}

int32_t monDelete(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  traceEntered(view, ctx, number);
  if (v->image_format && v->image_format_len > 0) {
    // The size includes the terminator. The block is freed before the parent's destructor runs,
    // while the view and its pool are still usable, and the fields are cleared so that the
    // destructor does not see a stale pointer.
    vmfree_handler(view->pool, v->image_format, v->image_format_len + 1, 0);
    v->image_format = nullptr;
    v->image_format_len = 0;
  }
  const qov::ClassNode* parent = ctx ? static_cast<qov::MethodCtx*>(ctx)->parent : nullptr;
  // The parent's result is not passed on; this method reports 0 in every case.
  if (parent && parent->destruct) qov::callEntry(parent->destruct, parent->destruct_ctx, view, qov::kOpDestruct, argc, argv);
  return 0;
}

// callSelf reaches the methods above through these numbers, so monSetup depends on the entries for
// M_CHECKFORMAT and M_RENDERGRAPH, and monRenderGraph on the one for M_INSERTIMAGE.
constexpr MethodBind kBinds[] = {{M_VIEWDELETE, &monDelete},       {M_SETUP, &monSetup},
                                 {M_PROCESSDATA, &renderAtEndProcessData}, {M_RENDERGRAPH, &monRenderGraph},
                                 {M_CHECKFORMAT, &monCheckFormat}, {M_INSERTIMAGE, &monInsertImage}};

}  // namespace
}  // namespace xob::views

int32_t monstgv(qov::ClassRequest** request) {
  using namespace xob::views;
  // The instance size must be that of MarkupViewData, the full data block of a view in this class.
  return destinationViewClass<kBinds>(request, "MONOSPACE", "STATGRAPHVIEW",
                                       static_cast<int32_t>(sizeof(MarkupViewData)));
}
