// Spill catalogs: a variable too long for memory, or past the memory budget, is one
// member of type MSYMTAB in the scope's catalog WORK.QOV<session>ST<scope>, holding one
// record {flags, value length, value, 8 zero bytes}. Unrecoverable catalog failures run
// the abort sequence, which ends the step.
#include <cstring>

#include "frame/text.h"
#include "shell/symbols/spill.h"

using qov::MacroState;
using qov::MemberDescriptor;
using qov::ScopeRecord;

namespace {

// Records up to this size use the buffer inside RecordBuffer; longer ones come from the pool.
// yjswxl adds 24 bytes to the value, so a text of 1512 bytes still fits and one of 1513 does not.
constexpr int64_t kStackRecord = 1536;
// Eight characters with the blank: describe copies exactly 8 bytes and no NUL.
constexpr char kSpillType[] = "MSYMTAB ";

// Both sides go through masked, as in findVar, so the two places agree on what counts as a missing
// member.
bool notFound(int32_t rc) { return qov::masked(rc) == qov::masked(qov::kMemberNotFound); }

// The descriptor of a spill member; name is the blank-padded key.
MemberDescriptor describe(void* catalog, const char* name, int32_t mode) {
  // All 32 bytes of name are copied, so a caller must pass a full padded key and not a short
  // NUL-ended string; the length field alone leaves out the padding.
  MemberDescriptor md{};
  md.catalog = catalog;
  md.name.length = static_cast<uint16_t>(wzstrip(name, 32));
  std::memcpy(md.name.text, name, 32);
  std::memcpy(md.type, kSpillType, 8);
  md.open_mode = mode;
  md.value256 = 256;
  return md;
}

int32_t nameLength(const char* name) { return wzstrip(name, 32); }

// A record buffer: the stack block when it fits, else one from the environment pool.
class RecordBuffer {
 public:
  RecordBuffer(qov::EnvCtx* env, int64_t size) : pool_(symtab::envPool(env)) {
    // Clearing the buffer matters for writing: yjswxl fills in the header and the value only, and
    // the 8 zero bytes that end the record come from here.
    if (size <= kStackRecord) {
      data_ = stack_;
      std::memset(stack_, 0, sizeof stack_);
    } else {
      data_ = static_cast<char*>(symtab::allocOrEnd(pool_, static_cast<uint64_t>(size), qov::kPoolTextZeroed));
      std::memset(data_, 0, static_cast<size_t>(size));
    }
    // A small request still reports the whole 1536 bytes, which lets a read take a record longer
    // than the size asked for.
    capacity_ = size <= kStackRecord ? kStackRecord : size;
  }
  ~RecordBuffer() {
    // The pointer itself tells who owns the memory: anything but stack_ came from the pool and
    // goes back there.
    if (data_ != stack_) vmfree_handler(pool_, data_, -1, qov::kFreeUnsized);
  }
  // A copy would point into the other object's stack_ or free the same pool block twice.
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;
  char* data() { return data_; }
  int64_t capacity() const { return capacity_; }

 private:
  qov::MemoryPool* pool_;
  char* data_;
  int64_t capacity_;
  char stack_[kStackRecord];
};

// Deletes the catalog's members one by one as the directory is read, whatever their type, since
// the type comes from the entry. Any failure ends the step.
void emptyCatalog(qov::EnvCtx* env, void* catalog) {
  void* dir = nullptr;
  if (int32_t rc = yldopen(catalog, "ALL     ", &dir); rc < 0) symtab::abortSequence(env, rc);
  for (;;) {
    qov::DirectoryEntry entry{};
    int32_t rc = yldread(dir, &entry);
    // Tested before the check for failures, so that the normal end of the directory is not taken
    // for an error.
    if (rc == qov::kEndOfDirectory) break;
    if (rc < 0) symtab::abortSequence(env, rc);
    MemberDescriptor md{};
    md.catalog = catalog;
    md.name = entry.name;
    std::memcpy(md.type, entry.type, 8);
    md.value256 = 256;
    if (rc = ylmdel(&md); rc < 0) symtab::abortSequence(env, rc);
  }
  if (int32_t rc = yldclos(dir); rc < 0) symtab::abortSequence(env, rc);
}

}  // namespace

// Builds the catalog name in work_name and returns its length, or 0 without a macro state. Session
// 7 and scope 12 give QOV7ST12, length 8.
int32_t member(qov::EnvCtx* env, int32_t scope) {
  MacroState* ms = qov::macroStateOf(env);
  if (!ms) return 0;
  // Clears the whole field, so nothing of a longer earlier name stays behind the new one.
  std::memset(&ms->work_name, 0, sizeof ms->work_name);
  char* out = ms->work_name.text;
  std::memcpy(out, "QOV", 3);
  int32_t n = 3;
  // Going through 32 unsigned bits keeps a negative session number from being sign-extended: -1
  // becomes 4294967295, ten digits.
  uint64_t session = static_cast<uint32_t>(ms->session_number);
  int32_t w = zlwidth(session);
  wzclchr(static_cast<int64_t>(session), out + n, w);
  n += w;
  std::memcpy(out + n, "ST", 2);
  n += 2;
  w = zlwidth(static_cast<uint64_t>(scope));
  wzclchr(scope, out + n, w);
  n += w;
  ms->work_name.length = static_cast<uint16_t>(n);
  return n;
}

