// The StatGraph's part of the persisted stream: the version text, the token list, the
// information records and the dynamic-variable map, then the root layout, through which the
// whole object tree is stored; and the writers and readers of the four record kinds.
#include <cstring>

#include "frame/frame.h"
#include "frame/method.h"
#include "host/atoms.h"
#include "host/dataterm.h"
#include "host/expr.h"
#include "host/persist.h"
#include "host/services.h"
#include "host/status.h"
#include "xob/core/persist.h"
#include "xob/core/statgraph.h"

using qov::pblk;

namespace xob {
namespace {

// sgPersist writes exactly five characters of this text, without the terminator, so a text of
// another length needs its count changed there too.
constexpr char kVersion[] = "9.4m1";
// Written just before the root flag and checked on reading, so a reader that has lost its place is
// stopped before it tries to load the object tree.
constexpr int16_t kRootTag = 3398;
// Bounds the local buffer in restoreBody; a longer stored version is rejected, not cut.
constexpr int32_t kMaxVersion = 32;

// Plain field reads of the StatGraph itself, which logs nothing of its own reading.
int32_t readQuiet(qov::RestoreCursor* c, void* out, int32_t width) {
  // The position is first rounded up to a multiple of the width: at position 5, a read of width 4
  // starts at (5 + 3) / 4 * 4 = 8. The sum is done in 64 bits so that it cannot overflow near the
  // end of a large stream.
  int64_t at = (int64_t{c->position} + width - 1) / width * width;
  // Padding may lead past the end; the clamp keeps the position within the stream.
  if (at > c->size) at = c->size;
  c->position = static_cast<int32_t>(at);
  // A short read still clears the output. With size 10 and position 7, a read of width 4 aligns to
  // 8, needs 12 bytes and fails, leaving the position at 8.
  if (at + width > c->size) {
    std::memset(out, 0, static_cast<size_t>(width));
    return kShortStream;
  }
  std::memcpy(out, c->data + at, static_cast<size_t>(width));
  c->position += width;
  return 0;
}

int64_t bytesLeft(const qov::RestoreCursor* c) { return int64_t{c->size} - c->position; }

// The same rule as in persistChecks, so that writing and reading agree on which templates need a
// root.
bool isVelaOrUnset(qov::Skey r) {
  return !r || (r->length == 7 && std::memcmp(r->text, "VelaSSR", 7) == 0);
}

// A typed value that must be an skey (or nothing): the name and text fields of the records.
int32_t readSkey(qov::RestoreCursor* c, qov::MemoryPool* pool, void* c1, void* c2, void* c3, qov::Skey* out,
                 int32_t* status) {
  // The raw status goes to *status even on failure, and a positive one is also returned. A stored
  // value of no type gives a null key, and any type other than these two means the stream is
  // damaged.
  pblk v{};
  int32_t rc = yrdrspb(c, &v, pool, c1, c2, c3, 0);
  if (status) *status = rc;
  if (rc < 0) return rc;
  if (v.type != qov::PBT_SKEY && v.type != qov::PBT_NONE) return kBadStream;
  *out = v.type == qov::PBT_SKEY ? v.value.skey : nullptr;
  return rc;
}

int32_t writeSkey(qov::PersistStream* s, qov::Skey k, void* store) {
  pblk v = qov::pbSkey(0, k);
  return yrdstpb(s, &v, store);
}

}  // namespace

extern "C" {

// Writes the kind and then the flag as a short. stgRestoreVarInfo reads four bytes and then two,
// so order and widths have to change together.
int32_t stgSaveVarInfo(qov::PersistStream* s, pblk* item, void*) {
  const auto* r = static_cast<const qov::VarInfo*>(item->value.p);
  if (!r) return qov::kInternal;
  if (int32_t rc = xyswrit(s, "i", r->kind); rc != 0) return rc;
  return xyswrit(s, "s", static_cast<int>(r->as_data));
}

int32_t stgSaveDataTerm(qov::PersistStream* s, pblk* item, void*) {
  const auto* r = static_cast<const qov::DataTerm*>(item->value.p);
  if (!r) return qov::kInternal;
  // Only the kind is stored; the reader zeroes every other field.
  return xyswrit(s, "i", r->kind);
}

int32_t stgSaveFuncInfo(qov::PersistStream* s, pblk* item, void* store) {
  const auto* r = static_cast<const qov::FuncInfo*>(item->value.p);
  if (!r) return qov::kInternal;
  // The argument count precedes the arguments, because the reader needs it to allocate the array
  // before it reads the first one.
  int32_t rc = xyswrit(s, "i", r->code);
  if (rc == 0) rc = writeSkey(s, r->name, store);
  if (rc == 0) rc = xyswrit(s, "i", r->order);
  if (rc == 0) rc = xyswrit(s, "i", r->argc);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < r->argc; ++i) {
    const qov::FuncArg& a = r->args[i];
    if (rc = writeSkey(s, a.name, store); rc < 0) return rc;
    // The kind is written before the value, since it tells the reader whether a double or a text
    // follows.
    if (rc = xyswrit(s, "i", a.kind); rc < 0) return rc;
    rc = a.kind == qov::TK_NUMBER ? xyswrit(s, "d", a.value.number) : writeSkey(s, a.value.text, store);
    if (rc != 0) return rc;
  }
  return writeSkey(s, r->text, store);
}

// Stops at the first failing write.
int32_t stgSaveExprInfo(qov::PersistStream* s, pblk* item, void* store) {
  const auto* r = static_cast<const qov::ExprInfo*>(item->value.p);
  // A record without a tree is refused here, as stgRestoreExprInfo would reject it as a bad
  // stream.
  if (!r || !r->tree) return qov::kInternal;
  int32_t rc = writeSkey(s, r->name, store);
  if (rc == 0) rc = xyswrit(s, "i", r->order);
  if (rc != 0) return rc;
  // The tree is written between the order and the expression text, and the reader depends on that
  // sequence.
  if (rc = yrdsw(r->tree, qov::gcb()->string_store, s, store, 1); rc != 0) return rc;
  return writeSkey(s, r->text, store);
}

// The record is allocated from the given pool, and *out is set only once all fields have been
// read. After a failure the caller gets no record, and the allocated block is left to the pool.
int32_t stgRestoreVarInfo(qov::RestoreCursor* c, pblk* out, qov::MemoryPool* pool, void*, void*, void*, int32_t) {
  auto* r = static_cast<qov::VarInfo*>(vmalcp_handler(pool, sizeof(qov::VarInfo), 8194));
  if (!r) return qov::kNoMemory;
  // The stream holds two bytes for the flag, so it is read into a local of that width and then
  // converted to the field's type.
  int16_t flag = 0;
  if (readQuiet(c, &r->kind, 4) < 0 || readQuiet(c, &flag, 2) < 0) return kShortStream;
  r->as_data = flag;
  *out = qov::pbPtr(0, qov::PBT_RECORD, r);
  return 0;
}

// The whole record, zero-filled: the graph views fill the rest at render time.
int32_t stgRestoreDataTerm(qov::RestoreCursor* c, pblk* out, qov::MemoryPool* pool, void*, void*, void*, int32_t) {
  auto* r = static_cast<qov::DataTerm*>(vmalcp_handler(pool, sizeof(qov::DataTerm), 8194));
  if (!r) return qov::kNoMemory;
  std::memset(r, 0, sizeof *r);
  if (readQuiet(c, &r->kind, 4) < 0) return kShortStream;
  *out = qov::pbPtr(0, qov::PBT_RECORD, r);
  return 0;
}

int32_t stgRestoreFuncInfo(qov::RestoreCursor* c, pblk* out, qov::MemoryPool* pool, void* c1, void* c2, void* c3,
                           int32_t) {
  // Reads the fields in the order stgSaveFuncInfo writes them. Zeroing the record first means that
  // absent names and an empty argument list come out as null.
  auto* r = static_cast<qov::FuncInfo*>(vmalcp_handler(pool, sizeof(qov::FuncInfo), 8194));
  if (!r) return qov::kNoMemory;
  std::memset(r, 0, sizeof *r);
  if (readQuiet(c, &r->code, 4) < 0) return kShortStream;
  if (int32_t rc = readSkey(c, pool, c1, c2, c3, &r->name, nullptr); rc != 0) return rc;
  // The count is checked against the bytes left before anything is allocated for it: with 120
  // bytes left, 10 arguments are accepted and 11 are refused, so a damaged count cannot cause a
  // huge allocation.
  if (readQuiet(c, &r->order, 4) < 0 || readQuiet(c, &r->argc, 4) < 0) return kShortStream;
  // An entry takes at least a typed value's key and type, its kind and a typed value again.
  if (r->argc < 0 || r->argc > bytesLeft(c) / 12) return kShortStream;
  if (r->argc > 0) {
    r->args = static_cast<qov::FuncArg*>(
        vmalcp_handler(pool, sizeof(qov::FuncArg) * static_cast<uint64_t>(r->argc), 8194));
    if (!r->args) return qov::kNoMemory;
    std::memset(r->args, 0, sizeof(qov::FuncArg) * static_cast<size_t>(r->argc));
  }
  for (int32_t i = 0; i < r->argc; ++i) {
    qov::FuncArg& a = r->args[i];
    if (int32_t rc = readSkey(c, pool, c1, c2, c3, &a.name, nullptr); rc != 0) return rc;
    if (readQuiet(c, &a.kind, 4) < 0) return kShortStream;
    // Numbers are stored as plain eight-byte values; every other kind carries a typed text value.
    if (a.kind == qov::TK_NUMBER) {
      if (readQuiet(c, &a.value.number, 8) < 0) return kShortStream;
    } else if (int32_t rc = readSkey(c, pool, c1, c2, c3, &a.value.text, nullptr); rc != 0) {
      return rc;
    }
  }
  if (int32_t rc = readSkey(c, pool, c1, c2, c3, &r->text, nullptr); rc != 0) return rc;
  *out = qov::pbPtr(0, qov::PBT_RECORD, r);
  return 0;
}

int32_t stgRestoreExprInfo(qov::RestoreCursor* c, pblk* out, qov::MemoryPool* pool, void* c1, void* c2, void* c3,
                           int32_t) {
  auto* r = static_cast<qov::ExprInfo*>(vmalcp_handler(pool, sizeof(qov::ExprInfo), 8194));
  if (!r) return qov::kNoMemory;
  std::memset(r, 0, sizeof *r);
  int32_t named = 0;
  if (int32_t rc = readSkey(c, pool, c1, c2, c3, &r->name, &named); rc < 0) return rc;
  // The order is read only after a name status of exactly 0. If it cannot be read it becomes 0 and
  // no error is raised here; the tree read that follows decides whether the stream is usable.
  if (named == 0 && readQuiet(c, &r->order, 4) < 0) r->order = 0;
  if (int32_t rc = yrdrw(c, &r->tree, pool, c1, c2, c3); rc != 0) return rc;
  if (!r->tree) return kBadStream;
  if (int32_t rc = readSkey(c, pool, c1, c2, c3, &r->text, nullptr); rc != 0) return rc;
  *out = qov::pbPtr(0, qov::PBT_RECORD, r);
  return 0;
}

}  // extern "C"

