// What the invocation (frames, yjfirst) and the interpreter (yjintrp, the loops) share: the
// records they keep per frame (loop stack, label table, argument nodes, the shared image),
// reading and jumping in a compiled macro, the end of a macro and the failure reports.
#pragma once
#include <cstdint>
#include <string_view>

#include "host/macro_records.h"
#include "host/macro_state.h"
#include "host/services.h"
#include "shell/symbols/symtab.h"

extern "C" {
int32_t yjinvok(qov::TaskCtx* task, void** member, qov::NameRecord* name);
int32_t yjinvsc(qov::TaskCtx* task, qov::Token* token, int32_t style);
int32_t yjmaccs(qov::TaskCtx* task, void** member, qov::NameRecord* name);
int32_t yjsysmsc(qov::TaskCtx* task, qov::Token* token, void* buffer, int32_t run);
int32_t yjfirst(qov::TaskCtx* task, void* member, int32_t indent, qov::NameRecord* name);
int32_t yjintrp(qov::TaskCtx* task, int32_t resume);
void yjautoc(qov::TaskCtx* task, qov::NameRecord* name);
int32_t yjautol(qov::EnvCtx* env, char* buffer, int32_t* length);
int32_t yjfail(qov::TaskCtx* task, qov::NameRecord* name);
int32_t yjcopy(qov::TaskCtx* task, qov::Token* token, void* buffer, int32_t run_now, const char* keywords);
int32_t yjlooka(qov::TaskCtx* task, const char* text, int32_t length, int32_t mode, int32_t blanks,
                void* buffer, int32_t kind, int32_t subkind);
int32_t yjcalev(qov::TaskCtx* task, const char* text, int32_t length, double* value, char** result,
                char delimiter, uint32_t options);
// Checks one record of a member read record by record (readCompiledMacro's rules).
int32_t checkMacroRecord(const void* record, int64_t length, int64_t number, int64_t count,
                         qov::MacroProblem* problem);
}

