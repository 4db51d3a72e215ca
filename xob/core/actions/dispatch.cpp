// StatGraph's semantics (262): decodes one semantic action, runs it through the table of the
// 75 action codes (forwarded codes go to the base template class, or for 4 to the current
// object), and on failure marks the parse and reports the code at the token's position.
#include <cstdio>

#include "frame/frame.h"
#include "host/services.h"
#include "xob/core/actions/actions.h"

namespace xob {

using qov::pblk;

// Passing the parent of this method's context sends the call to the base class instead of back
// into sgSemantics. The arguments go on unchanged, so the base decodes the same reduction.
int32_t forwardToBase(Act& a) {
  return wobmth(a.self, a.mctx ? a.mctx->parent : nullptr, M_SEMANTICS, a.argc, a.argv);
}

// Hands the undecoded arguments to the current object, which runs its own semantics on the same
// token and reduction.
int32_t forwardToCurrent(Act& a) {
  if (!a.c->current) return internalError(a, 4);
  return wobmth(a.c->current, nullptr, M_SEMANTICS, a.argc, a.argv);
}

// Status 3 makes sgSemantics return 0 at once for later actions of this parse, so one refused
// statement does not cause a chain of follow-up errors. The code is handed back so that callers
// can return the result directly.
int32_t refuse(Act& a, int32_t code) {
  if (a.status) a.status->status = 3;
  return code;
}

int32_t internalError(Act&, int32_t line) {
  // Twelve bytes hold the longest 32-bit value, -2147483648, with its terminator.
  char digits[12];
  int32_t n = std::snprintf(digits, sizeof digits, "%d", line);
  wrmksub(2, "stggrpg", 7, digits, n);
  return kActionInternal;
}

// A missing token or text counts as success, so callers can record unconditionally.
int32_t recordToken(Act& a) {
  if (!a.token || !a.token->text) return 0;
  return saveTokenSource(a.sg, a.c, a.token->text, a.token->length);
}

int32_t appendMarker(Act& a, int32_t marker) { return addItem(a.c->tokens, qov::pbInt32(qov::A_ITEM, marker)); }

// Puts the equals sign between two glue markers. The first failure stops the sequence and is
// returned.
int32_t appendGluedEquals(Act& a) {
  int32_t rc = appendMarker(a, kMarkGlue);
  if (rc >= 0) rc = addItem(a.c->tokens, qov::pbSkey(qov::A_ITEM, a.c->eq_text));
  if (rc >= 0) rc = appendMarker(a, kMarkGlue);
  return rc;
}

int32_t callSelf(Act& a, int32_t method, int32_t argc, pblk* argv) {
  return wobmth(a.self, nullptr, method, argc, argv);
}

// Works on a copy because setAttributes takes a non-const pointer, while callers pass temporaries.
int32_t setOnSelf(Act& a, const pblk& value) {
  pblk v = value;
  return qov::setAttributes(a.self, 1, &v);
}

qov::HostObject* enclosingBlock(Act& a) { return skipCondBlocks(a.c, a.c->parent); }

namespace {

int32_t forwarded(Act& a) { return forwardToBase(a); }

// The action code is the index, so position matters: code 17 is actFixedOption and code 30
// actDataTerm. Inserting an entry in the middle shifts the codes after it, and leaving one out
// puts a null pointer at the end. The size must agree with the bound tested in sgSemantics.
constexpr ActionFn kActions[75] = {
    forwarded,        forwarded,          forwarded,         actStatementEnd,     // 0-3
    actGenericOption, forwarded,          forwarded,         forwarded,           // 4-7
    forwarded,        forwarded,          forwarded,         forwarded,           // 8-11
    forwarded,        actOpenBlock,       actCloseBlock,     actPlainToken,       // 12-15
    actGraphKind,     actFixedOption,     actRowColumnAxis,  actOptionBlock,      // 16-19
    actStoreList,     actListItem,        actLeavePrototype, actAxisOpen,         // 20-23
    actAxisClose,     actCollection,      actCollectionKey,  actCollectionValue,  // 24-27
    actConditional,   actAfterCondition,  actDataTerm,       actAttrVarStatement,           // 28-31
    actAttrVarEnd,    actDraw,            actEntry,          actEntryEnd,         // 32-35
    actNoteArgument,  forwarded,          actNoVector,       actPlot,             // 36-39
    actArgumentPhase, actComputedColumns, actComputedColumns, actComputedColumns, // 40-43
    actComputedColumns, actComputedColumns, actModelBandName, actComputedColumns, // 44-47
    actComputedColumns, actCheckSign,     actComputedColumns, actLegend,          // 48-51
    actCheckBlank,    actDeprecated,      actLegendItem,     actItemKind,         // 52-55
    actRem,           actSymbol,          actScanner,        actCheckRequired,    // 56-59
    actDiagonal,      actCheckAngle,      actCheckList,      actCheckRange,       // 60-63
    actBandName,      actEllipseDefaults, actColorListItem,  actColorValue,       // 64-67
    actCheckUnicode,  actQuotedText,      actSizePart,       actSizeEnd,          // 68-71
    actRegisterName,  actNameOrDynamic,   actNameValue,                           // 72-74
};

}  // namespace

int32_t sgSemantics(qov::HostObject* self, void* mctx, int32_t, int32_t argc, pblk* argv) {
  // The Act lasts for one action. What must survive from one action to the next, such as the
  // current object, the parent or pending names, lives in the StatGraph's context.
  Act a{};
  a.self = self;
  a.mctx = static_cast<qov::MethodCtx*>(mctx);
  a.argc = argc;
  a.argv = argv;
  a.sg = statGraphOf(self);
  a.c = &a.sg->ctx;
  const bool trace = a.sg->base.trace && (*a.sg->base.trace & 1);
  if (trace && a.mctx) yrdtrce(a.mctx->node, 0, M_SEMANTICS, "%s", "Entered.");
  // The arguments are read by position: parser, token, reduction record, symbol table and, at
  // index 5, the parse status. A short call leaves the parser and symbol table of an earlier
  // action in place, while token, record and status become null.
  if (argc > 0) a.c->parser = static_cast<qov::ParserContext*>(argv[0].value.p);
  if (argc > 3) a.c->symtab = static_cast<qov::HostObject*>(argv[3].value.p);
  a.token = argc > 1 ? static_cast<qov::ParserToken*>(argv[1].value.p) : nullptr;
  a.rr = argc > 2 ? static_cast<qov::ReductionRecord*>(argv[2].value.p) : nullptr;
  a.status = argc > 5 ? static_cast<qov::ParseStatus*>(argv[5].value.p) : nullptr;
  if (a.status && (a.status->status == 2 || a.status->status == 3)) return 0;
  if (!a.rr) return internalError(a, 1);
  int32_t* params[3] = {&a.p1, &a.p2, &a.p3};
  // Parameters the reduction does not carry become -1. With a count of 1, p2 and p3 are -1, which
  // is why handlers test the lower bound before indexing a table and why actDataTerm treats a p2
  // below 1 as "ask the current object".
  for (int i = 0; i < 3; ++i) *params[i] = i < a.rr->count ? a.rr->params[i] : -1;
  int32_t code = a.rr->code;
  ActionFn fn = nullptr;
  // Codes outside 0 to 74 go to the base class as well, so they are not an error here.
  if (code >= 0 && code < 75) fn = kActions[code];
  else fn = forwarded;
  int32_t rc = fn(a);
  if (trace && a.mctx) yrdtrce(a.mctx->node, 0, M_SEMANTICS, "%s", "Exited.");
  if (rc < 0) {
    // Handlers may return the out-of-memory code without going through refuse, so the parse is
    // stopped here for that case. Other failures leave the status as the handler set it.
    if (rc == qov::kNoMemory && a.status) a.status->status = 3;
    if (a.c->parser) a.c->parser->error = 1;
    xprrelg(qov::currentEnv(), a.token ? &a.token->pos : nullptr, a.token ? a.token->length : 0, rc);
  }
  return rc;
}

}  // namespace xob
