// The grammar tests' fixture: binds graftpl, takes one parse-table block, and records actions.
// Its action callback takes the place of the StatGraph object's semantics method.
#include "tests/grammar/grammar_fixture.h"

#include <cstring>

namespace grammar_test {
namespace {

using PeekFn = hs_type_xttkpk;
using NextFn = hs_type_xttknx;

// Collects an expression as the compiler's collector does: peeks until the ")" that closes
// the open parenthesis and makes the last inner token current.
void collectExpression(qov::ParserContext* ctx) {
  mh::SlotTable& slots = mh::Session::current().slots();
  auto peek = reinterpret_cast<PeekFn*>(slots.get(hs_vec_xttkpk, hs_slot_xttkpk));
  auto next = reinterpret_cast<NextFn*>(slots.get(hs_vec_xttknx, hs_slot_xttknx));
  // The opening parenthesis is already behind the current token, so the depth starts at 1. For "a
  // + (b*2))" with a current, the inner pair goes to 2 and back, and the seventh peek closes the
  // expression.
  int depth = 1, ahead = 0;
  for (int n = 1;; ++n) {
    qov::ParserToken* t = nullptr;
    // Without a closing ")" nothing has been consumed yet, so the parser still stands on the same
    // token and can repair from there.
    if (peek(ctx->scanner, n, &t) != 0 || t->kind == qov::kTermSemicolon ||
        t->kind == qov::kTermEnd)
      return;
    ahead = n;
    if (t->length == 1 && t->text[0] == '(') ++depth;
    if (t->length == 1 && t->text[0] == ')' && --depth == 0) break;
  }
  // Stops one token short of the ")", which is left for the parser to match.
  for (int i = 1; i < ahead; ++i) next(ctx->scanner);
}

int32_t record(void* user, qov::ParserContext* ctx, qov::ParserToken* token,
               qov::ReductionRecord* rr, void*, qov::ParseStatus* status) {
  auto* r = static_cast<Recorded*>(user);
  std::string line = std::to_string(rr->code);
  for (int i = 0; i < rr->count; ++i) line += (i ? "," : "(") + std::to_string(rr->params[i]);
  if (rr->count) line += ")";
  // The end token is written as a fixed mark and its text is not read.
  line += " " + (token->kind == qov::kTermEnd ? std::string("$$$")
                                               : std::string(token->text, token->length));
  // Statuses 2 and 3 mark actions that still run while the rest of a faulty statement is passed
  // over.
  if (status->status == 2 || status->status == 3) line += " skipped";
  r->lines.push_back(line);
  // A skipped action must not consume tokens, so collecting needs status 0.
  if (r->collect_expressions && rr->code == 30 && rr->params[0] == 5 && status->status == 0)
    collectExpression(ctx);
  return 0;
}

}  // namespace

void GrammarTest::SetUp() {
  session_ = std::make_unique<mh::Session>();
  // messages() counts entries of this shared log, so each test must start with it empty.
  mh::sessionLog().clear();
  std::string error;
  module_ = mh::loadModule("graftpl", &error);
  ASSERT_NE(module_, nullptr) << error;
  stgstgr_ = reinterpret_cast<qov::GrammarBlock* (*)()>(mh::moduleSymbol(*module_, "stgstgr"));
  ASSERT_NE(stgstgr_, nullptr);
  block_ = newBlock();
  ASSERT_NE(block_, nullptr);
}

void GrammarTest::TearDown() { session_.reset(); }

qov::GrammarBlock* GrammarTest::newBlock() {
  // The block is built inside a task, not by a direct call.
  return mh::runTask([&] { return stgstgr_(); });
}

std::vector<std::string> GrammarTest::parse(const std::string& source, mh::ParseResult* result,
                                            bool collect) {
  Recorded r;
  r.collect_expressions = collect;
  mh::ParseRequest req;
  req.grammar = block_;
  req.source = source;
  req.action = record;
  req.user = &r;
  // Takes the result when the caller passes none.
  mh::ParseResult local;
  mh::parseTemplate(req, result ? result : &local);
  return r.lines;
}

}  // namespace grammar_test
