// The output side that `minihost render` hands a graph view: the data object built from a
// CSV data set, the output context with its graphics options (from the session options), and
// the destination's output and image-format objects, one table row per destination kind.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/objects.h"
#include "host/output.h"
#include "host/status.h"
#include "minihost/output/csv.h"

namespace mh {

inline constexpr int32_t kUnknownDestination = qov::st(0x80fe00c8);  // no row for the kind

// A data object (family "yrd", class "DataObject"): 311 its symbol table, 331 the first
// variable record, 330 their count, 335 the row length. The records, their names (in the
// global store) and their property tables (___NOBS___) live with the object; the rows stay
// the caller's.
qov::HostObject* makeDataObject(qov::MemoryPool* pool, const CsvData& data);

// An output context with its graphics options, read from the session options OUTPUTFMT,
// IMAGENAME, WIDTH, HEIGHT, IMAGEMAP and DPI (unset numbers negative).
struct OutputSetup {
  OutputSetup() = default;
  OutputSetup(const OutputSetup&) = delete;
  ~OutputSetup();
  qov::OutputContext octx{};
  qov::GraphicsOptions gopts{};
  std::string outputfmt, imagename;
  uint32_t trace = 0;  // the trace word of the render's view
};
std::unique_ptr<OutputSetup> makeOutputSetup();
// A size option's text ("6.4in", "640px", "480") as a size record; false when it is none.
bool parseSizeOption(std::string_view text, qov::SizeRecord* out);

// The destination of one kind: its output object (528 the kind, 2752 the name, 380 the style,
// 765 the image-format object, ...) whose image-format object's sink (907) writes to path.
// Returns 0 or kUnknownDestination.
// The images the destination took in: 809 (a raster image from the view), 5455 and 6119
// (vector images from the image object), each copied into the document's folder.
struct InsertedImage {
  int32_t method;
  std::string from, kind, to;
};
const std::vector<InsertedImage>& insertedImages();
void clearInsertedImages();

int32_t makeDestination(qov::MemoryPool* pool, std::string_view kind, std::string_view name,
                        qov::HostObject* style, std::string_view path, qov::HostObject** output);

}  // namespace mh

namespace mh {
// YRD.VIEW's part of a view's instance data, or null when the object is no view.
qov::ViewHostPart* viewHostPart(qov::HostObject* view);
// Fills it as the host does when it makes a view (YRD.YRD's word gets part.octx).
bool fillViewHostPart(qov::HostObject* view, const qov::ViewHostPart& part);
// The same for a render of setup: part's objects (data, template, output, style, item) with
// the setup's output context and trace word.
bool fillViewHostPart(qov::HostObject* view, OutputSetup& setup, qov::ViewHostPart part);
// The view the output's calls go to: the one made for it, or the delegate attached to it
// since (attachOutput, 775); null when none is live.
qov::HostObject* outputView(const qov::HostObject* output);
// The argument list YRD.VIEW's setup (733) kept, or null before setup.
const std::vector<qov::pblk>* viewSetupArgs(const qov::HostObject* view);
}  // namespace mh
