// Statement actions: each statement creates its object through createNewChild, after the
// check that it stands where it may; the graph kind and the reason a graph cannot be a
// vector image are recorded on the StatGraph itself.
#include <cstdint>

#include "frame/text.h"
#include "host/services.h"
#include "xob/core/actions/actions.h"

namespace xob {

using qov::pblk;

// Class of each plot statement kind (A_STMTKIND).
constexpr const char* gStgActualPlotCNames[62] = {
    "STGBANDPLOT",      "STGBARCHART",     "STGBARCHART",       "STGBVHISTOGRAM",    "STGBLOCKPLOT",
    "STGBOXPLOT",       "STGBOXPLOT",      "STGCONTOURPLOT",    "STGSERIESPLOT",     "STGSERIESPLOT",
    "STGLINEPLOT",      "STGELLIPSEPLOT",  "STGELLIPSEPLOT",    "STGFRINGEPLOT",     "STGHISTOGRAM",
    "STGHISTOGRAM",     "STGLINEPLOT",     "STGSERIESPLOT",     "STGBANDPLOT",       "STGNEEDLEPLOT",
    "STGSERIESPLOT",    "STGLINEPLOT",     "STGSERIESPLOT",     "STGSCATTERPLOT",    "STGSCATTERMATRIX",
    "STGSERIESPLOT",    "STGSTEPPLOT",     "STGSURFACEPLOT",    "STGVECTORPLOT",     "STGPIECHART",
    "STGPIECHART",      "STGSERIESPLOT",   "STGHEATMAP",        "STGBUBBLEPLOT",     "STGTREEMAP",
    "STGGANNO",         "STGWATERFALLCHART", "STGKPICHART",     "STGDENDROGRAM",     "STGBARCHART",
    "STGATTRSTMT",      "STGATTRSTMT",     "STGMAP",            "STGMAP",            "STGHIGHLOW",
    "STGQCLIMITSPLOT",  "STGPATHDIAGRAM",  "STGATTRSTMT",       "STGLINECHART",      "STGTREEMAP",
    "STGHEATMAP",       "STGAXISTABLE",    "STGQCPHASEBOXPLOT", "STGBOXPLOT",        "STGNEEDLEPLOT",
    "STGQCPHASEBOXPLOT", "STGSCATTERPLOT", "STGSERIESPLOT",     "STGQCSTARPLOT",     "STGSERIESPLOT",
    "STGPATHDIAGRAM",   "STGOVERVIEW",
};

namespace {

constexpr int32_t kGraphKinds[1] = {8};  // action 16: entry 0 marks a QC graph
// Action 38: message numbers (set 580) of the reasons a graph gives up a vector image.
constexpr int32_t kNoVectorReasons[10] = {0, 1010, 1011, 1012, 1013, 1014, 1015, 1020, 1138, 1142};

constexpr int16_t A_AXISID = 4071, A_AXISSTMT = 3630, A_SYMBOLKIND = 6123, A_GRAPHKIND = 5553;
// An index into gStgActualPlotCNames, where entry 60 is STGPATHDIAGRAM.
constexpr int32_t kDecisionTree = 60;

// Creates a child of the given class with up to three extra attributes. The argument count is 1 +
// n while at most three extras are copied, so n must not exceed 3.
int32_t newChild(Act& a, const char* cls, int32_t n, const pblk* extra) {
  pblk args[4];
  args[0] = qov::pbString(qov::A_CLASSNAME, cls, wzstlen(cls));
  for (int32_t i = 0; i < n && i < 3; ++i) args[1 + i] = extra[i];
  int32_t rc = callSelf(a, M_NEWCHILD, 1 + n, args);
  // A statement whose object cannot be made leaves no current object behind.
  if (rc < 0) {
    a.c->current = nullptr;
    return refuse(a, rc);
  }
  return rc;
}

// Must follow newChild, because it writes to whatever object is current. Without an object or
// token it does nothing and succeeds.
int32_t setStatementText(Act& a) {
  if (!a.c->current || !a.token) return 0;
  pblk t = qov::pbString(qov::A_STMTTEXT, a.token->text, a.token->length);
  return qov::setAttributes(a.c->current, 1, &t);
}

// True when the enclosing block of the current parent is the StatGraph or the root layout.
bool directlyInGraph(Act& a) {
  // Conditional blocks are skipped first, so a statement inside an IF that stands directly in the
  // graph is judged like one without the IF.
  qov::HostObject* outer = enclosingBlock(a);
  return outer == a.self || outer == a.c->root || a.c->parent == a.self;
}

}  // namespace

// Checks the place, records the token, creates the object and then gives it the statement's text.
// A statement refused for its place therefore adds nothing to the recorded tokens.
int32_t actPlot(Act& a) {
  const int32_t k = a.p1;
  if (k < 0 || k >= 62) return internalError(a, 39);
  const char* cls = gStgActualPlotCNames[k];
  // Tested by number because kind 46 has the same class, STGPATHDIAGRAM, but does not set a
  // renderer.
  if (k == kDecisionTree) {
    pblk r = qov::pbSkey(qov::A_RENDERER, yrdtxt("VelaSSR"));
    if (int32_t rc = setOnSelf(a, r); rc < 0) return rc;
  }
  // STGGANNO, kind 35, may stand directly in the graph; the other plot classes need a layout
  // around them.
  const bool anywhere = wzsteqn(cls, wzstlen(cls), "STGGANNO", 8);
  // Outside any graph block even ANNOTATE has nowhere to go.
  if (a.c->parent == a.self) return refuse(a, kNeedsGraph);
  if (!anywhere && directlyInGraph(a)) return refuse(a, kNeedsLayout);
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  // Several kinds share a class, for instance 8 and 9 are both STGSERIESPLOT, so the kind is
  // stored to tell them apart.
  pblk kind = qov::pbInt32(qov::A_STMTKIND, k);
  if (int32_t rc = newChild(a, cls, 1, &kind); rc < 0) return rc;
  return setStatementText(a);
}

// Creates an axis from a statement of its own, which must stand in a layout that fits the axis.
int32_t actRowColumnAxis(Act& a) {
  if (directlyInGraph(a)) return refuse(a, kNeedsLayout);
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  pblk k = qov::pbInt32(qov::A_KIND, 0);
  // The kind is read from the block outside any conditional blocks. An unset kind counts as 0,
  // which fits neither pair below.
  if (int32_t rc = qov::getAttributes(enclosingBlock(a), 1, &k); rc < 0) return rc;
  int32_t kind = k.status == qov::PBS_NOTSET ? 0 : k.value.i32;
  // Axis 7 needs a block of kind 13 or 14, any other axis one of kind 17 or 18. Axis 7 in a block
  // of kind 17 is refused.
  bool ok = a.p1 == 7 ? (kind == 13 || kind == 14) : (kind == 17 || kind == 18);
  if (!ok) return refuse(a, kNotAllowedHere);
  // The value 1 marks an axis made by a statement; actAxisOpen passes 0 for one opened as an
  // option.
  pblk extra[2] = {qov::pbInt32(A_AXISID, a.p1), qov::pbInt16(A_AXISSTMT, 1)};
  return newChild(a, "StgAxis", 2, extra);
}

// Opens an axis option block on the current object, reusing an existing axis with the same id so
// that repeated options add to one axis. actAxisClose undoes the push.
int32_t actAxisOpen(Act& a) {
  if (!a.c->current) return refuse(a, kNoCurrent);
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  if (int32_t rc = appendGluedEquals(a); rc < 0) return rc;
  if (int32_t rc = callSelf(a, M_PUSHPARENT, 0, nullptr); rc < 0) return rc;
  // Counted after the push has succeeded, so the closing actions pop no more often than was
  // pushed. The counter is shared with actEntry and actOptionBlock.
  ++a.c->option_pushes;
  pblk find[3] = {qov::pbString(0, "STGAXIS", 7), qov::pbInt32(A_AXISID, a.p1), qov::pbObject(qov::A_ITEM, nullptr)};
  // A failed search is treated like an axis not found: a new one is created below.
  if (int32_t rc = wobmth(a.c->current, nullptr, M_FINDCHILD, 3, find); rc >= 0 && find[2].value.p) {
    a.c->current = static_cast<qov::HostObject*>(find[2].value.p);
    return 0;
  }
  pblk extra[2] = {qov::pbInt32(A_AXISID, a.p1), qov::pbInt16(A_AXISSTMT, 0)};
  return newChild(a, "StgAxis", 2, extra);
}

int32_t actAxisClose(Act& a) {
  // With no push outstanding there is nothing to undo, and a pop would remove a parent that these
  // actions did not add.
  if (a.c->option_pushes <= 0) return 0;
  --a.c->option_pushes;
  return callSelf(a, M_POPPARENT, 0, nullptr);
}

// Needs a graph block but no layout, so unlike actLegend it may stand directly in the graph.
int32_t actDraw(Act& a) {
  if (a.c->parent == a.self) return refuse(a, kNeedsGraph);
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  pblk kind = qov::pbInt32(qov::A_KIND, a.p1);
  if (int32_t rc = newChild(a, "StgDraw", 1, &kind); rc < 0) return rc;
  return setStatementText(a);
}

int32_t actEntry(Act& a) {
  const int32_t e = a.p1;
  // Tested before the general graph check, because directlyInGraph is also true when the parent is
  // the StatGraph itself. Kind 0 outside a graph block is thus refused with kNeedsLayout, other
  // kinds with kNeedsGraph.
  if (e == 0 && directlyInGraph(a)) return refuse(a, kNeedsLayout);
  if (a.c->parent == a.self) return refuse(a, kNeedsGraph);
  // Kinds 3 and 4 belong to the current object, so it must exist, and the parent is pushed before
  // the entry is created. actEntryEnd pops for the same two kinds; the two tests must stay in
  // step.
  if (e == 3 || e == 4) {
    if (!a.c->current) return refuse(a, kNoCurrent);
    if (int32_t rc = callSelf(a, M_PUSHPARENT, 0, nullptr); rc < 0) return rc;
    ++a.c->option_pushes;
  }
  // Kind 4 leaves the token unrecorded.
  if (e != 4)
    if (int32_t rc = recordToken(a); rc < 0) return rc;
  pblk kind = qov::pbInt32(qov::A_KIND, e);
  return newChild(a, "StgEntry", 1, &kind);
}

int32_t actEntryEnd(Act& a) {
  if ((a.p1 != 3 && a.p1 != 4) || a.c->option_pushes <= 0) return 0;
  --a.c->option_pushes;
  return callSelf(a, M_POPPARENT, 0, nullptr);
}

// Must stand inside a layout, whereas a legend item needs no more than a graph block.
int32_t actLegend(Act& a) {
  if (directlyInGraph(a)) return refuse(a, kNeedsLayout);
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  pblk kind = qov::pbInt32(qov::A_KIND, a.p1);
  return newChild(a, "StgLegend", 1, &kind);
}

int32_t actLegendItem(Act& a) {
  if (a.c->parent == a.self) return refuse(a, kNeedsGraph);
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  return newChild(a, "StgLegendItem", 0, nullptr);
}

int32_t actSymbol(Act& a) {
  // Requires the same parent layout type as actAttrVarStatement, though without that action's test
  // for a conditional block.
  if (getParentLayoutType(a.c) != 1) return refuse(a, kNotAllowedHere);
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  pblk kind = qov::pbInt32(A_SYMBOLKIND, a.p1);
  return newChild(a, "StgSymbol", 1, &kind);
}

int32_t actGraphKind(Act& a) {
  // Parameter 0 gives 8; any other value, including a missing one, stores 0.
  int32_t v = a.p1 >= 0 && a.p1 < 1 ? kGraphKinds[a.p1] : 0;
  return setOnSelf(a, qov::pbInt32(A_GRAPHKIND, v));
}

int32_t actNoVector(Act& a) {
  // Parameter 3, for example, stores 1012. Values outside 1 to 9 store 0, which also replaces a
  // reason set earlier.
  int32_t v = a.p1 >= 1 && a.p1 <= 9 ? kNoVectorReasons[a.p1] : 0;
  return setOnSelf(a, qov::pbInt32(qov::A_VECTORCODE, v));
}

// Parameter 1 of 0 opens the block and has the helper object chosen by parameter 2 found or
// created; other values close it. A current object is required in both cases.
int32_t actOptionBlock(Act& a) {
  if (!a.c->current) return refuse(a, kNoCurrent);
  if (a.p1 == 0) {
    if (int32_t rc = callSelf(a, M_PUSHPARENT, 0, nullptr); rc < 0) return rc;
    // Counted before the helper is requested, so the push stays accounted for if the helper cannot
    // be made.
    ++a.c->option_pushes;
    pblk index = qov::pbInt32(0, a.p2);
    return findCreateHelperObj(a.self, 1, &index);
  }
  if (a.c->option_pushes <= 0) return 0;
  --a.c->option_pushes;
  return callSelf(a, M_POPPARENT, 0, nullptr);
}

}  // namespace xob
