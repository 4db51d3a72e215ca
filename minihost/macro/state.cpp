// The macro state block of an environment: made by the environment hook (which also binds
// expandr once per session) or directly by tests, with the settings the host fills.
#include <cmath>
#include <cstring>
#include <ctime>

#include "host/macro_records.h"
#include "host/status.h"
#include "minihost/exports.h"
#include "minihost/loader.h"
#include "minihost/session.h"
#include "minihost/macro/macro.h"
#include "minihost/scanner/scanner.h"

namespace mh {

// Builds the macro state block of an environment and keeps the fields that mirror session options
// up to date. The environment hook first makes sure expandr is bound, then createMacroState carves
// zeroed blocks from the environment's pool, fills them and publishes them in the anchors. After
// that, an option write runs fillOptions again for each environment of the session. Node, memory
// and image settings are copied while a block is made, so a test must change them beforehand.
MacroSettings& macroSettings() {
  static MacroSettings s;
  return s;
}

namespace {

constexpr int64_t kMacroTableCode = 131112;

// The session's date and time texts, fixed when the session starts.
struct DateTexts {
  // Each size leaves room for the NUL: nine characters for 05MAR2024, at most nine for Wednesday,
  // five for 23:59.
  char date9[10], day[12], time[6];
  DateTexts() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(date9, sizeof date9, "%d%b%Y", &tm);
    for (char& c : date9)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    std::strftime(day, sizeof day, "%A", &tm);
    std::strftime(time, sizeof time, "%H:%M", &tm);
  }
};
// Built on the first call and kept for the life of the process, so blocks made before and after
// midnight show the same date.
const DateTexts& dateTexts() {
  static const DateTexts d;
  return d;
}

// No constructor runs, so T must be usable when all its bytes are zero. Null when the pool has no
// memory.
template <typename T>
T* carve(Environment& env) {
  return static_cast<T*>(env.pool().allocate(sizeof(T), qov::kPoolBlockZeroed));
}

void fillHostFields(qov::MacroState* ms, Environment& env) {
  const MacroSettings& s = macroSettings();
  ms->nodes_per_chunk = s.nodes_per_chunk;
  ms->max_memory_value = s.max_memory_value;
  ms->memory_budget = s.memory_budget;
  ms->session_number = s.session_number;
  // The word scanner owns the quoting bytes; the macro processor reads the same tables.
  ms->quote_chars = scan::quoteChars();
  ms->quote_class = scan::quoteClass();
  ms->trigger_class = scan::triggerClass();
  ms->autocall_input = carve<qov::InputSource>(env);
  ms->error_word = {"ERROR", 5};
  ms->warning_word = {"WARNING", 7};
  ms->note_word = {"NOTE", 4};
  ms->date9_text = dateTexts().date9;
  ms->day_text = dateTexts().day;
  ms->time_text = dateTexts().time;
  ms->env_text = "BACK";
  ms->menv_text = 'S';
  std::memcpy(ms->release_stamp, "6.1     ", 8);
  ms->macro_catalog_name = {7, "QOVMACR"};
  ms->encoding_text = Session::current().gcb()->encoding->name;
  // As a double the literal rounds to 2 to the 63rd, so the limit is about 43.67.
  ms->overflow_limit = std::log(9223372036854775807.0);
  ms->image_limit = s.image_limit;
  // The evaluator's settings from the session options.
  Options& opts = Session::current().options();
  const Option* minop = opts.byName("MINOPERATOR");
  ms->min_operator = minop && !minop->is_text && minop->value != 0 ? 1 : 0;
  const Option* mindlm = opts.byName("MINDELIMITER");
  // Only the first character of the option counts; a missing, numeric or empty option gives a
  // blank.
  ms->min_delimiter = mindlm && mindlm->is_text && !mindlm->text.empty() ? mindlm->text[0] : ' ';
  ms->not_char = '^';
  std::memcpy(ms->prefix_chars, "+-^~", 4);
  std::memcpy(ms->case_exempt_chars, "\"'&", 3);
  // Entry i spells operator code i of the evaluator.
  static const char kOps[27][4] = {"=",  "+",  "-",  "*",  "/",  "&",  "|",  "<",  ">",
                                   "^",  "~",  "^=", "~=", "#",  "EQ", "NE", "OR", "<=",
                                   ">=", "LT", "LE", "GT", "GE", "**", "AND", "NOT", "IN"};
  // Unused bytes of a kOps entry are NUL, so "=" is stored as "=" and two blanks, while "AND"
  // fills all three places; no NUL is stored.
  for (int i = 0; i < 27; ++i)  // blank-padded
    for (int j = 0; j < 3; ++j) ms->op_symbols[i][j] = kOps[i][j] ? kOps[i][j] : ' ';
  std::memcpy(ms->exec_fileref, "MEXECFL ", 8);
  static const char kHex[] = "0123456789ABCDEF";
  const uint8_t* id = hostFacts().start_id;
  // High half first: the byte 0xa0 becomes "A0", and 16 bytes give 32 characters.
  for (int i = 0; i < 16; ++i) {
    ms->startid_text[2 * i] = kHex[id[i] >> 4];
    ms->startid_text[2 * i + 1] = kHex[id[i] & 15];
  }
  ms->bdv_text[0] = ' ';
}

// A nonzero number takes precedence and name is then not read, so it may be null. A missing or
// text option counts as 0.
double numberOption(Options& o, const char* name, int32_t number = 0) {
  Option* opt = number ? o.byNumber(number) : o.byName(name);
  return opt && !opt->is_text ? opt->value : 0;
}

// The result points into the option's own string, so it goes stale when that text changes.
const char* textOption(Options& o, const char* name) {
  Option* opt = o.byName(name);
  return opt && opt->is_text ? opt->text.c_str() : "";
}

// The options block and the execution-record request mirror the session options; they are
// filled again after every option write.
void fillOptions(Environment& env) {
  Options& o = Session::current().options();
  qov::EnvAnchors& a = env.anchors();
  if (auto* ob = static_cast<qov::OptionsBlock*>(a.options_block)) {
    auto flag = [&](const char* name) { return numberOption(o, name) != 0 ? 1 : 0; };
    ob->trace_notes = flag("TRACE_NOTES");
    ob->nesting_path = flag("NESTING_PATH");
    ob->source_notes = flag("SOURCE_NOTES");
    ob->description_notes = flag("DESCRIPTION_NOTES");
    ob->generic_notes = flag("GENERIC_NOTES");
    // Keeps the option's number, where the flags around it are reduced to 0 or 1.
    ob->compile_notes = static_cast<int32_t>(numberOption(o, "COMPILE_NOTES"));
    ob->resolve_all = flag("RESOLVE_ALL");
    ob->stored_search = flag("STORED_SEARCH");
    ob->autocall_on = flag("MAUTOSOURCE");
    ob->autocall_retry = flag("AUTOCALL_RETRY");
    ob->autocall_libs = textOption(o, "AUTOCALL_LIBS");
    ob->stored_libref_text = textOption(o, "STORED_LIBREF");
  }
  if (auto* ms = static_cast<qov::MacroState*>(a.macro_state)) {
    ms->exec_requested = numberOption(o, nullptr, 4520) != 0 ? 1 : 0;
    ms->autocall_notes = numberOption(o, "AUTOCALL_NOTES") != 0 ? 1 : 0;
    ms->note_source = numberOption(o, "AUTOCALL_SOURCE_DES") != 0 ? 1 : 0;
  }
}

void refreshOptions() {
  if (Session::active()) Session::current().forEachEnvironment(fillOptions);
}

int32_t macroHook(Session& session, Environment& env) {
  // A table already exported under this code means expandr is bound, so later environments skip
  // the load.
  if (!exportedTable(kMacroTableCode)) {
    std::string error;
    LoadedModule* m = loadModule("expandr", &error);
    if (!m) {
      logLine("ERROR: The macro processor could not be bound: " + error);
      return qov::kBadModule;
    }
    using Entry = int32_t (*)(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t);
    // A nonzero answer from the entry is passed on, and the environment gets no macro state.
    if (int32_t rc = reinterpret_cast<Entry>(m->entry)(0, 0, 0, 0, 0, 0); rc != 0) return rc;
  }
  createMacroState(env);
  return 0;
}

const EnvironmentHook kMacroHook(20, "macro processor", macroHook);

}  // namespace

