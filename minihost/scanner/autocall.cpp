// Autocall input. yjautoc makes the autocall input current (yttscrn); once the dispatcher
// has returned, the scanner reads the member as program input, line by line from slot 28
// yjautol, with the pending reader's statement state saved and cleared, then retries the
// call when the session or the stored catalog now holds the macro. Otherwise the call
// fails (slot 24 yjfail, 157/21) and the word stays as text, so nothing loops.
#include <cstring>

#include "host/catalog.h"
#include "host/services.h"
#include "minihost/scanner/scanner.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {
int32_t xpmlog(int32_t set, int32_t number, ...);
}

namespace mh::scan {
namespace {

constexpr int kSlotFail = 24;
constexpr int32_t kLineBuffer = 8193 + 1;
using AutolFn = int32_t (*)(qov::EnvCtx*, char*, int32_t*);
using FailFn = int32_t (*)(qov::TaskCtx*, qov::NameRecord*);

bool catalogHolds(void* catalog, const qov::NameRecord& name) {
  if (!catalog) return false;
  auto f = reinterpret_cast<hs_type_ylmfind*>(Session::current().slots().get(hs_vec_ylmfind, hs_slot_ylmfind));
  if (!f) return false;
  qov::MemberDescriptor md{};
  md.catalog = catalog;
  md.name = name;
  size_t n = name.length > 32 ? 32 : name.length;
  while (n > 0 && name.text[n - 1] == ' ') --n;
  md.name.length = static_cast<uint16_t>(n);
  std::memcpy(md.type, "MACRO   ", 8);
  return f(&md) >= 0;
}

qov::OptionsBlock* optionsOf(qov::EnvCtx* env) {
  for (qov::EnvCtx* e = env; e; e = e->parent)
    if (e->principal && e->principal->anchors && e->principal->anchors->options_block)
      return static_cast<qov::OptionsBlock*>(e->principal->anchors->options_block);
  return nullptr;
}

}  // namespace

void Scanner::requestAutocall() { autocall_requested_ = true; }

bool Scanner::refillMember(Level* l) {
  auto fn = reinterpret_cast<AutolFn>(macroSlot(qov::kSlotAutol));
  if (capture_level_ == l) deliverCapturedLines();  // a capture takes them before they go
  if (l->refs == 0 && !l->own.empty()) {  // lines already read go when no mark can rewind into them
    std::string().swap(l->own);
    l->pos = l->literal_end = 0;
    if (capture_level_ == l) capture_next_ = 0;
  }
  char line[kLineBuffer];
  int32_t length = -1;
  if (fn) fn(env_, line, &length);
  if (length < 0) {
    l->member_done = true;
    return true;
  }
  l->own.append(line, static_cast<size_t>(length));
  l->own.push_back('\n');
  return true;
}

void Scanner::readAutocallMember(std::string_view written, bool statement_style) {
  autocall_requested_ = false;
  qov::MacroState* ms = qov::macroStateOf(env_);
  auto* in = ms ? static_cast<qov::InputSource*>(ms->autocall_input) : nullptr;
  if (!in) return;
  qov::NameRecord name = in->macro_name;
  int32_t calls_off = in->saved_calls_off;
  // The pending reader's statement state is kept and the member starts from a clean one.
  qov::ScannerState saved = state_;
  qov::ScannerState fresh{};
  fresh.open_code = 1;
  std::memcpy(fresh.token_settings, saved.token_settings, sizeof fresh.token_settings);
  std::memcpy(fresh.special, saved.special, sizeof fresh.special);
  state_ = fresh;
  std::vector<int32_t> functions;
  functions.swap(functions_);
  std::string pending;
  pending.swap(pending_);
  DefToken def = def_;
  def_ = DefToken{};
  int quoted = quoted_depth_;
  quoted_depth_ = 0;
  bool in_token = in_token_;
  in_token_ = false;
  Level* outer_stop = member_stop_;

  auto member = std::make_unique<Level>();
  member->member = true;
  member->serial = next_serial_++;
  member->source = *in;
  Level* m = member.get();
  adopt(std::move(member));
  pushLevel(m);
  m->source.depth = depth();
  input_.depth = depth();
  input_.current = &m->source;
  member_stop_ = m;
  runUntil(m);
  m->member_done = true;
  if (capture_level_ == m) capture_level_ = nullptr;
  member_stop_ = outer_stop;
  popExhausted();

  state_ = saved;
  state_.calls_off = calls_off;
  functions_.swap(functions);
  pending_.swap(pending);
  def_ = def;
  quoted_depth_ = quoted;
  in_token_ = in_token;
  in->flags &= ~qov::kSourceAutocall;
  ms->autocall_reading = ms->autocall_pending ? 1 : 0;  // an outer member may still be read

  std::string word(written.empty() ? std::string_view(name.text, name.length > 32 ? 32 : name.length) : written);
  qov::OptionsBlock* ob = optionsOf(env_);
  std::string call = statement_style ? word : "%" + word;
  if (catalogHolds(ms->session_catalog, name) || (ob && ob->stored_search && catalogHolds(ms->stored_catalog, name))) {
    push(call, qov::kPushReread);  // the call again, now that the macro is defined
    return;
  }
  if (auto fail = reinterpret_cast<FailFn>(macroSlot(kSlotFail))) fail(&task_, &name);
  if (!statement_style) {  // a statement's first word that names no macro is plain text
    xpmlog(157, 21, static_cast<int32_t>(word.size()), word.data());
    setStatus(4);
  }
  emit(call.data(), call.size());
}

}  // namespace mh::scan

namespace mh {

int32_t yttscrn(qov::TaskCtx* task, void*, qov::EnvCtx*) {
  if (scan::Scanner* s = task ? scan::Scanner::of(task) : nullptr) s->requestAutocall();
  return 0;
}

int32_t yhsseq(qov::TaskCtx*, void*) { return 0; }
int32_t yhslen(qov::TaskCtx*, void*) { return 0; }

// The next item of a parenthesised list: a quoted string (doubled quotes inside) or a word
// ended by a blank, a comma or a parenthesis. 1 when the list is used up.
int32_t ytsccat(const char* text, int32_t length, int32_t* offset, const char** item, int32_t* item_length) {
  if (!text || !offset || !item || !item_length) return 1;
  int32_t i = *offset;
  if (i == 0 && length > 0 && text[0] == '(') i = 1;
  while (i < length && (text[i] == ' ' || text[i] == ',' || text[i] == '\t')) ++i;
  if (i >= length || text[i] == ')') {
    *offset = length;
    return 1;
  }
  int32_t start = i;
  if (text[i] == '\'' || text[i] == '"') {
    char q = text[i++];
    while (i < length) {
      if (text[i] == q && i + 1 < length && text[i + 1] == q) {
        i += 2;
      } else if (text[i++] == q) {
        break;
      }
    }
  } else {
    while (i < length && text[i] != ' ' && text[i] != ',' && text[i] != '(' && text[i] != ')' && text[i] != '\t') ++i;
  }
  *item = text + start;
  *item_length = i - start;
  *offset = i;
  return 0;
}

namespace {
const Provider provideAutocallInput([](SlotTable& t) {
  MH_PROVIDE(t, yttscrn);
  MH_PROVIDE(t, yhsseq);
  MH_PROVIDE(t, yhslen);
  MH_PROVIDE(t, ytsccat);
});
}  // namespace

}  // namespace mh
