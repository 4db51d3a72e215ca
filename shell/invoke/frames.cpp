// Execution frames and locating a macro: yjinvok (slot 16) finds the compiled macro in the
// session catalog or the stored-macro catalog (yjmaccs, slot 42) and pushes its frame on
// the ring; yjinvsc (slot 17) runs a statement-style call; yjsysmsc (slot 58) is
// %SYSMSTORECLEAR. Also reading records, jumps, the statement hand-back and the reports.
#include <cstddef>
#include <cstring>

#include "host/scanner.h"
#include "shell/compiler/compile.h"
#include "shell/compiler/secure.h"
#include "shell/invoke/running.h"

namespace run {
namespace {

// Exactly eight bytes, blank-padded and without a terminating zero, so it may only be copied or
// compared by length.
constexpr char kMacroType[8] = {'M', 'A', 'C', 'R', 'O', ' ', ' ', ' '};

// Absent lets the search go on to the next place; Stop ends it in yjinvok when it comes from the
// session catalog.
enum class Open { Found, Absent, Stop };

// Opens member name of type MACRO in catalog. Failures other than "not present" are
// written; the recoverable ones go on, 0x8001f857 stops the search, the rest abort.
Open openMember(TaskCtx* task, void* catalog, const qov::NameRecord& name, void** member) {
  qov::MemberDescriptor md{};
  md.catalog = catalog;
  md.name = name;
  // The descriptor gets the length without trailing blanks and capped at 32: a name of length 5
  // holding "ABC  " is opened with length 3.
  md.name.length = static_cast<uint16_t>(nameView(name).size());
  std::memcpy(md.type, kMacroType, 8);
  md.value256 = 256;
  md.open_mode = 1;
  int64_t record_length = 0;
  int32_t rc = ylmopen(&md, member, &record_length);
  if (rc >= 0) return Open::Found;
  *member = nullptr;
  // Three codes count as Absent, so the caller can try elsewhere. 0x8001c006 is silent, being the
  // ordinary miss; the other two are logged first.
  uint32_t m = qov::masked(rc);
  if (m == 0x8001c006u) return Open::Absent;
  yprrlog(0, rc);
  if (m == 0x80001002u || m == 0x80001010u) return Open::Absent;
  if (m == 0x8001f857u) return Open::Stop;
  yyesxc(kErrorStatus);
  report(0, kMsgIoEnd);
  yhsabt(task->env, 1);
  yytabrt(6, 1020);
  return Open::Stop;  // a host whose abort returns still ends the search here
}

// A new frame is zero but for its two buffers, which are written before they are read:
// assign_name (by the %LET record before its end record) and text_area (the look-ahead
// record, when lookahead_full is set). A call then clears 350 bytes, not 9.5 KB.
ExecFrame* newFrame(TaskCtx* task) {
  auto* f = static_cast<ExecFrame*>(symtab::allocOrEnd(poolOf(task), sizeof(ExecFrame), qov::kPoolText));
  auto* b = reinterpret_cast<char*>(f);
  constexpr size_t kName = offsetof(ExecFrame, assign_name), kArm = offsetof(ExecFrame, arm_handle);
  constexpr size_t kText = offsetof(ExecFrame, text_area), kAfter = offsetof(ExecFrame, lookahead);
  static_assert(kName < kArm && kArm < kText && kText + sizeof f->text_area <= kAfter);
  // The one extra byte sets the first character of assign_name to zero, so the name reads as empty
  // although the rest of the buffer is left unset.
  std::memset(b, 0, kName + 1);
  std::memset(b + kArm, 0, kText - kArm);
  std::memset(b + kAfter, 0, sizeof(ExecFrame) - kAfter);
  return f;
}

// The ring's head is the outermost frame and head->prev the innermost, which is what innermost()
// returns. A new frame goes in just before the head: with A and B running, pushing C gives B->next
// = C, C->next = A and A->prev = C, while frame_ring stays at A.
void pushFrame(TaskCtx* task, MacroState* ms, void* member, void* source) {
  ExecFrame* f = newFrame(task);
  if (!ms->frame_ring) {
    f->next = f->prev = f;
    ms->frame_ring = f;
  } else {
    ExecFrame* head = ms->frame_ring;
    f->prev = head->prev;
    f->next = head;
    head->prev->next = f;
    head->prev = f;
  }
  f->start_pending = 1;
  ++ms->invocation_count;
  f->compiled_member = member;
  f->source_catalog = source;
  f->caller_ctx = task;
}

// The stored-macro libref of the options block, upper case and blank-padded.
void storedLibref(TaskCtx* task, char out[8]) {
  // The result is not zero-terminated. "mylib" gives "MYLIB" and three blanks, text beyond eight
  // characters is cut, and a null text leaves all blanks, which callers test with blank8.
  std::memset(out, ' ', 8);
  const char* t = optionsOf(task)->stored_libref_text;
  for (int i = 0; t && t[i] && i < 8; ++i) out[i] = t[i] >= 'a' && t[i] <= 'z' ? static_cast<char>(t[i] - 32) : t[i];
}

bool blank8(const char* s) {
  for (int i = 0; i < 8; ++i)
    if (s[i] != ' ') return false;
  return true;
}

// Guards the closing of the stored catalog: a running frame may still read its records from a
// member opened there.
bool storedMacroRunning(MacroState* ms) {
  ExecFrame* head = ms->frame_ring;
  if (!head || !ms->stored_catalog) return false;
  ExecFrame* p = head;
  do {
    if (p->source_catalog == ms->stored_catalog) return true;
    p = p->next;
  } while (p != head);
  return false;
}

}  // namespace

// ---- records ----

void yjjump(TaskCtx* task, int64_t current, int64_t target, void* member) {
  // current is the last record read. Going forward from 5 to 9, three records (6, 7, 8) are read
  // and dropped, so 9 comes next. For a target at or before current the member is repositioned to
  // its start, and records count from 0: for target 3, records 0, 1 and 2 are dropped.
  int64_t skip = 0;
  int32_t rc = 0;
  if (target > current) {
    skip = target - current - 1;
  } else {
    rc = ylmpoin(member, nullptr, 1);
    skip = target;
  }
  int64_t largest = 0;
  if (rc >= 0) rc = ylminfo(member, qov::kInfoLargest, &largest);
  auto* scratch = rc >= 0 ? static_cast<char*>(symtab::allocOrEnd(poolOf(task), static_cast<uint64_t>(largest + 1), qov::kPoolText)) : nullptr;
  for (int64_t i = 0; rc >= 0 && i < skip; ++i) {
    int64_t len = 0;
    rc = ylmread(member, scratch, largest + 1, &len);
    // A positive code would pass the loop's rc >= 0 test and leave the member short of the target,
    // so it is turned into an error.
    if (rc > 0) rc = qov::kMemberNotFound;
  }
  if (scratch) vmfree_handler(poolOf(task), scratch, largest + 1, 0);
  if (rc < 0) {
    yprrlog(0, rc);
    yyesxc(kErrorStatus);
    report(0, kMsgIoEnd);
    yhsabt(task->env, 1);
    yytabrt(6, 1020);
  }
}

void jumpTo(TaskCtx* task, ExecFrame* f, int64_t target) {
  if (!inMemory(f)) {
    // A record read ahead has moved the member one record further.
    int64_t current = f->instr_no + (f->lookahead_full ? 1 : 0);
    // The record held in lookahead belongs to the old place and must not be delivered after the
    // jump. It still counts in current: at instruction 5 with 6 read ahead, a jump to 9 skips only
    // 7 and 8.
    f->lookahead_full = 0;
    yjjump(task, current, target, f->compiled_member);
  }
  // One less than the target, because instr_no is advanced before fetchRecord reads.
  f->instr_no = target - 1;
}

void yjtosrc(TaskCtx* task, const void* record, const char* text, int32_t length) {
  const auto* r = static_cast<const qov::MiStatement*>(record);
  yjcrel2(task, r->text, r->length, 0x8020000, 0);
  yhsdqb(task, task->input, text, length);
}

int32_t fetchRecord(TaskCtx* task, MacroState* ms, ExecFrame* f) {
  if (inMemory(f)) {
    // Record 0 is not an instruction, so valid numbers run from 1 to instr_count - 1.
    if (f->instr_no < 1 || f->instr_no >= f->instr_count) {
      report(0, kMsgBadOpcode, &f->name, static_cast<int32_t>(f->instr_no), 0);
      releaseReport(task, ms, f, 0);
      return -1;
    }
    // No copy is made: record points into an image that other frames may share, so it must not be
    // written through or freed on its own.
    f->record = static_cast<uint8_t*>(f->image) + static_cast<const int64_t*>(f->index)[f->instr_no];
    return 0;
  }
  int64_t len = 0;
  // A look-ahead record is taken as it stands; only a record read from the member below goes
  // through decipherRecord. Both are then checked.
  if (f->lookahead_full) {
    std::memcpy(f->record, f->lookahead, static_cast<size_t>(f->lookahead_len));
    len = f->lookahead_len;
    f->lookahead_full = 0;
  } else {
    int32_t rc = ylmread(f->compiled_member, f->record, f->record_size + 1, &len);
    if (rc > 0) rc = qov::kMemberNotFound;
    if (rc < 0) ioFailure(task, ms, f, rc);
    // Deciphering uses instr_no as the record's position and may change len, so it has to come
    // before checkMacroRecord, which judges the final length.
    if (int32_t d = decipherRecord(f, f->record, &len); d != 0) {
      report(0, 320, d);
      releaseReport(task, ms, f, d);
      return -1;
    }
  }
  qov::MacroProblem problem{};
  if (checkMacroRecord(f->record, len, f->instr_no, f->instr_count, &problem) != 0) {
    // A record shorter than four bytes has no complete opcode; 0 is reported instead of reading
    // past its data.
    int32_t op = len >= 4 ? *static_cast<const int32_t*>(f->record) : 0;
    report(0, kMsgBadOpcode, &f->name, static_cast<int32_t>(f->instr_no), op);
    releaseReport(task, ms, f, 0);
    return -1;
  }
  return 0;
}

void releaseReport(TaskCtx* task, MacroState* ms, ExecFrame* f, int32_t status) {
  if (status < 0) yprrlog(0, status);
  char date[24] = {};
  // compile_date counts days and is turned into seconds for formatting: day 2 becomes 172800.
  double seconds = static_cast<double>(f->compile_date) * 86400.0;
  yfxpn(seconds, 16, 0, 'D', date);
  report(0, kMsgReleaseReport, &f->name, 8, ms->release_stamp, 8, f->stamp, date);
}

int32_t decipherAt(ExecFrame* f, int64_t position, void* record, int64_t* length) {
  auto* c = static_cast<qov::CipherObject*>(f->cipher);
  if (!c) return 0;
  uint8_t data[oc::kCipherDataLength];
  // Name, position, compile date and stamp all enter the data, so a record opens only with the
  // values it was sealed under. Callers must pass the record's own position in the member.
  oc::cipherData(f->name.text, f->name.length, position, f->compile_date, f->stamp, data);
  return oc::openRecord(c, data, record, length);
}

void releaseFrameCipher(MacroState* ms, ExecFrame* f) {
  auto* c = static_cast<qov::CipherObject*>(f->cipher);
  // Cleared before the release, so a second call for the same frame, such as the one in freeFrame,
  // finds nothing to do.
  f->cipher = nullptr;
  auto* ext = ms ? static_cast<qov::CipherExtension*>(ms->cipher_ext) : nullptr;
  if (c && ext) ext->ops->release_object(ext, c);
}

// The frame is not freed here, so what must not outlive the task's normal flow, the cipher object
// and the saved scan, is given back before the abort.
void endOnIoFailure(TaskCtx* task, MacroState* ms, ExecFrame* f, int32_t status) {
  releaseFrameCipher(ms, f);
  yprrlog(0, status);
  report(0, kMsgIoName, &f->name);
  report(kErrorStatus, kMsgAbortEnd, &f->name);
  report(0, kMsgIoEnd);
  if (f->saved_scan) yjuninv(task, reinterpret_cast<int64_t>(f->saved_scan));
  yhsabt(task->env, 1);
  yytabrt(6, 1020);
  // Holds only because the abort calls do not return. Unlike openMember and yjjump, this function
  // has no way to go on after them.
  __builtin_unreachable();
}

// ---- frames ----

void unlinkFrame(MacroState* ms, ExecFrame* f) {
  // A frame that is its own neighbour is the last one, so the ring becomes empty. Otherwise, if
  // the head leaves, its successor becomes the outermost frame. The frame itself is not freed.
  if (f->next == f) {
    ms->frame_ring = nullptr;
  } else {
    f->prev->next = f->next;
    f->next->prev = f->prev;
    if (ms->frame_ring == f) ms->frame_ring = f->next;
  }
  f->next = f->prev = nullptr;
}

void releaseImage(TaskCtx* task, ExecFrame* f) {
  qov::MemoryPool* pool = poolOf(task);
  // index_block decides who owns the record memory. With a share, record points into the shared
  // image, and only the last user frees image, index and share. Without one, record is the frame's
  // own buffer of record_size + 1 bytes.
  if (auto* share = static_cast<SharedImage*>(f->index_block)) {
    if (--share->users == 0) {
      vmfree_handler(pool, share->image, share->image_size > 0 ? share->image_size : 8, 0);
      vmfree_handler(pool, share->index, (share->count + 1) * 8, 0);
      vmfree_handler(pool, share, sizeof *share, 0);
    }
  } else if (f->record) {
    vmfree_handler(pool, f->record, f->record_size + 1, 0);
  }
  // lookahead may point at text_area inside the frame, which goes away with the frame itself; only
  // a separate buffer is freed.
  if (f->lookahead && f->lookahead != f->text_area) vmfree_handler(pool, f->lookahead, f->record_size + 1, 0);
  f->index_block = nullptr;
  f->image = nullptr;
  f->index = nullptr;
  f->record = nullptr;
  f->lookahead = nullptr;
  f->lender = f->borrower = nullptr;
}

// The frame must be out of the ring first (unlinkFrame), or its neighbours would keep pointers to
// freed memory. Open loops are not given back here; closeLoops does that.
void freeFrame(TaskCtx* task, ExecFrame* f) {
  qov::MemoryPool* pool = poolOf(task);
  if (f->display_name) vmfree_handler(pool, f->display_name, 0, 0);
  if (f->parmbuff_text) vmfree_handler(pool, f->parmbuff_text, 0, 0);
  if (f->collect_buf.text) vmfree_handler(pool, f->collect_buf.text, 0, 0);
  if (f->token) ytokfr(task, static_cast<qov::Token*>(f->token));
  if (auto* labels = static_cast<LabelTable*>(f->label_table)) {
    vmfree_handler(pool, labels->entries, 0, 0);
    vmfree_handler(pool, labels, sizeof *labels, 0);
  }
  releaseImage(task, f);
  releaseFrameCipher(stateOf(task), f);
  vmfree_handler(pool, f, sizeof *f, 0);
}

}  // namespace run

