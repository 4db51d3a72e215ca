// The views of the destinations that take every graph as an image through the base view's
// renderGraph: RTF, MEASURED and PRINTER. One set of methods serves the three classes; the
// rows of kImageViews hold where they differ.
#include <cstring>
#include <string_view>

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

struct ImageViewRow {
  const char* family;
  bool force_image;       // setup: image mode 7203 with message 580/601 (no substitution)
  bool printer;           // processData hands the output's record 1062 on after every buffer
  bool free_format;       // delete frees the output image format
  bool log_every_status;  // delete writes the status of 850 also when it is 0
};
// Rows in the order of the class handlers rtfstgv, meastgv, psostgv.
constexpr ImageViewRow kImageViews[] = {
    {"RTF", false, false, true, false},
    {"MEASURED", true, false, true, true},
    {"PRINTER", false, true, false, false},
};

// The base view's renderGraph with the view's image format and image mode.
int32_t renderThroughParent(HostObject* view, void* ctx) {
  StatGraphViewData* v = viewOf(view);
  pblk a[2] = {qov::pbString(qov::A_IMAGEFORMAT, v->image_format ? v->image_format : "", v->image_format_len),
               qov::pbInt32(4935, v->image_mode)};
  return callParent(view, ctx, M_RENDERGRAPH, 2, a);
}

int32_t imageSetup(const ImageViewRow& row, HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  const MethodTrace trace(view, ctx, number);
  int32_t rc = callSelf(view, M_RENDERPARMS);
  if (rc < 0) return rc;
  if (row.force_image && v->image_mode != kImageModeImage) {
    v->image_mode = kImageModeImage;
    xpmlog(580, 601, 0, "");  // no substitution text
  }
  v->flags |= kViewJava;
  pblk t[3] = {qov::pbString(qov::A_DOCDATAFILE, nullptr, 0), qov::pbString(qov::A_DOCXMLFILE, nullptr, 0),
               qov::pbInt32(qov::A_GRAPHCOUNT, 0)};
  t[0].status = t[1].status = t[2].status = qov::PBS_NOTSET;
  if ((rc = qov::getAttributes(v->host.tmpl, 3, t)) < 0) return rc;
  const bool both = t[0].status != qov::PBS_NOTSET && t[0].type == qov::PBT_STRING && t[0].value.n.count > 0 &&
                    t[1].status != qov::PBS_NOTSET && t[1].type == qov::PBT_STRING && t[1].value.n.count > 0;
  const int32_t count = t[2].status != qov::PBS_NOTSET && t[2].type == qov::PBT_INT32 ? t[2].value.i32 : 0;
  if ((rc = makeViewMarkupFile(view, v, "MRK")) < 0) return rc;
  if ((rc = countTemplateView(view, v, count)) < 0) return rc;
  if ((rc = callParent(view, ctx, M_SETUP, argc, argv)) < 0) return rc;
  if (both) rc = renderThroughParent(view, ctx);
  return rc;
}

// The printer's step after every buffer: the output's record 1062 to the image-format object.
int32_t handRecordOn(StatGraphViewData* v) {
  HostObject* fmt = v->image_object;
  if (!fmt) return kNoImageObject;
  pblk o = qov::pbObject(qov::A_OUTOBJ, nullptr);
  if (int32_t rc = qov::getAttributes(fmt, 1, &o); rc < 0) return rc;
  if (o.status != qov::PBS_NOTSET && o.value.p) {
    pblk r = qov::pbPtr(1062, qov::PBT_RECORD, nullptr);
    if (int32_t rc = qov::getAttributes(static_cast<HostObject*>(o.value.p), 1, &r); rc < 0) return rc;
  }
  return 0;
}

int32_t imageProcessData(const ImageViewRow& row, HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  const MethodTrace trace(view, ctx, number);
  const bool end = argc > 2 && argv[2].value.i32 != 0;
  int32_t rc = callParent(view, ctx, M_PROCESSDATA, argc, argv);
  if (!row.printer) {
    if (rc >= 0 && end) rc = renderThroughParent(view, ctx);
  } else if (rc >= 0 && (rc = handRecordOn(v)) >= 0 && (!end || (rc = renderThroughParent(view, ctx)) >= 0)) {
    pblk r = qov::pbPtr(1062, qov::PBT_RECORD, nullptr);
    if ((rc = qov::getAttributes(v->host.output, 1, &r)) >= 0) {
      pblk rec = qov::pbPtr(0, qov::PBT_RECORD, r.status != qov::PBS_NOTSET ? r.value.p : nullptr);
      if ((rc = wobmth(v->image_object, nullptr, 5073, 1, &rec)) >= 0) {
        pblk reset = qov::pbInt32(4577, 0);
        rc = qov::setAttributes(v->image_object, 1, &reset);
      }
    }
  }
  if (rc < 0 || end) callParent(view, ctx, M_DATACLEANUP, 0, nullptr);
  return rc;
}

// The parent's destructor runs on every path (also when 850 fails); the first failure is
// the result.
int32_t imageDelete(const ImageViewRow& row, HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  traceEntered(view, ctx, number);
  const int32_t rc = v->image_object ? wobmth(v->image_object, nullptr, 850, 0, nullptr) : 0;
  if (row.free_format && v->image_format && v->image_format_len > 0) {
    vmfree_handler(view->pool, v->image_format, v->image_format_len + 1, 0);
    v->image_format = nullptr;
    v->image_format_len = 0;
  }
  const qov::ClassNode* parent = ctx ? static_cast<qov::MethodCtx*>(ctx)->parent : nullptr;
  if (parent && parent->destruct) qov::callEntry(parent->destruct, parent->destruct_ctx, view, qov::kOpDestruct, argc, argv);
  if (rc != 0 || (row.log_every_status && v->image_object)) xprrlog(0, rc);
  return rc;
}

// Each class binds the methods of its own row.
template <int R>
int32_t setupOf(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  return imageSetup(kImageViews[R], view, ctx, number, argc, argv);
}
template <int R>
int32_t processDataOf(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  return imageProcessData(kImageViews[R], view, ctx, number, argc, argv);
}
template <int R>
int32_t deleteOf(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  return imageDelete(kImageViews[R], view, ctx, number, argc, argv);
}
template <int R>
constexpr MethodBind kBinds[] = {{M_SETUP, &setupOf<R>}, {M_PROCESSDATA, &processDataOf<R>}, {M_VIEWDELETE, &deleteOf<R>}};


template <int R>
int32_t handle(qov::ClassRequest** request) {
  return destinationViewClass<kBinds<R>>(request, kImageViews[R].family, "STATGRAPHVIEW",
                                       static_cast<int32_t>(sizeof(MarkupViewData)));
}

}  // namespace
}  // namespace xob::views

int32_t rtfstgv(qov::ClassRequest** request) { return xob::views::handle<0>(request); }
int32_t meastgv(qov::ClassRequest** request) { return xob::views::handle<1>(request); }
int32_t psostgv(qov::ClassRequest** request) { return xob::views::handle<2>(request); }
