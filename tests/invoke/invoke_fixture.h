// Compiled macros written by hand into the session's macro catalog, so the invocation and
// the interpreter can be tested record by record (and damaged records placed at will):
// Assembler collects the records of one macro and stores the entry as the compiler does.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/macro_records.h"
#include "tests/opencode/opencode_fixture.h"

// Builds the records of a compiled macro byte by byte and stores them through the session's
// catalog services, so a test can run macros that no source text would produce. The free functions
// each return one record, Assembler::add() collects them, and records() puts the header in front
// and the end and index records behind. A test may alter that list before InvokeTest::store()
// writes it in order. ISVC finds a service by name in the current session's slots and gives it its
// function type, so it needs a live session.
#define ISVC(name) \
  (*reinterpret_cast<hs_type_##name*>(mh::Session::current().slots().get(hs_vec_##name, hs_slot_##name)))

namespace invtest {

using Record = std::vector<uint8_t>;

// Copies the raw bytes of the struct, so T must be trivially copyable.
template <typename T>
Record fixed(const T& r) {
  Record out(sizeof(T));
  std::memcpy(out.data(), &r, sizeof(T));
  return out;
}

// A record of the stored length: the struct's size plus the text, the text at text_at.
template <typename T>
Record withText(T r, size_t text_at, std::string_view text) {
  // The text may start before the struct's end, yet the full sizeof(T) is counted. With a size of
  // 24, text_at 20 and three characters, the record has 27 bytes, the text at 20 to 22 and four
  // zeros behind it.
  Record out(sizeof(T) + text.size(), 0);
  std::memcpy(out.data(), &r, text_at);
  // A default string_view may hold a null pointer, which memcpy must not be given even for length
  // 0.
  if (!text.empty()) std::memcpy(out.data() + text_at, text.data(), text.size());
  return out;
}

inline Record text(std::string_view t) {
  qov::MiText r{};
  r.opcode = qov::MI_TEXT;
  r.length = static_cast<int32_t>(t.size());
  return withText(r, 8, t);
}
inline Record statement(int32_t op, std::string_view t, int32_t flag = 1) {
  qov::MiStatement r{};
  r.opcode = op;
  r.flag = flag;
  r.length = static_cast<int32_t>(t.size());
  return withText(r, 12, t);
}
// Without a condition the length is 0 and no text follows the fixed part.
inline Record branch(int32_t op, int64_t target, std::string_view cond = {}) {
  qov::MiBranch r{};
  r.opcode = op;
  r.target = target;
  r.length = static_cast<int32_t>(cond.size());
  return withText(r, 20, cond);
}
inline Record parm(std::string_view name, bool positional, std::string_view value = {}) {
  qov::MiParm r{};
  r.opcode = qov::MI_PARM;
  r.positional = positional ? 1 : 0;
  r.name_length = static_cast<uint16_t>(name.size());
  // Names are padded with blanks to 32 bytes; a longer name would write past the field, so callers
  // must stay within that.
  std::memset(r.name, ' ', 32);
  std::memcpy(r.name, name.data(), name.size());
  r.value_length = static_cast<int32_t>(value.size());
  return withText(r, 44, value);
}
inline Record label(std::string_view name, int64_t at) {
  qov::MiLabel r{};
  r.opcode = qov::MI_LABEL;
  r.length = static_cast<uint16_t>(name.size());
  std::memset(r.name, ' ', 32);
  std::memcpy(r.name, name.data(), name.size());
  r.instruction = at;
  return fixed(r);
}
// The four texts are joined without separators, and only the lengths tell them apart: "i", "1",
// "10" and no step give the lengths 1, 1, 2, 0 and the text "i110" at offset 34.
inline Record doIter(int16_t id, int64_t exit, std::string_view var, std::string_view from, std::string_view to,
                     std::string_view by = {}) {
  qov::MiDoIter r{};
  r.opcode = qov::MI_DOITER;
  r.exit_target = exit;
  r.var_length = static_cast<int32_t>(var.size());
  r.start_length = static_cast<int32_t>(from.size());
  r.stop_length = static_cast<int32_t>(to.size());
  r.by_length = static_cast<int32_t>(by.size());
  r.loop_id = id;
  std::string all = std::string(var) + std::string(from) + std::string(to) + std::string(by);
  return withText(r, 34, all);
}
// Holds no jump target, only the loop id, which should match the one given to the record that
// opens the loop.
inline Record loopEnd(int32_t op, int16_t id) {
  qov::MiLoopEnd r{};
  r.opcode = op;
  r.loop_id = id;
  return fixed(r);
}
inline Record doCond(int32_t op, int16_t id, int64_t exit, std::string_view cond) {
  qov::MiDoCond r{};
  r.opcode = op;
  r.exit_target = exit;
  r.length = static_cast<int32_t>(cond.size());
  r.loop_id = id;
  return withText(r, 22, cond);
}
inline Record opcodeOnly(int32_t op) {
  Record out(4);
  std::memcpy(out.data(), &op, 4);
  return out;
}

// One compiled macro: body records 1..N-2, then MI_END; stored with its index.
struct Assembler {
  std::string name;
  int32_t positional = 0, keyword = 0, parmbuff = 0, computed = 0;
  Assembler(std::string n, int32_t pos = 0, int32_t kw = 0, int32_t pb = 0, int32_t comp = 0)
      : name(std::move(n)), positional(pos), keyword(kw), parmbuff(pb), computed(comp) {}
  uint32_t options = qov::kOptInMemory;
  std::vector<Record> body;
  // Eight characters and a terminator; exactly eight bytes go into the header, so a replacement
  // must be padded to that length.
  char stamp[9] = "6.1     ";

  Assembler& add(Record r) {
    body.push_back(std::move(r));
    return *this;
  }
  // The records of the entry, header first; damage() may change them before store().
  std::vector<Record> records() const {
    std::vector<Record> recs;
    // Works on a copy, so the end record is not added to body and records() can be called again.
    std::vector<Record> all = body;
    all.push_back(opcodeOnly(qov::MI_END));
    // Counts the header, the body and the end record, but not the index. Two body records give 3
    // entries in all and n = 4.
    int64_t n = static_cast<int64_t>(all.size()) + 1;
    int64_t offset = 0, largest = qov::kHeaderLength;
    std::vector<int64_t> slots(static_cast<size_t>(n + 1), 0);
    slots[0] = n;
    for (size_t i = 0; i < all.size(); ++i) {
      // Slot 0 holds the count and slot i + 1 the offset of a record. Offsets start at 0 with the
      // first body record, as the header is left out, and grow by the rounded sizes, while largest
      // uses the true ones.
      slots[i + 1] = offset;
      offset += qov::roundRecord(static_cast<int64_t>(all[i].size()));
      largest = std::max<int64_t>(largest, static_cast<int64_t>(all[i].size()));
    }
    // The index can be the longest record, so it takes part too; for n = 4 it has 40 bytes.
    largest = std::max<int64_t>(largest, (n + 1) * 8);
    qov::MacroHeader h{};
    h.opcode = qov::MI_HEADER;
    h.name_length = static_cast<uint16_t>(name.size());
    std::memcpy(h.name, name.data(), name.size());
    h.compile_date = 24000;
    std::memcpy(h.release_stamp, stamp, 8);
    h.positional = positional;
    h.keyword = keyword;
    h.parmbuff = parmbuff;
    h.computed_label = computed;
    h.options = options;
    h.mindelimiter = ' ';
    h.largest_plus1 = static_cast<int32_t>(largest + 1);
    h.count = static_cast<int32_t>(n);
    h.image_size = offset;
    h.index_length = (n + 1) * 8;
    recs.push_back(fixed(h));
    for (auto& r : all) recs.push_back(r);
    qov::MiIndex idx{};
    Record ir(static_cast<size_t>((n + 1) * 8));
    idx.opcode = qov::MI_INDEX;
    std::memcpy(ir.data(), &idx, 8);
    // The first 8 bytes belong to the index's own opcode part, so slots 0 to n - 1 follow from
    // byte 8 and fill the record exactly: 8 + 4 * 8 = 40 for n = 4.
    for (int64_t k = 0; k < n; ++k) std::memcpy(ir.data() + 8 + 8 * k, &slots[static_cast<size_t>(k)], 8);
    recs.push_back(ir);
    return recs;
  }
};

class InvokeTest : public octest::OpenCodeTest {
 protected:
  void SetUp() override {
    OpenCodeTest::SetUp();
    qov::MacroState* ms = state();
    ASSERT_NE(ms, nullptr);
    // Opens the catalog only if the session has none yet, so a handle already in the state is not
    // overwritten.
    if (!ms->session_catalog)
      ASSERT_EQ(ISVC(yjcatop)(session_->root().ctx(), "WORK    ", &ms->macro_catalog_name, qov::kCatalogUpdate,
                              &ms->session_catalog),
                0);
  }
  // Without a catalog the session's own is used. An ASSERT that fails in here leaves only this
  // helper, and the calling test runs on.
  void store(const std::string& name, const std::vector<Record>& recs, void* catalog = nullptr) {
    qov::MemberDescriptor md{};
    md.catalog = catalog ? catalog : state()->session_catalog;
    md.name.length = static_cast<uint16_t>(name.size());
    std::memset(md.name.text, ' ', 32);
    // Member names are stored in upper case over a field of 32 blanks, so a name must not be
    // longer than that.
    for (size_t i = 0; i < name.size(); ++i) md.name.text[i] = static_cast<char>(std::toupper(name[i]));
    std::memcpy(md.type, "MACRO   ", 8);
    md.open_mode = 2;
    void* h = nullptr;
    ASSERT_EQ(ISVC(ylmopen)(&md, &h, nullptr), 0);
    for (const Record& r : recs) {
      qov::RecordDescriptor d{r.data(), static_cast<int64_t>(r.size()), qov::kMacroRecordType};
      ASSERT_EQ(ISVC(ylmwrit)(h, &d), 0);
    }
    ASSERT_EQ(ISVC(ylmclos)(h), 0);
  }
  void store(const Assembler& a, void* catalog = nullptr) { store(a.name, a.records(), catalog); }
  // The log's plain lines and the numbered messages, in order, as "157/94" or the text.
  static std::vector<std::string> log() {
    std::vector<std::string> out;
    for (const mh::LogEntry& e : mh::sessionLog().entries())
      out.push_back(e.set == 0 ? e.text : std::to_string(e.set) + "/" + std::to_string(e.number));
    return out;
  }
};

}  // namespace invtest
