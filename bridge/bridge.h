// The graphics services of the graph module: the program launcher, the Java bridge and its
// output capture, graph names, hexadecimal and base64, colours and graph options. The
// entries are exported C functions the host calls; helpers shared between files are here.
#pragma once
#include <cstdint>

#include "frame/frame.h"
#include "host/graphics.h"
#include "host/kernel.h"

// Graph names, hexadecimal, base64.
QOV_EXPORT int32_t ggtd(char* out);
QOV_EXPORT uint32_t gdcvhex(char* text, int32_t length);
QOV_EXPORT int32_t encode_base64(const unsigned char* data, int64_t n, char* out, int64_t size,
                                 int64_t* length, int32_t line_breaks);
QOV_EXPORT int32_t decode_base64(const char* text, int64_t n, unsigned char* out, int64_t size,
                                 int64_t* length);

// Graph options.
QOV_EXPORT qov::GraphOptions* ggzge_t(qov::GraphSubLib* library, qov::EnvCtx* env);
QOV_EXPORT qov::GraphOptions* ggzread();
QOV_EXPORT int32_t ggzinit(qov::GraphOptions* block);
QOV_EXPORT qov::GraphOptions* localgzcom();
QOV_EXPORT int32_t ggzrd2(void* member, void** buffer, int64_t* length);
QOV_EXPORT void goptcln(qov::EnvCtx* env, qov::ResourceSlot* slot);
QOV_EXPORT qov::GraphSubLib* ggxget(qov::EnvCtx* env);

// Colours.
QOV_EXPORT int32_t ggcolor(const char* text, int32_t length, qov::ColorValue* value, int32_t flag);
QOV_EXPORT int32_t getcolor(const char* text, int32_t length, qov::ColorValue* value);
QOV_EXPORT void* ggccache(int32_t create);
QOV_EXPORT void ggcchln(qov::EnvCtx* env, qov::ResourceSlot* slot);
QOV_EXPORT int32_t regcolor(const char* text, int32_t length, qov::ColorValue* value);
QOV_EXPORT int32_t ggclkup(const char** text, int32_t* length, const char* table, int32_t width,
                           int32_t count);
QOV_EXPORT int32_t ggclrst(char* name, void* colour, int32_t length);
QOV_EXPORT int32_t ggclrst2(char* name, qov::ColorValue* value, int32_t length);
QOV_EXPORT void ggc2rgb(char* text, int32_t length, char* out);
// ggrgb2c writes into a field of size bytes, blank-padded.
QOV_EXPORT void ggrgb2c(const char* name, char* out, int32_t size);
QOV_EXPORT int32_t ggclrld(qov::GraphSubLib* library, int32_t first, int32_t second, const void* list);

// Program launcher.
QOV_EXPORT int32_t cmdlaunch(const char* program, const char* const* arguments,
                             const char* const* environment);

namespace bridge {

// The environment that owns the named task slot as env sees it (env itself when the host
// reports no owner), or null without an environment.
qov::EnvCtx* slotEnv(qov::EnvCtx* env, const char* name, int32_t length);
// The graph control block of env's owner (null: none).
qov::GraphControlBlock* controlBlock(qov::EnvCtx* env);
// The value of a resource slot named in a task slot, and the slot itself.
qov::ResourceSlot* namedResource(qov::EnvCtx* env, const char* name, int32_t length);

// Wide texts through the session transcoder.
int32_t toWide(const char* text, int32_t length, char32_t* out, int32_t* count);

}  // namespace bridge
