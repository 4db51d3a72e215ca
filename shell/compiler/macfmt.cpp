// readCompiledMacro: the one reader of a compiled macro entry, built into expandr and into
// minihost. Entries come from catalog files, so every record is checked before it is used:
// a damaged entry is reported with the number of its first bad record, never trusted.
#include <cstdio>
#include <cstring>

#include "host/macro_records.h"
#include "host/status.h"

namespace {

using namespace qov;

// The opcode value is the subscript, so the order must follow the MI_ numbering in
// host/macro_records.h. Slot 0 is null because 0 is not accepted as an opcode. One name too many
// stops the build, but one too few only leaves a null at the end.
constexpr const char* kNames[MI_LIMIT] = {
    nullptr,        "MI_HEADER",   "MI_PARM",       "MI_TEXT",       "MI_END",
    "MI_IF",        "MI_JUMP",     "MI_PUT",        "MI_LET",        "MI_LETEND",
    "MI_INCLUDE",   "MI_GLOBAL",   "MI_LOCAL",      "MI_INPUT",      "MI_GOTOV",
    "MI_LABEL",     "MI_DOITER",   "MI_DOITEREND",  "MI_DOWHILE",    "MI_DOWHILEEND",
    "MI_DOUNTIL",   "MI_DOUNTILEND", "MI_WINDOW",   "MI_DISPLAY",    "MI_RPUT",
    "MI_RPUTEND",   "MI_SYSCALL",  "MI_LPUT",       "MI_LPUTEND",    "MI_SYMDEL",
    "MI_SYSEXEC",   "MI_ABORT",    "MI_RETURN",     "MI_SOURCE",     "MI_COPY",
    "MI_INDEX",     "MI_MSTORECLEAR", "MI_MACDELETE", "MI_LINE",
};

// Biggest record or image the reader accepts: well beyond any definition, far below what
// a corrupted length could ask for.
constexpr int64_t kMaxRecord = int64_t{1} << 28;

// Copying the bytes lets a value stand at any alignment. The length is not checked here, so the
// caller must already know that the record reaches at + sizeof(T).
template <typename T>
T field(const uint8_t* r, size_t at) {
  T v;
  std::memcpy(&v, r + at, sizeof v);
  return v;
}

// Returns false in every case, so a check can end in "return fail(...)", or in "return fail(...),
// -1" where a status is due. Arguments are widened to long long, so each conversion in fmt must be
// %lld; names go through failNamed. p may be null, and a long reason is cut to the field's size.
template <typename... A>
bool fail(MacroProblem* p, int64_t record, const char* fmt, A... args) {
  if (p) {
    p->record = record;
    std::snprintf(p->reason, sizeof p->reason, fmt, static_cast<long long>(args)...);
  }
  return false;
}
// op subscripts kNames unchecked, so pass only an opcode that a case has already matched. fmt
// takes the name as %s first and may leave out the %lld for len.
bool failNamed(MacroProblem* p, int64_t record, const char* fmt, int32_t op, int64_t len = 0) {
  if (p) {
    p->record = record;
    std::snprintf(p->reason, sizeof p->reason, fmt, kNames[op], static_cast<long long>(len));
  }
  return false;
}

// A text length field: within the record and the formula's length.
bool textFits(int32_t text, int64_t fixed, int64_t stored) {
  // fixed is 64-bit, so a huge text length cannot wrap the sum. With 12 fixed bytes and a text of
  // 5, only a record of exactly 17 bytes passes.
  return text >= 0 && fixed + text == stored;
}

// Checks one body record's shape (opcode at its place, stored length against its lengths).
bool checkShape(const uint8_t* r, int64_t len, int64_t i, MacroProblem* p) {
  if (len < 4) return fail(p, i, "record of %lld bytes is too short", len);
  int32_t op = field<int32_t>(r, 0);
  // The length test has to come before any field the case reads; in the combined conditions the ||
  // must keep that order, or field would read past the record.
  auto need = [&](int64_t n) { return len >= n; };
  switch (op) {
    // 48 fixed bytes, then the default value: a 3-character default makes a record of 51 bytes.
    // MacroStatement::run in macst.cpp writes the record with the same sum.
    case MI_PARM: {
      if (!need(48)) return fail(p, i, "MI_PARM of %lld bytes is too short", len);
      uint16_t nl = field<uint16_t>(r, 6);
      if (nl == 0 || nl > 32) return fail(p, i, "parameter name length %lld", nl);
      if (!textFits(field<int32_t>(r, 40), 48, len)) return fail(p, i, "default value length does not match the record");
      return true;
    }
    case MI_TEXT:
    case MI_SOURCE:
      if (!need(12) || !textFits(field<int32_t>(r, 4), 12, len))
        return fail(p, i, "text length does not match the record of %lld bytes", len);
      return true;
    case MI_END:
    case MI_MSTORECLEAR:
      if (len != 4) return failNamed(p, i, "%s of %lld bytes, not 4", op, len);
      return true;
    case MI_IF:
      if (!need(24) || !textFits(field<int32_t>(r, 16), 24, len)) return fail(p, i, "condition length does not match the record");
      return true;
    // Has the fixed 24 bytes of MI_IF but no text, so the length field at 16 must be 0.
    case MI_JUMP:
      if (len != 24 || field<int32_t>(r, 16) != 0) return fail(p, i, "MI_JUMP of %lld bytes", len);
      return true;
    case MI_PUT: case MI_GLOBAL: case MI_LOCAL: case MI_SYMDEL: case MI_GOTOV: case MI_COPY:
    case MI_MACDELETE: case MI_LET: case MI_LETEND: case MI_RPUT: case MI_RPUTEND:
      if (!need(16) || !textFits(field<int32_t>(r, 8), 16, len)) return fail(p, i, "text length does not match the record");
      return true;
    case MI_LPUT: {
      if (!need(16)) return fail(p, i, "MI_LPUT of %lld bytes is too short", len);
      int32_t t = field<int32_t>(r, 8);
      // One byte beyond the text is allowed here: a text of 10 fits a record of 26 or of 27 bytes.
      if (!textFits(t, 16, len) && !textFits(t, 17, len)) return fail(p, i, "text length does not match the record");
      return true;
    }
    case MI_LPUTEND: {
      if (!need(25)) return fail(p, i, "MI_LPUTEND of %lld bytes is too short", len);
      int32_t rl = field<int32_t>(r, 12), vl = field<int32_t>(r, 16);
      // Widened before adding, so two large lengths cannot overflow into a match. Lengths of 4 and
      // 6 need a record of 35 bytes.
      if (rl < 0 || vl < 0 || int64_t{rl} + vl + 25 != len) return fail(p, i, "value and remote lengths do not match the record");
      return true;
    }
    case MI_LABEL:
      if (len != 48) return fail(p, i, "MI_LABEL of %lld bytes", len);
      if (field<uint16_t>(r, 4) == 0 || field<uint16_t>(r, 4) > 32) return fail(p, i, "label length %lld", field<uint16_t>(r, 4));
      return true;
    case MI_DOITER: {
      if (!need(40)) return fail(p, i, "MI_DOITER of %lld bytes is too short", len);
      int64_t total = 0;
      // Four text lengths stand at bytes 16, 20, 24 and 28. Texts of 3, 1, 2 and 0 bytes total 6
      // and need a record of 46. A negative length is refused by itself, since a larger one could
      // otherwise cancel it in the sum.
      for (size_t at = 16; at <= 28; at += 4) {
        int32_t l = field<int32_t>(r, at);
        if (l < 0) return fail(p, i, "negative text length");
        total += l;
      }
      if (total + 40 != len) return fail(p, i, "loop texts of %lld bytes in a record of %lld", total, len);
      return true;
    }
    case MI_DOITEREND: case MI_DOWHILEEND: case MI_DOUNTILEND:
      if (len != 8) return fail(p, i, "loop end of %lld bytes", len);
      return true;
    case MI_DOWHILE: case MI_DOUNTIL:
      if (!need(24) || !textFits(field<int32_t>(r, 16), 24, len)) return fail(p, i, "condition length does not match the record");
      return true;
    case MI_LINE:
      if (len != 16) return fail(p, i, "MI_LINE of %lld bytes", len);
      if (field<int32_t>(r, 12) != 0 && field<int32_t>(r, 12) != 1) return fail(p, i, "line flag %lld", field<int32_t>(r, 12));
      return true;
    case MI_RETURN:
      if (len == 4) return true;
      [[fallthrough]];
    case MI_INCLUDE: case MI_INPUT: case MI_WINDOW: case MI_DISPLAY: case MI_SYSCALL:
    case MI_SYSEXEC: case MI_ABORT:
      // The host's statement records: {opcode, flag, length, text}.
      if (len == 4) return true;
      // Anything longer than the bare opcode must have all 16 fixed bytes and a text that fills
      // the rest.
      if (!need(16) || !textFits(field<int32_t>(r, 8), 16, len)) return fail(p, i, "text length does not match the record");
      return true;
    default:
      // These two opcodes are known but belong only at record 0 and right after the last
      // instruction, where readCompiledMacro tests for them itself.
      if (op == MI_HEADER || op == MI_INDEX) return failNamed(p, i, "%s out of place", op);
      return fail(p, i, "unknown opcode %lld", op);
  }
}

// Targets and label numbers of a record in 1..N-1 (MI_DOUNTIL's exit target stays 0).
bool checkTargets(const uint8_t* r, int64_t i, int64_t n, MacroProblem* p) {
  // Reads fields at 8 and 40 without a length test, so checkShape must have passed the record
  // first. Record 0 is the header and record n the index, so neither can be a target: with n = 5,
  // targets 1 to 4 are accepted.
  int32_t op = field<int32_t>(r, 0);
  auto inRange = [&](int64_t t) { return t >= 1 && t < n; };
  switch (op) {
    case MI_IF: case MI_JUMP: case MI_DOITER: case MI_DOWHILE: {
      int64_t t = field<int64_t>(r, 8);
      if (!inRange(t)) return fail(p, i, "target %lld outside 1..%lld", t, n - 1);
      return true;
    }
    case MI_DOUNTIL:
      if (field<int64_t>(r, 8) != 0) return fail(p, i, "MI_DOUNTIL exit target %lld, not 0", field<int64_t>(r, 8));
      return true;
    case MI_LABEL: {
      int64_t t = field<int64_t>(r, 40);
      if (!inRange(t)) return fail(p, i, "label instruction %lld outside 1..%lld", t, n - 1);
      return true;
    }
    default: return true;
  }
}

// Owns one allocation made through io and releases it on every way out, unless take has handed it
// on. Call get once per Block, since a second call would lose the first pointer.
struct Block {
  const MacroReader* io;
  void* p = nullptr;
  int64_t size = 0;
  explicit Block(const MacroReader* r) : io(r) {}
  ~Block() {
    if (p) io->release(io->context, p, size);
  }
  bool get(int64_t n) {
    // An empty request becomes 8 bytes, and size remembers that for release. freeCompiledMacro
    // substitutes the same 8, so the two must change together.
    size = n > 0 ? n : 8;
    p = io->alloc(io->context, size);
    return p != nullptr;
  }
  void* take() {
    void* q = p;
    p = nullptr;
    return q;
  }
};

}  // namespace

