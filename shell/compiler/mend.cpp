// %MEND: the end of a definition. A failed definition's first-pass member is removed; a
// good one is read back and copied into the second-pass member #SYSTEMP with the jumps
// patched, the line-gap and label records inserted, the offset index appended and the
// header completed, and #SYSTEMP then takes the macro's name in one rename.
#include <algorithm>
#include <cstring>

#include "shell/compiler/compile.h"
#include "shell/compiler/secure.h"

namespace oc {
namespace {

using qov::BranchPending;
using qov::EnvCtx;
using qov::MemberDescriptor;

MemberDescriptor describe(void* catalog, std::string_view name, int32_t mode) {
  MemberDescriptor md{};
  md.catalog = catalog;
  md.name = upperName(name);
  std::memcpy(md.type, qov::kMacroType, 8);
  md.value256 = 2048;
  md.open_mode = mode;
  return md;
}

bool notFound(int32_t rc) { return (rc & 0x803fffff) == (qov::kMemberNotFound & 0x803fffff); }

void clearLineFields(MacroState* ms) {
  ms->last_line_recorded = ms->pend_first_line = ms->def_line_offset = ms->def_line_span = ms->def_base_line = 0;
}

void freeLabels(MacroState* ms) {
  if (ms->def_label_table) head(ms->def_label_table)->count = 0;
}

void freePending(MacroState* ms, EnvCtx* env) {
  if (ms->pending_text.text) compileFree(env, ms->pending_text.text, ms->pending_text.capacity);
  ms->pending_text.text = nullptr;
  ms->pending_text.length = ms->pending_text.capacity = 0;
}

// The second pass and its endings.
class SecondPass {
 public:
  SecondPass(TaskCtx* task, MacroState* ms) : task_(task), ms_(ms), env_(task->env) {
    name_ = std::string_view(ms->def_name.text, ms->def_name.length);
    // With STORE the passes are written in the stored catalog, the first as SYSTEMPC.
    catalog_ = ms->store_mode ? ms->stored_catalog : ms->session_catalog;
    first_name_ = ms->store_mode ? std::string_view(qov::kStoredFirstPass) : name_;
  }
  ~SecondPass() {
    if (record_) compileFree(env_, record_, record_size_);
    releaseIndex();
    releaseCipher();
  }
  SecondPass(const SecondPass&) = delete;
  SecondPass& operator=(const SecondPass&) = delete;
  void run();

 private:
  // I/O abort ending: the host message, the statement's message, nothing left under the
  // macro's name or #SYSTEMP, then the abort sequence.
  // The ending is a call not marked as not returning, as for symtab::nestingTooDeep.
  [[noreturn]] [[gnu::always_inline]] void ioAbort(int32_t rc, int32_t number) {
    endOnIoAbort(rc, number);
    __builtin_unreachable();
  }
  void endOnIoAbort(int32_t rc, int32_t number) {
    if (rc != 0) yprrlog(0, rc);
    releaseCipher();
    if (number) report(0, number, static_cast<int32_t>(name_.size()), name_.data());
    yyesxc(kErrorStatus);
    if (second_) ylmclos(second_);
    if (first_) ylmclos(first_);
    second_ = first_ = nullptr;
    MemberDescriptor a = describe(catalog_, first_name_, 0), b = describe(catalog_, qov::kSecondPassMember, 0);
    if (first_stored_) ylmdel(&a);
    ylmdel(&b);
    ms_->def_member = nullptr;
    ms_->store_mode = 0;
    freeLineGaps(ms_, env_);
    freeCapturedSource(ms_, env_);
    ms_->autocall_reading = 0;
    clearLineFields(ms_);
    --ms_->def_active;
    ms_->emit_mode = 1;
    ypmrlog(kSet, 355);
    yhsabt(env_, 1);
    yytabrt(6, 1020);
  }
  // Writes the record at position (enciphered after the header of a secured macro) and
  // answers its stored length.
  int64_t write(const void* record, int64_t length, int64_t position);
  void releaseCipher() {
    if (sealed_) compileFree(env_, sealed_, sealed_size_);
    sealed_ = nullptr;
    if (cipher_) {
      auto* ext = static_cast<qov::CipherExtension*>(ms_->cipher_ext);
      if (ext) ext->ops->release_object(ext, cipher_);
    }
    cipher_ = nullptr;
  }
  void slot(int64_t i, int64_t offset);
  void releaseIndex() {
    if (index_ && index_ != ms_->index_buffer) compileFree(env_, index_, capacity_ * 8 + 16);
    index_ = nullptr;
  }

