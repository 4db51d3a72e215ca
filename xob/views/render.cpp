// The rendering hand-off of the base view (renderGraph 4237), which the generic document,
// RTF, measured and printer destinations use: the graph image object renders the view's
// markup file into a temporary image file, which the destination's image-format object
// inserts (method 809); the temporary file's fileref is deassigned on every path.
#include <cstring>

#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "xob/core/statgraph.h"
#include "xob/views/render.h"
#include "xob/views/view.h"

namespace xob::views {

using qov::HostObject;
using qov::pblk;

namespace {

constexpr int16_t kImageMode = 4935;

// Null text has length 0; a length field of 0 or less means the text is measured up to its NUL.
int32_t ownedLength(const char* text, int16_t length) { return text ? (length > 0 ? length : wzstlen(text)) : 0; }

bool sameText(const char* a, int32_t n, const char* b) {
  return n == wzstlen(b) && std::memcmp(a, b, static_cast<size_t>(n)) == 0;
}

// The temporary image file's fileref, deassigned when renderGraph returns.
struct TempGuard {
  char fileref[8];
  bool assigned = false;
  HostObject* image = nullptr;
  ~TempGuard() {
    // Runs on every return of renderGraph, but deassigns only if tempName succeeded and xxrexsl
    // answers 0 for the fileref. The image object is released after that.
    if (assigned && xxrexsl(fileref, 8) == 0) xxrdasg(fileref, 8);
    if (image) release(image);
  }
};

}  // namespace

bool isVectorDestination(std::string_view format, std::string_view set) { return isVectorFormat(format, set); }

// Two decisions steer the method. "vector" is what the image object is asked to produce; "inserts"
// is whether a temporary file is made and passed to the image-format object. ctx and number serve
// only the trace.
int32_t renderGraph(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  traceEntered(view, ctx, number);
  char format[16] = "PNG";
  int32_t flen = 3;
  if (argc > 0) {
    const char* t = nullptr;
    int32_t n = 0;
    // The name must leave room for its NUL, so one of 16 or more characters is ignored and PNG
    // stays in force.
    if (textOf(argv[0], &t, &n) && n < static_cast<int32_t>(sizeof format)) {
      std::memcpy(format, t, static_cast<size_t>(n));
      format[n] = 0;
      flen = n;
    }
  }
  HostObject* out = v->host.output;
  HostObject* tmpl = v->host.tmpl;
  if (!out || !tmpl) return kNoImageObject;
  // 1. The output's and the template's attributes.
  pblk o[2] = {qov::pbString(528, nullptr, 0), qov::pbDouble(3351, 96)};
  if (int32_t rc = qov::getAttributes(out, 2, o); rc < 0) return rc;
  const char* dest_type = "";
  int32_t dest_len = 0;
  textOf(o[0], &dest_type, &dest_len);
  // An unset or non-positive resolution counts as 96, which makes the scaling in step 7 neutral.
  const double out_dpi = o[1].status == qov::PBS_NOTSET || o[1].value.d <= 0 ? 96 : o[1].value.d;
  int32_t dest_kind = 0;
  if (v->image_object) {
    pblk k = qov::pbInt32(2914, 0);
    // A failed or unset answer leaves 0 and does not stop the rendering.
    if (qov::getAttributes(v->image_object, 1, &k) >= 0 && k.status != qov::PBS_NOTSET) dest_kind = k.value.i32;
  }
  pblk t[6] = {qov::pbObject(qov::A_DATAMODELS, nullptr), qov::pbPtr(qov::A_MAPPROVIDER, qov::PBT_RECORD, nullptr),
               qov::pbSkey(qov::A_RENDERER, nullptr),     qov::pbString(qov::A_DOCDATAFILE, nullptr, 0),
               qov::pbString(qov::A_DOCXMLFILE, nullptr, 0), qov::pbInt32(qov::A_VECTORCODE, 0)};
  // A template may leave any of the six unset, so each answer is checked below before its value is
  // used.
  if (int32_t rc = qov::getAttributes(tmpl, 6, t); rc < 0) return rc;
  auto* models = t[0].status == qov::PBS_NOTSET ? nullptr : static_cast<HostObject*>(t[0].value.p);
  void* map = t[1].status == qov::PBS_NOTSET ? nullptr : t[1].value.p;
  qov::Skey renderer = t[2].status == qov::PBS_NOTSET || t[2].type != qov::PBT_SKEY ? nullptr : t[2].value.skey;
  const char *datafile = nullptr, *xmlfile = nullptr;
  int32_t dlen = 0, xlen = 0;
  textOf(t[3], &datafile, &dlen);
  const bool has_xml = textOf(t[4], &xmlfile, &xlen);
  const int32_t vector_code = t[5].status == qov::PBS_NOTSET ? 0 : t[5].value.i32;
  // 2. The image object.
  TempGuard g;
  const int32_t w = static_cast<int32_t>(v->image_width), h = static_cast<int32_t>(v->image_height);
  pblk init[5] = {qov::pbDouble(qov::A_DPI, v->dpi), qov::pbDouble(qov::A_SCALE, v->dpi_scale),
                  qov::pbInt32(qov::A_WIDTHPX, w), qov::pbInt32(qov::A_HEIGHTPX, h), qov::pbObject(qov::A_OUTOBJ, out)};
  if (int32_t rc = makeObject(view, "yrd", "StatGraphImage", 14, view->pool, 5, init, &g.image); rc < 0) return rc;
  // 3. Vector or raster.
  int32_t vector = 0;
  if (v->vector_format) {
    const char* rtext = nullptr;
    int32_t rlen = 0;
    if (renderer) yrdgstr(v->host.strings, renderer, &rtext, &rlen);
    // A nonzero vector_code forces raster output, except 1010 with one of the four listed formats.
    // With 1010, "SVG" goes on to the renderer test, while another format logs the code and falls
    // back to PNG.
    if (vector_code != 0 && !(vector_code == 1010 && isVectorFormat(std::string_view(format, static_cast<size_t>(flen)),
                                                                    "PDF,PCL,SVG,EMF"))) {
      xpmlog(580, vector_code);
      std::memcpy(format, "PNG", 4);
      flen = 3;
    } else if (rlen > 0 && !sameText(rtext, rlen, "StatGraphSSR3") && !sameText(rtext, rlen, "VelaSSR")) {
      xpmlog(580, 1022);
      std::memcpy(format, "PNG", 4);
      flen = 3;
    } else {
      vector = 1;
    }
  }
  // 4. The temporary image file.
  const bool rtf = sameText(dest_type, dest_len, "RTF");
  const bool measured = dest_kind == kDestMeasured && sameText(dest_type, dest_len, "MEASURED");
  // Raster images need a temporary file for every destination. Vector images need one only for RTF
  // and measured output; for others render receives an empty image file name and nothing is
  // inserted.
  const bool inserts = !vector || rtf || measured;
  TempFileName temp{};
  std::memset(g.fileref, ' ', 8);
  if (inserts) {
    // The lower-case form serves only as the file extension. Upper case is restored before the
    // status is tested, because the type key and the insertion use format again.
    wzstrlo(format, flen);
    int32_t rc = tempName(v->host.octx ? v->host.octx->owner : nullptr, format, flen, &temp, g.fileref);
    wzstrup(format, flen);
    if (rc < 0) return rc;
    // Set only after success, so the guard does not deassign a fileref that tempName did not
    // deliver.
    g.assigned = true;
  }
  // 5. The renderer's input.
  // The owned text is NUL-terminated; its length field may be left to the host.
  const char* infile = v->tempfile;
  int32_t inlen = ownedLength(v->tempfile, v->tempfile_len);
  const char* style = nullptr;
  int32_t slen = 0;
  // With a document XML file, that file is the input and the view's own markup file is passed as
  // the style element. Without one, the markup file is the input and the data file is dropped, as
  // it belongs to the XML file.
  if (has_xml) {
    infile = xmlfile;
    inlen = xlen;
    style = v->tempfile;
    slen = ownedLength(v->tempfile, v->tempfile_len);
  } else {
    datafile = nullptr;
    dlen = 0;
  }
  if (!infile || inlen <= 0) return kNoImageObject;
  // Keys that are not filled stay null and are passed to render as null for the missing data file
  // or style.
  qov::Skey in_key = nullptr, data_key = nullptr, style_key = nullptr, type_key = nullptr;
  if (int32_t rc = yrdstxt(nullptr, infile, inlen, &in_key); rc < 0) return rc;
  if (datafile && dlen > 0)
    if (int32_t rc = yrdstxt(nullptr, datafile, dlen, &data_key); rc < 0) return rc;
  if (style && slen > 0)
    if (int32_t rc = yrdstxt(nullptr, style, slen, &style_key); rc < 0) return rc;
  // Made only now, because step 3 may have replaced the requested format by PNG.
  if (int32_t rc = yrdstxt(nullptr, format, flen, &type_key); rc < 0) return rc;
  // 6. render.
  pblk r[10] = {qov::pbSkey(qov::A_INFILE, in_key),
                qov::pbSkey(qov::A_DATAFILE, data_key),
                qov::pbPtr(qov::A_JNIENV, qov::PBT_RECORD, v->jnienv),
                qov::pbObject(qov::A_DATAMODELS, models),
                qov::pbPtr(qov::A_MAPPROVIDER, qov::PBT_RECORD, map),
                qov::pbSkey(qov::A_IMAGETYPE, type_key),
                qov::pbString(qov::A_IMAGEFILE, temp.text ? temp.text : "", temp.text ? temp.length : 0),
                qov::pbSkey(qov::A_RENDERER, renderer),
                qov::pbSkey(qov::A_STYLEELEM, style_key),
                qov::pbInt32(qov::A_VECTOROUT, vector)};
  // A failure returns before the insertion, and the guard still gives up the temporary fileref and
  // the image object.
  if (int32_t rc = wobmth(g.image, nullptr, 788, 10, r); rc < 0) return rc;
  // 7. The insertion into the destination.
  int32_t status = 0;
  // Without an image-format object the rendered file is not inserted and the status stays 0.
  if (inserts && v->image_object) {
    double iw = w, ih = h;
    // Vector images for RTF and measured output are converted from 96 per inch to the output's
    // resolution: at 192, 640 by 480 becomes 1280 by 960. Other images keep their pixel size.
    // Fractions are cut off when the sizes are passed on.
    if (vector && (rtf || measured)) {
      iw = iw * out_dpi / 96;
      ih = ih * out_dpi / 96;
    }
    pblk ins[5] = {qov::pbString(qov::A_TEXT, temp.text, temp.length), qov::pbString(qov::A_KIND, format, flen),
                   qov::pbInt32(qov::A_WIDTHPX, static_cast<int32_t>(iw)),
                   qov::pbInt32(qov::A_HEIGHTPX, static_cast<int32_t>(ih)), qov::pbInt32(4577, 1)};
    // The insertion has to happen here, while the fileref is still assigned; the guard deassigns
    // it as the method returns.
    status = wobmth(v->image_object, nullptr, 809, 5, ins);
  }
  (void)kImageMode;
  return status;
}

}  // namespace xob::views
