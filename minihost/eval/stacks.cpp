// The expression evaluator's operator and operand stacks (vector 31): 56 yjainit, 57 yjapop,
// 58 yjapush, 78 yjiinit, 79 yjipush, 80 yjitop, 83 yjipop, 84 yjiempt, 85 yjicln. A stack
// is one block of the environment's pool: a 16-bit count, a 16-bit capacity and the
// entries; pushing past the capacity moves it to a block twice the size.
#include <cstring>

#include "host/gcb.h"
#include "host/status.h"
#include "minihost/slots.h"

namespace mh {

namespace {

// Keeps last-in, first-out stacks of integer codes or text pointers, each in a single pool block
// with this header in front of its entries. The init calls create the block, pushes may replace
// it, and the pops and tests read only through the header's count. The entry type is not recorded
// in the block, so a stack must be used with the calls of the kind that created it.
struct StackHead {
  uint16_t count;     // 0: number of entries
  uint16_t capacity;  // 2
  uint32_t pad;
};
// Entries start at this offset, and 8 bytes keeps pointer entries aligned within the block.
static_assert(sizeof(StackHead) == 8);

template <typename T>
T* entries(void* stack) {
  return reinterpret_cast<T*>(static_cast<char*>(stack) + sizeof(StackHead));
}

qov::MemoryPool* poolOf(qov::TaskCtx* task) { return task->env->principal->pool; }

// Writes *stack only on success. Ten integer codes take 8 + 10 * 4 = 48 bytes.
template <typename T>
int32_t create(qov::TaskCtx* task, void** stack, uint16_t capacity) {
  qov::MemoryPool* pool = poolOf(task);
  void* block = pool->allocate(pool, sizeof(StackHead) + capacity * sizeof(T), 6, pool);
  if (!block) return qov::kNoMemory;
  static_cast<StackHead*>(block)->count = 0;
  static_cast<StackHead*>(block)->capacity = capacity;
  *stack = block;
  return 0;
}

// Takes the address of the caller's pointer because growth moves the block; other copies of the
// old pointer then dangle. The task must lead to the pool that holds the block, since the old one
// is released there.
template <typename T>
int32_t push(qov::TaskCtx* task, void** stack, T value) {
  auto* head = static_cast<StackHead*>(*stack);
  if (head->count == head->capacity) {
    // Doubling 0x8000 would wrap the 16-bit capacity to 0. Starting from 10 or 20, the last size
    // reached is 40960.
    if (head->capacity >= 0x8000) return qov::kNoMemory;
    uint16_t capacity = static_cast<uint16_t>(head->capacity * 2);
    qov::MemoryPool* pool = poolOf(task);
    void* grown = pool->allocate(pool, sizeof(StackHead) + capacity * sizeof(T), qov::kPoolText, pool);
    // The old block and *stack are still intact here, so a failed push loses nothing.
    if (!grown) return qov::kNoMemory;
    // The header is copied too, which carries the count over; the capacity is then overwritten.
    std::memcpy(grown, head, sizeof(StackHead) + head->count * sizeof(T));
    pool->release(pool, head, -1, 4, pool);
    head = static_cast<StackHead*>(grown);
    head->capacity = capacity;
    *stack = grown;
  }
  entries<T>(head)[head->count++] = value;
  return 0;
}

// An empty or null stack gives T{}, which for codes is a 0 that could also be a real entry; the
// status tells them apart.
template <typename T>
T peek(void* stack, int32_t* status, bool pop) {
  auto* head = static_cast<StackHead*>(stack);
  if (!head || head->count == 0) {
    if (status) *status = qov::kStackEmpty;
    return T{};
  }
  if (status) *status = 0;
  T value = entries<T>(head)[head->count - 1];
  if (pop) --head->count;
  return value;
}

}  // namespace

int32_t yjiinit(qov::TaskCtx* task, void** stack) { return create<int32_t>(task, stack, 10); }
int32_t yjainit(qov::TaskCtx* task, void** stack) { return create<char*>(task, stack, 20); }
int32_t yjipush(qov::TaskCtx* task, void** stack, int32_t code) { return push<int32_t>(task, stack, code); }
int32_t yjapush(qov::TaskCtx* task, void** stack, char* text) { return push<char*>(task, stack, text); }
int32_t yjitop(qov::TaskCtx* task, void* stack, int32_t* status) { return peek<int32_t>(stack, status, false); }
int32_t yjipop(qov::TaskCtx* task, void* stack, int32_t* status) { return peek<int32_t>(stack, status, true); }
// The status is both returned and stored, so it goes through a local in case the caller passes no
// status pointer. The popped text itself is not freed.
int32_t yjapop(qov::TaskCtx* task, void* stack, char** text, int32_t* status) {
  int32_t empty = 0;
  char* t = peek<char*>(stack, &empty, true);
  if (text) *text = t;
  if (status) *status = empty;
  return empty;
}
int32_t yjiempt(qov::TaskCtx* task, void* stack) {
  return !stack || static_cast<StackHead*>(stack)->count == 0;
}
// Empties a stack of either kind (the caller has freed the operand texts).
int32_t yjicln(qov::TaskCtx* task, void* stack) {
  // Only the header is touched, which is why either kind works; the block keeps its grown capacity
  // for reuse.
  if (stack) static_cast<StackHead*>(stack)->count = 0;
  return 0;
}

namespace {
const Provider provideEvalStacks([](SlotTable& t) {
  MH_PROVIDE(t, yjainit);
  MH_PROVIDE(t, yjapop);
  MH_PROVIDE(t, yjapush);
  MH_PROVIDE(t, yjiinit);
  MH_PROVIDE(t, yjipush);
  MH_PROVIDE(t, yjitop);
  MH_PROVIDE(t, yjipop);
  MH_PROVIDE(t, yjiempt);
  MH_PROVIDE(t, yjicln);
});
}  // namespace

}  // namespace mh
