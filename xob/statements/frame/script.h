// The script context of the statement classes' methods and the small calls they share.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>

#include "host/objects.h"
#include "xob/core/script_args.h"
#include "xob/statements/frame/frame.h"

namespace xob::stmt {

const qov::MethodCtx* ctxOf(void* ctx);
int32_t logged(int32_t rc);
int32_t release(qov::HostObject* o);
int32_t readKind(qov::HostObject* o, int32_t* kind);
// Rows whose atom is in skip are left out.
int32_t writeRows(qov::HostObject* o, const ScriptCtx& c, std::span<const Opt> rows,
                  std::span<const int16_t> skip = {});
int32_t addCounted(qov::HostObject* bag, const char* name, const char* value, int32_t len);
qov::pblk textPb(int16_t key, const char* t);
int32_t readInt(qov::HostObject* o, int16_t atom, int32_t* value);
// Sets the substitution values of the internal error (unit, line) and returns it.
int32_t internalError(const char* unit, int32_t line);

}  // namespace xob::stmt
