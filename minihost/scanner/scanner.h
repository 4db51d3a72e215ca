// minihost's word scanner: the input stack of levels, marks, the tokeniser with & and %
// handling, and the run loop that writes program text. One Scanner serves one task; the
// vector-31 services (services.cpp) reach it through the task context's host pointer.
#pragma once
#include <climits>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <set>
#include <unordered_map>
#include <vector>

#include "host/scanner.h"
#include "minihost/asan.h"

namespace mh {
class Environment;
}
namespace qov {
struct WordScannerBlock;
}

namespace mh::scan {

// One input level: the program text, or a pushed text (copied into `own`).
// The first position from i (below n) whose byte `stops` holds, or n. The run loop's scan;
// a table of a byte other than % & ' " ; / and the quoting bytes is read byte by byte.
size_t findStop(const unsigned char* d, size_t i, size_t n, const uint8_t* stops);

struct Level {
  std::string own;
  const char* ext = nullptr;   // the program's bytes (not owned) when `program` is set
  size_t ext_len = 0;
  size_t pos = 0;
  size_t literal_end = 0;      // bytes before it are plain text (a declined & or %)
  uint32_t flags = 0;          // qov::kPush...
  bool program = false;
  bool closed = false;         // yttpshe: later queued text starts a new level
  bool drop_when_read = false; // the interpreter ended its macro: pop once read
  bool local_pending = false;  // then remove the macro's local table
  bool intrp_done = false;     // the interpreter has no more text for this level
  bool included = false;       // the text of a %INCLUDE file
  bool member = false;         // an autocall member, fed line by line from slot 28
  bool member_done = false;    // ... and its last line has been read
  uint64_t refused_look = 0;   // the look-ahead read for which it had no text
  int generation = 0;          // rescans that led to this text: & values and results (bounded)
  uint64_t serial = 0;         // order of creation
  int refs = 0;                // undo entries that keep the level alive
  bool on_stack = true;
  size_t slot = 0;             // index in the scanner's list of live levels
  uint64_t logged_epoch = 0;   // the mark epoch in which its position was last logged
  size_t pushed_at = SIZE_MAX; // the undo entry of its push, while a mark may rewind over it
  int line = 1;                // line of `pos` in the program
  size_t line_pos = 0;         // position up to which `line` is counted
  qov::InputSource source{};

  const char* data() const { return program ? ext : own.data(); }
  size_t size() const { return program ? ext_len : own.size(); }
  bool exhausted() const { return pos >= size(); }
  // Held levels stay on the stack when read to their end.
  bool held() const {
    return (flags & (qov::kPushResolve | qov::kPushMacroText)) != 0 || program || (member && !member_done);
  }
};

// A point in the input that a rewind returns to: the undo log's length when it was taken
// (every change of a read position or of the stack after it is logged once per mark), the
// output length and the function depth. Taking one costs the same at any nesting depth.
struct Mark {
  size_t undo_at = 0;
  uint64_t output = 0;
  int function_depth = 0;
  bool live = false;
  Mark* next_free = nullptr;
};

// The scanner's marks: blocks of marks reused through a free list, so taking a mark allocates
// nothing once the deepest nesting has been reached. `owns` tells a mark of this store from
// any other pointer without reading through it.
class MarkStore {
 public:
  Mark* take();
  void give(Mark* m);
  bool live(const Mark* m) const { return owns(m) && m->live; }
  bool empty() const { return live_ == 0; }

 private:
  static constexpr size_t kBlock = 64;
  bool owns(const Mark* m) const;
  std::vector<std::unique_ptr<Mark[]>> blocks_;
  std::vector<uintptr_t> starts_;  // the blocks' addresses, ascending: a deep nesting has many
  Mark* free_ = nullptr;
  size_t live_ = 0;
};

// One logged change of the input stack: a level's earlier read position, or a level pushed
// or popped.
struct Undo {
  enum Kind : uint8_t { Position, Pushed, Popped, Inserted };
  Level* level;
  size_t pos;
  Kind kind;
};

// What yjstart saved for one dispatcher call; yjuninv releases it.
struct Invocation {
  Mark* start = nullptr;
  std::vector<Mark*> marks;
  qov::Token saved{};
  std::string saved_text;
  Invocation() = default;
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;
  ~Invocation() { delete[] saved.buffer; }
};

// Spent objects kept for the next use, at most kKept: a statement pushes several levels
// and starts two invocations. A kept object is poisoned for the address sanitizer until
// taken again.
template <class T, size_t kKept = 16>
class Spares {
 public:
  Spares() = default;
  Spares(const Spares&) = delete;
  Spares& operator=(const Spares&) = delete;
  ~Spares() {
    for (auto& p : kept_) ASAN_UNPOISON_MEMORY_REGION(p.get(), sizeof(T));
  }
  void put(std::unique_ptr<T> p) {
    if (kept_.size() >= kKept) return;
    ASAN_POISON_MEMORY_REGION(p.get(), sizeof(T));
    kept_.push_back(std::move(p));
  }
  // A kept object as it was put (the caller resets it), or null.
  std::unique_ptr<T> take() {
    if (kept_.empty()) return nullptr;
    std::unique_ptr<T> p = std::move(kept_.back());
    kept_.pop_back();
    ASAN_UNPOISON_MEMORY_REGION(p.get(), sizeof(T));
    return p;
  }

