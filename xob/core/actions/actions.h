// The semantic actions of the template compiler: one call of StatGraph's semantics (262) per
// action the grammar names. Act carries what every action reads; each family file defines
// its actions and the dispatcher (dispatch.cpp) holds the table of all 75 codes.
#pragma once
#include <cstdint>

#include "frame/frame.h"
#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/objects.h"
#include "host/services.h"
#include "host/status.h"
#include "host/parser.h"
#include "xob/core/statgraph.h"

namespace xob {

struct Act {
  qov::HostObject* self;        // the StatGraph
  qov::MethodCtx* mctx;         // the implementing class and its parent
  int32_t argc;
  qov::pblk* argv;
  StatGraphData* sg;
  CompileCtx* c;
  qov::ParserToken* token;
  qov::ReductionRecord* rr;
  qov::ParseStatus* status;
  int32_t p1, p2, p3;           // parameters 1 to 3, -1 where the record has none
};
using ActionFn = int32_t (*)(Act&);

// Statuses of the actions.
inline constexpr int32_t kGraphOpen = qov::st(0x80122359), kNeedsGraph = qov::st(0x80122358),
                         kNotAllowedHere = qov::st(0x801222ad), kNeedsLayout = qov::st(0x80122336),
                         kActionInternal = qov::st(0x80122252), kNoCurrent = qov::st(0x80122252);

// SOURCE markers.
inline constexpr int32_t kMarkEnd = -1, kMarkIndent = -3, kMarkOutdent = -4, kMarkGlue = -5,
                         kMarkBreak = -7;

// Forwarded to the parent class of the implementing class; to the current object.
int32_t forwardToBase(Act& a);
int32_t forwardToCurrent(Act& a);
// Refuses the statement: parse status 3 and code.
int32_t refuse(Act& a, int32_t code);
// Sets the internal-error substitutions ("stggrpg", line) and returns kActionInternal.
int32_t internalError(Act& a, int32_t line);

int32_t recordToken(Act& a);
int32_t appendMarker(Act& a, int32_t marker);
int32_t appendGluedEquals(Act& a);
int32_t callSelf(Act& a, int32_t method, int32_t argc, qov::pblk* argv);
int32_t setOnSelf(Act& a, const qov::pblk& value);
// The nearest enclosing block of the current parent that is no IF block.
qov::HostObject* enclosingBlock(Act& a);

// Families.
int32_t actStatementEnd(Act&);   // 3
int32_t actOpenBlock(Act&);      // 13
int32_t actCloseBlock(Act&);     // 14
int32_t actPlainToken(Act&);     // 15
int32_t actLeavePrototype(Act&); // 22
int32_t actConditional(Act&);    // 28
int32_t actAfterCondition(Act&); // 29
int32_t actRem(Act&);            // 56
int32_t actScanner(Act&);        // 58

int32_t actGraphKind(Act&);      // 16
int32_t actRowColumnAxis(Act&);  // 18
int32_t actAxisOpen(Act&);       // 23
int32_t actAxisClose(Act&);      // 24
int32_t actDraw(Act&);           // 33
int32_t actEntry(Act&);          // 34
int32_t actEntryEnd(Act&);       // 35
int32_t actNoVector(Act&);       // 38
int32_t actPlot(Act&);           // 39
int32_t actLegend(Act&);         // 51
int32_t actLegendItem(Act&);     // 54
int32_t actSymbol(Act&);         // 57

int32_t actOptionBlock(Act&);    // 19

int32_t actGenericOption(Act&);  // 4
int32_t actFixedOption(Act&);    // 17
int32_t actStoreList(Act&);      // 20
int32_t actListItem(Act&);       // 21
int32_t actCollection(Act&);     // 25
int32_t actCollectionKey(Act&);  // 26
int32_t actCollectionValue(Act&);// 27
void endStatementState(Act&);

int32_t actDataTerm(Act&);       // 30
int32_t actAttrVarStatement(Act&);  // 31
int32_t actAttrVarEnd(Act&);     // 32
int32_t actArgumentPhase(Act&);  // 40
int32_t actComputedColumns(Act&);  // 41 to 45, 50
int32_t actNoteArgument(Act&);   // 36
int32_t actCheckSign(Act&);      // 49
int32_t actCheckBlank(Act&);     // 52
int32_t actCheckRequired(Act&);  // 59
int32_t actCheckAngle(Act&);     // 61
int32_t actCheckList(Act&);      // 62
int32_t actCheckRange(Act&);     // 63
int32_t actCheckUnicode(Act&);   // 68

int32_t actModelBandName(Act&);  // 46
int32_t actDeprecated(Act&);     // 53
int32_t actItemKind(Act&);       // 55
int32_t actDiagonal(Act&);       // 60
int32_t actBandName(Act&);       // 64
int32_t actEllipseDefaults(Act&);// 65
int32_t actColorListItem(Act&);  // 66
int32_t actColorValue(Act&);     // 67
int32_t actQuotedText(Act&);     // 69
int32_t actSizePart(Act&);       // 70
int32_t actSizeEnd(Act&);        // 71
int32_t actRegisterName(Act&);   // 72
int32_t actNameOrDynamic(Act&);  // 73
int32_t actNameValue(Act&);      // 74

}  // namespace xob
