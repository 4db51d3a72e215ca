// Autocall: the library list of AUTOCALL_LIBS and its rebuild, the search of a macro's
// source member (autocallSearch, yjinvok's autocall step), the ring of pending members,
// yjautoc (slot 23) that makes the innermost one the scanner's input, yjautol (slot 28) that
// gives its lines one at a time, and yjfail (slot 24). A name's registry state lives in the
// unused tail of the autocall name ring's node, 4 bytes per name slot.
#include <cstring>

#include "frame/text.h"
#include "host/scanner.h"
#include "shell/compiler/compile.h"
#include "shell/invoke/running.h"

namespace run {
namespace {

// One library of the list, or (same layout) one pending member.
struct LibraryNode {
  LibraryNode* next;
  LibraryNode* prev;
  void* directory;
  void* member;
  char fileref[8];
  int32_t temporary;  // the fileref was assigned here for a quoted path
  int32_t pad36;
  char* info_text;    // pending member: the record-format information text
  int32_t info_length;
  int32_t pad52;
  void* stream;       // include stream over the member
};
static_assert(sizeof(LibraryNode) == 72 && offsetof(LibraryNode, fileref) == 32 &&
              offsetof(LibraryNode, info_text) == 48 && offsetof(LibraryNode, stream) == 64);

// yxrinfo item 3's record.
struct RecordInfo {
  const char* text;
  int32_t length;
  uint32_t flags;  // bit 3: fixed-length records
  uint8_t rest[56];
};
static_assert(sizeof(RecordInfo) == 72 && offsetof(RecordInfo, flags) == 12);

constexpr int32_t kLineLimit = 8193;
constexpr int32_t kEndOfMember = 2049, kTruncated = 4105;
constexpr char kQovType[8] = {'Q', 'O', 'V', ' ', ' ', ' ', ' ', ' '};

enum State : int32_t { kNotFound = 0, kPushed = 1, kOuter = 2 };

void linkTail(void** ring, LibraryNode* n) {
  auto* head = static_cast<LibraryNode*>(*ring);
  if (!head) {
    n->next = n->prev = n;
    *ring = n;
    return;
  }
  n->prev = head->prev;
  n->next = head;
  head->prev->next = n;
  head->prev = n;
}

void unlink(void** ring, LibraryNode* n) {
  if (n->next == n) {
    *ring = nullptr;
  } else {
    n->prev->next = n->next;
    n->next->prev = n->prev;
    if (*ring == n) *ring = n->next;
  }
  n->next = n->prev = nullptr;
}

int32_t stateAt(qov::NameRingNode* node, int32_t i) {
  int32_t s;
  std::memcpy(&s, node->pad + 4 * i, 4);
  return s;
}

void setState(TaskCtx* task, const qov::NameRecord& name, int32_t state) {
  qov::NameRingNode* node = nullptr;
  int32_t i = yjaddnm(task->env, 'A', &node, &name);
  if (i >= 0 && node) std::memcpy(node->pad + 4 * i, &state, 4);
}

// The ending is a call not marked as not returning, as for symtab::nestingTooDeep.
void endTaskNow(TaskCtx* task) {
  yhsabt(task->env, 1);
  yytabrt(6, 1020);
}
[[noreturn]] [[gnu::always_inline]] inline void abortTask(TaskCtx* task) {
  endTaskNow(task);
  __builtin_unreachable();
}

// Closes a node's member and stream and frees the node (and its information text).
void dropPending(TaskCtx* task, MacroState* ms, LibraryNode* n) {
  if (n->member) yxmclos(n->member);
  if (n->stream) zdinct(n->stream);
  unlink(&ms->autocall_pending, n);
  qov::MemoryPool* pool = poolOf(task);
  if (n->info_text) vmfree_handler(pool, n->info_text, 0, 0);
  vmfree_handler(pool, n, sizeof *n, 0);
}

void tearDownLibraries(TaskCtx* task, MacroState* ms) {
  qov::MemoryPool* pool = poolOf(task);
  while (auto* n = static_cast<LibraryNode*>(ms->autocall_libraries)) {
    if (n->directory) yxdclos(n->directory);
    if (n->temporary) yxrdasg(n->fileref, 8);
    unlink(&ms->autocall_libraries, n);
    vmfree_handler(pool, n, sizeof *n, 0);
  }
  if (ms->autocall_libtext) vmfree_handler(pool, ms->autocall_libtext, 0, 0);
  ms->autocall_libtext = nullptr;
}

// A library failed: autocall goes off for the session, 157/180 and the warning status; the
// list goes when no member is pending.
void libraryFailure(TaskCtx* task, MacroState* ms, LibraryNode* failing, int32_t rc) {
  ywobset("MAUTOSOURCE", 0);
  if (failing && failing->temporary) {
    yxrdasg(failing->fileref, 8);
    failing->temporary = 0;
  }
  if (rc < 0) yprrlog(0, rc);
  report(kWarningStatus, 180);
  if (!ms->autocall_pending) tearDownLibraries(task, ms);
}

// Builds the list from the option text. false after a library failure (already reported).
bool buildLibraries(TaskCtx* task, MacroState* ms, const char* text) {
  qov::MemoryPool* pool = poolOf(task);
  size_t len = std::strlen(text);
  ms->autocall_libtext = static_cast<char*>(symtab::allocOrEnd(pool, len + 1, qov::kPoolTextZeroed));
  std::memcpy(ms->autocall_libtext, text, len + 1);
  auto each = [&](auto&& item) {
    if (text[0] != '(') return item(text, static_cast<int32_t>(len));
    int32_t offset = 0;
    const char* it = nullptr;
    int32_t n = 0;
    while (ytsccat(text, static_cast<int32_t>(len), &offset, &it, &n) == 0)
      if (!item(it, n)) return false;
    return true;
  };
  bool opened = false;
  bool ok = each([&](const char* item, int32_t n) {
    auto* node = static_cast<LibraryNode*>(symtab::allocOrEnd(pool, sizeof(LibraryNode), qov::kPoolTextZeroed));
    std::memset(node->fileref, ' ', 8);
    int32_t rc = 0;
    if (n > 0 && (item[0] == '"' || item[0] == '\'')) {
      char path[1024];
      int32_t m = n < static_cast<int32_t>(sizeof path) - 1 ? n : static_cast<int32_t>(sizeof path) - 1;
      std::memcpy(path, item, static_cast<size_t>(m));
      path[m] = 0;
      m = wzstrpq(path, m);
      int32_t lead = 0;
      while (lead < m && path[lead] == ' ') ++lead;
      if (m - lead <= 0) {
        node->fileref[0] = item[0];
      } else {
        rc = yxrasgn(node->fileref, 8, path + lead, m - lead);
        if (rc >= 0) node->temporary = 1;
      }
    } else {
      for (int32_t i = 0; i < n && i < 8; ++i)
        node->fileref[i] = item[i] >= 'a' && item[i] <= 'z' ? static_cast<char>(item[i] - 32) : item[i];
    }
    if (rc >= 0) rc = yxrexsl(node->fileref, 8);
    if (rc >= 0 && yxrdopn(&node->directory, node->fileref, task->env) >= 0 && node->directory)
      opened = true;
    else if (rc >= 0)
      node->directory = nullptr;
    linkTail(&ms->autocall_libraries, node);
    if (rc < 0) {
      libraryFailure(task, ms, node, rc);
      return false;
    }
    return true;
  });
  if (!ok) return false;
  if (!opened) {
    ywobset("MAUTOSOURCE", 0);
    report(kErrorStatus, 30);
    libraryFailure(task, ms, nullptr, 0);
    return false;
  }
  return true;
}

enum class Member { Found, Absent, Stop };

Member openSource(TaskCtx* task, LibraryNode* lib, const qov::NameRecord& name, void** member) {
  int32_t params[10] = {2193, 1};
  *member = nullptr;
  int32_t rc = yxmopen(member, lib->directory, name.text, 32, kQovType, params);
  if (rc >= 0 && *member) return Member::Found;
  *member = nullptr;
  uint32_t m = qov::masked(rc);
  if (m == 0x8001c006u || m == 0x8000101du || m == 0x80001006u) return Member::Absent;
  yprrlog(0, rc);
  yyesxc(kErrorStatus);
  if (m == 0x80001002u || m == 0x80001010u) return Member::Absent;
  if (m == 0x8001f857u) return Member::Stop;
  report(0, kMsgIoEnd);
  abortTask(task);
}

LibraryNode* innermostPending(MacroState* ms) {
  auto* head = static_cast<LibraryNode*>(ms->autocall_pending);
  return head ? head->prev : nullptr;
}

}  // namespace

// Autocall step of yjinvok: 1 when the macro's source member was made pending, 0 when the
// search goes on, -1 when it stops (yjinvok answers "not found"; also for a name whose
// member is being read, whose state stays).
int32_t autocallSearch(TaskCtx* task, MacroState* ms, const qov::NameRecord& name) {
  qov::OptionsBlock* ob = optionsOf(task);
  if (!ob->autocall_on) return 0;
  qov::NameRingNode* reg = nullptr;
  int32_t i = yjnamef(task->env, 'A', &reg, &name);
  int32_t state = i >= 0 && reg ? stateAt(reg, i) : -1;
  if (state == kOuter) return 0;  // this host has no outer catalog
  if (state == kNotFound && !ob->autocall_retry) return 0;
  // A name whose member is still being read is not searched again: no endless nesting.
  if (state == kPushed && ms->autocall_pending) return -1;
  setState(task, name, kNotFound);
  const char* text = ob->autocall_libs ? ob->autocall_libs : "";
  bool rebuild = !ms->autocall_libtext || !ms->autocall_libraries || std::strcmp(text, ms->autocall_libtext) != 0;
  if (rebuild) {
    tearDownLibraries(task, ms);
    const char* t = text;
    while (*t == ' ') ++t;
    if (!*t) return 0;  // no libraries named: nothing to search, silently
    if (!buildLibraries(task, ms, text)) return 0;
  }
  auto* head = static_cast<LibraryNode*>(ms->autocall_libraries);
  LibraryNode* lib = head;
  do {
    if (!lib->directory && yxrexsl(lib->fileref, 8) >= 0) yxrdopn(&lib->directory, lib->fileref, task->env);
    if (lib->directory) {
      lib->stream = nullptr;
      if (!lib->temporary) {
        if (int32_t rc = yxrexsl(lib->fileref, 8); rc < 0) {
          libraryFailure(task, ms, lib, rc);
          return 0;
        }
      }
      void* member = nullptr;
      Member m = openSource(task, lib, name, &member);
      if (m == Member::Stop) return -1;
      if (m == Member::Found) {
        auto* p = static_cast<LibraryNode*>(symtab::allocOrEnd(poolOf(task), sizeof(LibraryNode), qov::kPoolTextZeroed));
        p->directory = lib->directory;
        p->member = member;
        std::memcpy(p->fileref, lib->fileref, 8);
        linkTail(&ms->autocall_pending, p);
        setState(task, name, kPushed);
        p->stream = lib->stream = zdinci(task->env, member, 0, 1, 0);
        return 1;
      }
    }
    lib = lib->next;
  } while (lib != head);
  return 0;
}

std::string_view autocallSourceText(MacroState* ms) {
  LibraryNode* p = ms ? innermostPending(ms) : nullptr;
  if (!p || !p->info_text) return {};
  return {p->info_text, static_cast<size_t>(p->info_length)};
}

}  // namespace run