 private:
  std::vector<std::unique_ptr<T>> kept_;
};

struct Settings {
  int expansion_limit = 100;  // & resolutions that one reference may chain
  size_t expansion_budget = size_t{16} << 20;  // text that one reference and its rescans may produce
  int result_limit = 1000;    // results of macro words that one word may chain
  bool quick_tokens = true;   // the one-pass reader of common tokens (off: the general path only)
};

// memcpy for the few bytes of a token, without a call for up to 16 of them.
inline void copySmall(char* to, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n < 4) {
    if (n) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  } else {
    std::memcpy(to, from, n);
  }
}

class Scanner {
 public:
  Scanner(qov::EnvCtx* env, std::FILE* out);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  static Scanner* of(qov::TaskCtx* task) { return static_cast<Scanner*>(task->host); }
  // The live scanner whose task context is `handle`, or null (another scanner's handle).
  static Scanner* fromHandle(const void* handle);
  qov::TaskCtx* task() { return &task_; }
  qov::ScannerState& state() { return state_; }
  qov::WordScanner& scanner() { return ws_; }
  Settings& settings() { return settings_; }
  qov::EnvCtx* env() { return env_; }

  // Input stack.
  void setProgram(const char* data, size_t size);
  // The program's bytes are the file `fd` mapped whole: long runs of them go to the output
  // file by sendfile, without a copy through the process.
  void setProgramFile(int fd) { program_fd_ = fd; }
  int push(std::string_view text, uint32_t flags);        // new top level; the depth
  void queue(std::string_view text);                       // append to the top level
  int drop();                                              // yhsdl: the depth left
  void closeTop();                                         // yttpshe
  int depth() const { return static_cast<int>(stack_.size()); }
  Level* top() { return stack_.empty() ? nullptr : stack_.back(); }
  Level* bottom() { return stack_.empty() ? nullptr : stack_.front(); }  // the program level
  size_t liveLevels() const { return levels_.size(); }
  int includeDepth() const;                                // %INCLUDE files being read

  // Marks.
  Mark* mark();
  void restore(const Mark* m);
  void release(Mark* m);
  bool liveMark(const Mark* m) const;  // a mark not yet released
  Invocation* startInvocation();
  Invocation* invocation(int64_t id);
  void endInvocation(int64_t id);
  int64_t invocationDepth() const { return static_cast<int64_t>(invocations_.size()); }

  // Reading. Mode says what acts: see docs/scanner.md.
  enum class Read { Word, Resolve, Plain, LookAhead, Delimited };
  int32_t next(qov::Token* token, Read how, bool skip_blanks) {
    if (settings_.quick_tokens) {
      int32_t kind = quickToken(token, how, skip_blanks);
      if (kind != kGeneralToken) return kind;
    } else {
      quick_blanks_ = 0;
    }
    return readToken(token, how, skip_blanks, quick_blanks_);
  }
  static constexpr int32_t kGeneralToken = INT32_MIN;  // quickToken: the general path reads it
  void discardStatement();
  void skipQuotedArgument();
  void discardComment();

  // Function levels (%STR ... and friends): kinds pushed by yjfpush.
  std::vector<int32_t>& functions() { return functions_; }

  // Program text.
  int32_t run();                    // reads the whole input; 0 or a status
  uint64_t outputLength() const { return flushed_ + out_.size(); }
  const std::string& pendingOutput() const { return out_; }
  void flush();

