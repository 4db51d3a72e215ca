// The scanner's input stack and marks: levels pushed in front of the input, text queued at
// the end of the top level, levels dropped, and marks that snapshot every read position so
// that a rewind restores the input exactly. A level stays alive while a mark refers to it.
#include <algorithm>
#include <cstring>

#include "host/scanner_blocks.h"
#include "minihost/scanner/scanner.h"
#include "minihost/session.h"

namespace mh::scan {
namespace {
constexpr size_t kSpareText = 4096;  // a spent level with more text storage is not kept

std::vector<Scanner*>& liveScanners() {
  static std::vector<Scanner*> live;
  return live;
}
}  // namespace

Scanner* Scanner::fromHandle(const void* handle) {
  for (Scanner* s : liveScanners())
    if (handle == s->task()) return s;
  return nullptr;
}

bool setSpecialSetting(const void* handle, int32_t setting, int32_t value) {
  Scanner* s = Scanner::fromHandle(handle);
  if (!s || setting < 0 || setting >= qov::kSpecialSettings) return false;
  s->state().special[setting] = value;
  return true;
}

Scanner::Scanner(qov::EnvCtx* env, std::FILE* out) : env_(env), file_(out) {
  liveScanners().push_back(this);
  task_.scanner = reinterpret_cast<qov::WordScanner*>(&ws_);
  task_.state = &state_;
  task_.input = &input_;
  task_.env = env;
  task_.host = this;
  ws_.task = &task_;
  ws_.current = &word_;
  ws_.macro_on = 1;
  ws_.warn_names = 1;
  ws_.warn_refs = 1;
  ws_.host = this;
  input_.host = this;
  state_.open_code = 1;
  state_.token_settings[0] = 1;  // a macro word at the top level may be %INCLUDE (0 inside a statement)
}

Scanner::~Scanner() {
  auto& live = liveScanners();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  flush();
  endInvocation(1);
  delete[] word_.buffer;
  delete[] statement_.buffer;
  delete[] saved_copy.buffer;
}

void Scanner::setTextSlow(qov::Token* t, std::string_view text) {
  size_t n = std::min<size_t>(text.size(), 0xffff);
  if (!t->buffer || t->capacity < static_cast<int32_t>(n + 1)) {
    delete[] t->buffer;
    t->capacity = static_cast<int32_t>(std::max<size_t>(n + 1, 32));
    t->buffer = new char[t->capacity];
  }
  if (n) std::memcpy(t->buffer, text.data(), n);
  t->buffer[n] = 0;
  t->text = t->buffer;
  t->length = static_cast<uint16_t>(n);
}

void Scanner::adopt(std::unique_ptr<Level> l) {
  l->slot = levels_.size();
  levels_.push_back(std::move(l));
}

// Stack changes are logged while a mark may rewind over them.
void Scanner::pushLevel(Level* l) {
  l->pushed_at = SIZE_MAX;
  if (!marks_.empty()) {
    l->pushed_at = undo_.size();
    undo_.push_back({l, 0, Undo::Pushed});
    ++l->refs;
  }
  l->on_stack = true;
  stack_.push_back(l);
}

void Scanner::insertLevel(Level* l, size_t at) {
  l->pushed_at = SIZE_MAX;
  if (!marks_.empty()) {
    undo_.push_back({l, at, Undo::Inserted});
    ++l->refs;
  }
  l->on_stack = true;
  stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(at), l);
}

void Scanner::popLevel() {
  Level* l = stack_.back();
  if (l == inserted_) inserted_ = nullptr;
  size_t p = l->pushed_at;
  if (!marks_.empty() && p < undo_.size() && p >= mark_starts_.back() && undo_[p].level == l &&
      undo_[p].kind == Undo::Pushed) {
    // Pushed after the newest mark and gone again: no rewind can bring it back, so its
    // entries leave the log (what is logged after them belongs to levels below it).
    size_t w = p;
    for (size_t r = p; r < undo_.size(); ++r) {
      if (undo_[r].level == l) --l->refs;
      else undo_[w++] = undo_[r];
    }
    undo_.resize(w);
    l->pushed_at = SIZE_MAX;
    stack_.pop_back();
    l->on_stack = false;
    return;
  }
  if (!marks_.empty()) {
    undo_.push_back({l, l->pos, Undo::Popped});
    ++l->refs;
  }
  stack_.pop_back();
  l->on_stack = false;
}

void Scanner::logPosition(Level* l) {
  undo_.push_back({l, l->pos, Undo::Position});
  ++l->refs;
  l->logged_epoch = mark_epoch_;
}

void Scanner::setProgram(const char* data, size_t size) {
  auto l = std::make_unique<Level>();
  l->program = true;
  l->ext = data;
  l->ext_len = size;
  l->source.depth = 1;
  stack_.insert(stack_.begin(), l.get());
  adopt(std::move(l));
  input_.depth = depth();
  input_.current = &stack_.back()->source;
}