// Opens the member of name for writing and makes the scope's catalog ready first. The name is
// padded in place, so the caller's buffer needs at least 33 writable bytes and loses its NUL.
int32_t openxl(qov::EnvCtx* env, int32_t scope, char* name, void** catalog, void** member_handle,
               char* error_buffer) {
  MacroState* ms = qov::macroStateOf(env);
  ScopeRecord& sc = ms->scope_array[scope];
  // From here on maybeLocal may no longer rule out local scopes. Otherwise findVar would go
  // straight to the global scope and miss a name that lives only in a local catalog.
  if (scope > 0) symtab::localScopeSpills();
  if (!sc.spill_catalog) {
    member(env, scope);
    // The library handle stays in the scope record, so a scope whose handle is already there is
    // not opened again.
    if (!sc.spill_library) {
      qov::LibraryDescriptor lib{};
      std::memcpy(lib.libref, "WORK    ", 8);
      lib.catalog = ms->work_name;
      lib.mode = 2;
      lib.env = env;
      if (int32_t rc = ylopen(&lib, &sc.spill_library); rc < 0) {
        ypmrlog(symtab::kSet, 58, static_cast<int32_t>(ms->work_name.length), ms->work_name.text);
        symtab::abortSequence(env, rc);
      }
    }
  } else if (!sc.catalog_open) {
    // Members of an earlier scope with this number are emptied before reuse.
    emptyCatalog(env, sc.spill_catalog);
  }
  sc.catalog_open = 1;
  sc.spill_catalog = sc.spill_library;
  *catalog = sc.spill_catalog;
  // ABC keeps its 3 bytes and gets 30 blanks; a name of 33 bytes gets none.
  int32_t n = static_cast<int32_t>(strnlen(name, 33));
  std::memset(name + n, ' ', static_cast<size_t>(33 - n));
  MemberDescriptor md = describe(*catalog, name, 2);
  // Set just for the duration of the open and cleared before the status is looked at, so it is
  // reset on success and failure alike.
  ms->write_catalog = *catalog;
  int64_t length = 0;
  int32_t rc = ylmopen(&md, member_handle, &length);
  ms->write_catalog = nullptr;
  if (rc >= 0) {
    // findVar and del_var look at a scope's catalog only when this is set.
    sc.table_exists = 1;
    return 0;
  }
  symtab::note(error_buffer, 100, symtab::kErrorStatus, 56, nameLength(name), name);
  // The scope is marked as having no catalog before the abort sequence starts, so lookups made
  // from then on do not use it.
  sc.catalog_open = 0;
  sc.spill_catalog = nullptr;
  *catalog = nullptr;
  symtab::abortSequence(env, rc);
}

// Writes one record into the member openxl opened, then closes it. Returns 0, or kNoCatalog when
// there is no catalog; a failed write or close clears the caller's catalog pointer and ends the
// step.
int32_t yjswxl(qov::EnvCtx* env, const void* value, int64_t value_length, uint64_t flags,
               void** catalog, void** member_handle, double number) {
  if (!*catalog) return qov::kNoCatalog;
  MacroState* ms = qov::macroStateOf(env);
  ms->write_catalog = *catalog;
  // 16 bytes of header and 8 zero bytes at the end: a text of 100 bytes makes a record of 124,
  // with the value at offsets 16 to 115.
  int64_t size = value_length + 24;
  int32_t rc;
  {
    RecordBuffer record(env, size);
    char* r = record.data();
    std::memcpy(r, &flags, 8);
    std::memcpy(r + 8, &value_length, 8);
    if (flags & qov::kNodeCharacter) {
      if (value_length > 0) std::memcpy(r + 16, value, static_cast<size_t>(value_length));
    } else {
      // A numeric value is taken from number, not from value, so the caller must pass both alike
      // and a length of 8.
      std::memcpy(r + 16, &number, 8);
    }
    qov::RecordDescriptor rd{r, size, 39};
    rc = ylmwrit(*member_handle, &rd);
  }
  ms->write_catalog = nullptr;
  // A member whose write failed is not closed: closing would commit it.
  if (rc >= 0) rc = ylmclos(*member_handle);
  if (rc >= 0) return 0;
  *catalog = nullptr;
  symtab::abortSequence(env, rc);
}

