// The template parser's host services: the scanner services the actions use (xttknx, xttkpk,
// xttksp, xtoknum, xtokstr), the messages with a source position (xprrelg, xpmrelg), and the
// text-translation pair behind stgstgr (wztxdotr, xsfixsym).
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/status.h"
#include "minihost/log.h"
#include "minihost/parser/parser.h"
#include "minihost/parser/private_scanner.h"
#include "minihost/parser/scanner.h"
#include "minihost/scanner/scanner.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {

int32_t xpmrelg(qov::EnvCtx* env, const qov::SourcePos* pos, int32_t length, int32_t set,
                int32_t number, ...);

namespace {

constexpr int32_t kNoValue = qov::st(0x80000000);
bool g_translate = false;

void addWithPosition(LogEntry e, const qov::SourcePos* pos) {
  if (pos)
    e.text = "Line " + std::to_string(pos->line) + ", column " + std::to_string(pos->column) +
             ": " + e.text;
  sessionLog().add(std::move(e));
}

}  // namespace

void setTextTranslation(bool on) { g_translate = on; }

void reportScanError(qov::SourcePos pos, int32_t length, std::string_view what) {
  std::string text(what);
  xpmrelg(Session::current().root().ctx(), &pos, length, kParserMessageSet, kMsgScanError,
          static_cast<int32_t>(text.size()), text.c_str());
}

// Also yttknx: a task context of the word scanner reads that scanner's next statement token.
int32_t xttknx(void* scanner) {
  if (isPrivateScanner(scanner)) return nextPrivateToken(scanner);
  if (scan::Scanner* w = scan::Scanner::fromHandle(scanner)) return w->nextStatementToken();
  TemplateScanner* s = TemplateScanner::of(scanner);
  if (!s) return kNoValue;
  s->next();
  return 0;
}

int32_t xttkpk(void* scanner, int32_t n, qov::ParserToken** token) {
  TemplateScanner* s = TemplateScanner::of(scanner);
  if (!s || n < 1 || !token) return kNoValue;
  *token = &s->ahead(static_cast<size_t>(n)).tok;
  return 0;
}

int32_t xttksp(void* scanner, int32_t setting, int32_t value) {
  TemplateScanner* s = TemplateScanner::of(scanner);
  if (!s) return kNoValue;
  s->setSetting(setting, value != 0);
  return 0;
}

int32_t xtoknum(qov::ParserToken* token, double* value) {
  if (!token || !value) return kNoValue;
  return tokenNumber(*token, value) ? 0 : kNoValue;
}

// form 0: the value text; form 1: the text as written. *length gets the full length; at most
// size - 1 bytes are copied and NUL-terminated.
int32_t xtokstr(qov::ParserToken* token, int32_t form, char* buffer, int32_t size,
                int32_t* length) {
  if (!token) return kNoValue;
  const char* t = form == 1 ? token->text : token->value;
  size_t n = !t ? 0 : form == 1 ? token->length : std::strlen(t);
  if (length) *length = static_cast<int32_t>(n);
  if (buffer && size > 0) {
    size_t c = std::min(n, static_cast<size_t>(size - 1));
    if (c) std::memcpy(buffer, t, c);
    buffer[c] = 0;
  }
  return 0;
}

int32_t xprrelg(qov::EnvCtx* env, const qov::SourcePos* pos, int32_t length, int32_t status) {
  addWithPosition(statusEntry(status), pos);
  return 0;
}

int32_t xpmrelg(qov::EnvCtx* env, const qov::SourcePos* pos, int32_t length, int32_t set,
                int32_t number, ...) {
  va_list ap;
  va_start(ap, number);
  LogEntry e = formatMessage(set, number, ap);
  va_end(ap);
  addWithPosition(std::move(e), pos);
  return 0;
}

int32_t wztxdotr() { return g_translate ? 1 : 0; }

// Copies the terminal texts (translated: this host's encoding is the source encoding, so the
// copy is byte for byte) into a block the session owns, and repoints the parse-table block.
int32_t xsfixsym(int32_t first, int32_t count, int32_t bytes, qov::GrammarBlock** block) {
  if (!block || !*block || bytes <= 0) return kNoValue;
  auto* copy = static_cast<uint8_t*>(Session::current().globalPool().allocate(
      static_cast<uint64_t>(bytes), 0));
  if (!copy) return qov::kNoMemory;
  std::memcpy(copy, (*block)->symtbl, static_cast<size_t>(bytes));
  (*block)->symtbl = copy;
  return 0;
}

namespace {
const Provider provideParser([](SlotTable& t) {
  MH_PROVIDE(t, xttknx);
  MH_PROVIDE(t, xttkpk);
  MH_PROVIDE(t, xttksp);
  MH_PROVIDE(t, xtoknum);
  MH_PROVIDE(t, xtokstr);
  MH_PROVIDE(t, xprrelg);
  MH_PROVIDE(t, xpmrelg);
  MH_PROVIDE(t, wztxdotr);
  MH_PROVIDE(t, xsfixsym);
});
}  // namespace

}  // namespace mh
