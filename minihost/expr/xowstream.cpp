// Expression trees in the persisted stream (vector 320): yrdsw writes a tree in preorder,
// each node as its int16 type and operand count, then its payload (a name or text as a
// counted text, a number as a double, two int32s for pairs and formats); yrdrw reads it back
// with the checks of the typed-value reader: counts against the bytes left before anything
// is allocated, names of at most 32 bytes, 256 levels of nesting.
#include <cstring>
#include <string>

#include "host/expr.h"
#include "host/persist.h"
#include "minihost/expr/expr.h"
#include "minihost/objects/persist.h"
#include "minihost/pools.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {

// Turns expression trees into stream records and back by two matching recursions. writeNode and
// readNode must agree on the order of the fields: type, count, name or value, the two integers,
// then the operands, since nothing in the stream labels them. Both count depth from 1 and stop
// past the same limit. The reader builds each node so that it can be freed at any moment, and on
// failure the partial tree is released on the way up.
int32_t xowfret(qov::Xow* tree);
qov::Xow* xowgetf(const qov::Xow* node, int32_t index);

namespace {

using qov::Xow;

constexpr int32_t kMinNodeBytes = 4;  // the type and the count

bool hasName(int16_t type) {
  return type == qov::XOW_NAME || type == qov::XOW_FUNCNAME || type == qov::XOW_NAMELIT ||
         type == qov::XOW_FORMAT;
}

int32_t writeNode(const Xow* n, qov::PersistStream* s, int depth) {
  if (depth > kMaxNesting) return logFailure(kStreamTooDeep);
  // A leaf is always written with count 0, whatever its field holds, because the reader refuses a
  // leaf with operands.
  int16_t count = n->type >= qov::XOW_FIRST_OP ? n->count : 0;
  if (int32_t rc = xyswrit(s, "s", static_cast<int>(n->type)); rc < 0) return rc;
  if (int32_t rc = xyswrit(s, "s", static_cast<int>(count)); rc < 0) return rc;
  int32_t rc = 0;
  if (hasName(n->type)) rc = xyswrit(s, "*c", n->text_len, n->name);
  else if (n->type == qov::XOW_STRING) rc = xyswrit(s, "*c", n->text ? n->text_len : 0, n->text ? n->text : "");
  else if (n->type == qov::XOW_NUMBER) rc = xyswrit(s, "d", n->number);
  // A format passes both this test and hasName, so its record carries the name first and then the
  // two integers.
  if (rc >= 0 && (n->type == qov::XOW_PAIR || n->type == qov::XOW_FORMAT)) {
    rc = xyswrit(s, "i", n->a);
    if (rc >= 0) rc = xyswrit(s, "i", n->b);
  }
  for (int32_t i = 0; rc >= 0 && i < count; ++i) {
    const Xow* op = xowgetf(n, i);
    // The count is already in the stream, so skipping a missing operand would make the reader take
    // the next node in its place.
    if (!op) return logFailure(kBadExprArgument);
    rc = writeNode(op, s, depth + 1);
  }
  return rc;
}

// Zeroed so that xowfret can take the node before its text, overflow array or operands exist; the
// pool is stored because xowfret releases through it.
Xow* newNode(qov::MemoryPool* pool) {
  auto* n = static_cast<Xow*>(Pool::of(pool)->allocate(sizeof(Xow), 8194));
  if (n) {
    std::memset(n, 0, sizeof *n);
    n->pool = pool;
  }
  return n;
}

int32_t readNode(qov::RestoreCursor* c, qov::MemoryPool* pool, int depth, Xow** out) {
  *out = nullptr;
  if (depth > kMaxNesting) return logFailure(kStreamTooDeep);
  int16_t type = 0, count = 0;
  if (int32_t rc = readField(c, &type, 2, 2); rc < 0) return rc;
  if (int32_t rc = readField(c, &count, 2, 2); rc < 0) return rc;
  // An operand takes at least 4 bytes, so with 40 bytes left a count above 10 cannot be true.
  // Testing this first keeps a damaged count from causing a large allocation.
  if (type <= 0 || count < 0 || (type < qov::XOW_FIRST_OP && count != 0) ||
      count > (c->size - c->position) / kMinNodeBytes)
    return logFailure(kStreamBadCount);
  Xow* n = newNode(pool);
  if (!n) return logFailure(qov::kNoMemory);
  n->type = type;
  int32_t rc = 0;
  if (hasName(type) || type == qov::XOW_STRING) {
    const char* t = nullptr;
    int32_t len = 0;
    rc = readText(c, &t, &len);
    if (rc >= 0 && (!t || len < 0)) rc = logFailure(kStreamBadCount);
    if (rc >= 0 && hasName(type)) {
      // The name is copied into the node itself, so its length is checked before the copy.
      if (len > qov::kXowNameMax) {
        rc = logFailure(kStreamBadCount);
      } else {
        std::memcpy(n->name, t, static_cast<size_t>(len));
        n->text_len = len;
      }
    } else if (rc >= 0) {
      // The text gets its own block from the pool, with one byte more for the terminator.
      n->text = static_cast<char*>(Pool::of(pool)->allocate(static_cast<uint64_t>(len) + 1, 8194));
      if (!n->text) {
        rc = logFailure(qov::kNoMemory);
      } else {
        std::memcpy(n->text, t, static_cast<size_t>(len));
        n->text[len] = 0;
        n->text_len = len;
      }
    }
  } else if (type == qov::XOW_NUMBER) {
    rc = readField(c, &n->number, 8, 8);
  }
  if (rc >= 0 && (type == qov::XOW_PAIR || type == qov::XOW_FORMAT)) {
    rc = readField(c, &n->a, 4, 4);
    if (rc >= 0) rc = readField(c, &n->b, 4, 4);
  }
  if (rc >= 0 && count > qov::kXowInline) {
    n->more_cap = count - qov::kXowInline;
    n->more = static_cast<Xow**>(Pool::of(pool)->allocate(sizeof(Xow*) * static_cast<uint64_t>(n->more_cap), 8194));
    if (!n->more) rc = logFailure(qov::kNoMemory);
  }
  for (int32_t i = 0; rc >= 0 && i < count; ++i) {
    Xow* op = nullptr;
    rc = readNode(c, pool, depth + 1, &op);
    if (rc < 0) break;
    if (i < qov::kXowInline) n->ops[i] = op;
    else n->more[i - qov::kXowInline] = op;
    // count follows the operands actually stored, never the number announced. If operand 3 fails,
    // xowfret sees three operands, 0 to 2, and does not touch unset slots of the overflow array.
    n->count = static_cast<int16_t>(i + 1);
  }
  if (rc < 0) {
    xowfret(n);
    return rc;
  }
  *out = n;
  return 0;
}

}  // namespace

int32_t yrdsw(const qov::Xow* tree, void*, qov::PersistStream* stream, void*, int32_t) {
  if (!tree || !stream) return kBadExprArgument;
  return writeNode(tree, stream, 1);
}

// Without a pool the tree is built in the current task's environment pool, the same one xowpars
// uses. The caller owns the result and frees it with xowfret.
int32_t yrdrw(qov::RestoreCursor* cursor, qov::Xow** tree, qov::MemoryPool* pool, void*, void*, void*) {
  if (!cursor || !tree) return kBadExprArgument;
  if (!pool) pool = Session::current().gcb()->current_task->env->pool;
  return readNode(cursor, pool, 1, tree);
}

namespace {
const Provider provideXowStream([](SlotTable& t) {
  MH_PROVIDE(t, yrdsw);
  MH_PROVIDE(t, yrdrw);
});
}  // namespace

}  // namespace mh