// Writes the parent's part first and then this class's own, in a sequence restoreBody repeats step
// by step. Once rc is negative every later write is skipped, but control still reaches the release
// of the iterator and the single log call.
int32_t sgPersist(qov::HostObject* self, void* mctx, int32_t, int32_t argc, pblk* argv) {
  CompileCtx& c = statGraphOf(self)->ctx;
  if (argc < 2) return qov::kInternal;
  auto* s = static_cast<qov::PersistStream*>(argv[0].value.p);
  void* store = argv[1].value.p;
  bool other = false;
  // The checks run before the parent writes, so a template that fails them leaves nothing in the
  // stream, and the record counts are already set when the parent's part is written.
  int32_t rc = persistChecks(self, &other);
  if (rc >= 0) rc = wobmth(self, static_cast<qov::MethodCtx*>(mctx)->parent, M_PERSISTYOURSELF, argc, argv);
  if (rc >= 0) rc = xyswrit(s, "*c", 5, kVersion);
  qov::HostObject* map_iter = nullptr;
  if (rc >= 0) {
    // One iterator taken from the variable map serves all three maps; the lists share the token
    // iterator made by the constructor.
    pblk it = qov::pbObject(0, nullptr);
    rc = wobmth(c.var_infos, nullptr, qov::M_GETITERATOR, 1, &it);
    map_iter = static_cast<qov::HostObject*>(it.value.p);
  }
  // No section carries a name in the code here, so the reader recognises them by position alone:
  // tokens, variables, data terms, functions, expressions, dynamic variables.
  if (rc >= 0) rc = persistAnyList(c.token_iter, s, store, c.tokens, &yrdstpb);
  if (rc >= 0) rc = persistAnyAscArray(map_iter, s, store, c.var_infos, &stgSaveVarInfo);
  if (rc >= 0) rc = persistAnyAscArray(map_iter, s, store, c.data_terms, &stgSaveDataTerm);
  if (rc >= 0) rc = persistAnyList(c.token_iter, s, store, c.func_infos, &stgSaveFuncInfo);
  if (rc >= 0) rc = persistAnyList(c.token_iter, s, store, c.expr_infos, &stgSaveExprInfo);
  if (rc >= 0) rc = persistAnyAscArray(map_iter, s, store, c.dyn_vars, &yrdstpb);
  if (rc >= 0) rc = xyswrit(s, "s", static_cast<int>(kRootTag));
  // A template for another renderer may have no root, as persistChecks lets it pass. The flag then
  // is 0 and the end mark follows directly.
  if (rc >= 0) rc = xyswrit(s, "s", c.root ? 1 : 0);
  if (rc >= 0 && c.root) rc = yrdstob(s, c.root, store);
  if (rc >= 0) rc = xyswrit(s, "s", static_cast<int>(qov::PERSIST_END));
  // Done on the failure path too, since the iterator belongs to this call.
  if (map_iter) wobmth(map_iter, nullptr, qov::M_DELETE, 0, nullptr);
  if (rc < 0) {
    xprrlog(0, rc);
    return rc;
  }
  // Positive statuses from the writers are not passed on.
  return 0;
}

