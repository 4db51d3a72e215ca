// The StatGraph class: the compiled template and, while it compiles, the compiler's working
// state (StatGraphData, whose own fields CompileCtx views), and the helpers the semantic
// actions call: the block stack and object creation, SOURCE capture, the expression
// sub-language with its information records, and data terms.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/dataterm.h"
#include "host/expr.h"
#include "host/objects.h"
#include "host/parser.h"
#include "xob/core/component.h"

namespace xob {

// The StatGraph's own fields, in their order in the instance data.
struct CompileCtx {
  qov::HostObject* parent_stack;     // 248: Stack of the enclosing parents
  qov::HostObject* band_names;       // 256: plot name -> plot object
  qov::HostObject* band_refs;        // 264: referenced plot name -> band plot
  qov::HostObject* current;          // 272: attribute 4220, where options go
  qov::HostObject* parent;           // 280: where new children go
  qov::HostObject* root;             // 288: the root layout
  qov::HostObject* var_infos;        // 296: attribute 5899, name -> VarInfo
  qov::HostObject* func_infos;       // 304: List of FuncInfo
  qov::HostObject* expr_infos;       // 312: List of ExprInfo
  qov::HostObject* expr_names;       // 320: expression text -> generated name
  int32_t gen_counter;               // 328: yrduniq's counter
  int32_t r332;
  qov::HostObject* data_terms;       // 336: internal 3398, name -> DataTerm
  qov::HostObject* dyn_vars;         // 344: internal 3664, name -> int16 flag
  qov::ParserContext* parser;        // 352
  qov::HostObject* symtab;           // 360
  qov::HostObject* token_iter;       // 368
  qov::HostObject* tokens;           // 376: SOURCE token list
  qov::MemoryPool* pool;             // 384: the object's owner pool
  char* piece_buf;                   // 392
  int32_t piece_len;                 // 400
  int32_t r404;
  char* item_buf;                    // 408
  int32_t item_len;                  // 416
  int32_t r420;
  qov::HostObject* open_options;     // 424
  qov::Skey pending_key;             // 432
  uint8_t flags;                     // 440: compile state bits (kInPrototype, ...)
  uint8_t r441[7];
  qov::Skey eq_text;                 // 448: "=" in the text pool
  qov::Skey semi_text;               // 456: ";"
  char* text_4235;                   // 464: owned text
  char* text_4236;                   // 472: owned text
  qov::HostObject* obj_4244;         // 480
  int32_t seen_mask;                 // 488
  int32_t r492;
  qov::HostObject* attrvar_names;    // 496
  int32_t expecting_attrvar;         // 504
  int32_t r508;
  qov::Skey pending_attrvar;         // 512
  int32_t pending_attrvar_kind;      // 520
  int32_t r524;
  qov::HostObject* attrvar_kinds;    // 528
  qov::HostObject* deprecated;       // 536
  int32_t option_pushes;             // 544: parents pushed by the open statement's option blocks
  uint8_t r548[12];
};

struct StatGraphData {
  qov::TemplateBase base;
  CompileCtx ctx;
};
static_assert(sizeof(StatGraphData) == 560);
static_assert(offsetof(StatGraphData, ctx) == 248);
#define XOB_AT(field, off) static_assert(248 + offsetof(CompileCtx, field) == off)
XOB_AT(current, 272); XOB_AT(root, 288); XOB_AT(var_infos, 296); XOB_AT(gen_counter, 328);
XOB_AT(data_terms, 336); XOB_AT(tokens, 376); XOB_AT(pool, 384); XOB_AT(flags, 440);
XOB_AT(text_4235, 464); XOB_AT(text_4236, 472); XOB_AT(obj_4244, 480); XOB_AT(deprecated, 536);
#undef XOB_AT

// Flag byte bits.
inline constexpr uint8_t kInPrototype = 0x02, kIndentPending = 0x04, kOwnStatement = 0x08,
                         kRefContinues = 0x20, kArgPhase = 0x40, kArgPhaseWritten = 0x80;

// Symbol-table kinds of dynamic variables.
inline constexpr int32_t kSymDynamic = 596, kSymMvar = 544, kSymNmvar = 625;

// Statuses of the compiler.
inline constexpr int32_t kShortStream = qov::st(0x80000000);
inline constexpr int32_t kBadStream = qov::st(0x80122018);
inline constexpr int32_t kNotDeclared = qov::st(0x80122330);
inline constexpr int32_t kEndMismatch = qov::st(0x80122331);
inline constexpr int32_t kNoOpenBlock = qov::st(0x80122335);
inline constexpr int32_t kExprInPrototype = qov::st(0x80122337);
inline constexpr int32_t kBlockOpen = qov::st(0x80122345);
inline constexpr int32_t kNoRoot = qov::st(0x8012236f);
inline constexpr int32_t kNoRootStored = 0x0012236f;
inline constexpr int32_t kEmptyEval = qov::st(0x80122253);
inline constexpr int32_t kExprTooLong = qov::st(0x80122260);
inline constexpr int32_t kBadExprToken = qov::st(0x80122261);
inline constexpr int32_t kNotDynamic = qov::st(0x80122304);

// Method numbers of the class (the template classes' common ones are in component.h).
inline constexpr int32_t M_CURRENTOPTION = 3520, M_UNRESOLVED = 3673, M_EXPRSTATS = 4200,
                         M_SETSYMTAB = 4201, M_NEWLAYOUT = 4214, M_PUSHPARENT = 4218,
                         M_POPPARENT = 4219, M_NEWCHILD = 4234, M_DESIGNSIZE = 4841;

// The instance data of a template object.
inline StatGraphData* statGraphOf(qov::HostObject* o) {
  return reinterpret_cast<StatGraphData*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
}
// True when the object's class is name (blank-padded comparison of the class name).
bool isClass(qov::HostObject* o, const char* name);

// createObject on the class factory of via's class: family, class, owner pool, initial
// attributes (a PBT_PBLKLIST under A_INITATTRS when n > 0). *out gets the object.
int32_t makeObject(qov::HostObject* via, const char* family, const char* cls, int32_t cls_len,
                   qov::MemoryPool* pool, int32_t n, qov::pblk* init, qov::HostObject** out);
// One argument call of add (164), get (175) and the like on a collection.
int32_t addItem(qov::HostObject* list, const qov::pblk& item);
int32_t putEntry(qov::HostObject* map, const qov::pblk& key, const qov::pblk& value);
int32_t itemCount(qov::HostObject* collection, int32_t* count);

// The StatGraph's checks before it persists: unless renderer is another renderer than
// "VelaSSR" (*other_renderer), a root layout, no open block, and the record counts set.
int32_t persistChecks(qov::HostObject* self, bool* other_renderer);
int32_t sgExprStats(qov::HostObject* self, void*, int32_t, int32_t, qov::pblk*);

// ---- compiler working state
int32_t getParentLayoutType(CompileCtx* ctx);
qov::HostObject* skipCondBlocks(CompileCtx* ctx, qov::HostObject* object);
int32_t findCreateHelperObj(qov::HostObject* statgraph, int32_t argc, qov::pblk* argv);
// Appends text to *buffer (a pool block, replaced by a longer one; the old one is freed).
int32_t stgAppendItem(char** buffer, int32_t length, const char* text, int32_t text_length,
                      char separator, qov::MemoryPool* pool);
int32_t initAArray(qov::HostObject* object, qov::HostObject** slot, int32_t count,
                   const char* const* keys, const char* const* values);
// Writes "name," for each of count skeys of list (name literals where needed) at out,
// which has capacity bytes; full: kInternal.
int32_t varListToArgs(qov::HostObject* list, int32_t count, void* store, char* out,
                      int32_t capacity, int32_t* written);

// ---- SOURCE
int32_t saveTokenSource(StatGraphData* sg, CompileCtx* ctx, const char* text, int32_t length);
int32_t dumpSource(qov::HostObject* iter, int32_t count, void* text_pool, qov::HostObject* out);
int32_t dumpSource92(qov::HostObject* iter, int32_t count, void* text_pool, qov::HostObject* out);

// ---- expressions
inline constexpr int32_t kNameBuffer = 1024;
int32_t parseExpression(StatGraphData* sg, qov::HostObject* object, int32_t name_kind,
                        const char* text, int32_t length, char* name, int32_t* name_len);
int32_t collectExpression(CompileCtx* ctx, qov::ParserToken* token, int32_t flags, char* buffer,
                          int32_t size, int32_t* length, int32_t* single);
int32_t isDynamic(qov::HostObject* symtab, qov::Skey name, int32_t* kind);
int32_t checkSetDynamicPB(CompileCtx* ctx, const qov::pblk* value, int32_t kind, int32_t list,
                          int32_t must_be_dynamic, int32_t collect, int32_t mode);
int32_t checkSetDynamic(CompileCtx* ctx, qov::Skey text, int32_t atom, int32_t kind, int32_t list,
                        int32_t must_be_dynamic, int32_t collect, int32_t mode);
int32_t addUnresolved(CompileCtx* ctx, qov::Skey name, int32_t kind, int32_t mode);
int32_t getLeafName(const qov::Xow* node, char* buffer, int32_t size);
int32_t getNonLeafName(const qov::Xow* node, char* buffer, int32_t size);

// ---- data terms
int32_t processDataTerm(StatGraphData* sg, qov::HostObject* statgraph, int32_t type,
                        qov::ParserToken* token, int32_t atom, int32_t collect, int32_t record);
int32_t autoGenerate(StatGraphData* sg, qov::HostObject* object, const char* text, int32_t length,
                     const int16_t* suffixes, int32_t count);
int32_t buildAgExpression(StatGraphData* sg, qov::HostObject* object, char* out, int32_t room,
                          const int16_t* atoms, const int16_t* flags, int32_t count,
                          int32_t* written);
int32_t processDependentPlots(StatGraphData* sg);

}  // namespace xob