using namespace run;

void yjautoc(qov::TaskCtx* task, qov::NameRecord* name) {
  MacroState* ms = stateOf(task);
  auto* in = static_cast<qov::InputSource*>(ms->autocall_input);
  yttscrn(task, in, task->env);
  in->nesting = 1;
  in->flags |= qov::kSourceAutocall;
  in->macro_name = *name;
  in->saved_calls_off = task->state ? task->state->calls_off : 0;
  yjfoff(task);
  LibraryNode* p = innermostPending(ms);
  if (!p) {
    report(0, 168, name);
    yjfail(task, name);
    return;
  }
  RecordInfo info{};
  if (int32_t rc = yxrinfo(p->member, 0, task->env, 3, 0, &info); rc < 0) {
    yprrlog(0, rc);
    abortTask(task);
  }
  if (info.text && info.length > 0) {
    p->info_text = static_cast<char*>(symtab::allocOrEnd(poolOf(task), static_cast<uint64_t>(info.length) + 1, qov::kPoolTextZeroed));
    std::memcpy(p->info_text, info.text, static_cast<size_t>(info.length));
    p->info_length = info.length;
  }
  in->source_flags |= qov::kSourceAutocall;
  in->record_format = (info.flags & 8) ? 'F' : 'V';
  in->carriage = ' ';
  yhsseq(task, in);
  if (in->carriage != ' ' && yhslen(task, in) != 0) {
    in->source_flags |= 0x10000000u;
    if (in->line_second < 0) in->line_first = -1;
  }
  ms->autocall_reading = 1;
}