using namespace run;

// Returns 0 with *member open, else 1. The catalog stays open between calls and is replaced only
// when the option names another libref. As Absent and Stop both give 1, yjinvok still tries
// autocall after either.
int32_t yjmaccs(qov::TaskCtx* task, void** member, qov::NameRecord* name) {
  MacroState* ms = stateOf(task);
  if (!ms) return 1;
  char libref[8];
  storedLibref(task, libref);
  if (blank8(libref)) return 1;
  if (std::memcmp(libref, "WORK    ", 8) == 0) {
    report(kErrorStatus, 199);
    return 1;
  }
  if (ms->stored_catalog && std::memcmp(ms->stored_libref, libref, 8) != 0) {
    // A running macro pins its catalog: the change of libref is refused with an error, and the old
    // catalog stays open.
    if (storedMacroRunning(ms)) {
      report(kErrorStatus, 209, 8, ms->stored_libref, 8, libref);
      return 1;
    }
    yjcatcl(ms->stored_catalog);
    ms->stored_catalog = nullptr;
    ms->stored_catalog_mode = 0;
  }
  if (!ms->stored_catalog) {
    if (int32_t rc = yjcatop(task->env, libref, &ms->macro_catalog_name, qov::kCatalogRead, &ms->stored_catalog); rc < 0) {
      // Reset so that the next call tries to open the catalog again.
      ms->stored_catalog = nullptr;
      report(0, 194, 8, libref);
      return 1;
    }
    std::memcpy(ms->stored_libref, libref, 8);
    ms->stored_catalog_mode = qov::kCatalogRead;
  }
  Open o = openMember(task, ms->stored_catalog, *name, member);
  return o == Open::Found ? 0 : 1;
}

