// The global control block and the environment and task records that the modules read.
// The host builds them; a module reaches them through v_global_gcb_anchor and never frees
// them. Offsets that the service stubs rely on are fixed and asserted here.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qov {

inline constexpr int kVectorCount = 528;  // vector numbers 0 to 527
inline constexpr int kSlotsPerVector = 512;

// Character classes of GlobalControlBlock::char_class. 0x04 and 0x80 are the host's;
// the others are assigned here for the name and blank tests of the support library.
enum CharClass : uint8_t {
  kClassBlank = 0x01,
  kClassLetter = 0x02,
  kClassDigit = 0x04,
  kClassUnderscore = 0x08,
  kClassUpper = 0x10,
  kClassLower = 0x20,
  kClassPunct = 0x40,
  kClassHexDigit = 0x80,
};

struct MemoryPool;

// A host memory pool. The frame's handlers call these entries with the pool as first and
// last argument. Blocks come back zero-filled unless a test mode says otherwise.
using PoolAllocFn = void* (*)(MemoryPool* pool, uint64_t size, int32_t flags, MemoryPool* self);
using PoolFreeFn = int32_t (*)(MemoryPool* pool, void* block, int64_t size, int32_t flags,
                               MemoryPool* self);
struct MemoryPool {
  PoolAllocFn allocate;  // 0
  PoolFreeFn release;    // 8
  void* host;            // 16: the host's own bookkeeping
};
static_assert(sizeof(MemoryPool) == 24);
static_assert(offsetof(MemoryPool, allocate) == 0 && offsetof(MemoryPool, release) == 8);

// Pool flags (allocate, vmalcp_handler, ymrealc, free). Bit 0x2 asks for a zero-filled block.
inline constexpr int32_t kPoolPlain = 0;             // any block
inline constexpr int32_t kPoolZeroBit = 0x2;         // the block is zero-filled
inline constexpr int32_t kPoolBlock = 4;             // a block freed without its size
inline constexpr int32_t kPoolBlockZeroed = 6;       // the same, zero-filled
inline constexpr int32_t kPoolTracked = 0x2000;      // a block the pool tracks (8192)
inline constexpr int32_t kPoolText = 0x2004;         // a text buffer (8196)
inline constexpr int32_t kPoolTextZeroed = 0x2006;   // a text buffer, zero-filled (8198)
inline constexpr int32_t kPoolRegrow = 0x1004;       // ymrealc of a value buffer (4100)
inline constexpr int32_t kFreeUnsized = 4;           // free: the size is not passed

struct KernelThread;
struct KernelThreadOps {
  int32_t (*wait)(KernelThread* thread, int32_t count, void* objects, int64_t value,
                  uint8_t flag, int32_t value2);
};
struct KernelThread {
  const KernelThreadOps* ops;
  void* host;
};

struct KernelHandle;
// Operations of the kernel handle. Later families add entries at the end.
struct KernelOps {
  void* (*load_extension)(KernelHandle* kh, const char32_t* name, int32_t length);
  void* (*create_object)(KernelHandle* kh, const char32_t* name, int32_t length, void* args);
  // Operating-system environment variables, named "OSENV.NAME". get_env with no buffer
  // answers the value's length in characters; env_exists is 1 or 0; set_env takes a
  // replace flag and the character size (4).
  int32_t (*get_env)(KernelHandle* kh, const char32_t* name, int32_t length, char32_t* out,
                     int32_t capacity, int32_t* out_length);
  int32_t (*env_exists)(KernelHandle* kh, const char32_t* name, int32_t length);
  int32_t (*set_env)(KernelHandle* kh, const char32_t* name, int32_t length, int32_t replace,
                     int32_t char_size, const char32_t* value, int32_t value_length);
  void* (*make_transcoder)(KernelHandle* kh, int32_t encoding);
  // Reads a host key ("host.hostname", ...) as wide characters; out_length in characters.
  int32_t (*query_key)(KernelHandle* kh, const char32_t* key, int32_t length, char32_t* out,
                       int32_t capacity, int32_t* out_length);
};

// A transcoder made by KernelOps::make_transcoder: wide characters to the session encoding.
struct Transcoder;
// to_wide: session text to wide characters; capacity and out_bytes count bytes (4 per
// character).
struct TranscoderOps {
  int32_t (*from_wide)(Transcoder* t, const char32_t* in, int32_t count, char* out,
                       int32_t capacity, int32_t* out_length);
  int32_t (*to_wide)(Transcoder* t, const char* in, int32_t length, char32_t* out,
                     int32_t capacity, int32_t* out_bytes);
};
struct Transcoder {
  const TranscoderOps* ops;
};
struct KernelHandle {
  const KernelOps* ops;            // 0
  KernelThread* current_thread;    // 8
  KernelThread* default_thread;    // 16
  void* host;                      // 24
};
static_assert(offsetof(KernelHandle, current_thread) == 8);
static_assert(offsetof(KernelHandle, default_thread) == 16);