const char* macroOpcodeName(int32_t opcode) {
  return opcode > 0 && opcode < MI_LIMIT ? kNames[opcode] : nullptr;
}

const void* compiledRecord(const CompiledMacro* m, int64_t i) {
  // Index slot 0 holds the count, not an offset, and record number count is the index itself, so
  // only 1 to count - 1 can be looked up. An enciphered entry read without a cipher has no image
  // and gives null.
  if (!m || !m->image || !m->index || i < 1 || i >= m->count) return nullptr;
  return m->image + m->index[i];
}

// release is given each size again, so count, image_size, source_length and sources_size must
// still hold the values used for allocation. Clearing the struct makes a second call do nothing.
void freeCompiledMacro(const MacroReader* io, CompiledMacro* m) {
  if (!m) return;
  if (m->image) io->release(io->context, m->image, m->image_size > 0 ? m->image_size : 8);
  if (m->index) io->release(io->context, m->index, (m->count + 1) * 8);
  if (m->source_text) io->release(io->context, m->source_text, m->source_length + 1);
  if (m->sources) io->release(io->context, m->sources, m->sources_size > 0 ? m->sources_size : 8);
  std::memset(m, 0, sizeof *m);
}

// Reads the member once from front to back: header, instructions 1 to n-1, index, then source
// records. Offsets are recomputed from the records and compared with the stored index. Returns 0,
// a negative status from io, kNoMemory, or -1 for a damaged entry with the problem filled in.
// After a failure out owns no memory.
int32_t readCompiledMacro(const MacroReader* io, void* member, CompiledMacro* out, MacroProblem* problem) {
  std::memset(out, 0, sizeof *out);
  if (problem) std::memset(problem, 0, sizeof *problem);
  int64_t largest = 0, records = 0;
  if (int32_t rc = io->info(member, kInfoLargest, &largest); rc < 0) return rc;
  if (int32_t rc = io->info(member, kInfoCount, &records); rc < 0) return rc;
  if (records <= 0) return fail(problem, 0, "empty member"), -1;
  if (largest < kHeaderLength || largest > kMaxRecord)
    return fail(problem, 0, "largest record of %lld bytes", largest), -1;
  Block buffer(io);
  if (!buffer.get(largest + 1)) return kNoMemory;
  auto* r = static_cast<uint8_t*>(buffer.p);
  int64_t len = 0;
  int64_t stored = 0;  // the length as read (enciphered records are longer than their text)
  const MacroHeader* sealed = nullptr;  // set once the header says the records are enciphered
  // Records come in sequence and i only names the one expected, so calls must run 0, 1, 2 and on
  // without a gap. Deciphering works in place in r and changes len, while stored keeps the length
  // read.
  auto readNext = [&](int64_t i) -> int32_t {
    int32_t rc = io->read(member, r, largest + 1, &len);
    if (rc < 0) return rc;
    if (rc > 0) return fail(problem, i, "the member ends before record %lld", i), -1;
    stored = len;
    if (sealed) {
      if (int32_t d = io->decipher(io->cipher_context, i, sealed, r, &len); d != 0) {
        if (problem) problem->decipher_code = d;
        return fail(problem, i, "record %lld does not decipher", i), -1;
      }
    }
    if (len < 4) return fail(problem, i, "record of %lld bytes is too short", len), -1;
    return 0;
  };
  int64_t seen_largest = 0;

  // The header.
  if (int32_t rc = readNext(0); rc != 0) return rc;
  // The header counts toward the largest record too, as does each later one; the total is compared
  // with the header's own figure at the end.
  seen_largest = len;
  if (field<int32_t>(r, 0) != MI_HEADER) return fail(problem, 0, "opcode %lld, not MI_HEADER", field<int32_t>(r, 0)), -1;
  if (len < kHeaderLength) return fail(problem, 0, "MI_HEADER of %lld bytes", len), -1;
  std::memcpy(&out->header, r, kHeaderLength);
  const MacroHeader& h = out->header;
  int64_t src = len - kHeaderLength;
  // The record is kHeaderLength + src long but its text ends at kHeaderSourceAt + src, so any
  // bytes between the two ends are padding and must be zero.
  for (int64_t k = kHeaderSourceAt + src; k < len; ++k)
    if (r[k] != 0) return fail(problem, 0, "byte %lld after the source text is not zero", k), -1;
  if (h.name_length == 0 || h.name_length > 32) return fail(problem, 0, "name length %lld", h.name_length), -1;
  int64_t n = h.count;
  // count covers the header and the instructions, with the index as one more record. For n = 5 the
  // instructions are 1 to 4, the index is 5 and at least 6 records are needed; exactly 5 means the
  // index is absent, which gets its own message.
  if (n >= 2 && n == records) return fail(problem, n, "no MI_INDEX after %lld instructions", n), -1;
  if (n < 2 || n + 1 > records) return fail(problem, 0, "instruction count %lld for %lld records", n, records), -1;
  if (h.positional < 0 || h.keyword < 0 || int64_t{h.positional} + h.keyword > n)
    return fail(problem, 0, "parameter counts %lld and %lld", h.positional, h.keyword), -1;
  // Bounds the allocation before any instruction is read: n - 1 records cannot take more than n -
  // 1 times the rounded largest one.
  if (h.image_size < 0 || h.image_size > kMaxRecord || h.image_size > (n - 1) * roundRecord(largest))
    return fail(problem, 0, "image size %lld", h.image_size), -1;
  // The index is 8 leading bytes and n slots of 8, so n = 5 gives 48. An enciphered entry is not
  // held to this, because its stored lengths may differ from the plain ones.
  if (h.index_length != (n + 1) * 8 && !(h.options & kOptEnciphered))
    return fail(problem, 0, "index length %lld for %lld instructions", h.index_length, n), -1;
  if (src > 0) {
    out->source_text = static_cast<char*>(io->alloc(io->context, src + 1));
    if (!out->source_text) return kNoMemory;
    std::memcpy(out->source_text, r + kHeaderSourceAt, static_cast<size_t>(src));
    out->source_length = static_cast<int32_t>(src);
  }
  out->count = static_cast<int32_t>(n);
  out->image_size = h.image_size;
  if (h.options & kOptEnciphered) {  // the records are not readable without the cipher
    // Without a cipher this still succeeds: the caller gets the header, count and source text,
    // with enciphered set and no image or index.
    if (!io->decipher) {
      out->enciphered = 1;
      return 0;
    }
    // Set only now because the header itself is stored in the clear. It points into out, so out
    // must not be cleared while records are still being read.
    sealed = &out->header;
  }

  // Records 1..N-1 into the image at their running offsets.
  Block image(io), index(io);
  if (!image.get(h.image_size) || !index.get((n + 1) * 8)) {
    freeCompiledMacro(io, out);
    return kNoMemory;
  }
  auto* img = static_cast<uint8_t*>(image.p);
  auto* slots = static_cast<int64_t*>(index.p);
  int64_t offset = 0;
  bool ok = true;
  int32_t rc = 0;
  for (int64_t i = 1; i < n && ok; ++i) {
    if ((rc = readNext(i)) != 0) break;
    // Size checks and offsets use the stored length, while the shape and the copy use the plain
    // one.
    if (stored > seen_largest) seen_largest = stored;
    if (!checkShape(r, len, i, problem)) { ok = false; break; }
    if (offset + stored > h.image_size) { ok = fail(problem, i, "record passes the image size %lld", h.image_size); break; }
    std::memcpy(img + offset, r, static_cast<size_t>(len));
    slots[i] = offset;
    // Advances by the stored length even when the plain record is shorter, to match the offsets in
    // the index. A 40-byte record stored as 48 moves on by roundRecord(48).
    offset += roundRecord(stored);
  }
  // n is at least 2 and the loop ran to its end, so slot n - 1 is filled and its record has at
  // least an opcode.
  if (ok && rc == 0 && field<int32_t>(img + slots[n - 1], 0) != MI_END)
    ok = fail(problem, n - 1, "last instruction is not MI_END");
  if (ok && rc == 0 && offset != h.image_size) ok = fail(problem, 0, "image size %lld, records give %lld", h.image_size, offset);
  // The index.
  if (ok && rc == 0 && (rc = readNext(n)) == 0) {
    if (stored > seen_largest) seen_largest = stored;
    if (field<int32_t>(r, 0) != MI_INDEX) ok = fail(problem, n, "opcode %lld, not MI_INDEX", field<int32_t>(r, 0));
    else if (len != (n + 1) * 8) ok = fail(problem, n, "MI_INDEX of %lld bytes for %lld instructions", len, n);
    else if (field<int64_t>(r, 8) != n) ok = fail(problem, n, "index slot 0 holds %lld, not %lld", field<int64_t>(r, 8), n);
    for (int64_t i = 1; ok && i < n; ++i) {
      int64_t s = field<int64_t>(r, static_cast<size_t>(8 + 8 * i));
      if (s != slots[i]) ok = fail(problem, i, "index slot %lld is off by %lld", i, s - slots[i]);
    }
    slots[0] = n;
  }
  // A second pass over the image, whose shapes are already checked, so the fixed target fields lie
  // inside their records.
  for (int64_t i = 1; ok && rc == 0 && i < n; ++i) {
    const uint8_t* rec = img + slots[i];
    int32_t op = field<int32_t>(rec, 0);
    if (op == MI_END && i != n - 1) ok = fail(problem, i, "MI_END before the last instruction");
    else ok = checkTargets(rec, i, n, problem);
  }
  // MI_SOURCE records after the index.
  Block sources(io);
  int64_t sources_size = 0;
  int64_t more = records - n - 1;
  if (ok && rc == 0 && more > 0) {
    // Room for the worst case, each record being as long as the largest.
    if (!sources.get(more * roundRecord(largest))) rc = kNoMemory;
    for (int64_t k = 0; ok && rc == 0 && k < more; ++k) {
      if ((rc = readNext(n + 1 + k)) != 0) break;
      if (stored > seen_largest) seen_largest = stored;
      if (field<int32_t>(r, 0) != MI_SOURCE) { ok = fail(problem, n + 1 + k, "opcode %lld after the index, not MI_SOURCE", field<int32_t>(r, 0)); break; }
      if (!checkShape(r, len, n + 1 + k, problem)) { ok = false; break; }
      std::memcpy(static_cast<uint8_t*>(sources.p) + sources_size, r, static_cast<size_t>(len));
      sources_size += roundRecord(len);
    }
  }
  // Can only be tested now that every record has been read. A longest record of 200 bytes must
  // appear in the header as 201.
  if (ok && rc == 0 && h.largest_plus1 != seen_largest + 1)
    ok = fail(problem, 0, "largest record %lld, the entry holds %lld", int64_t{h.largest_plus1} - 1, seen_largest);
  if (!ok || rc != 0) {
    freeCompiledMacro(io, out);
    return rc != 0 ? rc : -1;
  }
  // Ownership moves only after the last check; until then the Blocks free everything on failure.
  out->image = static_cast<uint8_t*>(image.take());
  out->index = static_cast<int64_t*>(index.take());
  out->largest = seen_largest;
  out->source_records = static_cast<int32_t>(more > 0 ? more : 0);
  if (more > 0) {
    // The allocated size, which release needs, not the bytes in use; source_records tells how many
    // records are there.
    out->sources_size = sources.size;
    out->sources = static_cast<uint8_t*>(sources.take());
  }
  return 0;
}

// Applies the reader's shape and target rules to one plain record. count is the instruction count
// including the header, as in the reader; offsets and the record's place in the sequence are not
// checked.
extern "C" int32_t checkMacroRecord(const void* record, int64_t length, int64_t number, int64_t count,
                                    MacroProblem* problem) {
  if (problem) std::memset(problem, 0, sizeof *problem);
  if (!record || length < 4 || length > kMaxRecord) return fail(problem, number, "record of %lld bytes", length), -1;
  const auto* r = static_cast<const uint8_t*>(record);
  if (!checkShape(r, length, number, problem)) return -1;
  if (field<int32_t>(r, 0) != MI_END && !checkTargets(r, number, count, problem)) return -1;
  return 0;
}
