// The definition compiler: instruction emission, the compile tables, %MACRO, the control
// statements, %MEND and the stored-macro functions. Records are those of
// host/macro_records.h; every record reaches the member through yjinst.
#pragma once
#include <cstdint>
#include <string_view>

#include "host/cipher.h"
#include "host/macro_records.h"
#include "shell/compiler/opencode.h"

extern "C" {
int32_t yjinst(qov::TaskCtx* task, const void* record, int32_t length);
int32_t yjtext(qov::TaskCtx* task, qov::Token* token);
int32_t yjemtlno(qov::EnvCtx* env, int64_t first, int64_t last, int32_t flag);
void yjbpent(qov::EnvCtx* env, void* table, int64_t key);
void yjbpfil(void* table, int64_t key, int64_t target);
int32_t yjlabel(qov::TaskCtx* task, qov::NameRecord* name);
void* yjdbl(qov::TaskCtx* task, int32_t n, void* block, int32_t header_and_entry, int32_t entry);
int32_t yjmacst(qov::TaskCtx* task, qov::Token* token, void* buffer, void** branch_pending,
                void** control_stack, int32_t run_now, const char* keywords);
int32_t yjaddnm(qov::EnvCtx* env, int32_t kind, qov::NameRingNode** node, const qov::NameRecord* name);
int32_t yjnamef(qov::EnvCtx* env, int32_t kind, qov::NameRingNode** node, const qov::NameRecord* name);
int32_t yjrmnm(qov::TaskCtx* task, const qov::CountedText* name, int32_t kind);
int32_t yjmacsrc(qov::TaskCtx* task, const char* text, int32_t length, int32_t continued);
int32_t yjif(qov::TaskCtx* task, void* token, void* table, void* stack);
int32_t yjthenx(qov::TaskCtx* task, qov::Token* token);
int32_t yjelsex(qov::TaskCtx* task, qov::Token* token, void* table, void* stack);
int32_t yjdo(qov::TaskCtx* task, void* token, void* table, void* stack);
int32_t yjend(qov::TaskCtx* task, void* token, void* table);
int32_t yjgoto(qov::TaskCtx* task, void* token, int32_t go);
int32_t matching_if(qov::EnvCtx* env);
int32_t yjmend(qov::TaskCtx* task);
int32_t yjmdnst(qov::TaskCtx* task);
// The cipher of secured macros (slots 53-55).
int32_t yjeaml(qov::EnvCtx* env);
int32_t yjspcphr(qov::EnvCtx* env, qov::CipherObject** object);
int32_t yjeamu(qov::EnvCtx* env);
}

namespace oc {

// Messages of set 157 that only this build writes.
inline constexpr int32_t kMsgOpenTarget = 906;    // a jump target still open at %MEND
inline constexpr int32_t kMsgDamagedMember = 905; // a stored member failed its checks

// The counted tables of the compiler.
template <typename E>
E* entries(void* table) {
  return reinterpret_cast<E*>(static_cast<char*>(table) + sizeof(qov::TableHead));
}
inline qov::TableHead* head(void* table) { return static_cast<qov::TableHead*>(table); }
inline qov::ControlEntry* topEntry(MacroState* ms) {
  if (!ms->control_stack || head(ms->control_stack)->count <= 0) return nullptr;
  return &entries<qov::ControlEntry>(ms->control_stack)[head(ms->control_stack)->count - 1];
}

// The first error of a definition: 157/105 once, not_compiled_noted, autocall_reading off.
void definitionFails(MacroState* ms);
// A statement record {opcode, trigger flag, length, text} of text length + 16 (+ extra).
int32_t emitStatement(TaskCtx* task, int32_t opcode, std::string_view text, int32_t extra = 0,
                      int32_t flag = -1);
// The trigger flag of a text: 1 when it holds a byte marked in trigger_class.
int32_t triggerFlag(MacroState* ms, std::string_view text);
// Flushes the pending text (yjinst with a null record).
inline void flushPending(TaskCtx* task) { yjinst(task, nullptr, 0); }
// Frees the compile tables and the line-gap list of the definition.
void freeCompileTables(MacroState* ms, qov::EnvCtx* env);
void freeLineGaps(MacroState* ms, qov::EnvCtx* env);
// What a definition that its input's end cut off (no %MEND) left: its pending text, line
// gaps and captured source.
void dropAbandonedDefinition(MacroState* ms, qov::EnvCtx* env);
void freeCapturedSource(MacroState* ms, qov::EnvCtx* env);
// Pool allocation that ends the task when memory runs out.
void* compileAlloc(TaskCtx* task, int64_t size, int32_t flags = qov::kPoolTextZeroed);
void compileFree(qov::EnvCtx* env, void* block, int64_t size);
// A name record: the name upper-cased and blank-padded.
qov::NameRecord upperName(std::string_view name);
// Names compared without regard to case (trailing blanks ignored).
bool sameName(const char* a, int32_t alen, const char* b, int32_t blen);
// The keyword code of a word of at most 16 characters, or -1.
int32_t keywordCode(std::string_view word);

}  // namespace oc

namespace run {
// The record-format text of the innermost pending autocall member (its path), or empty.
std::string_view autocallSourceText(qov::MacroState* ms);
}  // namespace run