int32_t makeScopeArray(qov::MacroState* ms, qov::EnvCtx* env);

qov::MacroState* createMacroState(Environment& env) {
  qov::EnvAnchors& a = env.anchors();
  // A second call returns the existing block unchanged, even if the settings differ by now.
  if (a.macro_state) return static_cast<qov::MacroState*>(a.macro_state);
  auto* ms = carve<qov::MacroState>(env);
  if (!ms) return nullptr;
  fillHostFields(ms, env);
  ms->index_buffer = env.pool().allocate(qov::kIndexBufferBytes, 6);
  // Blocks another caller has already anchored are kept, not replaced.
  if (!a.options_block) a.options_block = carve<qov::OptionsBlock>(env);
  if (!a.step_status) a.step_status = carve<qov::StepStatus>(env);
  if (!a.step_phase) a.step_phase = carve<qov::StepPhase>(env);
  if (!a.process_mode) a.process_mode = carve<qov::CountedText>(env);
  // Must come before fillOptions, which finds the block through the anchors; otherwise
  // exec_requested and the autocall fields would stay 0 until the next option write.
  a.macro_state = ms;
  fillOptions(env);
  Session::current().options().on_change = refreshOptions;
  // When this is off, the first yjsymin or yjlocal call makes the array instead.
  if (macroSettings().scopes_at_start) makeScopeArray(ms, env.ctx());
  return ms;
}

}  // namespace mh
