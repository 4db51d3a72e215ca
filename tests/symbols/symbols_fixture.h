// A session with expandr bound by the environment hook, a task context on the root
// environment, and calls through the service table xmactbl.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/macro_state.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/exports.h"
#include "minihost/macro/macro.h"
#include "minihost/session.h"
#include "minihost/slots.h"
#include "minihost/task.h"

namespace symtest {

inline constexpr int64_t kTable = 131112;

using PutC = int32_t(qov::TaskCtx*, const char*, int32_t, const char*, int32_t, int32_t, char*);
using PutN = int32_t(qov::TaskCtx*, const char*, int32_t, int32_t, char*, double);
using PutM = int32_t(qov::TaskCtx*, const char*, int32_t, int64_t, int32_t, char*, int32_t);
using GetC = int32_t(qov::TaskCtx*, const char*, int32_t, char**, int32_t*, int32_t, char*);
using GetN = int32_t(qov::TaskCtx*, const char*, int32_t, double*, int32_t, char*);
using Del = int32_t(qov::TaskCtx*, const char*, int32_t, int32_t, int32_t, char*);

// Each test gets its own session. The helpers send their calls through the service table with the
// one task context, whose env is the session's root environment, so puts, gets and deletes of a
// test meet the same macro state.
class SymbolsTest : public ::testing::Test {
 protected:
  // Settings of the session's macro state blocks; tests override it.
  virtual void configure(mh::MacroSettings&) {}

  // The order matters. Facts and settings go back to their defaults before configure() runs, so
  // one test's overrides don't reach the next, and both are in place before the session is built.
  // Clearing the log afterwards keeps start-up messages out of count().
  void SetUp() override {
    mh::hostFacts() = {};
    mh::macroSettings() = {};
    configure(mh::macroSettings());
    session_ = std::make_unique<mh::Session>();
    mh::sessionLog().clear();
    task.env = session_->root().ctx();
  }
  void TearDown() override { session_.reset(); }

  template <typename F>
  F* slot(int n) {
    // The cast is unchecked: F has to match the signature of slot n.
    return reinterpret_cast<F*>(mh::exportedSlot(kTable, n));
  }
  template <typename F>
  F* host(int vec, int n) {
    return reinterpret_cast<F*>(session_->slots().get(vec, n));
  }
  qov::MacroState* state() { return qov::macroStateOf(task.env); }
  // Push and pop are the same slot called with 1 and -1. A failed ASSERT here returns from this
  // helper, not from the calling test.
  void push() { ASSERT_EQ(host<hs_type_yjlocal>(31, 86)(task.env, 1), 0); }
  void pop() { ASSERT_EQ(host<hs_type_yjlocal>(31, 86)(task.env, -1), 0); }

  int32_t put(const std::string& name, const std::string& value, int32_t mode = 'N',
              char* error_buffer = nullptr) {
    return slot<PutC>(34)(&task, name.data(), static_cast<int32_t>(name.size()), value.data(),
                          static_cast<int32_t>(value.size()), mode, error_buffer);
  }
  // The value as text; *rc receives the get's result.
  std::string get(const std::string& name, int32_t* rc = nullptr, int32_t mode = 'N',
                  char* error_buffer = nullptr) {
    // Text stays null unless the call supplies a buffer, and a missing name then gives the same
    // empty string as an empty value. Callers who need to tell them apart pass rc.
    char* text = nullptr;
    int32_t length = 0;
    int32_t r = slot<GetC>(30)(&task, name.data(), static_cast<int32_t>(name.size()), &text,
                               &length, mode, error_buffer);
    if (rc) *rc = r;
    std::string out = text ? std::string(text, static_cast<size_t>(length)) : std::string();
    // The returned buffer belongs to the caller and goes back to the principal's pool, after its
    // text is copied into out.
    if (text) mh::Pool::of(task.env->principal->pool)->release(text);
    return out;
  }
  int32_t del(const std::string& name, int32_t mode = 'N', int32_t options = 0) {
    return slot<Del>(49)(&task, name.data(), static_cast<int32_t>(name.size()), mode, options,
                         nullptr);
  }
  int count(int number) { return mh::sessionLog().count(157, number); }

  std::unique_ptr<mh::Session> session_;
  qov::TaskCtx task{};
};

}  // namespace symtest
