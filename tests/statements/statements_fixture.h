// The session the statement tests run in: statement objects made through the class factory,
// filled with option values as the compiler stores them and written into the event recorder.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/method.h"
#include "host/atoms.h"
#include "host/dataterm.h"
#include "host/persist.h"
#include "host/services.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/persist.h"
#include "minihost/session.h"
#include "xob/core/component.h"

namespace stmt_test {

using qov::HostObject;
using qov::pblk;

// Makes statement objects, sets their options, runs them against an event recorder and reads back
// events, logged statuses and persisted bytes. SetUp opens a session and builds the recorder,
// symbol table, store and style that scriptOut later passes to the statement. A test makes an
// object, sets values on it by atom number, calls scriptOut and then reads events. When it writes
// more than once, clearEvents must come in between to keep the dumps apart.
inline qov::Skey key(const char* text) { return mh::internText(mh::globalStringStore(), text); }

// Expects each of has in all, in this order, and none of lacks; label names the case.
inline void expectTexts(const std::string& all, const std::vector<const char*>& has,
                        const std::vector<const char*>& lacks, const std::string& label) {
  size_t at = 0;
  for (const char* h : has) {
    size_t found = all.find(h, at);
    EXPECT_NE(found, std::string::npos) << label << ": " << h << "\n" << all;
    // The search resumes one character after the start of the match, so two equal entries need two
    // occurrences, though neighbouring texts may overlap. After a miss the position stays, and the
    // remaining texts are still checked.
    if (found != std::string::npos) at = found + 1;
  }
  // Forbidden texts are looked for in the whole string, not just after the last match.
  for (const char* l : lacks) EXPECT_EQ(all.find(l), std::string::npos) << label << ": " << l << "\n" << all;
}

class StatementTest : public ::testing::Test {
 protected:
  // The order matters: pool() dereferences session_, and the global anchor must point at the new
  // session before the first object is created.
  void SetUp() override {
    session_ = std::make_unique<mh::Session>();
    v_global_gcb_anchor = session_->gcb();
    mh::sessionLog().clear();
    sink_ = mh::makeEventRecorder(pool());
    ASSERT_GE(mh::createObject("collection", "AssociativeArray", pool(), &symtab_), 0);
    ASSERT_GE(mh::createObject("collection", "AssociativeArray", pool(), &store_), 0);
    style_ = mh::makeDefaultStyle(pool());
    column_.kind = 6;
    column_.binding = qov::kBindColumn;
    // The four names are bound with the address of the same column_, so they all stand for one
    // column description.
    for (const char* name : {"sex", "height", "weight", "bw"}) symbol(name, &column_);
  }
  // The test framework also calls this after a fatal failure in SetUp or in the test. The
  // fixture's object pointers must not be used once the session is gone.
  void TearDown() override {
    mh::failObjectCallAfter(0);
    session_.reset();
  }
  qov::MemoryPool* pool() { return session_->root().pool().record(); }

