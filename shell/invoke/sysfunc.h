// The %SYSFUNC slot and its helpers (sysfunc.cpp): yjsysf (slot 29), the argument parser
// yjarg, the pooled argument blocks and string records, and the error result yjsysfer.
#pragma once
#include <cstdint>

#include "host/functions.h"
#include "host/macro_state.h"
#include "host/scanner.h"

extern "C" {
void yjsysf(qov::TaskCtx* task, int32_t code, qov::Token* token, qov::MacroString* output);
qov::FncArgBlock* yjarg(qov::TaskCtx* task, qov::Token* token, int32_t maximum, int32_t split,
                        int32_t* status);
qov::FncArgBlock* yjfncpara(qov::EnvCtx* env, int64_t n);
void yjfncparf(qov::EnvCtx* env, qov::FncArgBlock* block);
qov::StringRecord* yjxstra(qov::EnvCtx* env);
void yjxstrf(qov::EnvCtx* env, qov::StringRecord* record);
void yjsysffp(qov::TaskCtx* task, qov::FncArgBlock* block);
void yjsysfer(qov::TaskCtx* task, int32_t code, const qov::FncDescription* description,
              qov::MacroString* output, const void* value, int32_t warn, int32_t empty);
}
