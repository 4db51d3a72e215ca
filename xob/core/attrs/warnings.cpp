// Template warnings (stgLog) and the token readers with which the attribute helpers and the
// list writers split option texts.
#include <cstdarg>

#include "frame/support.h"
#include "frame/text.h"
#include "host/services.h"
#include "xob/core/attrs/attrs.h"

namespace {
// Prints numbered template messages and cuts option text into tokens. stgLog formats a message
// with its variable arguments and flushes it, or returns 0 without output in a quiet run. The
// token readers advance the caller's cursor and remaining count together and hand back pointers
// into the original text, so that text must outlive the tokens.
constexpr int32_t kTemplateSet = 580;
}

int32_t stgLog(int32_t number, ...) {
  const qov::OutputControlBlock* ocb = yrdggcb(nullptr);
  bool quiet = ocb && ocb->record && ocb->record->quiet;
  if (zbugi("-graftpl") <= 0 && quiet) return 0;
  const char* text = nullptr;
  int32_t length = 0;
  if (int32_t rc = wkread(kTemplateSet, number, &text, &length); rc < 0) return rc;
  xpselec(0, -1);
  va_list ap;
  va_start(ap, number);
  int32_t rc = xpsf(text, length, ap);
  va_end(ap);
  xplflsh(0);
  xpselec(0, 0);
  return rc < 0 ? rc : 0;
}

int32_t stgUpcaseCopyBuf(const char* text, int32_t length, char* buffer, int32_t capacity) {
  int32_t n = length < capacity ? length : capacity;
  if (n <= 0 || !text || !buffer) return 0;
  for (int32_t i = 0; i < n; ++i) buffer[i] = text[i];
  wzstrup(buffer, n);
  return n;
}

// For "a b" c with its double quotes, 7 characters, this returns 3, sets the delimiter to the
// quote and leaves 2 characters. An empty quoted token also has length 0; only the delimiter tells
// it from exhausted input.
int32_t stgGetNextToken(const char** cursor, int32_t* remaining, const char** token, char* delimiter) {
  const char* p = *cursor;
  int32_t left = *remaining;
  while (left > 0 && *p == ' ') ++p, --left;
  char delim = ' ';
  const char* start = p;
  int32_t len = 0;
  if (left > 0 && (*p == '"' || *p == '\'')) {
    delim = *p;
    start = ++p;
    --left;
    while (left > 0 && *p != delim) ++p, --left, ++len;
    // Step past the closing quote; an unterminated quote leaves -1 so every loop stops.
    if (left > 0) ++p;
    --left;
  } else {
    while (left > 0 && *p != ' ') ++p, --left, ++len;
  }
  *cursor = p;
  *remaining = left;
  *token = start;
  if (delimiter) *delimiter = delim;
  return len;
}

int32_t stgGetNextNameToken(const char** cursor, int32_t* remaining, const char** name) {
  const char* p = *cursor;
  int32_t left = *remaining;
  while (left > 0 && *p == ' ') ++p, --left;
  int32_t eq = left > 0 ? wzstpos(p, left, '=') : -1;
  *cursor = p;
  *remaining = left;
  *name = p;
  // Without a name before an equals sign the cursor stops at the first nonblank, so the caller can
  // read it as a plain token.
  if (eq <= 0) return 0;
  int32_t len = wzstrip(p, eq);
  *cursor = p + eq + 1;
  *remaining = left - eq - 1;
  return len;
}