namespace {

// Reads back what sgPersist wrote into the collections the constructor made, so the object has to
// be fully constructed before this runs.
int32_t restoreBody(qov::HostObject* self, void* mctx, int32_t argc, pblk* argv) {
  CompileCtx& c = statGraphOf(self)->ctx;
  if (argc < 4) return qov::kInternal;
  auto* cur = static_cast<qov::RestoreCursor*>(argv[0].value.p);
  void* c1 = argv[1].value.p;
  void* c2 = argv[2].value.p;
  void* c3 = argv[3].value.p;
  qov::MemoryPool* pool = self->pool;
  // The parent's part comes first in the stream, and reading it moves the shared cursor to the
  // start of this part.
  if (int32_t rc = wobmth(self, static_cast<qov::MethodCtx*>(mctx)->parent, M_RESTOREYOURSELF, argc, argv); rc < 0)
    return rc;
  int32_t vlen = 0;
  // The version is stored as a length and its characters, so "9.4m1" gives 5.
  if (readQuiet(cur, &vlen, 4) < 0 || vlen < 0) return kShortStream;
  if (vlen > kMaxVersion) {
    wrmksub(2, "stggrph", 7, "553", 3);
    return kBadStream;
  }
  // Checked before the copy, which would otherwise read past the end of a shortened stream.
  if (vlen > bytesLeft(cur)) return kShortStream;
  char version[kMaxVersion + 1];
  std::memcpy(version, cur->data + cur->position, static_cast<size_t>(vlen));
  // The cursor may now be at an odd position; readQuiet aligns it again for the fields it reads.
  cur->position += vlen;
  // Kept as an internal attribute: the version belongs to this part of the stream, so the
  // base part does not store it a second time.
  pblk v = qov::pbString(static_cast<int16_t>(-qov::A_VERSION), version, vlen);
  if (int32_t rc = qov::setAttributes(self, 1, &v); rc < 0) return rc;
  if (int32_t rc = restoreAnyList(cur, c1, pool, c.tokens, c2, c3, &yrdrspb); rc < 0) return rc;
  if (int32_t rc = restoreAnyAscArray(cur, c1, pool, c.var_infos, c2, c3, &stgRestoreVarInfo); rc != 0) return rc;
  if (int32_t rc = restoreAnyAscArray(cur, c1, pool, c.data_terms, c2, c3, &stgRestoreDataTerm); rc != 0) return rc;
  if (int32_t rc = restoreAnyList(cur, c1, pool, c.func_infos, c2, c3, &stgRestoreFuncInfo); rc < 0) return rc;
  if (int32_t rc = restoreAnyList(cur, c1, pool, c.expr_infos, c2, c3, &stgRestoreExprInfo); rc < 0) return rc;
  if (int32_t rc = restoreAnyAscArray(cur, c1, pool, c.dyn_vars, c2, c3, &yrdrspb); rc != 0) return rc;
  int16_t tag = 0;
  // A wrong tag means that one of the sections before it was not read to its exact end.
  if (readQuiet(cur, &tag, 2) < 0 || tag != kRootTag) return kBadStream;
  // The renderer is taken from the object's attributes and decides below whether a missing root is
  // acceptable.
  pblk renderer = qov::pbSkey(qov::A_RENDERER, nullptr);
  qov::getAttributes(self, 1, &renderer);
  qov::Skey r = renderer.status == qov::PBS_NOTSET ? nullptr : renderer.value.skey;
  int16_t has_root = 0;
  if (readQuiet(cur, &has_root, 2) < 0) return kShortStream;
  // This status is positive, so sgRestore passes it on unchanged and the caller can tell a missing
  // root from a damaged stream. The end mark is not read in this case.
  if (has_root == 0 && isVelaOrUnset(r)) return kNoRootStored;
  if (has_root != 0) {
    // Any status other than 0 fails the restore; a positive one is turned into kBadStream so that
    // it cannot be taken for success.
    if (int32_t rc = yrdrsob(cur, &c.root, pool, c1, c2, c3); rc != 0) return rc < 0 ? rc : kBadStream;
  }
  // The end mark confirms that the object tree used up exactly its own bytes.
  if (readQuiet(cur, &tag, 2) < 0 || tag != qov::PERSIST_END) return kBadStream;
  return 0;
}

}  // namespace

// Every failure of the StatGraph's own reading is 0x80122018; nothing is logged here.
int32_t sgRestore(qov::HostObject* self, void* mctx, int32_t, int32_t argc, pblk* argv) {
  // Negative statuses, including a short stream or lack of memory, all become kBadStream, while
  // zero and positive ones pass through.
  int32_t rc = restoreBody(self, mctx, argc, argv);
  return rc < 0 ? kBadStream : rc;
}

}  // namespace xob