// One slot per block that the modules and minihost hang on an environment.
struct EnvAnchors {
  void* queue_block;         // supervisor queue (bootprep)
  void* word_scanner;        // word-scanner block (bootprep)
  void* scanner_defaults;    // scanner-default block (bootprep)
  void* source_stack;        // source-stack block (bootprep)
  void* title_cache;         // default title cache, root only (bootprep)
  void* macro_state;         // macro state block (host-made, expandr's)
  void* step_status;         // step status record
  void* options_block;       // the host's macro options block (host/macro_state.h)
  void* step_phase;          // data-step phase record of the environment's task
  void* process_mode;        // process-mode text (CountedText) of the principal
  void* reserved[6];         // for later families
};
static_assert(sizeof(EnvAnchors) == 128);

// The host's environment object.
struct EnvCtx {
  EnvCtx* parent;        // 0: null for the root
  EnvCtx* root;          // 8: points to itself for the root
  EnvCtx* principal;     // 16: owner of the pool and anchors that receive the blocks
  MemoryPool* pool;      // 24: the environment's own pool
  uint32_t flags;        // 32
  uint32_t number;       // 36: minihost's environment number
  EnvAnchors* anchors;   // 40
  void* host;            // 48: minihost's environment object
};
static_assert(offsetof(EnvCtx, pool) == 24 && offsetof(EnvCtx, anchors) == 40);

struct WordScanner;
struct ScannerState;
struct InputContext;

// The task context that every service of the macro processor receives first.
struct TaskCtx {
  WordScanner* scanner;     // 0
  ScannerState* state;      // 8
  InputContext* input;      // 16
  EnvCtx* env;              // 24
  void* host;               // 32
};
static_assert(offsetof(TaskCtx, env) == 24);

// The current task record: its environment is the memory, log and option context.
struct TaskRecord {
  EnvCtx* env;        // 0
  TaskCtx* ctx;       // 8: the task context of its word scanner, when it has one
  int32_t poll_word;  // 16: set when the host wants the task to yield (wtpoll)
  int32_t attention;  // 20: set by an interrupt; the long-running loops test it
  void* host;         // 24
  int32_t java_users;        // 32: Java user count of the bridge
  int32_t java_refs;         // 36: Java reference count of the bridge
  int32_t delete_when_idle;  // 40: the task is deleted when the last Java reference goes
  int32_t pad;
};
static_assert(offsetof(TaskRecord, poll_word) == 16 && offsetof(TaskRecord, attention) == 20 &&
              offsetof(TaskRecord, host) == 24);
static_assert(offsetof(TaskRecord, java_users) == 32 && offsetof(TaskRecord, java_refs) == 36 &&
              offsetof(TaskRecord, delete_when_idle) == 40);

// The session encoding; its converter turns session text into wide characters.
struct EncodingDesc {
  int32_t id;              // 0: session encoding id (host/encodings.h)
  uint8_t multibyte;       // 4: comparisons go to vector 4 when set
  uint8_t pad[3];
  const char* name;        // 8
  Transcoder* converter;   // 16
};

struct GlobalControlBlock {
  void* const* vectors[kVectorCount];    // 0: slot table of each vector (null: none)
  uint8_t vector_flags[kVectorCount];    // 4224: a stub clears its vector's byte
  TaskRecord* current_task;              // 4752
  uint8_t upcase[256];                   // 4760
  uint8_t char_class[256];               // 5016
  uint8_t xlate[5][256];                 // 5272: translation tables 0 to 4
  EncodingDesc* encoding;                // 6552
  MemoryPool* global_pool;               // 6560
  KernelHandle* kernel;                  // 6568
  void* host;                            // 6576: minihost's session object
  void* string_store;                    // 6584: the session's string store
};
inline constexpr int kGcbVectorsOffset = 0;
inline constexpr int kGcbFlagsOffset = 4224;
static_assert(offsetof(GlobalControlBlock, vectors) == kGcbVectorsOffset);
static_assert(offsetof(GlobalControlBlock, vector_flags) == kGcbFlagsOffset);
static_assert(offsetof(GlobalControlBlock, current_task) == 4752);
static_assert(offsetof(GlobalControlBlock, upcase) == 4760);
static_assert(offsetof(GlobalControlBlock, char_class) == 5016);
static_assert(offsetof(GlobalControlBlock, xlate) == 5272);
static_assert(offsetof(GlobalControlBlock, encoding) == 6552);
static_assert(offsetof(GlobalControlBlock, kernel) == 6568);

}  // namespace qov

// The stubs are written in assembly and take the flag array's offset as a literal.
#define QOV_GCB_FLAGS_OFFSET 4224

// Sizes of the records above, pinned so that a change of layout shows at build time.
static_assert(sizeof(qov::KernelThreadOps) == 8);
static_assert(sizeof(qov::KernelThread) == 16);
static_assert(sizeof(qov::KernelOps) == 56);
static_assert(sizeof(qov::TranscoderOps) == 16);
static_assert(sizeof(qov::Transcoder) == 8);
static_assert(sizeof(qov::KernelHandle) == 32);
static_assert(sizeof(qov::EnvCtx) == 56);
static_assert(sizeof(qov::TaskCtx) == 40);
static_assert(sizeof(qov::TaskRecord) == 48);
static_assert(sizeof(qov::EncodingDesc) == 24);
static_assert(sizeof(qov::GlobalControlBlock) == 6592);
