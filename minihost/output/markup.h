// The markup document (family "markup", class "document"): the event sink of the graph views.
// It writes each event as XML into a file (opened at the first event) or into memory, checks
// that elements nest, and escapes texts (escapeText, 915).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "host/objects.h"
#include "host/status.h"

namespace mh {

inline constexpr int32_t kMarkupUnbalanced = qov::st(0x80fe00c0);  // an end without its start
inline constexpr int32_t kMarkupOpenAtClose = qov::st(0x80fe00c1); // close with elements open
inline constexpr int32_t kMarkupWriteFailed = qov::st(0x80fe00c2); // the file could not be written
inline constexpr int32_t kMarkupClosed = qov::st(0x80fe00c3);      // an event after close

// The document's escape: markup characters as entities, C0 controls but tab, LF and CR as "?".
std::string escapeDocumentText(std::string_view text);

// Makes a document. path empty: the text stays in memory (markupText). encoding empty: the
// session's. The file is created only at the first event.
qov::HostObject* makeMarkupDocument(qov::MemoryPool* pool, std::string_view path, std::string_view encoding = {});
// The text written so far (in memory documents) and whether close (494) succeeded.
std::string markupText(qov::HostObject* doc);
// The bytes written so far, either way.
uint64_t markupBytes(qov::HostObject* doc);
// The data handlers registered (803) and not withdrawn (804).
int32_t markupHandlers(qov::HostObject* doc);

}  // namespace mh