int32_t yjautol(qov::EnvCtx* env, char* buffer, int32_t* length) {
  MacroState* ms = symtab::nearestState(env);
  LibraryNode* p = ms ? innermostPending(ms) : nullptr;
  if (!p) {
    *length = -1;
    return 0;
  }
  const char* text = nullptr;
  int32_t n = 0;
  int32_t rc = p->stream ? zdincr(p->stream, &text, &n) : kEndOfMember;
  uint32_t m = qov::masked(rc);
  auto copy = [&](int32_t count) {
    if (count > kLineLimit) count = kLineLimit;
    if (count < 0) count = 0;
    if (count) std::memcpy(buffer, text, static_cast<size_t>(count));
    buffer[count] = 0;
    *length = count;
  };
  if (rc == 0) {
    if (n > kLineLimit) {
      ypmrlog(169, 103, kLineLimit);
      yyesxc(kErrorStatus);
    }
    copy(n);
    return 0;
  }
  if (m == static_cast<uint32_t>(kTruncated)) {
    yprrlog(0, rc);
    copy(n);
    return rc;
  }
  qov::TaskCtx task{};
  task.env = env;
  if (m == static_cast<uint32_t>(kEndOfMember) || rc > 0) {
    // End of the member, or a status this host does not give: the member is closed either way.
    dropPending(&task, ms, p);
    *length = -1;
    return 0;
  }
  yprrlog(0, rc);
  dropPending(&task, ms, p);
  *length = -1;
  abortTask(&task);
}

int32_t yjfail(qov::TaskCtx* task, qov::NameRecord* name) {
  MacroState* ms = stateOf(task);
  if (!ms) return 0;
  qov::NameRingNode* reg = nullptr;
  int32_t i = yjnamef(task->env, 'A', &reg, name);
  if (i >= 0 && reg) {
    int32_t zero = kNotFound;
    std::memcpy(reg->pad + 4 * i, &zero, 4);
  }
  ms->autocall_reading = 0;
  return 0;
}