int Scanner::push(std::string_view text, uint32_t flags) {
  std::unique_ptr<Level> l = spare_levels_.take();
  if (l) {  // a spent level, as a new one but for its text's storage
    std::string storage;
    storage.swap(l->own);
    *l = Level{};
    storage.clear();
    l->own.swap(storage);
  } else {
    l = std::make_unique<Level>();
  }
  l->own.assign(text.data(), text.size());
  l->flags = flags;
  l->serial = next_serial_++;
  l->source.flags = flags;
  if (Level* t = top()) l->generation = t->generation;
  Level* raw = l.get();
  adopt(std::move(l));
  // Text put back after a look-ahead came from below the spent macro levels on top (their
  // macros were passed by): it goes back there, before what those macros add later.
  size_t at = stack_.size();
  if (flags & qov::kPushReread)
    while (at > 1 && (stack_[at - 1]->flags & qov::kPushMacroText) && stack_[at - 1]->exhausted()) --at;
  inserted_ = nullptr;
  if (at == stack_.size()) {
    pushLevel(raw);
  } else {
    insertLevel(raw, at);
    inserted_ = raw;
  }
  raw->source.depth = depth();
  input_.depth = depth();
  input_.current = &stack_.back()->source;
  return depth();
}

// Queued text goes behind what the top level still holds; a closed or program level gets a
// new level instead, so queued text never lands behind the rest of the program.
int Scanner::includeDepth() const {
  int n = 0;
  for (const Level* l : stack_) n += l->included;
  return n;
}

void Scanner::queue(std::string_view text) {
  Level* t = inserted_ && inserted_->on_stack ? inserted_ : top();
  if (!t || t->program || t->closed) {
    push(text, qov::kPushReread);
    return;
  }
  t->own.append(text.data(), text.size());
  t->intrp_done = false;
}

void Scanner::freeLevel(Level* l) {
  if (l->on_stack || l->refs > 0) return;
  size_t at = l->slot;
  if (at >= levels_.size() || levels_[at].get() != l) return;
  if (at + 1 != levels_.size()) {
    std::swap(levels_[at], levels_.back());
    levels_[at]->slot = at;
  }
  std::unique_ptr<Level> spent = std::move(levels_.back());
  levels_.pop_back();
  if (!spent->program && spent->own.capacity() <= kSpareText) spare_levels_.put(std::move(spent));
}

int Scanner::drop() {
  // Read-through levels above the one being dropped are already spent.
  while (stack_.size() > 1 && stack_.back()->exhausted() && !stack_.back()->held()) {
    Level* l = stack_.back();
    popLevel();
    freeLevel(l);
  }
  if (stack_.size() <= 1) {
    input_.depth = depth();
    return depth();
  }
  Level* l = stack_.back();
  // After ytscmac(0) the macro's local table goes once its text has been read.
  bool local = (l->flags & qov::kPushMacroText) && local_on_drop;
  if (local) local_on_drop = 0;
  if ((l->flags & qov::kPushMacroText) && !l->exhausted()) {
    l->drop_when_read = true;
    l->local_pending = local;
    l->flags &= ~qov::kPushMacroText;
    return depth() - 1;
  }
  popLevel();
  freeLevel(l);
  input_.depth = depth();
  input_.current = stack_.empty() ? nullptr : &stack_.back()->source;
  if (local) dropLocalTable();
  return depth();
}

void Scanner::closeTop() {
  if (Level* t = top(); t && !t->program) t->closed = true;
}

Mark* MarkStore::take() {
  if (!free_) {
    auto block = std::make_unique<Mark[]>(kBlock);
    for (size_t i = kBlock; i-- > 0;) {
      block[i].next_free = free_;
      free_ = &block[i];
    }
    auto lo = reinterpret_cast<uintptr_t>(block.get());
    starts_.insert(std::upper_bound(starts_.begin(), starts_.end(), lo), lo);
    blocks_.push_back(std::move(block));
  }
  Mark* m = free_;
  free_ = m->next_free;
  *m = Mark{};
  m->live = true;
  ++live_;
  return m;
}

void MarkStore::give(Mark* m) {
  m->live = false;
  m->next_free = free_;
  free_ = m;
  --live_;
}

bool MarkStore::owns(const Mark* m) const {
  auto at = reinterpret_cast<uintptr_t>(m);
  auto it = std::upper_bound(starts_.begin(), starts_.end(), at);
  if (it == starts_.begin()) return false;
  uintptr_t lo = *--it;
  return at < lo + kBlock * sizeof(Mark) && (at - lo) % sizeof(Mark) == 0;
}