  // Token storage: the token's own buffer is reused when it is large enough.
  static void setText(qov::Token* t, std::string_view text) {
    size_t n = text.size();
    if (!t->buffer || n >= static_cast<size_t>(t->capacity) || n > 0xffff) return setTextSlow(t, text);
    copySmall(t->buffer, text.data(), n);
    t->buffer[n] = 0;
    t->text = t->buffer;
    t->length = static_cast<uint16_t>(n);
  }
  static void setTextSlow(qov::Token* t, std::string_view text);

  // Autocall (autocall.cpp): yttscrn asks for the member to be read once the dispatcher (or
  // slot 17) returns; readAutocallMember reads it and retries the call `written` (a
  // statement-style call: the word without "%").
  void requestAutocall();
  void readAutocallMember(std::string_view written, bool statement_style = false);
  // SOURCE capture (capture.cpp): yhscurl starts it at the word being dispatched; each
  // later line of that input goes to slot 51 while the module's capture is open.
  bool captureLine(const char** text, int32_t* length);
  void deliverCapturedLines();

  // yjsemi's note: a ";" ended the statement the dispatcher compiled.
  void noteSemicolon() { semicolon_noted_ = true; }
  // yttknx: the next statement token becomes the word scanner's current token; its kind.
  int32_t nextStatementToken();
  // yjplain: the plain characters at the read position of the top level, read (scanner.cpp).
  std::string_view takePlain();

 private:
  // The level to read from (scanner.cpp). The top level with characters left is the
  // common case and is served here; the rest goes through readableSlow.
  Level* readable() {
    if (!stack_.empty()) {
      Level* l = stack_.back();
      if (!l->exhausted()) {
        enter(l);
        return l;
      }
    }
    return readableSlow();
  }
  // What readable() does on the way to a top level with characters left.
  void enter(Level* l) {
    inserted_ = nullptr;
    input_.depth = depth();
    input_.current = &l->source;
    touch(l);
  }
  int32_t quickToken(qov::Token* t, Read how, bool skip_blanks);
  int32_t passBlanks(Level* l, size_t from, size_t b, int passed);
  int32_t wholeToken(qov::Token* t, Level* l, int32_t kind, bool skip_blanks, std::string_view text, bool reads);
  static int32_t wholeTokenKind(std::string_view v, int after);
  int32_t readToken(qov::Token* t, Read how, bool skip_blanks, int blanks, std::string_view name_so_far = {});
  int32_t nameThroughReference(qov::Token* t, Level* l, size_t from, size_t b, size_t p, Read how, bool skip_blanks,
                               int passed);
  static bool nameEndsWith(std::string_view v, int after);
  int pastEnd(const Level* l, bool amp) const;
  int32_t runUntil(Level* stop);
  bool refillMember(Level* l);
  Level* readableOnce(bool* retry);
  // Called before a level's read position may change: logs the position once per mark.
  void touch(Level* l) {
    if (!marks_.empty() && l->logged_epoch != mark_epoch_) logPosition(l);
  }
  void logPosition(Level* l);
  Level* readableSlow();
  void pushLevel(Level* l);
  void insertLevel(Level* l, size_t at);
  void popLevel();
  void adopt(std::unique_ptr<Level> l);
  void popExhausted();
  void dropLocalTable();
  void freeLevel(Level* l);
  bool refill();
  size_t frameCount() const;
  bool passedByLookAhead(const Level* l) const;
  // The program's line at its read position. Reading a pushed level leaves that position
  // where it was: the count is then the one already made.
  int programLine() {
    if (!stack_.empty())
      if (Level* p = stack_.front(); p->program && p->pos == p->line_pos) {
        input_.lines_read = p->line;
        return p->line;
      }
    return countProgramLines();
  }
  int countProgramLines();
  bool resolving() const;
  bool resolveReference(Level* l, bool unquote_values, bool emit_plain = false, int32_t* whole = nullptr,
                        bool in_name = false);
  int dispatchPercent(Level* l, std::string_view before, bool emit_declined = true);
  bool wantsDispatch(Level* l, size_t at);
  // The next character (-1 at the end of the input), resolving an & reference first when
  // `amp` is set; advance() steps past it.
  int peekChar(bool amp) {
    Level* l = readable();
    if (!l || l->exhausted()) return -1;
    unsigned char c = static_cast<unsigned char>(l->data()[l->pos]);
    return c == '&' && amp ? peekAmpersand(l) : c;
  }
  int peekAmpersand(Level* l);
  template <class In>
  void takeRun(std::string& text, In in);
  void advance() {
    if (Level* l = readable(); l && !l->exhausted()) touch(l), ++l->pos;
  }
  void emit(const char* p, size_t n);
  void emitPlain(const char* p, size_t n);
  bool keyword(std::string_view name);
  // Definition text on its way to slot 27, one token at a time.
  void collect(const char* p, size_t n);
  void flushDefToken();
  bool clauseEndsHere();
  bool skipDefinitionComment(Level* l);
  void endOfInputInDefinition();
  bool statementCall(Level* l);

