// The rest of the support library: debug words, the font registry key, waits on kernel
// objects, min, and the exported sk memory and text primitives (the host may call those;
// inside the modules only skStrLen is used).
#pragma once
#include <cstdint>

#include "frame/frame.h"

extern "C" {

// Level of a NUL-terminated word in the session's debug-word list (option 4163); 0 when
// the word is not listed. A leading "-" of the word is ignored.
int32_t zbugi(const char* word);
// The font registry key for the session locale (base, "\" and locale or language code when
// that key has values) into out; returns its length, 0 when base does not fit.
int32_t zkfntkey(const char* base, char* out, int32_t capacity);
// Waits through thread (null or the kernel handle: its current, else default thread).
int32_t kqWait(void* thread, int32_t count, void* objects, int64_t value, int32_t flag,
               int32_t value2);
int32_t min(int32_t a, int32_t b);

}  // extern "C"

QOV_EXPORT int32_t skUnsup();
QOV_EXPORT int64_t skStrLen(const char* text);
QOV_EXPORT int64_t skStrTLen(const char32_t* text);
QOV_EXPORT void skStrCpy(const char* src, char* dst);
QOV_EXPORT void skStrTCpy(const char32_t* src, char32_t* dst);
QOV_EXPORT void skStrUp(char* text, int64_t len);
QOV_EXPORT void skStrLow(char* text, int64_t len);
QOV_EXPORT int32_t skMemNot(int32_t value, const void* block, int64_t len);
QOV_EXPORT int32_t skMemTNot(int32_t value, const void* block, int64_t count);
QOV_EXPORT void skMemSet(void* block, int32_t value, int64_t len);
QOV_EXPORT void skMemTSet(void* block, int32_t value, int64_t count);
QOV_EXPORT int32_t skMemCmp(const void* a, const void* b, int64_t len);
QOV_EXPORT int32_t skWMemCmp(const void* a, const void* b, int64_t count);
QOV_EXPORT void skMemCpy(const void* src, void* dst, int64_t len);
QOV_EXPORT void skMemSCpy(const void* src, void* dst, int64_t len);
// A copy of len bytes in a block of pool (flags 0); null for a null pool or source or
// when the allocation fails.
QOV_EXPORT void* skMemDup(const void* src, int64_t len, qov::MemoryPool* pool);
QOV_EXPORT int64_t skMemScan(const void* block, int64_t len, int32_t value);
QOV_EXPORT int64_t skMemNScan(const void* block, int64_t len, int32_t value);
QOV_EXPORT int64_t skMemTNScan(const void* block, int64_t count, int32_t value);
// 1 when any of the doubles is missing (top 16 bits all set).
QOV_EXPORT int32_t skMissArray(const double* values, int64_t count);
