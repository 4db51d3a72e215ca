// A session with a test-double macro processor table registered under 131112: the
// dispatcher (46), the interpreter (15), the value lookups (30, 31) and the keyword table
// (43) call whatever the test installs. run() feeds a program through a fresh Scanner.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "minihost/exports.h"
#include "minihost/scanner/scanner.h"
#include "minihost/session.h"

// A vector-31 service through the session's slot table, as a module reaches it.
#define SVC(name) \
  (*reinterpret_cast<hs_type_##name*>(mh::Session::current().slots().get(hs_vec_##name, hs_slot_##name)))

namespace scantest {

struct Fakes {
  std::function<int32_t(qov::TaskCtx*, qov::Token*)> och;
  std::function<int32_t(qov::TaskCtx*, int32_t)> intrp;
  // Keys must be upper case, because fakeGet raises the name before its look-up: a reference to i
  // finds "I".
  std::map<std::string, std::string> vars;
  // Holds each name asked for, found or not, so an empty list proves that no reference was looked
  // up.
  std::vector<std::string> lookups;
  std::vector<std::string> keywords;
  // Backs the pointer fakeGetkw returns, which stays good until the next call rebuilds the string.
  std::string keyword_table;
  std::string definition_text;  // what slot 27 received, each token with its blanks
};
// The slots take plain function pointers, which cannot carry captures, so the doubles reach a
// test's lambdas through this one static object.
inline Fakes& fakes() {
  static Fakes f;
  return f;
}

// With no handler installed the answer is 1, which declines the word and leaves it in the text.
inline int32_t fakeOch(qov::TaskCtx* t, qov::Token* k) { return fakes().och ? fakes().och(t, k) : 1; }
inline int32_t fakeText(qov::TaskCtx*, qov::Token* k) {
  // A token "m" after one blank is added as " m|", so token borders and spacing can both be
  // compared.
  fakes().definition_text += std::string(k->blanks, ' ') + std::string(k->text, k->length) + "|";
  return 0;
}
inline int32_t fakeIntrp(qov::TaskCtx* t, int32_t resume) {
  return fakes().intrp ? fakes().intrp(t, resume) : qov::kIntrpNothing;
}
inline int32_t fakeGet(qov::TaskCtx* t, const char* name, int32_t len, char** text, int32_t* tl, int32_t,
                       char*) {
  std::string n(name, len);
  for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  fakes().lookups.push_back(n);
  auto it = fakes().vars.find(n);
  if (it == fakes().vars.end()) return -1;
  // The caller gets its own pool block, not a pointer into vars. For "12" that is 3 bytes with the
  // terminator, while the length reported is 2.
  auto* copy = static_cast<char*>(mh::Environment::of(t->env)->pool().allocate(it->second.size() + 1, qov::kPoolText));
  std::memcpy(copy, it->second.c_str(), it->second.size() + 1);
  *text = copy;
  *tl = static_cast<int32_t>(it->second.size());
  return 1;
}
inline const char* fakeGetkw(int32_t* count) {
  std::string& t = fakes().keyword_table;
  t.clear();
  // Entries are 16 bytes wide with no separator: "LET" gets 13 blanks, and a longer keyword would
  // be cut.
  for (const std::string& k : fakes().keywords) t += (k + std::string(16, ' ')).substr(0, 16);
  *count = static_cast<int32_t>(fakes().keywords.size());
  return t.data();
}

class ScannerTest : public ::testing::Test {
 protected:
  ScannerTest() : session_(config()) {
    // The static object outlives each test, and its old lambdas may hold references to locals that
    // are gone.
    fakes() = Fakes{};
    fakes().keywords = {"INC", "INCLUDE", "LET", "STR", "NRSTR", "RUN", "MACRO", "MEND"};
    table_[qov::kSlotOch] = reinterpret_cast<void*>(&fakeOch);
    table_[qov::kSlotIntrp] = reinterpret_cast<void*>(&fakeIntrp);
    table_[27] = reinterpret_cast<void*>(&fakeText);
    table_[qov::kSlotSymgc] = reinterpret_cast<void*>(&fakeGet);
    table_[qov::kSlotSymuq] = reinterpret_cast<void*>(&fakeGet);
    table_[qov::kSlotGetkw] = reinterpret_cast<void*>(&fakeGetkw);
    SVC(hiexprt)(qov::kMacroTableCode, table_, nullptr, 0, 0, 0);
    // Drops anything logged during set-up, so message counts start from zero.
    session_.log().clear();
  }
  ~ScannerTest() override {
    // ctx points into the scanner, so it is cleared before the scanner is destroyed.
    session_.task().ctx = nullptr;
    scanner_.reset();
    mh::clearExports();
  }
  static mh::SessionConfig config() {
    mh::SessionConfig c;
    c.run_environment_hooks = false;
    return c;
  }
  // A scanner over the program, not yet run (tests adjust its state first).
  mh::scan::Scanner& prepare(const std::string& program) {
    // Kept in a member because setProgram gets a bare pointer and the run comes later.
    program_ = program;
    scanner_ = std::make_unique<mh::scan::Scanner>(session_.root().ctx(), nullptr);
    // Off by default; a test that expects the warning turns it on between prepare() and
    // runPrepared().
    scanner_->scanner().warn_refs = 0;
    scanner_->setProgram(program_.data(), program_.size());
    session_.task().ctx = scanner_->task();
    return *scanner_;
  }
  std::string runPrepared() {
    EXPECT_EQ(scanner_->run(), 0);
    return scanner_->pendingOutput();
  }
  std::string run(const std::string& program) {
    prepare(program);
    return runPrepared();
  }

  mh::Session session_;
  void* table_[62] = {};
  std::string program_;
  std::unique_ptr<mh::scan::Scanner> scanner_;
};

// Reads the word after "%" as the dispatcher does.
inline std::string readWord(qov::TaskCtx* t) {
  qov::Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
  SVC(yjnext)(t, k, nullptr, 6);
  std::string w(k->text, k->length);
  // The text was copied into w first, since k must not be read after this.
  SVC(ytokfr)(t, k);
  return w;
}

inline void pushResult(qov::TaskCtx* t, const std::string& text) {
  // The pushed text is scanned again, so a macro word inside it reaches the dispatcher too.
  SVC(yjcrel2)(t, text.data(), static_cast<int32_t>(text.size()), qov::kPushRescan, 1);
}

}  // namespace scantest