  qov::EnvCtx* env_;
  std::FILE* file_;
  int program_fd_ = -1;
  bool sendProgramBytes(const char* p, size_t n);
  qov::TaskCtx task_{};
  qov::ScannerState state_{};
  qov::WordScanner ws_{};
  qov::InputContext input_{};
  qov::Token word_{};                // the token handed to the dispatcher
  qov::Token statement_{};           // a statement-style call's name, then yttknx's tokens
  bool statement_start_ = true;      // program text is at the start of a statement
 public:
  qov::Token saved_copy{};           // ytokcop's copy, for ytokres
  int32_t local_on_drop = 0;         // ytscmac(0): the macro's local table goes with its text
  int64_t statements = 0;            // yhqrel's count

 private:
  Settings settings_;
  std::vector<Level*> stack_;
  std::vector<std::unique_ptr<Level>> levels_;  // every live level
  MarkStore marks_;
  std::vector<Undo> undo_;
  std::vector<size_t> mark_starts_;  // undo_at of the live marks, ascending
  uint64_t mark_epoch_ = 1;
  Level* inserted_ = nullptr;        // a put-back level placed below spent macro levels
  std::vector<std::unique_ptr<Invocation>> invocations_;
  Spares<Level, 65536> spare_levels_;  // a recursion holds a few per open call
  Spares<Invocation, 65536> spare_invocations_;  // a recursion holds one or two per open call
  std::vector<int32_t> functions_;
  std::string out_;
  uint64_t flushed_ = 0;
  uint64_t next_serial_ = 1;
  uint64_t look_epoch_ = 0;          // counts look-ahead reads
  bool in_token_ = false;            // reading inside a token: no interpreter calls
  int quick_blanks_ = 0;             // blanks quickToken passed before it left the token
  std::string value_;                // a resolved reference's text (storage reused)
  std::string pending_;              // definition text collected since the last word
  struct DefToken {
    std::string text;
    int32_t blanks = 0;
    int32_t first = 0, last = 0;
    int kind = 0;                    // qov::kTok* of the token being built
    char quote = 0;                  // inside a quoted string
  } def_;
  int quoted_depth_ = 0;             // open quoting delimiters passed in definition text
  bool semicolon_noted_ = false;
  bool autocall_requested_ = false;
  Level* dispatch_level_ = nullptr;  // where the "%" of the word being dispatched stands
  size_t dispatch_pos_ = 0;
  Level* capture_level_ = nullptr;   // the input whose lines a SOURCE capture takes
  size_t capture_next_ = 0;          // start of the next line to give
  Level* member_stop_ = nullptr;     // the autocall member being read: its end ends the read
  std::vector<std::string> keywords_;
  bool keywords_loaded_ = false;
  bool result_limit_noted_ = false;
  size_t expanded_ = 0;
  bool budget_noted_ = false;  // text produced since a reference was last resolved from text no resolution made
};

// Copies the three settings from the nearest word-scanner block of the scanner's
// environment chain; without a block the settings stay on.
void loadBlockSettings(Scanner& s);

// The nearest word-scanner block of the environment chain, or null.
const qov::WordScannerBlock* wordScannerBlock(qov::EnvCtx* env);

// The quoting tables the host hands to the macro state block.
const uint8_t* quoteChars();
const uint8_t* quoteClass();
const uint8_t* triggerClass();

// Slot 31/38 serves two scanners: the template parser's and this one. Sets special setting
// `setting` when `handle` is a task context of this scanner; false otherwise.
bool setSpecialSetting(const void* handle, int32_t setting, int32_t value);

// Sets the session's error (1012) or warning (4) status through the host's status service.
void setStatus(int32_t status);

// Removes macro quoting from a text in place; the new length.
size_t unquote(char* text, size_t length);

// The macro processor's table slot, or null (no table registered, or a null slot).
void* macroSlot(int slot);

}  // namespace mh::scan

namespace mh {
// Runs a program file through the scanner: program text to out, the log to the session's
// echo stream. 0 when no error status was set.
int runProgramFile(const std::string& path, std::FILE* out, std::string* error);
}  // namespace mh
