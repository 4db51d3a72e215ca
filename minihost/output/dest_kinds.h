// The destination objects of each kind that `minihost render` hands a destination view: the
// output object's methods (file references, the package), the image-format object's
// writer (the markup file, the HTML page, the listing, or a transcript of the insertion
// calls), the output item, and the input stream yrd.stream_flatfile that reads image maps.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/objects.h"
#include "minihost/objects/objects.h"

namespace mh {

// The methods and state of the classes yrd.Output and yrd.ImageFormat.
std::vector<HostMethod> destinationOutputMethods();
HostClassOps destinationOutputOps();
std::vector<HostMethod> imageFormatMethods();
HostClassOps imageFormatOps();
// 809 of the kinds that write the image into their file (all but gendoc, whose image goes
// into the folder): true when format's destination is one of them.
bool destinationWritesImages(qov::HostObject* format);
int32_t insertImageElement(qov::HostObject* format, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);

// The file a destination of kind (lower case) writes for the graph name in dir.
std::string destinationFile(std::string_view kind, std::string_view name, std::string_view dir);
// Joins the output and image-format objects of a new destination: the kind's writer of
// file, the image path dir, and the kind's attributes. Returns 0 or a status.
int32_t setupDestinationKind(qov::HostObject* output, qov::HostObject* format, std::string_view kind,
                             std::string_view name, std::string_view dir, std::string_view file);
// Writes the destination's file when anything was written to it; *written tells whether.
int32_t finishDestination(qov::HostObject* output, bool* written);
// The calls the destination received, one line each (tests).
std::vector<std::string> destinationTranscript(qov::HostObject* output);
// The transcript of the destination that finishDestination saw last (tests).
std::vector<std::string> lastDestinationTranscript();
// Tests: from now on the destination's method (850, 809, ...) records its call and fails.
void failDestinationMethod(qov::HostObject* output, int32_t method);
// References that 1992 gave and 4291 did not release.
int32_t openReferences(qov::HostObject* output);

// The output item: 138 the base name, 296 "The NAME graph".
qov::HostObject* makeOutputItem(qov::MemoryPool* pool, std::string_view name);

// Buffer size (3173) of new yrd.stream_flatfile objects: 4096 unless a test sets it.
void setFlatfileBufferSize(int64_t size);

// The escape of every attribute value and text the markup and HTML writers write.
std::string escapeHtml(std::string_view text);

}  // namespace mh
