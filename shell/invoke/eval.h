// The %EVAL and %SYSEVALF evaluator inside expandr: yjeval (service-table slot 8) parses
// the expression by operator precedence over the host's operator and operand stacks, the
// reducers (eval_reduce.cpp) compute one operator each, and the final check and procconv
// shape the result. The arithmetic itself is in eval_arith.h.
#pragma once
#include <cstdint>

#include "frame/frame.h"
#include "host/eval.h"
#include "host/macro_state.h"
#include "host/services.h"
#include "shell/invoke/eval_arith.h"

extern "C" {
// Evaluates request->text (freed and cleared) into request->result. 0 success; -99 an error
// that has been reported; -1 a reducer error; -2 overflow, division by zero or an invalid
// power; -3 memory exhausted; -69 internal error of a reducer.
int32_t yjeval(qov::TaskCtx* task, qov::EvalRequest* request, void* token_buffer, int32_t flags);
// The arithmetic-trap callback: stores the substitute result and marks the trap as fired in
// the current environment's macro state block, writes the type's message, and returns.
void yjmath(const qov::MathException* exception);
}

namespace qov::eval {

inline constexpr int32_t kSet = 157, kErrorStatus = 1012, kWarningStatus = 4;
inline constexpr int32_t kFailReported = -99, kFailReducer = -1, kFailArith = -2,
                         kFailMemory = -3, kFailInternal = -69;
// Message of set 157 assigned here: a text the 16-bit request lengths cannot carry.
inline constexpr int32_t kMsgTooLong = 990;
// ... and the overflow of a floating evaluation's value (157/159 is the integer one).
inline constexpr int32_t kMsgFloatTooLarge = 991;
inline constexpr int32_t kMaxText = 65534;  // longest expression or result text

// The two stacks of one evaluation with the count of reductions and the code the last
// operator test found.
struct Stacks {
  void* ops;
  void* args;
  int32_t reductions;
  int32_t code;
};

// What the reducers need besides the stacks.
struct ReduceCtx {
  TaskCtx* task;
  MacroState* ms;
  MemoryPool* pool;
  EvalRequest* request;
  uint32_t flags;
};

int32_t yjpopexi(ReduceCtx& rc, Stacks& st);
int32_t yjpopexf(ReduceCtx& rc, Stacks& st);
// 1 when left is an item of the list in right (cut in place), else 0.
int32_t yjin(ReduceCtx& rc, const char* left, char* right, bool numeric, int64_t left_value);
// Date, time and datetime literals: -1 not a literal, 0 converted (text replaced), 2 the
// informat refused the text.
int32_t yjevdt(ReduceCtx& rc, char** text, int32_t* length);
// Applies the conversion type of flags to value; returns the output width.
int32_t procconv(ReduceCtx& rc, double* value, uint32_t flags);

// Whether op_symbols spells the host's default operators, and the code of a blank-padded,
// upper-cased word in that table (-1 when it spells none).
bool defaultOperators(const MacroState* ms);
int32_t defaultOperatorCode(const char word[3]);

// The fast path (eval_fast.cpp): true when it evaluated the request (result set, text
// freed and cleared, status 0); false leaves everything as it was for the general path.
bool evaluatePlain(TaskCtx* task, MacroState* ms, MemoryPool* pool, EvalRequest* request, uint32_t flags);

// Pool texts of the evaluator: allocation ends the task through ytnomem when it fails.
char* newText(MemoryPool* pool, int32_t capacity, int32_t flags);
char* copyText(MemoryPool* pool, const char* text, int32_t length);
void freeText(MemoryPool* pool, char* text);
// The formatted double (zfmt code 99, width), left-justified into a new pool text.
char* numberText(MemoryPool* pool, double value, int32_t width, int32_t* length);
// Writes message 23 (or 71) with the expression text, quoting removed.
void reportExpression(ReduceCtx& rc, int32_t number);

}  // namespace qov::eval