namespace run {

using qov::ExecFrame;
using qov::MacroState;
using qov::TaskCtx;
using symtab::kErrorStatus;
using symtab::kSet;
using symtab::kWarningStatus;

// The image of a compiled macro held in memory, shared by the running frames of the same
// macro (same name, source catalog, compile date, stamp, count and size). The last user
// frees it. Kept in the frame's index_block; image and index point into it.
struct SharedImage {
  int64_t users;
  qov::NameRecord name;
  void* source_catalog;
  int64_t compile_date;
  char stamp[8];
  int32_t count;
  int64_t image_size;
  uint8_t* image;
  int64_t* index;
};

// One open loop of a frame.
struct LoopRecord {
  int16_t loop_id;
  int64_t body;           // first instruction of the body
  int64_t position;       // member position of the body (record by record)
  int64_t from, to, by;
  int32_t bound_status;   // 0 good, 1 not an integer, 2 no memory
  char* condition;        // %WHILE, %UNTIL: a copy of the condition
  int32_t condition_length;
  char name[33];
  int32_t name_length;
  qov::DoIndexCell* cell;
};
struct LoopStack {
  int32_t top;  // -1: empty
  int32_t capacity;
  LoopRecord* records;
};

struct LabelEntry {
  uint16_t length;
  char name[32];
  int64_t instruction;
};
struct LabelTable {
  int32_t count;
  int32_t capacity;
  LabelEntry* entries;
};

// One argument of a call, in call order.
struct ArgNode {
  int32_t kind;  // 1 positional, 0 keyword
  uint16_t name_length;
  char name[32];
  char* value;
  ArgNode* next;
};

// Message numbers of set 157 written here.
enum : int32_t {
  kMsgCalled = 113, kMsgParmValue = 114, kMsgEnding = 115, kMsgAbortEnd = 94,
  kMsgReleaseReport = 20, kMsgBadOpcode = 369, kMsgHeaderOpcode = 370, kMsgPairing = 371,
  kMsgIoEnd = 355, kMsgIoName = 375,
};

// Autocall step of yjinvok (autocall.cpp): 1 when the source member was made pending.
int32_t autocallSearch(TaskCtx* task, MacroState* ms, const qov::NameRecord& name);

inline MacroState* stateOf(TaskCtx* task) { return symtab::nearestState(task->env); }
inline qov::MemoryPool* poolOf(TaskCtx* task) { return symtab::envPool(task->env); }
inline qov::OptionsBlock* optionsOf(TaskCtx* task) {
  for (qov::EnvCtx* e = task->env ? task->env->principal : nullptr; e; e = e->parent ? e->parent->principal : nullptr)
    if (e->anchors && e->anchors->options_block) return static_cast<qov::OptionsBlock*>(e->anchors->options_block);
  static qov::OptionsBlock none{};
  return &none;
}
inline ExecFrame* innermost(MacroState* ms) { return ms->frame_ring ? ms->frame_ring->prev : nullptr; }
inline bool tracing(TaskCtx* task, MacroState* ms) { return optionsOf(task)->trace_notes && ms->secure_running == 0; }
inline std::string_view nameView(const qov::NameRecord& n) {
  size_t len = n.length > 32 ? 32 : n.length;
  while (len > 0 && n.text[len - 1] == ' ') --len;
  return {n.text, len};
}
inline const char* displayName(ExecFrame* f) { return f->display_name ? f->display_name : ""; }

template <typename... A>
void report(int32_t status, int32_t number, A... args) {
  ypmrlog(kSet, number, args...);
  if (status) yyesxc(status);
}

// Records: the frame's in-memory image (through the index) or the member read one by one.
inline bool inMemory(const ExecFrame* f) { return f->image != nullptr; }
// Deciphers record position of a secured macro's frame in place (length in and out): 0, or
// the cipher's code. A frame without a cipher object passes records through.
int32_t decipherAt(ExecFrame* f, int64_t position, void* record, int64_t* length);
inline int32_t decipherRecord(ExecFrame* f, void* record, int64_t* length) {
  return decipherAt(f, f->instr_no, record, length);
}
// Releases the frame's cipher object (every ending of a secured macro's frame).
void releaseFrameCipher(MacroState* ms, ExecFrame* f);
// Reads the next instruction into the frame (instr_no already advanced): 0, or -1 after a
// damaged record (reported) or an I/O failure (the task ends).
int32_t fetchRecord(TaskCtx* task, MacroState* ms, ExecFrame* f);
// Continues at instruction target on the next fetch.
void jumpTo(TaskCtx* task, ExecFrame* f, int64_t target);
// yjjump: positions a member read record by record so that the next read is target.
void yjjump(TaskCtx* task, int64_t current, int64_t target, void* member);
// yjtosrc: pushes a statement record's text back, then queues text.
void yjtosrc(TaskCtx* task, const void* record, const char* text, int32_t length);

// The release report (157/20) after a damaged record; the caller ends the macro.
void releaseReport(TaskCtx* task, MacroState* ms, ExecFrame* f, int32_t status);
// An unrecoverable member failure: reported, then the task is aborted (does not return; the
// ending is a call not marked as such, as for symtab::nestingTooDeep).
void endOnIoFailure(TaskCtx* task, MacroState* ms, ExecFrame* f, int32_t status);
[[noreturn]] [[gnu::always_inline]] inline void ioFailure(TaskCtx* task, MacroState* ms, ExecFrame* f, int32_t status) {
  endOnIoFailure(task, ms, f, status);
  __builtin_unreachable();
}

// Links and unlinks a frame of the ring; a frame's owned blocks.
void unlinkFrame(MacroState* ms, ExecFrame* f);
void releaseImage(TaskCtx* task, ExecFrame* f);
void freeFrame(TaskCtx* task, ExecFrame* f);

// End of a macro with a result (the interpreter's finishing steps); returns the result.
int32_t finishMacro(TaskCtx* task, MacroState* ms, ExecFrame* f, int32_t result);
// Ends every frame at a task end, innermost first, without notes or scanner input.
void endAllFrames(TaskCtx* task, MacroState* ms);

// Loops (run-time %DO): each returns 0 to go on, -1 when the macro must end with an error.
int32_t doIterative(TaskCtx* task, MacroState* ms, ExecFrame* f, const qov::MiDoIter* r);
int32_t doIterativeEnd(TaskCtx* task, MacroState* ms, ExecFrame* f, const qov::MiLoopEnd* r);
int32_t doWhile(TaskCtx* task, MacroState* ms, ExecFrame* f, const qov::MiDoCond* r, bool until);
int32_t doConditionEnd(TaskCtx* task, MacroState* ms, ExecFrame* f, const qov::MiLoopEnd* r, bool until);
// Gives back every open loop of the frame (the macro ends).
void closeLoops(TaskCtx* task, ExecFrame* f);

}  // namespace run