  TaskCtx* task_;
  MacroState* ms_;
  EnvCtx* env_;
  std::string_view name_;
  std::string_view first_name_;  // the first pass's member
  void* catalog_;
  void* first_ = nullptr;
  void* second_ = nullptr;
  bool first_stored_ = true;
  char* record_ = nullptr;
  int64_t record_size_ = 0;
  int64_t* index_ = nullptr;  // the opcode word, then slot 0 at byte 8
  int64_t capacity_ = 0;
  int64_t largest_ = 0;
  qov::CipherObject* cipher_ = nullptr;
  qov::MacroHeader head_{};  // the name, date and stamp the enciphered records are bound to
  uint8_t* sealed_ = nullptr;
  int64_t sealed_size_ = 0;
};

// The one place where the second pass stores a record; a secured macro's records after the
// header are enciphered here, so no record of it reaches the member in the clear.
int64_t SecondPass::write(const void* record, int64_t length, int64_t position) {
  if (cipher_ && position > 0) {
    int64_t need = length + qov::kCipheredRecordOverhead;
    if (need > sealed_size_) {
      if (sealed_) compileFree(env_, sealed_, sealed_size_);
      sealed_ = nullptr;
      sealed_ = static_cast<uint8_t*>(compileAlloc(task_, need));
      sealed_size_ = need;
    }
    uint8_t data[kCipherDataLength];
    cipherData(head_.name, head_.name_length, position, head_.compile_date, head_.release_stamp, data);
    int64_t n = 0;
    if (int32_t rc = sealRecord(cipher_, data, record, length, sealed_, &n); rc != 0) {
      report(kErrorStatus, 162, static_cast<int32_t>(name_.size()), name_.data());
      ioAbort(rc, 0);
    }
    record = sealed_;
    length = n;
  }
  qov::RecordDescriptor rd{record, length, qov::kMacroRecordType};
  int32_t rc = ylmwrit(second_, &rd);
  if (rc < 0) ioAbort(rc, 0);
  largest_ = std::max(largest_, length);
  return length;
}

// Index slot i := offset; the index grows past its capacity, never written beyond it.
void SecondPass::slot(int64_t i, int64_t offset) {
  if (i >= capacity_) {
    int64_t cap = capacity_ + 65535;
    auto* grown = static_cast<int64_t*>(compileAlloc(task_, cap * 8 + 16));
    std::memcpy(grown, index_, static_cast<size_t>(capacity_ * 8 + 8));
    releaseIndex();
    index_ = grown;
    capacity_ = cap;
  }
  index_[1 + i] = offset;
}

void SecondPass::run() {
  qov::EnvCtx* env = env_;
  // a. The first pass, committed, read back.
  if (int32_t rc = ylmclos(ms_->def_member); rc < 0) {
    ms_->def_member = nullptr;
    ioAbort(rc, 50);
  }
  ms_->def_member = nullptr;
  MemberDescriptor fd = describe(catalog_, first_name_, qov::kOpenRead);
  if (int32_t rc = ylmopen(&fd, &first_, nullptr); rc < 0) ioAbort(rc, 50);
  // b. Gaps and labels come before the body: every pending key and target moves by g + l.
  ms_->emit_mode = 2;
  if (ms_->control_stack) {
    compileFree(env, ms_->control_stack, 8 + head(ms_->control_stack)->capacity * 40);
    ms_->control_stack = nullptr;
  }
  int64_t g = 0, l = ms_->def_label_table ? head(ms_->def_label_table)->count : 0;
  for (auto* p = static_cast<qov::LineGap*>(ms_->gap_head); p; p = p->next) ++g;
  qov::TableHead* bh = head(ms_->branch_pending);
  BranchPending* bp = entries<BranchPending>(ms_->branch_pending);
  for (int32_t k = 0; k < bh->count; ++k) {
    bp[k].key += g + l;
    if (bp[k].target != -1) bp[k].target += g + l;
  }
  // c. The first pass's description, records and largest record.
  qov::MemberDescription des{};
  int64_t records = 0, biggest = 0;
  int32_t rc = ylminfo(first_, qov::kInfoDescription, reinterpret_cast<int64_t*>(&des));
  if (rc >= 0) rc = ylminfo(first_, qov::kInfoCount, &records);
  if (rc >= 0) rc = ylminfo(first_, qov::kInfoLargest, &biggest);
  if (rc == qov::kNoMemory) ytnomem(task_);
  if (rc < 0) ioAbort(rc, 162);
  record_size_ = biggest + 1;
  record_ = static_cast<char*>(compileAlloc(task_, record_size_));
  // d. The second-pass member.
  MemberDescriptor sd = describe(catalog_, qov::kSecondPassMember, qov::kOpenCreate);
  sd.description_length = des.length;
  std::memcpy(sd.description, des.text, des.length);
  if (rc = ylmopen(&sd, &second_, nullptr); rc < 0) ioAbort(rc, 50);
  ms_->def_member = second_;
  // f. The index: the host's index_buffer while it holds every slot.
  int64_t capacity = records + g + l;
  if (capacity <= qov::kIndexBufferSlots && ms_->index_buffer) {
    index_ = static_cast<int64_t*>(ms_->index_buffer);
    std::memset(index_, 0, qov::kIndexBufferBytes);
    capacity_ = qov::kIndexBufferSlots;
  } else {
    capacity_ = capacity;
    index_ = static_cast<int64_t*>(compileAlloc(task_, capacity_ * 8 + 16));
  }
  int32_t op35 = qov::MI_INDEX;
  std::memcpy(index_, &op35, 4);
  // g. The copy loop.
  int64_t length = 0;
  auto readNext = [&]() -> bool {
    int32_t r = ylmread(first_, record_, record_size_, &length);
    if (r < 0) ioAbort(r, 0);
    return r == 0;
  };
  if (!readNext() || length < qov::kHeaderLength) {
    report(kErrorStatus, 162, static_cast<int32_t>(name_.size()), name_.data());
    ioAbort(qov::kCatalogIo, 0);
  }
  auto* header = reinterpret_cast<qov::MacroHeader*>(record_);
  if (ms_->computed_goto) header->computed_label = 1;
  int64_t params = 2 * (int64_t{header->positional} + header->keyword);
  int64_t header_length = length;
  head_ = *header;
  if (header->options & qov::kOptEnciphered) {
    if (yjspcphr(env, &cipher_) != 0) {
      cipher_ = nullptr;
      report(kErrorStatus, 162, static_cast<int32_t>(name_.size()), name_.data());
      ioAbort(0, 0);
    }
  }
  write(record_, length, 0);
  int64_t i = 1, offset = 0;
  for (auto* p = static_cast<qov::LineGap*>(ms_->gap_head); p; p = p->next, ++i) {
    qov::MiLine gap{qov::MI_LINE, p->first, p->last, 1};
    slot(i, offset);
    offset += qov::roundRecord(write(&gap, sizeof gap, i));
  }
  freeLineGaps(ms_, env);
  auto writeLabels = [&] {
    if (!ms_->def_label_table) return;
    auto* e = entries<qov::LabelEntry>(ms_->def_label_table);
    for (int64_t k = 0; k < l; ++k, ++i) {
      qov::MiLabel rec{};
      rec.opcode = qov::MI_LABEL;
      rec.length = e[k].length;
      std::memcpy(rec.name, e[k].name, sizeof rec.name);
      rec.instruction = e[k].instruction + g + l;
      slot(i, offset);
      offset += qov::roundRecord(write(&rec, sizeof rec, i));
    }
  };
  if (params == 0) writeLabels();
  int32_t cursor = 0;
  while (readNext()) {
    int32_t op = 0;
    if (length >= 4) std::memcpy(&op, record_, 4);
    while (cursor < bh->count && bp[cursor].key < i) ++cursor;
    if (cursor < bh->count && bp[cursor].key == i && length >= 16 &&
        (op == qov::MI_IF || op == qov::MI_JUMP || op == qov::MI_DOITER || op == qov::MI_DOWHILE))
      std::memcpy(record_ + 8, &bp[cursor].target, 8);
    slot(i, offset);
    offset += qov::roundRecord(write(record_, length, i));
    ++i;
    if (params > 0 && --params == 0) writeLabels();
  }
  int64_t n = i;
  // h. The offset index.
  index_[1] = n;
  int64_t index_length = (n + 1) * 8;
  write(index_, index_length, n);
  releaseIndex();
  // i. The stored source (SOURCE), one MI_SOURCE per captured line; a continued block is
  // joined with the blocks that continue it.
  int64_t position = n + 1;
  for (auto* b = static_cast<qov::SourceBlock*>(ms_->source_head); b;) {
    int64_t text_length = 0;
    auto* last = b;
    for (;; last = last->next) {
      text_length += last->length;
      if (!last->continued || !last->next) break;
    }
    int64_t rl = text_length + 12;
    auto* rec = static_cast<char*>(compileAlloc(task_, rl));
    int32_t op = qov::MI_SOURCE;
    auto stored = static_cast<int32_t>(text_length);
    std::memcpy(rec, &op, 4);
    std::memcpy(rec + 4, &stored, 4);
    int64_t at = 8;
    for (auto* p = b;; p = p->next) {
      std::memcpy(rec + at, p->text, static_cast<size_t>(p->length));
      at += p->length;
      if (p == last) break;
    }
    write(rec, rl, position++);
    compileFree(env, rec, rl);
    b = last->next;
  }
  freeCapturedSource(ms_, env);
  // j, k. The first pass is closed and removed.
  rc = ylmclos(first_);
  first_ = nullptr;
  if (rc < 0) ioAbort(rc, 0);
  MemberDescriptor old = describe(catalog_, first_name_, 0);
  if (rc = ylmdel(&old); rc < 0) ioAbort(rc, 328);
  first_stored_ = false;
  // l. The header completed in place.
  rc = ylmclos(second_);
  second_ = nullptr;
  ms_->def_member = nullptr;
  if (rc < 0) ioAbort(rc, 162);
  MemberDescriptor ud = describe(catalog_, qov::kSecondPassMember, qov::kOpenUpdate);
  if (rc = ylmopen(&ud, &second_, nullptr); rc < 0) ioAbort(rc, 162);
  if (int32_t r = ylmread(second_, record_, record_size_, &length); r != 0 || length != header_length) {
    report(kErrorStatus, 162, static_cast<int32_t>(name_.size()), name_.data());
    ioAbort(r < 0 ? r : qov::kCatalogIo, 0);
  }
  header->image_size = offset;
  header->largest_plus1 = static_cast<int32_t>(largest_ + 1);
  header->count = static_cast<int32_t>(n);
  header->index_length = index_length;
  header->line_span = ms_->def_line_span;
  if (rc = ylmpoin(second_, nullptr, 1); rc < 0) ioAbort(rc, 162);
  qov::RecordDescriptor rd{record_, length, qov::kMacroRecordType};
  if (rc = ylmwrit(second_, &rd); rc < 0) ioAbort(rc, 162);
  rc = ylmclos(second_);
  second_ = nullptr;
  if (rc < 0) ioAbort(rc, 162);
  releaseCipher();
  // n. #SYSTEMP takes the macro's name, replacing the old entry in one step.
  MemberDescriptor from = describe(catalog_, qov::kSecondPassMember, 0), to = describe(catalog_, name_, 0);
  if (rc = ylmrenm(&from, &to, 0); rc < 0) ioAbort(rc, 0);
  // o, p.
  if (ms_->branch_pending) compileFree(env, ms_->branch_pending, 8 + bh->capacity * 16);
  ms_->branch_pending = nullptr;
  freePending(ms_, env);
  freeLabels(ms_);
  qov::OptionsBlock* ob = static_cast<qov::OptionsBlock*>(env->principal->anchors->options_block);
  int32_t notes = ob ? ob->compile_notes : 0;
  if (notes == 2 || (notes == 1 && !ms_->autocall_reading)) {
    report(0, ms_->def_errors ? 275 : 344, static_cast<int32_t>(name_.size()), name_.data(),
           static_cast<int32_t>(n), static_cast<int32_t>(offset));
  } else if (!ms_->secure_running && ob && ob->trace_notes && ms_->autocall_reading) {
    yhqrel(task_, -1, 0);  // the autocall compile note
    qov::ExecFrame* f = ms_->frame_ring ? ms_->frame_ring->prev : nullptr;
    if (f && f->display_name)
      report(0, 326, len(f->display_name), f->display_name, static_cast<int32_t>(name_.size()), name_.data());
    else
      report(0, 327, static_cast<int32_t>(name_.size()), name_.data());
  }
  std::memset(&ms_->def_name, 0, sizeof ms_->def_name);
  ms_->store_mode = 0;
  --ms_->def_active;
}

}  // namespace
}  // namespace oc

