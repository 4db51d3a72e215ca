// The macro symbol tables inside expandr: the threaded AVL tree, the node store, finding,
// storing and deleting variables, spill catalogs, %DO index slots, automatic variables and
// the module's text and number helpers. Service-table entries take the task context; the
// internal routines take the environment.
#pragma once
#include <cstdint>

#include "frame/frame.h"
#include "host/catalog.h"
#include "host/macro_state.h"
#include "host/services.h"

extern "C" {

// ---- text and number helpers
int32_t zlwidth(uint64_t value);
int32_t wzclchr(int64_t value, char* buffer, int32_t width);
int32_t wzcmchr(int64_t value, char* buffer, int32_t width);
void wzstjls(char* text, int32_t field_length, int32_t mode, int32_t* text_length, int32_t* start);
int32_t wzstjus(char* text, int32_t field_length, int32_t mode);
int32_t vzatl(int32_t character, const char* buffer, int32_t length);
int32_t vzstl(const char* buffer, int32_t length, const uint8_t* table);
int32_t wzstnot(const char* buffer, int32_t length, int32_t character);
void wzstrnc(char* buffer, int32_t length, int32_t new_character, int32_t old_character);
int32_t LoggerCapture(void* logger, int32_t event, ...);
int32_t LoggerRender(void* logger, void* first, void* second, ...);

// ---- threaded AVL tree
void* zavl_add_tchra(void** root, void* node, int64_t key_offset, int64_t key_length);
void* zavl_find_tchra(void* root, const void* key, int64_t key_offset, int64_t key_length);
void* zavl_rem_tchra(void** root, const void* key, int64_t key_offset, int64_t key_length);

// ---- node store
int32_t yjinmg(qov::EnvCtx* env, const char* key, int32_t scope, qov::SymbolNode** node);
int32_t yjinmp(qov::EnvCtx* env, const char* name, int32_t name_length, int32_t scope,
               const void* value, int64_t value_length, uint64_t flags);
void yjsymne(qov::TaskCtx* task);

// ---- finding, storing, deleting
int32_t find_var(qov::EnvCtx* env, const char* name, int32_t name_length, int32_t search_mode,
                 uint64_t* flags, int32_t* where, qov::EnvCtx** found_env);
int32_t whichtab(qov::EnvCtx* env, int32_t store_mode, int32_t find_code, char* error_buffer,
                 const char* name, int32_t type, int32_t* scope);
int32_t yjsympc(qov::TaskCtx* task, const char* name, int32_t name_length, const char* value,
                int32_t value_length, int32_t store_mode, char* error_buffer);
int32_t yjsympn(qov::TaskCtx* task, const char* name, int32_t name_length, int32_t store_mode,
                char* error_buffer, double number);
int32_t yjsympm(qov::TaskCtx* task, const char* name, int32_t name_length, int64_t value,
                int32_t store_mode, char* error_buffer, int32_t scope);
int32_t get_var(qov::TaskCtx* task, const char* name, int32_t name_length, char** text,
                int32_t* length, double* number, int32_t search_mode, char* error_buffer);
int32_t yjsymgc(qov::TaskCtx* task, const char* name, int32_t name_length, char** text,
                int32_t* length, int32_t search_mode, char* error_buffer);
int32_t yjsymuq(qov::TaskCtx* task, const char* name, int32_t name_length, char** text,
                int32_t* length, int32_t search_mode, char* error_buffer);
int32_t yjsymgn(qov::TaskCtx* task, const char* name, int32_t name_length, double* number,
                int32_t search_mode, char* error_buffer);
int32_t yjsymd(qov::TaskCtx* task, const char* name, int32_t name_length, int32_t search_mode,
               int32_t options, char* error_buffer);
int32_t del_var(qov::EnvCtx* env, const char* name, int32_t name_length, int32_t search_mode,
                int32_t options, char* error_buffer);
int32_t yjsymdt(qov::TaskCtx* task, const qov::TokenText* token, qov::MacroString* first,
                qov::MacroString* second);

// ---- spill catalogs
int32_t member(qov::EnvCtx* env, int32_t scope);
int32_t openxl(qov::EnvCtx* env, int32_t scope, char* name, void** catalog, void** member_handle,
               char* error_buffer);
int32_t yjswxl(qov::EnvCtx* env, const void* value, int64_t value_length, uint64_t flags,
               void** catalog, void** member_handle, double number);
int32_t yjsrxl(qov::EnvCtx* env, const char* name, uint64_t* flags);

// ---- %DO index slots
void yjsymrg(qov::TaskCtx* task, const char* name, int32_t name_length, qov::DoIndexCell* cell);
void yjsymrx(qov::TaskCtx* task, const char* name, int32_t name_length);
qov::DoIndexCell* yjsymrf(qov::TaskCtx* task, const char* name, int32_t name_length);
qov::DoIndexCell* yjsymrl(qov::EnvCtx* env, const char* name, int32_t name_length, int32_t scope);
int32_t yjsymru(qov::EnvCtx* env, const char* name, int32_t name_length, int32_t scope,
                int32_t type, const void* value, int64_t value_length);

// ---- automatic variables
int32_t yjsymgs(qov::TaskCtx* task, const char* name, char** value, int32_t* length, int32_t* aux,
                int32_t* type);
int32_t yjsymps(qov::TaskCtx* task, const char* name, char* value, int32_t value_length,
                int32_t type);
int32_t yjsymrdnly(qov::TaskCtx* task, const char* name, int32_t length);
int32_t yjghstnm(qov::EnvCtx* env);
int32_t yjgthsnm(qov::EnvCtx* env);

}  // extern "C"

