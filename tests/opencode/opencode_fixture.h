// A session with expandr bound and minihost's word scanner over a program: run() feeds a
// program through the real dispatcher and returns the program text; the log, the macro
// variables and the recording stand-ins are what the tests assert on.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/macro_state.h"
#include "minihost/exports.h"
#include "minihost/log.h"
#include "minihost/macro/macro.h"
#include "minihost/macro_stmt/macro_stmt.h"
#include "minihost/scanner/scanner.h"
#include "minihost/session.h"
#include "minihost/slots.h"
#include "minihost/task.h"

namespace octest {

inline constexpr int64_t kTable = 131112;

class OpenCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mh::hostFacts() = {};
    mh::macroSettings() = {};
    mh::statementHost() = {};
    session_ = std::make_unique<mh::Session>(config());
    mh::sessionLog().clear();
  }
  void TearDown() override {
    if (session_) session_->task().ctx = nullptr;
    scanner_.reset();
    session_.reset();
  }
  // A fresh session for the next case of a table.
  void fresh() {
    TearDown();
    SetUp();
  }
  virtual mh::SessionConfig config() { return {}; }

  // A scanner over the program, not yet run (tests adjust its state first).
  mh::scan::Scanner& prepare(const std::string& program) {
    program_ = program;
    scanner_ = std::make_unique<mh::scan::Scanner>(session_->root().ctx(), nullptr);
    scanner_->setProgram(program_.data(), program_.size());
    session_->task().ctx = scanner_->task();
    return *scanner_;
  }
  std::string runPrepared() {
    mh::runTask([&] { return scanner_->run(); });
    return scanner_->pendingOutput();
  }
  std::string run(const std::string& program) {
    prepare(program);
    return runPrepared();
  }

  // Plain log lines (those that are not numbered messages), in order.
  static std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const mh::LogEntry& e : mh::sessionLog().entries())
      if (e.set == 0 && e.status == 0) out.push_back(e.text);
    return out;
  }
  static int count(int number, int set = 157) { return mh::sessionLog().count(set, number); }
  // The numbers of the set-157 messages written, in order.
  static std::vector<int> messages() {
    std::vector<int> out;
    for (const mh::LogEntry& e : mh::sessionLog().entries())
      if (e.set == 157) out.push_back(e.number);
    return out;
  }

  template <typename F>
  F* slot(int n) {
    return reinterpret_cast<F*>(mh::exportedSlot(kTable, n));
  }
  void** table() { return static_cast<void**>(mh::exportedTable(kTable)->table); }
  qov::MacroState* state() { return qov::macroStateOf(session_->root().ctx()); }
  qov::TaskCtx* task() { return scanner_->task(); }

  // The value of a macro variable and the find code (negative: not found).
  std::string value(const std::string& name, int32_t* code = nullptr, int32_t mode = 'N') {
    using GetC = int32_t(qov::TaskCtx*, const char*, int32_t, char**, int32_t*, int32_t, char*);
    qov::TaskCtx t{};
    t.env = session_->root().ctx();
    char* text = nullptr;
    int32_t length = 0;
    int32_t rc = slot<GetC>(30)(&t, name.data(), static_cast<int32_t>(name.size()), &text, &length, mode, nullptr);
    if (code) *code = rc;
    std::string out = text ? std::string(text, static_cast<size_t>(length)) : std::string();
    if (text) mh::Pool::of(t.env->principal->pool)->release(text);
    return out;
  }
  void pushScope() {
    auto f = reinterpret_cast<hs_type_yjlocal*>(session_->slots().get(31, 86));
    ASSERT_EQ(f(session_->root().ctx(), 1), 0);
  }

  std::unique_ptr<mh::Session> session_;
  std::string program_;
  std::unique_ptr<mh::scan::Scanner> scanner_;
};

}  // namespace octest
