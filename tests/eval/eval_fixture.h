// A session with expandr bound and a word scanner for the root environment; eval() calls
// slot 8 of xmactbl (yjeval) the way the dispatcher does and returns the status, the
// result text and the set-157 messages written meanwhile.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/eval.h"
#include "host/macro_state.h"
#include "minihost/exports.h"
#include "minihost/macro/macro.h"
#include "minihost/scanner/scanner.h"
#include "minihost/session.h"
#include "minihost/task.h"

namespace evaltest {

using EvalFn = int32_t (*)(qov::TaskCtx*, qov::EvalRequest*, void*, int32_t);

struct Outcome {
  int32_t status = 0;
  bool has_result = false;
  std::string result;
  std::vector<int32_t> messages;  // numbers of set 157, in order
};

class EvalTest : public ::testing::Test {
 public:
  // The expression as the dispatcher hands it over: a text of the environment's pool.
  static void request(qov::EvalRequest& r, const std::string& expression) {
    qov::MemoryPool* pool = mh::Session::current().root().ctx()->principal->pool;
    r.text = static_cast<char*>(pool->allocate(pool, expression.size() + 1, qov::kPoolText, pool));
    std::memcpy(r.text, expression.c_str(), expression.size() + 1);
    r.length = static_cast<uint16_t>(expression.size());
  }

 protected:
  EvalTest() {
    scanner_ = std::make_unique<mh::scan::Scanner>(session_.root().ctx(), nullptr);
    scanner_->scanner().warn_refs = 0;
    scanner_->setProgram("", 0);
    session_.task().ctx = scanner_->task();
    session_.log().clear();
  }
  ~EvalTest() override {
    session_.task().ctx = nullptr;
    scanner_.reset();
  }

  qov::TaskCtx* task() { return scanner_->task(); }
  qov::MacroState* state() { return qov::macroStateOf(session_.root().ctx()); }
  static EvalFn yjeval() { return reinterpret_cast<EvalFn>(mh::exportedSlot(qov::kMacroTableCode, 8)); }

  Outcome eval(const std::string& expression, int32_t flags) {
    session_.log().clear();
    Outcome out;
    if (!yjeval()) {
      ADD_FAILURE() << "slot 8 of the macro processor's table is not provided";
      out.status = qov::kNotProvided;
      return out;
    }
    qov::EvalRequest r{};
    request(r, expression);
    mh::TaskEnd ended{0, ""};
    out.status = mh::runTask([&] { return yjeval()(task(), &r, nullptr, flags); }, &ended);
    if (ended.ended) {
      ADD_FAILURE() << "the task ended: " << ended.why;
      return out;
    }
    EXPECT_EQ(r.text, nullptr);
    EXPECT_EQ(r.length, 0);
    if (r.result) {
      out.has_result = true;
      out.result.assign(r.result, r.result_length);
      EXPECT_EQ(std::strlen(r.result), r.result_length);
      qov::MemoryPool* pool = session_.root().ctx()->principal->pool;
      pool->release(pool, r.result, -1, 4, pool);
    }
    for (const mh::LogEntry& e : session_.log().entries())
      if (e.set == 157) out.messages.push_back(e.number);
    return out;
  }

  mh::Session session_;
  std::unique_ptr<mh::scan::Scanner> scanner_;
};

}  // namespace evaltest
