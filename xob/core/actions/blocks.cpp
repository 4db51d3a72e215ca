// Block actions: the graph block, layouts and the other block statements, IF/ELSE/ENDIF,
// the statement end and the plain tokens of the SOURCE listing. A block that may not stand
// where it is written is refused before anything is recorded or created.
#include <cstdint>

#include "host/services.h"
#include "xob/core/actions/actions.h"

namespace xob {

using qov::pblk;

namespace {

constexpr uint64_t kAny = ~0ull;
constexpr uint64_t bit(int k) { return 1ull << k; }

// Kinds of the nearest enclosing block (IF blocks skipped) a block of each kind may stand in.
constexpr uint64_t kAllowedIn[35] = {
    kAny,                          // 0 LayoutAbsolute (opened by no action)
    0,                             // 1 the graph block: checked apart
    kAny, kAny, kAny, kAny, kAny,  // 2-6 GRIDDED LATTICE OVERLAY OVERLAYEQUATED OVERLAY3D
    bit(1) | bit(2),               // 7 DATAPANEL
    bit(1) | bit(2),               // 8 DATALATTICE
    bit(7) | bit(8),               // 9 PROTOTYPE
    bit(7) | bit(8) | bit(3),      // 10 SIDEBAR
    bit(3),                        // 11 CELL
    bit(11),                       // 12 CELLHEADER
    bit(3), bit(3), bit(3), bit(3), bit(3), bit(3), bit(3), bit(3),  // 13-20 axes, headers
    bit(4) | bit(30) | bit(9),     // 21 INNERMARGIN
    kAny,                          // 22 IF (action 28)
    kAny, kAny,                    // 23 REGION, 24 OVERLAYMAP
    bit(1), bit(1),                // 25 DISCRETEATTRMAP, 26 RANGEATTRMAP
    kAny, kAny,                    // 27 BEGINPOLYGON, 28 BEGINPOLYLINE
    bit(1),                        // 29 GLOBALLEGEND
    kAny, kAny, kAny, kAny,        // 30 QCOVERLAY, 31 OVERLAYEXTRUDED, 32 FACE, 33 CATEGORIZATIONATTRMAP
    bit(1),                        // 34 QCGLOBALLEGEND
};

constexpr int32_t kUseElseBlock = 3537;

// A_KIND of a block; a failed read is returned, an unset kind reads 0.
int32_t readKind(qov::HostObject* o, int32_t* kind) {
  *kind = 0;
  if (!o) return 0;
  pblk k = qov::pbInt32(qov::A_KIND, 0);
  if (int32_t rc = qov::getAttributes(o, 1, &k); rc < 0) return rc;
  if (k.status != qov::PBS_NOTSET) *kind = k.value.i32;
  return 0;
}

// A refused block still opens, as a layout outside the tree, so that its END statement closes
// it: one message, and the blocks around it stay balanced.
int32_t refuseBlock(Act& a, int32_t k, int32_t code) {
  CompileCtx& c = *a.c;
  pblk init = qov::pbInt32(qov::A_KIND, k);
  qov::HostObject* shadow = nullptr;
  if (makeObject(a.self, "template", "StgLayout", 9, a.self->pool, 1, &init, &shadow) >= 0 && shadow) {
    c.current = shadow;
    if (callSelf(a, M_PUSHPARENT, 0, nullptr) >= 0) c.flags |= kIndentPending;
  }
  c.current = nullptr;
  return refuse(a, code);
}

}  // namespace

// Pops the parents that option blocks, axis option blocks and entry items of the statement
// pushed and did not pop (a refused or repaired statement), and empties the buffers and
// flags that belong to one statement.
void endStatementState(Act& a) {
  CompileCtx& c = *a.c;
  for (; c.option_pushes > 0; --c.option_pushes) callSelf(a, M_POPPARENT, 0, nullptr);
  c.option_pushes = 0;
  if (c.item_buf) vmfree_handler(c.pool, c.item_buf, 0, 0);
  if (c.piece_buf) vmfree_handler(c.pool, c.piece_buf, 0, 0);
  c.item_buf = c.piece_buf = nullptr;
  c.item_len = c.piece_len = 0;
  c.open_options = nullptr;
  c.pending_key = nullptr;
  c.seen_mask = 0;
  c.expecting_attrvar = 0;
  c.pending_attrvar = nullptr;
  c.flags &= static_cast<uint8_t>(~(kRefContinues | kArgPhase | kArgPhaseWritten));
}

int32_t actStatementEnd(Act& a) {
  CompileCtx& c = *a.c;
  endStatementState(a);
  if (!c.current && !(c.flags & kOwnStatement)) {
    int32_t rc = forwardToBase(a);
    if (rc >= 0) c.current = nullptr;
    return rc;
  }
  int32_t rc = appendMarker(a, kMarkEnd);
  if (rc >= 0 && (c.flags & kIndentPending)) {
    rc = appendMarker(a, kMarkIndent);
    c.flags &= static_cast<uint8_t>(~kIndentPending);
  }
  c.flags &= static_cast<uint8_t>(~kOwnStatement);
  c.current = nullptr;
  return rc;
}

int32_t actOpenBlock(Act& a) {
  CompileCtx& c = *a.c;
  const int32_t k = a.p1;
  if (k < 0 || k >= 35) return internalError(a, 13);
  if (k == 1) {
    if (c.parent != a.self || c.root) return refuseBlock(a, k, kGraphOpen);
  } else {
    if (c.parent == a.self) return refuseBlock(a, k, kNeedsGraph);
    int32_t outer = 0;
    if (int32_t rc = readKind(enclosingBlock(a), &outer); rc < 0) return rc;
    if (outer < 0 || outer >= 35 || !(kAllowedIn[k] & bit(outer))) return refuseBlock(a, k, kNotAllowedHere);
  }
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  pblk kind = qov::pbInt32(qov::A_KIND, k);
  c.current = nullptr;
  int32_t made = callSelf(a, M_NEWLAYOUT, 1, &kind);
  // A layout the enclosing layout refuses still opens, outside the tree, so that its END
  // closes it and the blocks around it stay balanced; one that could not be made opens a
  // stand-in for the same reason.
  if (made < 0 && !c.current) return refuseBlock(a, k, made);
  if (int32_t rc = callSelf(a, M_PUSHPARENT, 0, nullptr); rc < 0) return refuse(a, rc);
  c.flags |= kIndentPending;
  if (k == 9) c.flags |= kInPrototype;
  return made < 0 ? refuse(a, made) : 0;
}

int32_t actCloseBlock(Act& a) {
  CompileCtx& c = *a.c;
  int32_t open = 0;
  readKind(c.parent == a.self ? nullptr : c.parent, &open);
  if (open == 9) c.flags &= static_cast<uint8_t>(~kInPrototype);
  if (int32_t rc = appendMarker(a, kMarkOutdent); rc < 0) return rc;
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  pblk args[2] = {qov::pbInt32(0, open), qov::pbInt32(0, a.p1)};
  if (int32_t rc = callSelf(a, M_POPPARENT, 2, args); rc < 0) return refuse(a, rc);
  if (c.parent == a.self && c.band_refs) return processDependentPlots(a.sg);
  return 0;
}

int32_t actPlainToken(Act& a) {
  int32_t rc = 0;
  if (a.p1 > 0 && (a.p1 & 1)) rc = appendMarker(a, kMarkGlue);
  if (rc >= 0) rc = recordToken(a);
  if (rc >= 0 && a.p1 > 0 && (a.p1 & 2)) rc = appendMarker(a, kMarkGlue);
  return rc;
}

int32_t actLeavePrototype(Act& a) {
  a.c->flags &= static_cast<uint8_t>(~kInPrototype);
  return 0;
}

int32_t actConditional(Act& a) {
  CompileCtx& c = *a.c;
  if (a.p1 == 0) {
    if (c.parent == a.self) return refuse(a, kNeedsGraph);
    pblk args[2] = {qov::pbString(qov::A_CLASSNAME, "StgCondBlock", 12), qov::pbInt32(qov::A_KIND, 22)};
    if (int32_t rc = callSelf(a, M_NEWCHILD, 2, args); rc < 0) return refuse(a, rc);
    if (int32_t rc = callSelf(a, M_PUSHPARENT, 0, nullptr); rc < 0) return refuse(a, rc);
    return recordToken(a);
  }
  if (!isClass(c.parent, "STGCONDBLOCK")) return refuse(a, kNoOpenBlock);
  int32_t rc = a.p1 == 1 ? wobmth(c.parent, nullptr, kUseElseBlock, 0, nullptr)
                         : callSelf(a, M_POPPARENT, 0, nullptr);
  if (rc < 0) return refuse(a, rc);
  if (rc = appendMarker(a, kMarkOutdent); rc < 0) return rc;
  return recordToken(a);
}

int32_t actAfterCondition(Act& a) {
  a.c->current = nullptr;
  int32_t rc = appendMarker(a, kMarkBreak);
  return rc < 0 ? rc : appendMarker(a, kMarkIndent);
}

int32_t actRem(Act& a) {
  a.c->flags |= kOwnStatement;
  return 0;
}

int32_t actScanner(Act& a) {
  if (!a.c->parser || a.p1 < 0) return 0;
  xttksp(a.c->parser->scanner, a.p1 % 100, a.p1 < 100 ? 1 : 0);
  return 0;
}

}  // namespace xob