// Returns 0 when a frame was pushed, 1 when an autocall source is pending and has to be read
// first, 2 when there is nothing to call. The session catalog comes before the stored one, so a
// session macro hides a stored macro of the same name.
int32_t yjinvok(qov::TaskCtx* task, void** member, qov::NameRecord* name) {
  MacroState* ms = stateOf(task);
  *member = nullptr;
  if (!ms) return 2;
  qov::OptionsBlock* ob = optionsOf(task);
  void* source = ms->session_catalog;
  Open o = Open::Absent;
  if (ms->session_catalog) o = openMember(task, ms->session_catalog, *name, member);
  if (o == Open::Stop) return 2;
  if (o != Open::Found && ob->stored_search) {
    if (yjmaccs(task, member, name) == 0) {
      o = Open::Found;
      // Read only after yjmaccs, which may just have opened or replaced the stored catalog.
      source = ms->stored_catalog;
    }
  }
  // Autocall; minihost has no parent environments with macro support and no outer catalog.
  if (o != Open::Found) return autocallSearch(task, ms, *name) == 1 ? 1 : 2;
  if (ms->frame_ring) yjprint(task, 0);
  pushFrame(task, ms, *member, source);
  return 0;
}

// Returns 2 when the token is not a call to run, 1 when yjfirst fails after the frame was pushed,
// and 0 otherwise, also when the macro's run ended early.
int32_t yjinvsc(qov::TaskCtx* task, qov::Token* token, int32_t style) {
  MacroState* ms = stateOf(task);
  if (!ms || !token || token->length == 0 || token->length > 32) return 2;
  qov::NameRecord name{};
  std::memset(name.text, ' ', sizeof name.text);
  std::memcpy(name.text, token->text, token->length);
  for (char& c : name.text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  name.length = token->length;
  if (yjnamef(task->env, style == 'C' ? 'C' : 'S', nullptr, &name) < 0) return 2;
  // A command-style macro whose body holds its own name as a word does not call itself by it.
  if (style == 'C' && ms->frame_ring) {
    ExecFrame* p = ms->frame_ring;
    do {
      if (nameView(p->name) == nameView(name)) return 2;
      p = p->next;
    } while (p != ms->frame_ring);
  }
  void* member = nullptr;
  int32_t rc = yjinvok(task, &member, &name);
  if (rc == 1) {  // an autocall source was pushed: its definition is read first
    yjautoc(task, &name);
    if (auto* in = static_cast<qov::InputSource*>(ms->autocall_input)) in->nesting = -in->nesting;
    return 0;
  }
  if (rc != 0) return 2;
  // yjinvok has just linked the new frame as the innermost. It must be picked up before yjfirst,
  // which may leave other frames above it.
  ExecFrame* called = innermost(ms);
  called->style = static_cast<char>(style);
  if (yjfirst(task, member, 0, &name) != 0) return 1;
  // As the dispatcher does: the started frame runs until it is the innermost, then once more.
  auto alive = [&] {
    // Compares addresses only and never reads through called, since that frame may already have
    // ended and been freed.
    ExecFrame* p = ms->frame_ring;
    if (p) do {
        if (p == called) return true;
        p = p->next;
      } while (p != ms->frame_ring);
    return false;
  };
  // Runs whatever lies above the called frame until that frame is innermost again or gone from the
  // ring.
  while (innermost(ms) != called && alive()) {
    int32_t r = yjintrp(task, 1);
    if (r == qov::kIntrpNothing || r == qov::kIntrpFailed) return 0;
  }
  // Tested again because the loop also ends when the called frame has gone; then another macro's
  // frame, if any, is innermost and must not be run from here.
  if (innermost(ms) == called) yjintrp(task, 1);
  return 0;
}

int32_t yjsysmsc(qov::TaskCtx* task, qov::Token* token, void* buffer, int32_t run) {
  MacroState* ms = stateOf(task);
  if (!ms) return -1;
  // The statement's tail is checked only when there is a token; without one the function goes
  // straight on.
  if (token) {
    yjdelne(task, token, buffer, 0);
    if (token->kind != qov::kTokEndStatement && token->kind != qov::kTokEndInput) {
      report(0, 352);
      yjdr(task, 0);
    }
  }
  if (!run) {  // inside a definition: the record that runs it
    int32_t op = qov::MI_MSTORECLEAR;
    return yjinst(task, &op, 4);
  }
  char libref[8];
  storedLibref(task, libref);
  // Only the catalog of the current libref is cleared. With no libref set, no catalog open, or one
  // open under another libref, the call succeeds without doing anything.
  if (blank8(libref) || !ms->stored_catalog || std::memcmp(libref, ms->stored_libref, 8) != 0) return 0;
  bool reported = false;
  if (ExecFrame* head = ms->frame_ring) {
    ExecFrame* p = head;
    // The walk does not stop at the first hit: each running frame from this catalog gets its own
    // error, and then the catalog stays open.
    do {
      if (p->source_catalog == ms->stored_catalog) {
        report(kErrorStatus, 351, 8, libref, &p->name, 8, libref);
        reported = true;
      }
      p = p->next;
    } while (p != head);
  }
  if (reported) return 0;
  yjcatcl(ms->stored_catalog);
  // With the pointer null, the next yjmaccs opens the catalog afresh.
  ms->stored_catalog = nullptr;
  ms->stored_catalog_mode = 0;
  std::memset(ms->stored_libref, ' ', 8);
  return 0;
}