namespace oc {
void dropAbandonedDefinition(MacroState* ms, qov::EnvCtx* env) {
  freePending(ms, env);
  freeLineGaps(ms, env);
  freeCapturedSource(ms, env);
}
}  // namespace oc

using namespace oc;

namespace {
// The last captured line ends just after the ";" that ends %MEND.
void cutCapturedSource(MacroState* ms) {
  auto* b = static_cast<qov::SourceBlock*>(ms->source_tail);
  if (!b) return;
  std::string_view line(b->text, static_cast<size_t>(b->length));
  size_t at = std::string_view::npos;
  for (size_t i = line.size(); i >= 5 && at == std::string_view::npos; --i) {
    std::string_view w = line.substr(i - 5, 5);
    if (w[0] == '%' && sameName(w.data() + 1, 4, "MEND", 4)) at = i;
  }
  if (at == std::string_view::npos) return;
  size_t semi = line.find(';', at);
  if (semi != std::string_view::npos) b->length = static_cast<int32_t>(semi + 1);
}

}  // namespace

int32_t yjmend(qov::TaskCtx* task) {
  MacroState* ms = macroState(task);
  qov::EnvCtx* env = task->env;
  if (ms->not_compiled_noted) yyesxc(kErrorStatus);
  if (!ms->session_catalog || ms->def_active < 1) {
    report(kErrorStatus, 29);
    yjdr(task, 0);
    freeCapturedSource(ms, env);
    ms->store_mode = 0;
    ms->autocall_reading = 0;
    return 0;
  }
  TokenGuard t(task);
  std::string_view def_name(ms->def_name.text, ms->def_name.length);
  if (!yjlooka(task, ";", 1, -1, 0, nullptr, 0, 0)) {
    bool first = true;
    for (;;) {
      yjdelne(task, t.get(), nullptr, 3);
      if (endsStatement(t.get())) break;
      if (first) {
        ms->mend_line = t->last_line - ms->def_base_line;
        if (!isName(t.get()) || t->length > 32 || !sameName(t->text, t->length, def_name.data(), len(def_name)))
          report(kWarningStatus, 33, static_cast<int32_t>(t->length), t->text);
      }
      first = false;
    }
  } else {
    yjdelne(task, t.get(), nullptr, 3);
  }
  yjsemi(task, t.get());
  cutCapturedSource(ms);
  if (ms->mend_line == 0) ms->mend_line = t->last_line - ms->def_base_line;
  qov::MiText end{qov::MI_END, 0, {}};
  yjinst(task, &end, qov::kOpcodeOnlyLength);
  ms->mend_line = 0;
  // What the definition left open.
  int32_t open_do = 0;
  if (ms->control_stack) {
    auto* e = entries<qov::ControlEntry>(ms->control_stack);
    for (int32_t k = 0; k < head(ms->control_stack)->count; ++k)
      if (e[k].kind == 'D') ++open_do;
  }
  bool failed = ms->not_compiled_noted != 0 || !ms->def_member;
  if (!failed) {
    if (ms->goto_used && !ms->label_seen) {
      report(kErrorStatus, 63, len(def_name), def_name.data());
      ++ms->def_errors;
      failed = true;
    }
    if (open_do) {
      report(kErrorStatus, 82, open_do, len(def_name), def_name.data());
      ++ms->def_errors;
      failed = true;
    }
    // A jump whose target no statement fixed would jump to a wrong instruction.
    if (!failed && ms->branch_pending) {
      auto* bp = entries<qov::BranchPending>(ms->branch_pending);
      for (int32_t k = 0; k < head(ms->branch_pending)->count; ++k)
        if (bp[k].target == -1) {
          report(kErrorStatus, kMsgOpenTarget, len(def_name), def_name.data());
          ++ms->def_errors;
          failed = true;
          break;
        }
    }
    if (failed) report(0, 105);
  }
  if (!failed) {
    SecondPass pass(task, ms);
    pass.run();
    clearLineFields(ms);
    return 0;
  }
  // A failed definition: the first-pass member this definition opened is removed.
  if (ms->def_member) {
    void* member = ms->def_member;
    ms->def_member = nullptr;
    int32_t rc = ylmclos(member);
    qov::MemberDescriptor md = ms->store_mode ? describe(ms->stored_catalog, qov::kStoredFirstPass, 0)
                                              : describe(ms->session_catalog, def_name, 0);
    if (rc >= 0) rc = ylmdel(&md);
    if (rc < 0 && !notFound(rc)) symtab::abortSequence(env, rc);
  }
  freeCompileTables(ms, env);
  freeLineGaps(ms, env);
  freeCapturedSource(ms, env);
  freePending(ms, env);
  freeLabels(ms);
  std::memset(&ms->def_name, 0, sizeof ms->def_name);
  ms->store_mode = 0;
  --ms->def_active;
  clearLineFields(ms);
  return 0;
}

int32_t yjmdnst(qov::TaskCtx* task) {
  MacroState* ms = macroState(task);
  int32_t was = ms->def_active;
  if (ms->def_active > 0) --ms->def_active;
  if (was == 2) ytforce(task, 0);
  return 0;
}