Mark* Scanner::mark() {
  Mark* m = marks_.take();
  m->undo_at = undo_.size();
  m->output = outputLength();
  m->function_depth = static_cast<int>(functions_.size());
  ++mark_epoch_;
  if (mark_starts_.empty() || mark_starts_.back() <= m->undo_at)  // the newest: the common case
    mark_starts_.push_back(m->undo_at);
  else
    mark_starts_.insert(std::upper_bound(mark_starts_.begin(), mark_starts_.end(), m->undo_at), m->undo_at);
  return m;
}

// Undoes the logged changes back to the mark, newest first. Changes made after the rewind
// are logged afresh (a new epoch), so the mark can be restored again.
void Scanner::restore(const Mark* m) {
  if (!m) return;
  while (undo_.size() > m->undo_at) {
    Undo u = undo_.back();
    undo_.pop_back();
    Level* l = u.level;
    switch (u.kind) {
      case Undo::Position:
        l->pos = u.pos;
        if (l->literal_end > u.pos) l->literal_end = u.pos;
        break;
      case Undo::Pushed:
        if (!stack_.empty() && stack_.back() == l) {
          stack_.pop_back();
          l->on_stack = false;
        }
        l->pushed_at = SIZE_MAX;
        break;
      case Undo::Inserted:
        if (u.pos < stack_.size() && stack_[u.pos] == l) {
          stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(u.pos));
          l->on_stack = false;
        }
        break;
      case Undo::Popped:
        l->pos = u.pos;
        if (l->literal_end > u.pos) l->literal_end = u.pos;
        stack_.push_back(l);
        l->on_stack = true;
        break;
    }
    --l->refs;
    freeLevel(l);
  }
  ++mark_epoch_;
  if (m->output >= flushed_ && m->output - flushed_ < out_.size()) out_.resize(m->output - flushed_);
  input_.depth = depth();
  input_.current = stack_.empty() ? nullptr : &stack_.back()->source;
}

void Scanner::release(Mark* m) {
  if (!m) return;
  if (!marks_.live(m)) return;
  // The newest entries are found first: marks mostly go in the order opposite to their taking.
  if (!mark_starts_.empty() && mark_starts_.back() == m->undo_at) {
    mark_starts_.pop_back();
  } else {
    for (size_t i = mark_starts_.size(); i-- > 0;)
      if (mark_starts_[i] == m->undo_at) {
        mark_starts_.erase(mark_starts_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  }
  marks_.give(m);
  if (!marks_.empty()) return;
  // No mark is left to rewind: the log goes (its storage stays for the next mark), and with
  // it the levels only it kept.
  for (const Undo& u : undo_) {
    --u.level->refs;
    freeLevel(u.level);
  }
  undo_.clear();
}

bool Scanner::liveMark(const Mark* m) const { return m && marks_.live(m); }

Invocation* Scanner::startInvocation() {
  std::unique_ptr<Invocation> inv = spare_invocations_.take();
  if (!inv) inv = std::make_unique<Invocation>();
  inv->start = mark();
  invocations_.push_back(std::move(inv));
  return invocations_.back().get();
}

// Invocation ids are 1-based positions on the invocation stack.
Invocation* Scanner::invocation(int64_t id) {
  if (id < 1 || id > invocationDepth()) return nullptr;
  return invocations_[id - 1].get();
}

void Scanner::endInvocation(int64_t id) {
  if (id < 1) return;
  while (invocationDepth() >= id) {
    Invocation* inv = invocations_.back().get();
    release(inv->start);
    for (Mark* m : inv->marks) release(m);
    // Kept as a new one but for the storage of its lists and of its saved token.
    inv->start = nullptr;
    inv->marks.clear();
    char* buffer = inv->saved.buffer;
    int32_t capacity = inv->saved.capacity;
    inv->saved = qov::Token{};
    inv->saved.buffer = buffer;
    inv->saved.capacity = capacity;
    inv->saved_text.clear();
    spare_invocations_.put(std::move(invocations_.back()));
    invocations_.pop_back();
  }
}

void Scanner::flush() {
  if (!file_ || !marks_.empty() || out_.empty()) return;
  std::fwrite(out_.data(), 1, out_.size(), file_);
  flushed_ += out_.size();
  out_.clear();
}

const qov::WordScannerBlock* wordScannerBlock(qov::EnvCtx* env) {
  for (qov::EnvCtx* e = env; e; e = e->parent) {
    qov::EnvCtx* owner = e->principal ? e->principal : e;
    if (owner->anchors && owner->anchors->word_scanner)
      return static_cast<const qov::WordScannerBlock*>(owner->anchors->word_scanner);
  }
  return nullptr;
}

void loadBlockSettings(Scanner& s) {
  if (const qov::WordScannerBlock* block = wordScannerBlock(s.env())) {
    s.scanner().macro_on = block->macro_off ? 0 : 1;
    s.scanner().warn_names = block->no_name_warnings ? 0 : 1;
    s.scanner().warn_refs = block->no_ref_warnings ? 0 : 1;
  }
}

}  // namespace mh::scan
