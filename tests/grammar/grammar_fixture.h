// Shared fixture of the grammar tests: a session with graftpl bound, the block of stgstgr,
// and a parse whose actions are recorded as (code, parameters, token text) lines.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/parser.h"
#include "minihost/loader.h"
#include "minihost/parser/parser.h"
#include "minihost/parser/scanner.h"
#include "minihost/session.h"
#include "minihost/task.h"

namespace grammar_test {

struct Recorded {
  std::vector<std::string> lines;  // "code(p1,p2) TOKEN"
  // Optional behaviour of action 30 with parameter 1 = 5: consume an expression.
  bool collect_expressions = false;
};

class GrammarTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  qov::GrammarBlock* newBlock();
  // Parses source and returns the recorded action lines.
  std::vector<std::string> parse(const std::string& source, mh::ParseResult* result = nullptr,
                                 bool collect = false);
  int messages(int number) const { return mh::sessionLog().count(mh::kParserMessageSet, number); }

  std::unique_ptr<mh::Session> session_;
  mh::LoadedModule* module_ = nullptr;
  qov::GrammarBlock* (*stgstgr_)() = nullptr;
  qov::GrammarBlock* block_ = nullptr;
};

}  // namespace grammar_test
