// The markup view (MARKUP.STATGRAPHVIEW) and the HTML view (HTML.STATGRAPHVIEW). Both write
// the graph into a temporary markup file, render it at the end of the data through the graph
// image object, copy the renderer's image map into the destination and insert the image.
// One rendering routine serves both; the steps where they differ test the view's kind.
#include "xob/views/markup_views.h"

#include <cstring>

#include "frame/method.h"
#include "frame/support.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/encodings.h"
#include "host/services.h"
#include "xob/core/classdef.h"
#include "xob/core/statgraph.h"
#include "xob/views/render.h"

namespace xob::views {

using qov::HostObject;
using qov::pblk;

// The template's view count and data-model collection: setup's steps for a new render.
int32_t countTemplateView(HostObject* view, StatGraphViewData* v, int32_t count) {
  HostObject* tmpl = v->host.tmpl;
  // Only a count of 0, the template's first view, creates the collection; later views skip this
  // and leave the one already on the template. A failure here returns before the count is raised,
  // so the template still reads as having no view.
  if (count == 0) {
    HostObject* models = nullptr;
    qov::MemoryPool* pool = v->image_object ? v->image_object->pool : view->pool;
    if (int32_t rc = makeObject(view, "collection", "AssociativeArray", 16, pool, 0, nullptr, &models); rc < 0)
      return rc;
    qov::pblk m = qov::pbObject(qov::A_DATAMODELS, models);
    if (int32_t rc = qov::setAttributes(tmpl, 1, &m); rc < 0) return rc;
  }
  // The caller passes the count it has just read, so 0 becomes 1 and 1 becomes 2. The key goes in
  // negated, while readTemplateFiles asks for the same name with its plain sign.
  qov::pblk c = qov::pbInt32(-qov::A_GRAPHCOUNT, count + 1);
  return qov::setAttributes(tmpl, 1, &c);
}

// The temporary markup file: its name (527) and its fileref (3316) on the view.
int32_t makeViewMarkupFile(HostObject* view, StatGraphViewData* v, const char* extension) {
  TempFileName name{};
  // Eight blanks and a terminator: filerefs here are blank-padded eight-byte fields, which is why
  // the length 8 is passed on instead of a string length.
  char fileref[9] = "        ";
  if (int32_t rc = tempName(v->host.octx ? v->host.octx->owner : nullptr, extension, 3, &name, fileref); rc < 0)
    return rc;
  qov::pblk t = qov::pbString(qov::A_TEMPFILE, name.text, name.length);
  // Until the fileref is recorded on the view this function is its only holder, so both failure
  // paths below deassign it. After success it stays assigned, because the markup is still to be
  // written and rendered.
  if (int32_t rc = qov::setAttributes(view, 1, &t); rc < 0) {
    xxrdasg(fileref, 8);
    return rc;
  }
  qov::pblk f = qov::pbString(qov::A_VIEWFILEREF, fileref, 8);
  if (int32_t rc = qov::setAttributes(view, 1, &f); rc < 0) {
    xxrdasg(fileref, 8);
    return rc;
  }
  return 0;
}

// On success the caller owns the new image object and must release it; renderImage puts it
// straight into its RenderHold for that. The family argument chooses the class family, and the
// casts cut the pixel sizes to whole numbers instead of rounding them.
int32_t makeImageObject(HostObject* view, const StatGraphViewData* v, const char* family, HostObject** image) {
  pblk init[6] = {qov::pbInt32(2950, v->image_mode),
                  qov::pbDouble(qov::A_DPI, v->dpi),
                  qov::pbDouble(qov::A_SCALE, v->dpi_scale),
                  qov::pbInt32(qov::A_WIDTHPX, static_cast<int32_t>(v->image_width)),
                  qov::pbInt32(qov::A_HEIGHTPX, static_cast<int32_t>(v->image_height)),
                  qov::pbObject(qov::A_OUTOBJ, v->host.output)};
  return makeObject(view, family, "StatGraphImage", 14, view->pool, 6, init, image);
}

// A view without an item is not an error: the result is 0 with both names null, so callers have to
// test each name before using it. An attribute that is unset or has another type leaves its name
// null as well.
int32_t itemNames(const StatGraphViewData* v, qov::Skey* base, qov::Skey* outitem) {
  *base = *outitem = nullptr;
  if (!v->host.item) return 0;
  pblk it[2] = {ask(qov::A_TEXT, qov::PBT_SKEY), ask(qov::A_OUTITEM, qov::PBT_SKEY)};
  if (int32_t rc = qov::getAttributes(v->host.item, 2, it); rc < 0) return rc;
  if (it[0].status != qov::PBS_NOTSET && it[0].type == qov::PBT_SKEY) *base = it[0].value.skey;
  if (it[1].status != qov::PBS_NOTSET && it[1].type == qov::PBT_SKEY) *outitem = it[1].value.skey;
  return 0;
}

namespace {

constexpr int32_t kBuffer = 1024;
constexpr int32_t M_ADDTOPACKAGE = 4748, M_FILEREFTEXT = 1992, M_RELEASETEXT = 4291, M_INSERT = 809,
                  M_WRITELINE = 820, M_WRITECHUNK = 6093, M_ENDTEXT = 850, M_OPEN = 708, M_READ = 136,
                  M_CLOSE = 494, M_PLACEMENT = 5961, M_STYLERECORD = 2945, M_ADDHANDLER = 803,
                  M_DROPHANDLER = 804, M_BEFOREIMAGE = 999, M_AFTERIMAGE = 1000, M_RENDER = 788;

// The cast relies on the StatGraphViewData part, base, lying at the start of MarkupViewData. It
// holds only for views whose instance was sized for MarkupViewData, which is the size both class
// requests at the end of the code pass.
MarkupViewData* markupOf(HostObject* o) { return reinterpret_cast<MarkupViewData*>(viewOf(o)); }

// A borrowed pointer and length: nothing here copies or frees the bytes, so a Text is good only
// while its owner keeps them. The bytes need not end in a null, so pass n along with s.
struct Text {
  const char* s = "";
  int32_t n = 0;
  bool empty() const { return n <= 0; }
  bool is(const char* t) const { return n == wzstlen(t) && std::memcmp(s, t, static_cast<size_t>(n)) == 0; }
  // The length test comes first, so the comparison covers exactly the bytes both texts have, and
  // "inline" does not match "inlined".
  bool isNoCase(const char* t) const { return n == wzstlen(t) && wzbcup(s, t, n) == 0; }
};

// A null object gives an empty text and success. The result is cleared before anything can fail,
// so a caller that goes on after an error sees an empty text and not an old pointer.
int32_t readText(HostObject* o, int16_t key, Text* out) {
  *out = {};
  if (!o) return 0;
  pblk v = ask(key, qov::PBT_STRING);
  if (int32_t rc = qov::getAttributes(o, 1, &v); rc < 0) return rc;
  textOf(v, &out->s, &out->n);
  return 0;
}

// For the fileref field "ABC     " with n = 8 the result is 3; a field of blanks only gives 0,
// which callers treat as no text.
int32_t trimmedLength(const char* s, int32_t n) {
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

// Only the first byte is tested, which is enough for fields that start out as blanks and are
// filled from the left.
bool blankField(const char* f) { return f[0] == ' ' || f[0] == 0; }

// Setup's last step with both external files named: the style record, then the image.
int32_t renderDuringSetup(HostObject* view, StatGraphViewData* v, int32_t argc, pblk* argv) {
  // The search starts at the second argument, and if key 505 occurs more than once the last one
  // wins. Without it a null record is sent. A refused style record stops the render.
  void* record = nullptr;
  for (int32_t i = 1; i < argc; ++i)
    if (argv[i].key == 505) record = argv[i].value.p;
  pblk r = qov::pbPtr(0, qov::PBT_RECORD, record);
  if (int32_t rc = wobmth(v->host.output, nullptr, M_STYLERECORD, 1, &r); rc < 0) return rc;
  return callSelf(view, M_RENDERGRAPH);
}

// The two texts point into what the template's attributes returned, and both setups still use them
// after the parent's setup has run.
struct TemplateFiles {
  Text datafile, xmlfile;
  int32_t count = 0;
};
int32_t readTemplateFiles(StatGraphViewData* v, TemplateFiles* f) {
  pblk t[3] = {ask(qov::A_DOCDATAFILE, qov::PBT_STRING), ask(qov::A_DOCXMLFILE, qov::PBT_STRING),
               ask(qov::A_GRAPHCOUNT, qov::PBT_INT32)};
  if (int32_t rc = qov::getAttributes(v->host.tmpl, 3, t); rc < 0) return rc;
  textOf(t[0], &f->datafile.s, &f->datafile.n);
  textOf(t[1], &f->xmlfile.s, &f->xmlfile.n);
  // A missing or wrongly typed count reads as 0, which makes countTemplateView treat this view as
  // the template's first.
  f->count = t[2].status != qov::PBS_NOTSET && t[2].type == qov::PBT_INT32 ? t[2].value.i32 : 0;
  return 0;
}

}  // namespace

// ---- writeImgMapText ----------------------------------------------------------------------
namespace {

// The end of the last complete UTF-8 sequence of b[0..n): the bytes after it start a
// sequence that the next read completes.
int32_t completeUtf8(const unsigned char* b, int32_t n) {
  // Steps back over trailing continuation bytes to the last lead byte, then checks whether the
  // length it announces fits. For 41 C3 the lead C3 announces two bytes but only one is there, so
  // the result is 1 and C3 waits. For E2 82 the result is 0 and both bytes wait.
  int32_t i = n;
  while (i > 0 && (b[i - 1] & 0xC0) == 0x80) --i;
  if (i == 0) return n;  // continuation bytes only: nothing to wait for
  const unsigned char lead = b[i - 1];
  if (lead < 0x80) return n;
  // Five- and six-byte leads are counted too, so up to five bytes can be held back. A byte that
  // fits no lead pattern counts as length 1, so malformed input passes through and does not wait
  // for bytes that would not come.
  int32_t len = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4
              : (lead & 0xFC) == 0xF8 ? 5 : (lead & 0xFE) == 0xFC ? 6 : 1;
  return (i - 1) + len <= n ? n : i - 1;
}

// Owns both work buffers of a map copy, so every return of writeImgMapText frees them. The sizes
// are kept because the free call needs them; they must change together with their pointers.
struct MapBuffers {
  qov::MemoryPool* pool;
  char* buffer = nullptr;
  int64_t size = 0;
  char* converted = nullptr;
  int64_t converted_size = 0;
  ~MapBuffers() {
    if (buffer) vmfree_handler(pool, buffer, size, 0);
    if (converted) vmfree_handler(pool, converted, converted_size, 0);
  }
};

}  // namespace

}  // namespace xob::views

// Copies an opened stream to fmt in chunks and returns 1 once the end was reached and reported, or
// 0 for a missing object, an empty stream or a failed call. Chunks already written stay written
// when a later one fails.
int32_t writeImgMapText(qov::HostObject* stream, qov::HostObject* fmt, qov::HostObject* out, int32_t encoding) {
  using namespace xob::views;
  using qov::pblk;
  if (!stream || !fmt || !out) return 0;
  Text line_end;
  if (readText(fmt, 897, &line_end) < 0) return 0;
  pblk size = ask(3173, qov::PBT_INT64);
  if (qov::getAttributes(stream, 1, &size) < 0 || size.status == qov::PBS_NOTSET) return 0;
  // The size may arrive as either integer type; any other type counts as 0. An empty stream ends
  // here, before allocation, and sends no end-of-text call.
  const int64_t n = size.type == qov::PBT_INT64 ? size.value.i64 : size.type == qov::PBT_INT32 ? size.value.i32 : 0;
  if (n <= 0) return 0;
  MapBuffers b{out->pool};
  // The spare six bytes guarantee room for a read: at most five bytes are held over. With n = 2
  // and two bytes held, n - held is 0, but b.size - held is 8 - 2 = 6.
  b.size = n + 6;
  b.buffer = static_cast<char*>(vmalcp_handler(out->pool, static_cast<uint64_t>(b.size), 0));
  if (!b.buffer) return 0;
  const int32_t session = wztxgcei();
  // The encoding argument only decides whether to convert: 0, meaning none is known, and the
  // session's own encoding both pass the bytes through. The conversion call itself is given UTF-8
  // and the session encoding, not this argument.
  const bool convert = encoding != 0 && encoding != session;
  // Only a line end that is exactly the single byte 0x01 turns on the replacement in writeChunk;
  // other line ends leave the chunk as it is.
  const bool soh_lines = line_end.n == 1 && line_end.s[0] == 0x01;
  // The first len bytes of the buffer as one chunk: converted (bytes that are not UTF-8 go as
  // they are, so the rest of the map is never lost), SOH line ends made line feeds, written.
  auto writeChunk = [&](int64_t len) -> bool {
    char* chunk = b.buffer;
    int32_t chunk_len = static_cast<int32_t>(len);
    if (convert && len > 0) {
      // The target gets four bytes per source byte and one more, so 100 bytes ask for 401. The
      // buffer is kept between chunks and replaced only when a larger one is needed; its old
      // contents can go because that chunk has already been written.
      const int64_t need = 4 * len + 1;
      if (need > b.converted_size) {
        if (b.converted) vmfree_handler(b.pool, b.converted, b.converted_size, 0);
        b.converted_size = need;
        b.converted = static_cast<char*>(vmalcp_handler(b.pool, static_cast<uint64_t>(need), 0));
        // The size goes back to 0 along with the null pointer, so the pair stays consistent for
        // the destructor.
        if (!b.converted) return b.converted_size = 0, false;
      }
      int32_t converted_len = 0;
      if (wztxcod(qov::kEncodingUtf8, session, b.buffer, chunk_len, b.converted, static_cast<int32_t>(b.converted_size),
                  &converted_len) >= 0)
        chunk = b.converted, chunk_len = converted_len;
    }
    // This runs after the conversion, on whichever buffer is about to be written. One byte
    // replaces one byte, so chunk_len stays right.
    if (soh_lines) wzstrns(chunk, chunk_len, "\n", "\x01", 1);
    // An empty chunk is a success and not a failure: it occurs when a read brought nothing but the
    // start of one sequence, and the loop must go on to fetch the rest.
    if (chunk_len <= 0) return true;
    pblk w[3] = {qov::pbString(153, chunk, chunk_len), qov::pbInt32(1779, 1), qov::pbInt32(821, 0)};
    return wobmth(fmt, nullptr, M_WRITECHUNK, 3, w) >= 0;
  };
  int64_t held = 0;
  for (;;) {
    // The free part of the buffer; when the held bytes of an incomplete sequence fill a
    // buffer of a few bytes, its six spare bytes (asking for none would read as the end).
    const int64_t room = n - held > 0 ? n - held : b.size - held;
    // The read lands behind the held bytes, so the start of a split sequence and its continuation
    // lie next to each other in the buffer.
    pblk r[3] = {qov::pbPtr(504, qov::PBT_BUFFER, b.buffer + held), qov::pbCounted(937, qov::PBT_INT64, 0, nullptr),
                 ask(939, qov::PBT_INT64)};
    r[1].value.i64 = room;
    if (wobmth(stream, nullptr, M_READ, 3, r) < 0) return 0;
    // A byte count that comes back unset or in another type is taken as 0, which ends the loop as
    // the end of the stream does.
    const int64_t got = r[2].type == qov::PBT_INT64 ? r[2].value.i64 : r[2].type == qov::PBT_INT32 ? r[2].value.i32 : 0;
    if (got <= 0) {
      // The end of the stream: bytes of an incomplete sequence still held are written too.
      if (held > 0 && !writeChunk(held)) return 0;
      // Sent only once the last chunk is out; a copy that failed earlier returns without it. Its
      // own result does not change the return value.
      pblk e = qov::pbInt32(2534, 1);
      wobmth(fmt, nullptr, M_ENDTEXT, 1, &e);
      return 1;
    }
    const int64_t have = held + got;
    // Without conversion the whole read is written and nothing is held, since split sequences
    // matter only to the converter.
    const int64_t used =
        convert ? completeUtf8(reinterpret_cast<const unsigned char*>(b.buffer), static_cast<int32_t>(have)) : have;
    if (!writeChunk(used)) return 0;
    held = have - used;
    // The ranges can overlap, for instance with used = 1 and held = 2, so this has to be memmove
    // and not memcpy.
    if (held > 0) std::memmove(b.buffer, b.buffer + used, static_cast<size_t>(held));
  }
}

namespace xob::views {
namespace {

// ---- rendering --------------------------------------------------------------------------

// What one renderGraph holds across its host calls, released on every path.
struct RenderHold {
  // Must outlive each call that uses these filerefs. In the markup case that includes the
  // insertion, which is called from the return statement and is handed inline_ref; the destructor
  // runs only after it.
  HostObject* image = nullptr;
  char map_ref[9] = "        ";     // M
  char inline_ref[9] = "        ";  // F
  bool map_wanted = false;
  HostObject* view = nullptr;
  ~RenderHold() {
    // Blank fields mean nothing was assigned, so an early return releases only what exists. The
    // map's release is bracketed by the two wrholds calls, and the second must follow the first.
    if (map_wanted && !blankField(map_ref)) {
      wrholds(1);
      xxrdasg(map_ref, 8);
      wrholds(0);
    }
    if (!blankField(inline_ref)) xxrdasg(inline_ref, 8);
    if (image) release(image);
  }
};

// Step 4: vector output, and the format that replaces SVG when it is refused.
int32_t vectorDecision(StatGraphViewData* v, int32_t vector_code) {
  // Code 0 allows vector output for whichever format is set, 1010 allows it for SVG only, and
  // other codes are logged. SVG refused on either ground becomes PNG in the view's own buffer, so
  // later steps see the new format; EMF with 1010 gives 0 but stays EMF.
  int32_t vector = 0;
  if (v->vector_format) {
    const bool svg = v->image_format_len == 3 && std::memcmp(v->image_format, "SVG", 3) == 0;
    if (vector_code == 0) {
      vector = 1;
    } else if (svg && vector_code == 1010) {
      vector = 1;
    } else {
      xpmlog(580, vector_code);
    }
  }
  if (!vector && v->image_format_len == 3 && std::memcmp(v->image_format, "SVG", 3) == 0)
    std::memcpy(v->image_format, "PNG", 3);
  return vector;
}

// The image map's stream on file M: created, opened (with the destination's encoding when it
// needs converting), copied, closed.
int32_t copyMap(HostObject* view, StatGraphViewData* v, const char* map_ref, const Text& encoding, int32_t enc_id,
                bool pass_encoding) {
  HostObject* stream = nullptr;
  pblk init = qov::pbString(qov::A_FILEREF, map_ref, trimmedLength(map_ref, 8));
  if (int32_t rc = makeObject(view, "yrd", "stream_flatfile", 15, view->pool, 1, &init, &stream); rc < 0) return rc;
  // The second entry is prepared each time but only counted in the open call when pass_encoding is
  // set, so it has to stay last.
  pblk o[2] = {qov::pbPtr(0, qov::PBT_CHAR, nullptr), qov::pbString(2578, encoding.s, encoding.n)};
  o[0].value.c = 'I';
  int32_t rc = wobmth(stream, nullptr, M_OPEN, pass_encoding ? 2 : 1, o);
  if (rc >= 0) {
    // The copy's result is not looked at: a map that could not be copied does not by itself fail
    // the render, and the stream is closed in either case.
    writeImgMapText(stream, v->image_object, v->host.output, enc_id);
    rc = wobmth(stream, nullptr, M_CLOSE, 0, nullptr);
  }
  // The stream is released even when the open failed. An error from the release is reported only
  // if nothing failed before it, so the first error is kept.
  if (int32_t d = release(stream); rc >= 0 && d < 0) rc = d;
  return rc;
}

// The file part of a path.
int32_t filePart(const char* path, char* out, int32_t* len) {
  // The directory part goes into a scratch buffer and is dropped. The callee is told that out
  // holds kBuffer bytes, so callers must pass a buffer of at least that size.
  char dir[kBuffer];
  int32_t dlen = 0;
  return xxname2(path, wzstlen(path), out, kBuffer, len, dir, kBuffer, &dlen);
}

// The html flag picks the order of the steps and the kind of insertion. The view's image_format
// may be rewritten in place on the way, so the name, the MIME type, the render type and the
// inserted kind must each be taken from it at their own step and not from a copy made earlier.
int32_t renderImage(HostObject* view, void* ctx, bool html) {
  MarkupViewData* m = markupOf(view);
  StatGraphViewData* v = &m->base;
  HostObject* out = v->host.output;
  HostObject* tmpl = v->host.tmpl;
  HostObject* fmt = v->image_object;
  if (!out || !tmpl || !v->image_format) return kNoImageObject;
  RenderHold hold;
  // 1. The destination's encoding; the item's base name and text.
  Text encoding;
  if (int32_t rc = readText(out, 2578, &encoding); rc < 0) return rc;
  // Stays 0 when the destination names no encoding, and writeImgMapText takes 0 as no conversion.
  int32_t enc_id = 0;
  if (!encoding.empty())
    if (int32_t rc = wztxcei(encoding.s, encoding.n, &enc_id); rc < 0) return rc;
  const int32_t utf8 = enc_id == qov::kEncodingUtf8 ? 1 : 0;
  qov::Skey base = nullptr, outitem = nullptr;
  if (int32_t rc = itemNames(v, &base, &outitem); rc < 0) return rc;
  // 2. The template's attributes.
  pblk t[6] = {ask(qov::A_RENDERER, qov::PBT_SKEY),     ask(qov::A_DATAMODELS, qov::PBT_OBJECT),
               ask(qov::A_MAPPROVIDER, qov::PBT_RECORD), ask(qov::A_DOCDATAFILE, qov::PBT_STRING),
               ask(qov::A_DOCXMLFILE, qov::PBT_STRING),  ask(qov::A_VECTORCODE, qov::PBT_INT32)};
  // An attribute that is not set is no error: the objects and names become null, the texts empty
  // and the vector code 0, which vectorDecision reads as permission.
  if (int32_t rc = qov::getAttributes(tmpl, 6, t); rc < 0) return rc;
  qov::Skey renderer = t[0].status != qov::PBS_NOTSET && t[0].type == qov::PBT_SKEY ? t[0].value.skey : nullptr;
  HostObject* models = t[1].status != qov::PBS_NOTSET ? static_cast<HostObject*>(t[1].value.p) : nullptr;
  void* provider = t[2].status != qov::PBS_NOTSET ? t[2].value.p : nullptr;
  Text datafile, xmlfile;
  textOf(t[3], &datafile.s, &datafile.n);
  textOf(t[4], &xmlfile.s, &xmlfile.n);
  const int32_t vector_code = t[5].status != qov::PBS_NOTSET && t[5].type == qov::PBT_INT32 ? t[5].value.i32 : 0;

  // 3 (markup), 4. The image object and the vector decision.
  if (!html)
    if (int32_t rc = makeImageObject(view, v, "yrd", &hold.image); rc < 0) return rc;
  int32_t vector = vectorDecision(v, vector_code);
  // A renderer other than StatGraphSSR and VelaSSR draws raster images only (the image object
  // turns SVG and EMF into PNG): decided before the file is named, so that the name's
  // extension is the type the file holds.
  if (vector && renderer) {
    const char* rtext = "";
    int32_t rlen = 0;
    yrdgstr(v->host.strings, renderer, &rtext, &rlen);
    // The first name may occur anywhere in the renderer's text, while VelaSSR has to be the whole
    // text. A renderer that is not set skips this block and keeps the vector decision.
    if (wzstndx(rtext, rlen, "StatGraphSSR", 12) < 0 && !Text{rtext, rlen}.is("VelaSSR")) {
      const Text f{v->image_format, v->image_format_len};
      if (f.is("SVG") || f.is("EMF")) {
        xpmlog(580, 1112, v->image_format_len, v->image_format);
        // Both SVG and EMF have three letters, so the format changes without touching its length.
        std::memcpy(v->image_format, "PNG", 3);
      }
      vector = 0;
    }
  }

  // 5. The image file P and its name N.
  char path[kBuffer] = "", name[kBuffer] = "";
  int32_t path_len = 0, name_len = 0;
  qov::Skey catalog_ref = nullptr;
  bool inline_image = false;
  if (!html && fmt) {
    const bool svg = v->image_format_len == 3 && std::memcmp(v->image_format, "SVG", 3) == 0;
    Text svg_mode;
    if (svg)
      if (int32_t rc = readText(out, 771, &svg_mode); rc < 0) return rc;
    // SVG and the other formats ask for the placement under different keys; the answer comes back
    // in the same entry.
    pblk place = ask(svg ? 5962 : 5963, qov::PBT_STRING);
    if (int32_t rc = wobmth(fmt, nullptr, M_PLACEMENT, 1, &place); rc < 0) return rc;
    Text answer;
    textOf(place, &answer.s, &answer.n);
    if (answer.isNoCase("inline")) {
      // The inline image gets a temporary fileref instead of a name of its own. It is written
      // directly into hold, so a failure in any following step still releases it.
      if (int32_t rc = xxrpars("TEMP    ", "", 0, hold.inline_ref); rc < 0) return rc;
      if (int32_t rc = xxrasgn(hold.inline_ref, 8, "", 0); rc < 0) return rc;
      qov::FilerefInfo info{path, kBuffer, 0, 0, 0};
      if (int32_t rc = xxrinfo(hold.inline_ref, 0, qov::currentEnv(), qov::kInfoPhysicalName, 0, &info); rc < 0)
        return rc;
      // The reported length can exceed the buffer, so it is limited to 1023 to leave a byte for
      // the terminator.
      path_len = info.length < kBuffer ? info.length : kBuffer - 1;
      // The service may answer with a buffer of its own instead of filling path; only then is a
      // copy needed.
      if (info.buffer != path) std::memcpy(path, info.buffer, static_cast<size_t>(path_len));
      path[path_len] = 0;
      // An inline image uses the physical path as its name too; the extra byte copies the
      // terminator.
      std::memcpy(name, path, static_cast<size_t>(path_len + 1));
      name_len = path_len;
      inline_image = true;
    }
  }
  if (!inline_image) {
    const ImageNameView names{v->host.octx ? v->host.octx->gopts : nullptr, v->host.strings, out, &v->flags};
    // The name is built from the format, so each change of format above has to come first. This
    // can also assign a catalog fileref, which is deassigned right after the render call.
    if (int32_t rc = fullImageName(names, base, name, &name_len, v->image_format, v->image_format_len, path,
                                   &path_len, &catalog_ref);
        rc < 0)
      return rc;
  }
  if (html)
    if (int32_t rc = makeImageObject(view, v, "yrd", &hold.image); rc < 0) return rc;

  // 6 (markup). The image joins the destination's package.
  if (!html && out) {
    Text package;
    if (int32_t rc = readText(out, 5758, &package); rc < 0) return rc;
    char lower[50], mime[50];
    // Limits the copy to 49 bytes so that the terminator fits into the 50-byte buffer.
    int32_t fl = v->image_format_len < 49 ? v->image_format_len : 49;
    std::memcpy(lower, v->image_format, static_cast<size_t>(fl));
    lower[fl] = 0;
    wzstrlo(lower, fl);
    // The lowered format completes the type: PNG gives "image/png". A result of 0 or less is sent
    // as an empty text below.
    const int32_t ml = xpsstr(mime, sizeof mime, "image/%*s", fl, lower);
    pblk p[4] = {qov::pbInt32(164, 1), qov::pbString(qov::A_MIMETYPE, mime, ml > 0 ? ml : 0),
                 qov::pbString(qov::A_TEMPFILE, path, path_len), qov::pbString(4790, package.s, package.n)};
    if (int32_t rc = wobmth(out, nullptr, M_ADDTOPACKAGE, 4, p); rc < 0) return rc;
  }

  // 7. Input, style and data files.
  const char* tempfile = v->tempfile ? v->tempfile : "";
  qov::Skey input = nullptr, data = nullptr, style = nullptr, type = nullptr;
  // With both files named, the XML file is the input, the data file the data, and the view's own
  // temporary file serves as the style. With only the XML file there is no data. Otherwise the
  // temporary file itself is the input, and data and style stay null.
  if (!datafile.empty() && !xmlfile.empty()) {
    if (int32_t rc = yrdstxt(nullptr, xmlfile.s, xmlfile.n, &input); rc < 0) return rc;
    if (int32_t rc = yrdstxt(nullptr, datafile.s, datafile.n, &data); rc < 0) return rc;
    if (int32_t rc = yrdstxt(nullptr, tempfile, wzstlen(tempfile), &style); rc < 0) return rc;
    if (!html && vector) {
      const char* rtext = "";
      int32_t rlen = 0;
      if (renderer) yrdgstr(v->host.strings, renderer, &rtext, &rlen);
      const bool ssr = rlen > 0 && wzstndx(rtext, rlen, "StatGraphSSR", 12) >= 0;
      if (!ssr) {
        const Text f{v->image_format, v->image_format_len};
        if (f.is("SVG") || f.is("EMF")) {
          xpmlog(580, 1112, v->image_format_len, v->image_format);
          std::memcpy(v->image_format, "PNG", 3);
        }
        vector = 0;
      }
    }
  } else if (!xmlfile.empty()) {
    if (int32_t rc = yrdstxt(nullptr, xmlfile.s, xmlfile.n, &input); rc < 0) return rc;
    if (int32_t rc = yrdstxt(nullptr, tempfile, wzstlen(tempfile), &style); rc < 0) return rc;
  } else {
    if (int32_t rc = yrdstxt(nullptr, tempfile, wzstlen(tempfile), &input); rc < 0) return rc;
  }
  // The HTML view hands the renderer the format in capitals. This changes the view's buffer, but
  // after the file was named, so the name keeps the spelling it was built with.
  if (html) wzstrup(v->image_format, v->image_format_len);
  if (int32_t rc = yrdstxt(nullptr, v->image_format, v->image_format_len, &type); rc < 0) return rc;

  // 8. The image map.
  const qov::GraphicsOptions* g = v->host.octx ? v->host.octx->gopts : nullptr;
  qov::Skey map_file = nullptr;
  // A positive option asks for a map, 0 refuses it, and a negative one leaves it to the output
  // format, where only STATICMAP gets a map.
  if (g && (g->imagemap > 0 || (g->imagemap < 0 && g->outputfmt_len > 0 &&
                                wzstcom(g->outputfmt, g->outputfmt_len, "STATICMAP", 9) == 0))) {
    TempFileName map{};
    // Set before the file is made, so that a fileref assigned by a call that then fails is still
    // released by the hold.
    hold.map_wanted = true;
    // octx needs no test of its own here, because g is non-null only when octx is.
    if (int32_t rc = tempName(v->host.octx->owner, "map", 3, &map, hold.map_ref); rc < 0) return rc;
    if (int32_t rc = yrdstxt(nullptr, map.text, map.length, &map_file); rc < 0) return rc;
  }

  // 9. render.
  pblk r[16] = {qov::pbSkey(qov::A_INFILE, input),
                qov::pbSkey(qov::A_DATAFILE, data),
                qov::pbPtr(qov::A_JNIENV, qov::PBT_RECORD, v->jnienv),
                qov::pbObject(qov::A_DATAMODELS, models),
                qov::pbPtr(qov::A_MAPPROVIDER, qov::PBT_RECORD, provider),
                qov::pbSkey(qov::A_IMAGETYPE, type),
                qov::pbString(qov::A_IMAGEFILE, path, path_len),
                qov::pbSkey(qov::A_MAPFILE, map_file),
                qov::pbSkey(qov::A_IMAGEFILEREF, catalog_ref),
                qov::pbInt32(qov::A_UTF8, utf8),
                qov::pbSkey(qov::A_RENDERER, renderer),
                qov::pbSkey(qov::A_STYLEELEM, style),
                qov::pbInt16(qov::A_DIRECTOUT, static_cast<int16_t>((v->flags & 0x04) ? 1 : 0)),
                qov::pbInt16(qov::A_LIBNAME, static_cast<int16_t>((v->flags & kViewWebout) ? 1 : 0)),
                qov::pbInt32(qov::A_VECTOROUT, vector),
                qov::pbSkey(qov::A_OUTITEM, outitem)};
  // The HTML call passes 15 of the 16 entries and so leaves out the item name, which therefore has
  // to remain the last one in the array.
  const int32_t render_status = wobmth(hold.image, nullptr, M_RENDER, html ? 15 : 16, r);
  // 10. The catalog entry's fileref (also after a failed render: it is ours to release).
  if (catalog_ref && catalog_ref->length > 0) xxrdasg(catalog_ref->text, catalog_ref->length < 8 ? catalog_ref->length : 8);
  if (render_status < 0) return render_status;
  // Having asked for a map does not mean the renderer wrote one, so the file is looked for before
  // any map element is sent.
  const bool map_exists = hold.map_wanted && xxrexsp(hold.map_ref, 8) == 0;

  char file[kBuffer];
  int32_t file_len = 0;
  if (!html) {
    // 11. The map element; 12. the insertion.
    int32_t shown_name_len = 0;
    if (map_exists) {
      pblk n = qov::pbString(qov::A_TEXT, name, name_len);
      if (int32_t rc = sendStart(fmt, "map", 1, &n); rc < 0) return rc;
      // The encoding goes to the open call only when there is one and it is neither UTF-8 nor the
      // session's own.
      const bool pass = enc_id != qov::kEncodingUtf8 && enc_id != wztxgcei() && !encoding.empty();
      if (int32_t rc = copyMap(view, v, hold.map_ref, encoding, enc_id, pass); rc < 0) return rc;
      if (int32_t rc = sendEnd(fmt, "map"); rc < 0) return rc;
      shown_name_len = name_len;
    }
    if (int32_t rc = filePart(path, file, &file_len); rc < 0) return rc;
    const char* item_text = "";
    int32_t item_len = 0;
    if (outitem) yrdgstr(v->host.strings, outitem, &item_text, &item_len);
    // xmlInsertImage reads the first six entries by position, whatever their keys, so their order
    // is fixed; only the last, the inline flag, is found by its key.
    pblk a[7] = {qov::pbString(qov::A_TEXT, file, file_len),
                 qov::pbString(qov::A_OUTITEM, item_text, item_len),
                 qov::pbString(4933, name, shown_name_len),
                 qov::pbString(qov::A_KIND, v->image_format, v->image_format_len),
                 qov::pbString(qov::A_FILEREF, hold.inline_ref, trimmedLength(hold.inline_ref, 8)),
                 qov::pbString(2023, path, path_len),
                 qov::pbBool(5975, inline_image ? 1 : 0)};
    return callSelf(view, M_INSERTIMAGE, 7, a);
  }

  // HTML: 10. the data handler; 11. the destination record; 12. the map lines.
  // The data handler (766) is withdrawn before the reference is released, and on every
  // path that fails after it was registered.
  pblk reg[2] = {qov::pbInt32(132, M_PROCESSDATA), qov::pbList(qov::A_ARGS, 0, nullptr)};
  if (int32_t rc = wobmth(fmt, nullptr, M_ADDHANDLER, 2, reg); rc < 0) return rc;
  // Guards the registration made just above. Between here and the normal end there are many early
  // returns, and each of them withdraws the handler through the destructor.
  struct Handler {
    HostObject* fmt;
    bool on = true;
    int32_t drop() {
      // Cleared before the call, so the destructor does not withdraw a second time even when this
      // attempt fails.
      on = false;
      pblk w = qov::pbInt32(132, M_PROCESSDATA);
      return wobmth(fmt, nullptr, M_DROPHANDLER, 1, &w);
    }
    ~Handler() {
      if (on) drop();
    }
  } handler{fmt};
  pblk rec = ask(2479, qov::PBT_RECORD);
  if (int32_t rc = qov::getAttributes(fmt, 1, &rec); rc < 0) return rc;
  // The first byte of the record, when it is 'C', turns on the pair of calls around the insertion,
  // M_BEFOREIMAGE and M_AFTERIMAGE.
  const bool kind_c = rec.status != qov::PBS_NOTSET && rec.value.p && *static_cast<const char*>(rec.value.p) == 'C';
  bool map_written = false;
  if (map_exists) {
    char line[kBuffer];
    // For an image named chart1 the line is <map name="chart1">. The insertion passes the same
    // name under key 773, so the two have to agree.
    const int32_t ll = xpsstr(line, sizeof line, "<map name=\"%*s\">", name_len, name);
    pblk w[3] = {qov::pbString(153, line, ll > 0 ? ll : 0), qov::pbInt32(1779, 1), qov::pbInt32(821, 1)};
    if (int32_t rc = wobmth(fmt, nullptr, M_WRITELINE, 3, w); rc < 0) return rc;
    // Unlike the markup branch, this also passes UTF-8 to the open call when the session uses
    // another encoding.
    const bool pass = enc_id != wztxgcei() && !encoding.empty();
    if (int32_t rc = copyMap(view, v, hold.map_ref, encoding, enc_id, pass); rc < 0) return rc;
    pblk e[3] = {qov::pbString(153, "</map>", 6), qov::pbInt32(1779, 1), qov::pbInt32(821, 1)};
    if (int32_t rc = wobmth(fmt, nullptr, M_WRITELINE, 3, e); rc < 0) return rc;
    map_written = true;
  }
  if (kind_c)
    if (int32_t rc = wobmth(fmt, nullptr, M_BEFOREIMAGE, 0, nullptr); rc < 0) return rc;
  // 14. The reference to the image file; released on every path after it was made.
  if (int32_t rc = filePart(path, file, &file_len); rc < 0) return rc;
  pblk ref[4] = {qov::pbString(0, nullptr, 0), qov::pbInt32(309, 0), qov::pbInt32(1993, 1),
                 qov::pbString(qov::A_TEMPFILE, file, file_len)};
  if (int32_t rc = wobmth(out, nullptr, M_FILEREFTEXT, 4, ref); rc < 0) return rc;
  Text u;
  // u points to text handed out by the destination. It goes back through M_RELEASETEXT only at the
  // very end, because the insertion arguments, and perhaps the description, still point to it.
  textOf(ref[0], &u.s, &u.n);
  const char* item_text = "";
  int32_t item_len = 0;
  if (outitem) yrdgstr(v->host.strings, outitem, &item_text, &item_len);
  item_len = trimmedLength(item_text, item_len);
  // An item text that is missing or all blanks is replaced by the file reference, so the
  // description does not depend on an item being set.
  const Text description = item_len > 0 ? Text{item_text, item_len} : u;
  // The sizes are divided by the scale again: a width of 1280 at scale 2 gives 640.05, cut to 640.
  // The added 0.05 keeps a quotient such as 639.9999 from being cut to 639.
  pblk ins[5] = {qov::pbString(102, u.s, u.n), qov::pbString(2982, description.s, description.n),
                 qov::pbInt32(qov::A_WIDTHPX, static_cast<int32_t>(v->image_width / v->dpi_scale + 0.05)),
                 qov::pbInt32(qov::A_HEIGHTPX, static_cast<int32_t>(v->image_height / v->dpi_scale + 0.05)),
                 qov::pbString(773, name, name_len)};
  // The map's name is the fifth entry and is counted only if the map was written, so the image
  // does not refer to a map that is not there.
  int32_t status = wobmth(fmt, nullptr, M_INSERT, map_written ? 5 : 4, ins);
  if (status >= 0 && kind_c) status = wobmth(fmt, nullptr, M_AFTERIMAGE, 0, nullptr);
  // Dropped whether or not the insertion worked. Here, as with the release that follows, a later
  // error shows only when there was no earlier one.
  if (int32_t d = handler.drop(); status >= 0 && d < 0) status = d;
  pblk rel = qov::pbString(0, u.s, u.n);
  const int32_t released = wobmth(out, nullptr, M_RELEASETEXT, 1, &rel);
  return status < 0 ? status : released;
}

// ---- the markup view's methods ---------------------------------------------------------------

int32_t xmlSetup(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  MarkupViewData* m = markupOf(view);
  StatGraphViewData* v = &m->base;
  const MethodTrace trace(view, ctx, number);
  // Cleared on each setup, so an earlier failure does not keep a view from being set up again.
  m->inactive = 0;
  auto done = [&](int32_t rc) {
    // Each failing return goes through here. The flag makes xmlProcessData skip the parent's data
    // processing and the render for a view whose setup did not finish.
    if (rc < 0) m->inactive = 1;
    return rc;
  };
  int32_t rc = callSelf(view, M_RENDERPARMS);
  if (rc < 0) return done(rc);
  if (v->image_format_len == 0) {
    // No image format means there is nothing to draw: the view goes inactive, but setup itself
    // reports success.
    m->inactive = 1;
    return done(rc);
  }
  pblk o[2] = {ask(5068, qov::PBT_BOOL), ask(2701, qov::PBT_STRING)};
  if ((rc = qov::getAttributes(v->host.output, 2, o)) < 0) return done(rc);
  const bool markup_output = o[0].status != qov::PBS_NOTSET && o[0].tail.b != 0;
  Text kind;
  textOf(o[1], &kind.s, &kind.n);
  // Modes other than image go to the parent alone: no temporary file, no count on the template,
  // and the image flag is not set here.
  if (v->image_mode != kImageModeImage) return done(callParent(view, ctx, M_SETUP, argc, argv));
  if (Text{v->image_format, v->image_format_len}.is("XML")) {
    // The XML format switches the mode to markup before the parent's setup runs. A destination
    // that is not markup output gets a log message, but setup goes on.
    v->image_mode = kImageModeMarkup;
    if (!markup_output) xpmlog(580, 888, kind.n, kind.s);
    return done(callParent(view, ctx, M_SETUP, argc, argv));
  }
  TemplateFiles f;
  if ((rc = readTemplateFiles(v, &f)) < 0) return done(rc);
  if ((rc = makeViewMarkupFile(view, v, "MRK")) < 0) return done(rc);
  if ((rc = countTemplateView(view, v, f.count)) < 0) return done(rc);
  // Set before the parent's setup, so that if this fails xmlProcessData still calls the data
  // cleanup although the view is inactive.
  m->image = 1;
  v->flags |= kViewJava;
  if ((rc = callParent(view, ctx, M_SETUP, argc, argv)) < 0) return done(rc);
  if (!f.datafile.empty() && !f.xmlfile.empty()) rc = renderDuringSetup(view, v, argc, argv);
  return done(rc);
}

int32_t xmlProcessData(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  MarkupViewData* m = markupOf(view);
  const MethodTrace trace(view, ctx, number);
  // The third argument marks the last call for the data; a shorter argument list counts as not the
  // last.
  const bool end = argc > 2 && argv[2].value.i32 != 0;
  int32_t rc = 0;
  if (!m->inactive) {
    rc = callParent(view, ctx, M_PROCESSDATA, argc, argv);
    if (rc >= 0 && end && m->image) rc = callSelf(view, M_RENDERGRAPH);
  }
  // Cleanup runs after an error as well as at the end, and for an inactive view too once its image
  // flag is set. Its result is dropped so that the caller gets the status of the processing or the
  // render.
  if (m->image && (rc < 0 || end)) callParent(view, ctx, M_DATACLEANUP, 0, nullptr);
  return rc;
}

int32_t xmlRenderGraph(HostObject* view, void* ctx, int32_t number, int32_t, pblk*) {
  const int32_t rc = renderImage(view, ctx, false);
  traceExited(view, ctx, number);
  return rc;
}

int32_t xmlInsertImage(HostObject* view, void*, int32_t, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  HostObject* out = v->host.output;
  HostObject* fmt = v->image_object;
  // Six arguments are the minimum because the texts below are read by position without further
  // checks; the inline flag may be missing and then counts as 0.
  if (!out || !fmt || argc < 6) return kNoImageObject;
  // 1. Six texts by position, then the keyed arguments (A_ARGS replaces the rest).
  Text a[6];
  for (int32_t i = 0; i < 6; ++i) textOf(argv[i], &a[i].s, &a[i].n);
  const Text& file = a[0];
  const Text& item_text = a[1];
  const Text& name = a[2];
  const Text& format = a[3];
  const Text& fileref = a[4];
  const Text& path = a[5];
  int32_t inline_flag = 0;
  pblk* list = argv + 6;
  int32_t count = argc - 6;
  for (int32_t i = 0, depth = 0; i < count; ++i) {
    // A nested list replaces the rest of the arguments, and i = -1 makes the loop start at its
    // first entry. The limit of eight levels ends the walk even if a list contains itself.
    if (list[i].key == qov::A_ARGS && list[i].type == qov::PBT_PBLKLIST && depth < 8) {
      count = list[i].value.n.count;
      list = list[i].tail.list;
      i = -1;
      ++depth;
      continue;
    }
    // A boolean entry carries its value in the tail, an integer in the value part, so the type
    // decides where to read.
    if (list[i].key == 5975) inline_flag = list[i].type == qov::PBT_BOOL ? list[i].tail.b : list[i].value.i32;
  }
  // 2. The reference to the file as the destination shows it.
  pblk ref[3] = {qov::pbString(0, nullptr, 0), qov::pbInt32(1993, 1), qov::pbString(qov::A_TEMPFILE, file.s, file.n)};
  if (int32_t rc = wobmth(out, nullptr, M_FILEREFTEXT, 3, ref); rc < 0) return rc;
  Text u;
  textOf(ref[0], &u.s, &u.n);
  // Gives the reference text back on each return after this point, unless the image is inline. It
  // runs after the insertion, whose arguments point to the same text.
  struct Release {
    HostObject* out;
    Text u;
    bool on;
    ~Release() {
      if (!on) return;
      pblk r = qov::pbString(0, u.s, u.n);
      wobmth(out, nullptr, M_RELEASETEXT, 1, &r);
    }
  } release_u{out, u, inline_flag == 0};
  // 3. The description.
  const int32_t dl = trimmedLength(item_text.s, item_text.n);
  const Text description = dl > 0 ? Text{item_text.s, dl} : u;
  // 4. The element.
  pblk graph = qov::pbString(qov::A_STYLEELEM, "graph", 5);
  // Opened before the insertion; the matching end is sent only when the insertion succeeded.
  if (int32_t rc = sendStart(fmt, "align_output", 1, &graph); rc < 0) return rc;
  // 5. The size in the destination's units.
  pblk res = ask(4314, qov::PBT_DOUBLE);
  if (int32_t rc = qov::getAttributes(out, 1, &res); rc < 0) return rc;
  double resolution = res.status != qov::PBS_NOTSET && res.type == qov::PBT_DOUBLE ? res.value.d : 0;
  // A resolution that is missing, or not above 1, falls back to 96, at which the size depends on
  // the scale alone.
  if (resolution <= 1.0) resolution = 96;
  // The size is converted from 96 units per inch: a width of 640 at resolution 192 and scale 1
  // gives 1280, and at scale 2 it gives 640. The 0.05 makes up for a product that falls just short
  // of a whole number.
  const int32_t w = static_cast<int32_t>(v->image_width / 96 * resolution / v->dpi_scale + 0.05);
  const int32_t h = static_cast<int32_t>(v->image_height / 96 * resolution / v->dpi_scale + 0.05);
  // 6. The insertion.
  pblk ins[12];
  int32_t n = 0;
  ins[n++] = qov::pbString(102, u.s, u.n);
  ins[n++] = qov::pbString(2982, description.s, description.n);
  bool with_w = true, with_h = true;
  char padded[9] = "        ";
  // Padding to eight bytes lets the fixed-length comparison accept "SVG" in either case and refuse
  // "SVGX". The copy stops at eight bytes for longer formats.
  std::memcpy(padded, format.s, static_cast<size_t>(format.n < 8 ? format.n : 8));
  if (wzbcup(padded, "SVG     ", 8) == 0) {
    Text tagset;
    if (int32_t rc = readText(out, 2700, &tagset); rc < 0) return rc;
    // Compared over the name's own length: a prefix of the panel tagset names it too.
    const bool other =
        tagset.n > 17 || (tagset.n > 0 && std::memcmp(tagset.s, "TAGSETS.HTMLPANEL", static_cast<size_t>(tagset.n)) != 0);
    const bool h5 = tagset.isNoCase("HTML5");
    const qov::GraphicsOptions* g = v->host.octx ? v->host.octx->gopts : nullptr;
    with_w = (other && g && g->width.value > 0) || h5;
    with_h = (other && g && g->height.value > 0) || h5;
  }
  if (with_w) ins[n++] = qov::pbInt32(qov::A_WIDTHPX, w);
  if (with_h) ins[n++] = qov::pbInt32(qov::A_HEIGHTPX, h);
  ins[n++] = qov::pbInt32(811, 1);
  ins[n++] = qov::pbString(2982, description.s, description.n);
  ins[n++] = qov::pbString(qov::A_KIND, format.s, format.n);
  // The name is empty when no map was written, and leaving out the entry keeps the image from
  // referring to one.
  if (!name.empty()) ins[n++] = qov::pbString(qov::A_TEXT, name.s, name.n);
  if (!fileref.empty()) ins[n++] = qov::pbString(qov::A_FILEREF, fileref.s, fileref.n);
  ins[n++] = qov::pbString(2023, path.s, path.n);
  int32_t rc = wobmth(fmt, nullptr, M_INSERT, n, ins);
  if (rc >= 0) rc = sendEnd(fmt, "align_output");
  return rc;
}

// Calls the parent class's destructor entry directly when there is one and reports success
// whatever it returns. Both view classes bind this method.
int32_t xmlDelete(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  traceEntered(view, ctx, number);
  const qov::ClassNode* parent = ctx ? static_cast<qov::MethodCtx*>(ctx)->parent : nullptr;
  if (parent && parent->destruct) qov::callEntry(parent->destruct, parent->destruct_ctx, view, qov::kOpDestruct, argc, argv);
  return 0;
}

// ---- the HTML view's methods -----------------------------------------------------------------

int32_t htmSetup(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  StatGraphViewData* v = viewOf(view);
  const MethodTrace trace(view, ctx, number);
  int32_t rc = callSelf(view, M_RENDERPARMS);
  if (rc < 0) return rc;
  // Set here for each HTML view, while xmlSetup sets it only on the path that draws an image.
  v->flags |= kViewJava;
  if (v->image_mode != kImageModeImage) {
    // This view has no other mode: one that asks for something else is switched to image with a
    // log message, and setup continues.
    v->image_mode = kImageModeImage;
    xpmlog(580, 601, 5, "HTML3");
  }
  TemplateFiles f;
  if ((rc = readTemplateFiles(v, &f)) < 0) return rc;
  if ((rc = countTemplateView(view, v, f.count)) < 0) return rc;
  // The temporary file has to exist before the parent's setup is called, as in xmlSetup, where
  // only the extension differs and the file comes before the count.
  if ((rc = makeViewMarkupFile(view, v, "XML")) < 0) return rc;
  if ((rc = callParent(view, ctx, M_SETUP, argc, argv)) < 0) return rc;
  if (!f.datafile.empty() && !f.xmlfile.empty()) rc = renderDuringSetup(view, v, argc, argv);
  return rc;
}

}  // namespace

int32_t destinationViewClass(qov::ClassRequest** request, const char* family, const char* name,
                             std::span<const qov::MethodDecl> methods, std::span<const MethodBind> binds,
                             int32_t instance_size) {
  // Both classes derive from GENDOC.STATGRAPHVIEW, so the callParent calls in their methods lead
  // there. instance_size must cover the data type the bound methods cast to.
  return handleClassRequest(request, {family, name, "GENDOC.STATGRAPHVIEW", methods,
                                      static_cast<int32_t>(methods.size()), {}, instance_size, 1, false, binds});
}

// Differs from xmlProcessData in testing neither the inactive nor the image flag: it renders at
// the end of the data after each success and cleans up at the end or on failure. A class that
// binds it must also answer M_RENDERGRAPH.
int32_t renderAtEndProcessData(HostObject* view, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  const MethodTrace trace(view, ctx, number);
  const bool end = argc > 2 && argv[2].value.i32 != 0;
  int32_t rc = callParent(view, ctx, M_PROCESSDATA, argc, argv);
  if (rc >= 0 && end) rc = callSelf(view, M_RENDERGRAPH);
  if (rc < 0 || end) callParent(view, ctx, M_DATACLEANUP, 0, nullptr);
  return rc;
}

namespace {

int32_t htmRenderGraph(HostObject* view, void* ctx, int32_t number, int32_t, pblk*) {
  const int32_t rc = renderImage(view, ctx, true);
  traceExited(view, ctx, number);
  return rc;
}

// callSelf reaches the methods through these numbers: the setup and the end of the data lead to
// M_RENDERGRAPH, and the markup render ends in M_INSERTIMAGE, so both entries are needed.
constexpr MethodBind kXmlBinds[] = {{M_SETUP, &xmlSetup},
                                    {M_PROCESSDATA, &xmlProcessData},
                                    {M_VIEWDELETE, &xmlDelete},
                                    {M_RENDERGRAPH, &xmlRenderGraph},
                                    {M_INSERTIMAGE, &xmlInsertImage}};
// There is no M_INSERTIMAGE entry because the HTML branch of renderImage inserts the image itself.
constexpr MethodBind kHtmBinds[] = {{M_SETUP, &htmSetup},
                                    {M_PROCESSDATA, &renderAtEndProcessData},
                                    {M_RENDERGRAPH, &htmRenderGraph},
                                    {M_VIEWDELETE, &xmlDelete}};

}  // namespace
}  // namespace xob::views

int32_t xmlstgv(qov::ClassRequest** request) {
  using namespace xob::views;
  return destinationViewClass<kXmlBinds>(request, "MARKUP", "STATGRAPHVIEW",
                                       static_cast<int32_t>(sizeof(MarkupViewData)));
}

int32_t htmstgv(qov::ClassRequest** request) {
  using namespace xob::views;
  // Uses the larger MarkupViewData size as well, since renderImage goes through markupOf for HTML
  // views too.
  return destinationViewClass<kHtmBinds>(request, "HTML", "STATGRAPHVIEW",
                                       static_cast<int32_t>(sizeof(MarkupViewData)));
}
