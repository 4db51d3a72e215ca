// SOURCE capture. %MACRO asks for the line that holds its word (yhscurl): the text from the
// "%" to the line's end, when the word stands in a line of the program, a %INCLUDE file or an
// autocall member. Every later line of that input then goes, whole, to slot 51 yjmacsrc
// as soon as reading reaches it (at each macro word, and before a member's read lines
// are let go), for as long as the module's capture is open (MacroState::source_head).
#include <algorithm>
#include <cstring>

#include "host/services.h"
#include "host/status.h"
#include "minihost/scanner/scanner.h"
#include "minihost/slots.h"

namespace mh::scan {
namespace {
using MacsrcFn = int32_t (*)(qov::TaskCtx*, const char*, int32_t, int32_t);

size_t lineEnd(const Level* l, size_t from) {
  const char* d = l->data();
  const void* nl = from < l->size() ? std::memchr(d + from, '\n', l->size() - from) : nullptr;
  return nl ? static_cast<size_t>(static_cast<const char*>(nl) - d) : l->size();
}

int32_t lineLength(const Level* l, size_t from, size_t end) {
  size_t n = end - from;
  if (n > 0 && l->data()[end - 1] == '\r') --n;
  return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
}
}  // namespace

bool Scanner::captureLine(const char** text, int32_t* length) {
  Level* l = dispatch_level_;
  if (!l || std::find(stack_.begin(), stack_.end(), l) == stack_.end()) return false;
  if (!l->program && !l->member && !l->included) return false;  // a pushed text has no lines
  if (dispatch_pos_ >= l->size()) return false;
  size_t end = lineEnd(l, dispatch_pos_);
  *text = l->data() + dispatch_pos_;
  *length = lineLength(l, dispatch_pos_, end);
  capture_level_ = l;
  capture_next_ = end + 1;
  return true;
}

void Scanner::deliverCapturedLines() {
  qov::MacroState* ms = qov::macroStateOf(env_);
  Level* l = capture_level_;
  if (!ms || !ms->source_head || std::find(stack_.begin(), stack_.end(), l) == stack_.end()) {
    capture_level_ = nullptr;
    return;
  }
  auto fn = reinterpret_cast<MacsrcFn>(macroSlot(qov::kSlotMacsrc));
  while (fn && ms->source_head && capture_next_ < l->size() && capture_next_ <= l->pos) {
    size_t end = lineEnd(l, capture_next_);
    fn(&task_, l->data() + capture_next_, lineLength(l, capture_next_, end), 0);
    capture_next_ = end + 1;
  }
}

}  // namespace mh::scan

namespace mh {

int32_t yhscurl(qov::TaskCtx* task, const char** text, int32_t* length) {
  scan::Scanner* s = task ? scan::Scanner::of(task) : nullptr;
  if (!s || !text || !length) return qov::kNotProvided;
  return s->captureLine(text, length) ? 0 : 1;
}

namespace {
const Provider provideCapture([](SlotTable& t) { MH_PROVIDE(t, yhscurl); });
}  // namespace

}  // namespace mh
