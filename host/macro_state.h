// Records of the macro processor that the host and expandr share: the macro state block of
// an environment, the host's options block, the execution frame, the scope record and the
// symbol node of the symbol tables (the host walks the trees too), and the small records
// that the symbol-table services exchange. Layouts marked "interface" are asserted.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "host/gcb.h"

namespace qov {

// A macro name record: 16-bit length and 32 blank-padded characters.
struct NameRecord {
  uint16_t length;
  char text[32];
};
static_assert(sizeof(NameRecord) == 34 && alignof(NameRecord) == 2);

// A counted text: 16-bit length and a pointer to the text.
struct CountedText {
  uint16_t length;
  const char* text;
};

// A growing text that the host service yjstrct appends to. The caller owns it and frees
// `text` (capacity bytes) into `pool`, the global pool when null.
struct MacroString {
  char* text;
  int32_t length;
  int32_t capacity;
  MemoryPool* pool;
};

// A name token's text as the statements hand it to yjsymdt.
struct TokenText {
  const char* text;
  int32_t length;
};

// Symbol node (interface): one macro variable held in memory, a node of a threaded AVL
// tree keyed by the 32-byte upper-case blank-padded name.
inline constexpr uint64_t kNodeCharacter = 1, kNodeNumeric = 2, kNodeReadOnly = 4;
struct SymbolNode {
  uint64_t left;           // 0: child, or thread (low bit 1) to the predecessor
  uint64_t right;          // 8: child, or thread (low bit 1) to the successor
  int16_t balance;         // 16: right height minus left height
  SymbolNode* free_next;   // 24
  char name[32];           // 32: the key
  int64_t name_length;     // 64
  char* value;             // 72: always a NUL after the value
  int64_t value_length;    // 80
  int64_t capacity;        // 88
  uint64_t flags;          // 96: kNodeCharacter, kNodeNumeric, kNodeReadOnly
};
static_assert(sizeof(SymbolNode) == 104);
static_assert(offsetof(SymbolNode, balance) == 16 && offsetof(SymbolNode, free_next) == 24);
static_assert(offsetof(SymbolNode, name) == 32 && offsetof(SymbolNode, name_length) == 64);
static_assert(offsetof(SymbolNode, value) == 72 && offsetof(SymbolNode, value_length) == 80);
static_assert(offsetof(SymbolNode, capacity) == 88 && offsetof(SymbolNode, flags) == 96);

// Scope record (interface), one per scope in an array indexed by scope number. The last
// three fields are the host's; they are meaningful in entry 0 only.
struct ScopeRecord {
  void* spill_library;      // 0: spill catalog as opened or created
  void* spill_catalog;      // 8: the same handle while this scope uses it
  int32_t catalog_open;     // 16
  int32_t table_exists;     // 20
  SymbolNode* root;         // 24
  void* slot_ring;          // 32: first %DO index slot block
  int32_t variable_count;   // 40
  MemoryPool* scope_pool;   // 48
  SymbolNode* free_nodes;   // 56
  int32_t depth;            // 64: entry 0: the current depth
  int32_t capacity;         // 68: entry 0: number of records in the array
  MemoryPool* parent_pool;  // 72: entry 0: the pool the scope pools are made under
};
static_assert(sizeof(ScopeRecord) == 80);
static_assert(offsetof(ScopeRecord, catalog_open) == 16 && offsetof(ScopeRecord, table_exists) == 20);
static_assert(offsetof(ScopeRecord, root) == 24 && offsetof(ScopeRecord, slot_ring) == 32);
static_assert(offsetof(ScopeRecord, variable_count) == 40 && offsetof(ScopeRecord, scope_pool) == 48);
static_assert(offsetof(ScopeRecord, free_nodes) == 56 && offsetof(ScopeRecord, depth) == 64);

// %DO index value cell (the interpreter owns it; the symbol tables use value and
// not_integer). A cell is free while its use count is 0.
struct DoIndexCell {
  int64_t value;
  uint16_t use_count;
  uint16_t not_integer;
  uint8_t pad[4];
};

// %DO index slot block: a ring of blocks of four slots hung at ScopeRecord::slot_ring.
struct DoSlot {
  char name[32];
  int32_t name_length;
  int32_t use_count;
  DoIndexCell* cell;
};
struct DoSlotBlock {
  DoSlotBlock* next;
  DoSlotBlock* prev;
  DoSlot slots[4];
};
static_assert(sizeof(DoSlot) == 48 && sizeof(DoSlotBlock) == 208);

// Execution frame of one running macro (filled by the invocation and the interpreter).
struct ExecFrame {
  ExecFrame* next;
  ExecFrame* prev;
  int32_t text_pushed;
  int32_t locals_pushed;
  void* record;
  int64_t instr_no;
  NameRecord name;
  void* compiled_member;
  int32_t start_pending;
  int32_t include_pending;
  void* loop_stack;
  void* label_table;
  void* token;
  char* parmbuff_text;
  int32_t record_size;
  int32_t text_started;
  int32_t indent;
  int32_t ended;
  int32_t ready;
  int32_t abort_requested;
  void* caller_ctx;
  int32_t parmbuff;
  char style;
  struct {
    int32_t length;
    char* text;
  } collect_buf;
  int32_t stopped;
  void* source_catalog;
  char* display_name;
  char mindelimiter;
  uint32_t options;
  int64_t compile_date;
  char stamp[8];
  int32_t instr_count;
  int64_t image_size;
  void* index_block;
  void* index;
  void* image;
  void* cipher;
  ExecFrame* lender;
  ExecFrame* borrower;
  int32_t scope_depth;
  int64_t line_span;
  void* saved_scan;
  int32_t assign_op;
  char assign_name[1024];
  int64_t arm_handle;
  char text_area[8192];
  char* lookahead;
  int32_t lookahead_len;
  int32_t lookahead_full;
};
static_assert(offsetof(ExecFrame, prev) == 8 && offsetof(ExecFrame, locals_pushed) == 20);

// The host's session options that the macro processor reads.
struct OptionsBlock {
  int32_t trace_notes;
  int32_t resolve_all;
  int32_t generic_notes;
  int32_t stored_search;
  int32_t autocall_retry;
  int32_t autocall_on;
  const char* autocall_libs;
  const char* stored_libref_text;
  int32_t description_notes;
  int32_t nesting_path;
  int32_t source_notes;
  int32_t compile_notes;
};

// The host's step status record.
struct StepStatus {
  int32_t condition_code;
  int32_t condition_copy;  // the field after the condition code
  int64_t error_value;
  int64_t info_value;
};

// The host's data-step phase record of a task: null current phase = initialisation.
struct StepPhase {
  const char* current_phase;
};

// The operating-system information record that wzosinf fills.
struct OsInfo {
  const char* long_platform;
  int32_t long_platform_len;
  const char* short_platform;
  int32_t short_platform_len;
  const char* job_id;
  int32_t job_id_len;
  const char* user_id;
  int32_t user_id_len;
  char version16[16];
  char version18[18];
};

// A host-name cache: 16-bit length and a buffer.
struct HostNameCache {
  uint16_t length;
  char text[256];
};

// The kernel's network extension (loaded by name "kqitcp").
struct KqItcp;
struct KqItcpOps {
  int32_t (*host_name)(KqItcp* ext, char32_t* buffer, int32_t* count, int32_t option);
  void (*release)(KqItcp* ext);
};
struct KqItcp {
  const KqItcpOps* ops;
};

// The macro state block of one environment (EnvAnchors::macro_state). H: filled by the host.
struct MacroState {
  int32_t def_active;
  NameRecord def_name;
  void* session_catalog;          // H
  ScopeRecord* scope_array;       // H
  int32_t goto_used;
  int32_t label_seen;
  void* def_label_table;
  int64_t instr_number;
  void* def_member;
  NameRecord print_macro;
  void* branch_pending;
  void* control_stack;
  NameRecord work_name;
  int32_t search_scope;
  char number_text[32];
  ExecFrame* frame_ring;
  int32_t invocation_count;
  int64_t rc_value;
  int64_t librc_value;
  int64_t lckrc_value;
  int64_t dmg_value;
  char* buffr_text;
  char* cmd_text;
  char* msg_text;
  const char* date9_text;         // H
  const char* day_text;           // H
  const char* env_text;           // H
  const char* time_text;          // H
  char menv_text;                 // H
  char bdv_text[2];
  int32_t not_compiled_noted;
  int32_t loop_id_counter;
  int32_t emit_mode;
  double dsid_value;
  int32_t computed_goto;
  int32_t eval_depth;
  struct {
    uint16_t length;
    uint16_t capacity;
    char* text;
  } pending_text;
  char* dsname_text;
  char* str1_text;
  char* str2_text;
  char* lib_text;
  const char* trace_words[4];
  struct LevelWord {
    const char* text;
    int32_t length;
  } error_word, warning_word, note_word;  // H
  void* stmt_names;
  void* cmd_names;
  double overflow_limit;          // H
  void* autocall_names;
  void* autocall_pending;
  void* autocall_libraries;
  void* eval_op_stack;
  void* eval_arg_stack;
  void* do_cells;
  char* deferred_text;
  char* autocall_libtext;
  void* write_catalog;
  void* autocall_input;           // H
  int32_t quote_mode;
  int32_t compile_flags;          // H
  int32_t store_mode;
  void* stored_catalog;
  int32_t nodes_per_chunk;        // H
  int32_t max_memory_value;       // H
  char stored_libref[8];
  const char* encoding_text;      // H
  int64_t memory_budget;          // H
  int64_t memory_bytes;
  const uint8_t* quote_chars;     // H
  const uint8_t* quote_class;     // H
  const uint8_t* trigger_class;   // H
  int64_t filrc_value;
  void* math_trap;
  double math_result;
  int32_t math_fired;              // set by the trap callback, tested and cleared by its caller
  jmp_buf math_resume;
  char* sysfunc_buffer;
  int32_t session_number;         // H
  char startid_text[33];          // H
  CountedText macro_catalog_name;  // H
  char* word_buffer;
  int64_t word_buffer_capacity;
  void* arg_block_free;
  void* string_record_free;
  char op_symbols[27][3];         // H
  char prefix_chars[4];           // H
  char not_char;                  // H
  char case_exempt_chars[3];      // H
  int64_t delete_barred;          // H
  int64_t starting_count;
  int64_t def_errors;
  int64_t autocall_reading;
  char min_delimiter;             // H
  char release_stamp[8];          // H
  void* source_head;
  void* source_tail;
  int64_t image_limit;            // H
  uint32_t def_options;
  int32_t exec_param;             // H
  int64_t secure_running;
  void* cipher_ext;
  void* cipher_journal;
  char text_buffer[8192];
  void* index_buffer;             // H
  CountedText error_text;         // H
  CountedText warning_text;       // H
  int32_t stored_catalog_mode;
  int64_t min_operator;           // H
  void* outer_catalog;            // H
  int32_t no_replace;             // H
  int32_t def_refused;            // H
  HostNameCache* host_name_cache;
  HostNameCache* tcpip_host_name_cache;
  void (*symbol_trace_hook)(const char* name, int64_t length, int32_t operation, int32_t mode,
                            int32_t in_macro);  // H
  int32_t put_active;
  const char* logapplname_text;   // H
  int32_t put_collect_mark;
  int32_t note_source;            // H
  int32_t nobs_value;             // H
  int64_t def_base_line;
  int64_t def_line_span;
  int64_t def_line_offset;
  int64_t last_line_recorded;
  int64_t mend_line;
  int64_t pend_first_line;
  int64_t exec_requested;
  void* gap_head;
  void* gap_tail;
  void* exec_file;
  int64_t exec_fileref_user;      // H
  char exec_fileref[8];           // H
  char* exec_buffer;
  int32_t autocall_notes;         // H
  void* event_hook;               // H
  void* arg_block_list;
  int32_t readonly_create;
  int32_t found_readonly;
  EnvCtx* last_find_env;
  struct {
    uint16_t length;
    CountedText text;
  } hostinfo_text;                // H
  int64_t pend_last_line;
};

// The macro state block of an environment (through its principal), or null.
inline MacroState* macroStateOf(EnvCtx* env) {
  return env && env->principal && env->principal->anchors
             ? static_cast<MacroState*>(env->principal->anchors->macro_state)
             : nullptr;
}

}  // namespace qov

// Sizes of the records above, pinned so that a change of layout shows at build time.
static_assert(sizeof(qov::CountedText) == 16);
static_assert(sizeof(qov::MacroString) == 24);
static_assert(sizeof(qov::TokenText) == 16);
static_assert(sizeof(qov::DoIndexCell) == 16);
static_assert(sizeof(qov::ExecFrame) == 9568);
static_assert(sizeof(qov::OptionsBlock) == 56);
static_assert(sizeof(qov::StepStatus) == 24);
static_assert(sizeof(qov::StepPhase) == 8);
static_assert(sizeof(qov::OsInfo) == 96);
static_assert(sizeof(qov::HostNameCache) == 258);
static_assert(sizeof(qov::KqItcpOps) == 16);
static_assert(sizeof(qov::KqItcp) == 8);
static_assert(sizeof(qov::MacroState) == 9696);