// Fetches just the flags of a spilled variable. The scope is not a parameter: it is the state's
// search_scope, which findVar sets before the call.
int32_t yjsrxl(qov::EnvCtx* env, const char* name, uint64_t* flags) {
  MacroState* ms = qov::macroStateOf(env);
  ScopeRecord& sc = ms->scope_array[ms->search_scope];
  if (!sc.table_exists || !sc.spill_catalog || !sc.catalog_open) return qov::kMemberNotFound;
  MemberDescriptor md = describe(sc.spill_catalog, name, 1);
  int32_t rc = ylmfind(&md);
  // A missing or busy member is left to the caller: findVar goes on to the next scope in both
  // cases.
  if (rc > 0 || notFound(rc) || rc == qov::kCatalogInUse) return rc;
  if (rc < 0) symtab::abortSequence(env, rc);
  void* handle = nullptr;
  int64_t length = 0;
  if (rc = ylmopen(&md, &handle, &length); rc >= 0) {
    if (rc = ylminfo(handle, 1, &length); rc >= 0) {
      RecordBuffer record(env, length + 1);
      int64_t got = 0;
      rc = ylmread(handle, record.data(), record.capacity(), &got);
      // Fewer than 8 bytes cannot hold the flags field, so the record counts as unreadable.
      if (rc >= 0 && got < 8) rc = qov::kCatalogIo;
      if (rc >= 0) {
        uint32_t word;
        std::memcpy(&word, record.data(), 4);
        *flags = word;
      }
    }
    // Once opened, the member is closed even after a failed read, and the earlier failure is the
    // one kept.
    int32_t closed = ylmclos(handle);
    if (rc >= 0 && closed < 0) rc = closed;
  }
  if (rc >= 0) return 0;
  // A member that disappears between the find and the open is still reported as absent and does
  // not end the step.
  if (notFound(rc)) return rc;
  symtab::abortSequence(env, rc);
}

namespace symtab {

// Returns catalog failures and does not abort on them; stage lets get_var decide which ones end
// the step. On success the caller owns out->value and must free it to the environment's pool; on
// failure it is left as it was.
int32_t readSpilled(qov::EnvCtx* env, int32_t scope, const char* name, SpilledValue* out,
                    SpillStage* stage) {
  MacroState* ms = qov::macroStateOf(env);
  ScopeRecord& sc = ms->scope_array[scope];
  *stage = SpillStage::kFind;
  if (!sc.spill_catalog || !sc.catalog_open) return qov::kMemberNotFound;
  MemberDescriptor md = describe(sc.spill_catalog, name, 1);
  if (int32_t rc = ylmfind(&md); rc < 0) return rc;
  *stage = SpillStage::kOpen;
  void* handle = nullptr;
  int64_t length = 0;
  if (int32_t rc = ylmopen(&md, &handle, &length); rc < 0) return rc;
  *stage = SpillStage::kRead;
  int32_t rc = 0;
  qov::MemoryPool* pool = envPool(env);
  // An empty record is read as an empty character value.
  if (length <= 0) {
    out->value = copyText(pool, "", 0, qov::kPoolTextZeroed);
    out->length = 0;
    out->flags = qov::kNodeCharacter;
  } else {
    RecordBuffer record(env, length);
    int64_t got = 0;
    rc = ylmread(handle, record.data(), record.capacity(), &got);
    int64_t value_length = 0;
    if (rc >= 0) {
      std::memcpy(&out->flags, record.data(), 8);
      if (got >= 16) std::memcpy(&value_length, record.data() + 8, 8);
      // A stored length that does not fit the record is a damaged member.
      if (got < 16 || value_length < 0 || value_length > got - 16) rc = qov::kCatalogIo;
    }
    if (rc >= 0) {
      out->value = static_cast<char*>(allocOrEnd(pool, static_cast<uint64_t>(length + 1), qov::kPoolTextZeroed));
      std::memcpy(out->value, record.data() + 16, static_cast<size_t>(value_length));
      out->value[value_length] = 0;
      out->length = value_length;
    }
  }
  int32_t closed = ylmclos(handle);
  return rc < 0 ? rc : closed < 0 ? closed : 0;
}

// Reads the record before deleting, because the read-only mark of a spilled variable is kept in
// the stored flags.
int32_t deleteSpilled(qov::EnvCtx* env, int32_t scope, const char* name, char* error_buffer) {
  MacroState* ms = qov::macroStateOf(env);
  ScopeRecord& sc = ms->scope_array[scope];
  if (!sc.spill_catalog || sc.catalog_open != 1) return 0;
  MemberDescriptor md = describe(sc.spill_catalog, name, 1);
  int32_t rc = ylmfind(&md);
  if (notFound(rc)) return 0;
  uint64_t flags = 0;
  if (rc >= 0) {
    void* handle = nullptr;
    int64_t length = 0;
    rc = ylmopen(&md, &handle, &length);
    if (rc >= 0) {
      RecordBuffer record(env, length + 1);
      int64_t got = 0;
      rc = ylmread(handle, record.data(), record.capacity(), &got);
      if (rc >= 0 && got >= 8) std::memcpy(&flags, record.data(), 8);
      // The member is closed before ylmdel is called on it.
      int32_t closed = ylmclos(handle);
      if (rc >= 0) rc = closed;
    }
  }
  if (rc >= 0 && (flags & qov::kNodeReadOnly)) {
    int32_t n = nameLength(name);
    note(error_buffer, kErrorBufferCapacity, 0, 381, n, name);
    return -3;
  }
  if (rc >= 0) rc = ylmdel(&md);
  if (rc >= 0) return 1;
  note(error_buffer, kErrorBufferCapacity, kErrorStatus, 57, nameLength(name), name);
  abortSequence(env, rc);
}

}  // namespace symtab