namespace symtab {

inline constexpr uint64_t kMissingBits = 0xFFFFFE0000000000ull;
inline constexpr int32_t kErrorStatus = 1012, kWarningStatus = 4;
inline constexpr int32_t kSet = 157;
inline constexpr int32_t kErrorBufferCapacity = 255;

double missingValue();
inline qov::ScopeRecord* scopes(qov::MacroState* ms) { return ms ? ms->scope_array : nullptr; }
inline int32_t depthOf(qov::MacroState* ms) {
  return ms && ms->scope_array ? ms->scope_array[0].depth : 0;
}
// The nearest macro state block from env's principal outward through the parents.
qov::MacroState* nearestState(qov::EnvCtx* env, qov::EnvCtx** owner = nullptr);
// The environment whose pool holds copies handed to callers.
inline qov::MemoryPool* envPool(qov::EnvCtx* env) { return env->principal->pool; }
// Allocates from the pool or ends the step through ytnomem.
void* allocOrEnd(qov::MemoryPool* pool, uint64_t size, int32_t flags);
char* copyText(qov::MemoryPool* pool, const char* text, int64_t length, int32_t flags);
bool hasAutomaticPrefix(const char* name, int32_t length);
// The name buffer: trailing blanks removed when strip, cut to 33, upper case, NUL-ended.
int32_t nameBuffer(const char* name, int32_t length, bool strip, char out[34]);
// The number formatted with yfxpn (width 12, code 99), left-justified, into number_text.
int32_t formatNumber(qov::MacroState* ms, double value);
// The integer right-justified in 20 and left-justified, NUL-ended into out[21].
int32_t integerText(int64_t value, char out[21]);
// A scope's node of a key (32 bytes, blank-padded, upper case), through the scope's name
// index when it has one, else through the tree; null when absent (or no tree).
qov::SymbolNode* findNode(qov::ScopeRecord& sc, const char* key);
// The same with the key's hash (keyHash) already made.
uint64_t keyHash(const char* key);
qov::SymbolNode* findNode(qov::ScopeRecord& sc, const char* key, uint64_t hash);
// yjinmp's store into a scope of env; known, when not null, is the scope's node of the name
// (found by the caller), so that it is not looked up again.
int32_t storeValue(qov::EnvCtx* env, const char* name, int32_t name_length, int32_t scope,
                   qov::SymbolNode* known, const void* value, int64_t value_length, uint64_t flags);
// Inserts a node in the scope's tree and index; the node of the key already there, if any.
qov::SymbolNode* addNode(qov::ScopeRecord& sc, qov::SymbolNode* node);
// Takes the node of a key out of the scope's tree and index; null when absent.
qov::SymbolNode* removeNode(qov::ScopeRecord& sc, const char* key);
// False when no local scope (1 up) has ever held the key: the global scope is the only one
// a search needs. localScopeSpills ends that for the run (a local scope uses a catalog).
bool maybeLocal(const char* key);
bool maybeLocal(const char* key, uint64_t hash);
void localScopeSpills();
// The abort sequence for unrecoverable catalog failures: does not return (the ending is a call
// not marked as such, as for nestingTooDeep).
void runAbortSequence(qov::EnvCtx* env, int32_t status);
[[noreturn]] [[gnu::always_inline]] inline void abortSequence(qov::EnvCtx* env, int32_t status) {
  runAbortSequence(env, status);
  __builtin_unreachable();
}

// Writes a message into the error buffer (capacity, then a NUL) or to the log with the
// error status (none when status is 0).
template <typename... A>
void note(char* error_buffer, int32_t capacity, int32_t status, int32_t number, A... args) {
  if (error_buffer) {
    int32_t n = ypmrstr(error_buffer, capacity, kSet, number, args...);
    error_buffer[n < 0 ? 0 : (n > capacity ? capacity : n)] = 0;
  } else {
    ypmrlog(kSet, number, args...);
    if (status) yyesxc(status);
  }
}

}  // namespace symtab