  // A failed ASSERT here leaves only this helper, and the calling test goes on.
  void symbol(const char* name, qov::DataTerm* term) {
    pblk kv[2] = {qov::pbSkey(0, key(name)), qov::pbPtr(qov::A_VALUE, qov::PBT_RECORD, term)};
    ASSERT_GE(wobmth(symtab_, nullptr, qov::M_ADD, 2, kv), 0);
  }
  // Returns null, with a test failure recorded, when the object cannot be created.
  HostObject* make(const char* cls, int32_t kind) {
    HostObject* o = nullptr;
    EXPECT_GE(mh::createObject("template", cls, pool(), &o), 0) << cls;
    if (o) set(o, qov::pbInt32(qov::A_STMTKIND, kind));
    // The compiler gives every statement its keyword as written, as a text.
    if (o) set(o, qov::pbString(qov::A_STMTTEXT, "stmt", 4));
    return o;
  }
  int32_t set(HostObject* o, pblk v) { return mh::setAttrs(o, 1, &v); }
  // The value is stored as a key, so 0.5 goes in as text and not as a number.
  void text(HostObject* o, int16_t atom, const char* value) { EXPECT_GE(set(o, qov::pbSkey(atom, key(value))), 0); }
  void flag(HostObject* o, int16_t atom, bool on) { EXPECT_GE(set(o, qov::pbBool(atom, on)), 0); }
  // The map is set under the negated atom, -4223 for 4223, and is filled afterwards through m. It
  // comes from the pool of o, not from a separate one.
  HostObject* map(HostObject* o, int16_t atom, std::vector<std::pair<const char*, const char*>> entries) {
    HostObject* m = nullptr;
    EXPECT_GE(mh::createObject("collection", "AssociativeArray", o->pool, &m), 0);
    EXPECT_GE(set(o, qov::pbObject(static_cast<int16_t>(-atom), m)), 0);
    for (auto [k, v] : entries) {
      pblk kv[2] = {qov::pbSkey(0, key(k)), qov::pbSkey(0, key(v))};
      EXPECT_GE(wobmth(m, nullptr, qov::M_ADD, 2, kv), 0);
    }
    return m;
  }
  // The ten arguments are positional, so their order and types must match what the method reads.
  // The status is returned unchecked because some tests expect a failure.
  int32_t scriptOut(HostObject* o) {
    stores_[0] = store_;
    pblk a[10] = {
        qov::pbObject(0, sink_),          qov::pbCounted(0, qov::PBT_ARRAY, 1, stores_),
        qov::pbPtr(0, qov::PBT_OBJECT, mh::globalStringStore()), qov::pbObject(0, symtab_),
        qov::pbObject(0, style_),         qov::pbInt32(0, 0),
        qov::pbInt16(0, 0),               qov::pbDouble(0, 96),
        qov::pbInt32(0, 480),             qov::pbInt32(0, 640),
    };
    return wobmth(o, nullptr, xob::M_SCRIPTOUT, 10, a);
  }
  std::string events() { return mh::eventDump(sink_); }
  // Swaps in a new recorder instead of emptying the old one; the next scriptOut picks it up from
  // sink_.
  void clearEvents() { sink_ = mh::makeEventRecorder(pool()); }
  // Keeps the log order and skips entries with status 0, so plain messages do not count.
  std::vector<int32_t> loggedStatuses() {
    std::vector<int32_t> out;
    for (const mh::LogEntry& e : mh::sessionLog().entries())
      if (e.status != 0) out.push_back(e.status);
    return out;
  }
  std::vector<uint8_t> persist(HostObject* o) {
    qov::PersistStream s;
    pblk a[2] = {qov::pbPtr(0, qov::PBT_BUFFER, &s), qov::pbPtr(0, qov::PBT_BUFFER, nullptr)};
    EXPECT_EQ(wobmth(o, nullptr, xob::M_PERSISTYOURSELF, 2, a), 0);
    return s.bytes;
  }
  // The size is separate from the vector so that a test can pass bytes.size() - 1 and imitate a
  // stream cut short. The object is created before the restore, so *out is normally set even when
  // the restore fails.
  int32_t restore(const char* cls, const std::vector<uint8_t>& bytes, size_t size, HostObject** out) {
    *out = nullptr;
    EXPECT_GE(mh::createObject("template", cls, pool(), out), 0);
    qov::RestoreCursor c{};
    c.data = bytes.data();
    c.size = static_cast<int32_t>(size);
    pblk a[4] = {qov::pbPtr(0, qov::PBT_BUFFER, &c), qov::pbPtr(0, qov::PBT_BUFFER, nullptr),
                 qov::pbPtr(0, qov::PBT_BUFFER, nullptr), qov::pbPtr(0, qov::PBT_BUFFER, nullptr)};
    return wobmth(*out, nullptr, xob::M_RESTOREYOURSELF, 4, a);
  }

  // Persists o and restores it as cls: the copy persists to the same bytes and writes the same,
  // non-empty events.
  void expectRoundTrip(const char* cls, HostObject* o) {
    std::vector<uint8_t> bytes = persist(o);
    HostObject* back = nullptr;
    ASSERT_EQ(restore(cls, bytes, bytes.size(), &back), 0) << cls << "\n" << mh::sessionLog().text();
    EXPECT_EQ(persist(back), bytes) << cls;
    // A fresh recorder before each write keeps the first object's events out of the second dump.
    clearEvents();
    ASSERT_EQ(scriptOut(o), 0) << cls << "\n" << mh::sessionLog().text();
    std::string first = events();
    clearEvents();
    ASSERT_EQ(scriptOut(back), 0) << cls;
    EXPECT_EQ(events(), first) << cls;
    // Two empty dumps would compare equal, so this rules out a round trip that wrote nothing.
    EXPECT_FALSE(first.empty()) << cls;
  }

  HostObject* barChart() {
    HostObject* bar = make("StgBarChart", 1);
    set(bar, qov::pbString(qov::A_STMTTEXT, "barchart", 8));
    text(bar, 1050, "sex");
    text(bar, 1051, "height");
    text(bar, 1562, "0.5");
    text(bar, 5342, "weight");
    EXPECT_GE(set(bar, qov::pbInt32(5081, 1)), 0);
    text(bar, 3702, "mean");
    text(bar, 4068, "weight");
    flag(bar, 5024, true);
    flag(bar, 3925, false);
    // SetUp binds sex but not nosuch, so the map holds one name that is a known column and one
    // that is not.
    map(bar, 4223, {{"color", "sex"}, {"tip", "nosuch"}});
    map(bar, 4224, {{"height", "'Height <cm>'"}});
    return bar;
  }

  std::unique_ptr<mh::Session> session_;
  HostObject* sink_ = nullptr;
  HostObject* symtab_ = nullptr;
  HostObject* store_ = nullptr;
  HostObject* style_ = nullptr;
  HostObject* stores_[1] = {};
  // The symbol table is given this address, so the member has to live as long as statements are
  // being written.
  qov::DataTerm column_{};
};

}  // namespace stmt_test
