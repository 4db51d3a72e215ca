// The template parser driver. It reads "DEFINE STATGRAPH name;", then runs the LL(1) tables:
// a nonterminal on top of the stack is expanded by the entry its look-ahead selects, a terminal
// is matched, an action item is handed to the action callback with the current token. On a
// syntax error it picks the cheapest repair: delete d tokens (delcost), then insert the
// cheapest symbols that let the next token through (inscost, instbl), one message each.
#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "host/status.h"
#include "minihost/parser/parser.h"
#include "minihost/parser/scanner.h"
#include "minihost/session.h"

namespace mh {

int32_t xpmrelg(qov::EnvCtx* env, const qov::SourcePos* pos, int32_t length, int32_t set,
                int32_t number, ...);

namespace {

constexpr int kInf = 1 << 24;
constexpr int kMaxDeletions = 8;
// Repairs at one token before it is deleted: a repair whose insertions never let the token
// through would otherwise repeat forever.
constexpr int kMaxRepairsAtOneToken = 4;
constexpr int32_t kNoTemplate = qov::st(0x80fe0090);

class Parser {
 public:
  Parser(const ParseRequest& r, size_t start, qov::SourcePos at)
      : g_(*r.grammar), req_(r), sc_(r.source, *r.grammar, start, at) {
    nterm_ = g_.terminal_count;
    // One predict list per nonterminal lies back to back in prslst.
    for (int i = 0; i < g_.prslst_count; i += 1 + 2 * g_.prslst[i]) ++nonterminals_;
    ctx_.scanner = &sc_;
  }

  int32_t run(ParseResult* result) {
    stack_.push_back(g_.first_nonterminal);
    while (!stack_.empty()) {
      int16_t top = stack_.back();
      ScanToken& t = sc_.current();
      if (top < 0) {
        stack_.pop_back();
        perform(-top, &t);
      } else if (top <= nterm_) {
        if (!accepts(top, t)) {
          if (!repairOrDelete()) break;
          continue;
        }
        stack_.pop_back();
        if (t.tok.kind == qov::kTermEnd) break;
        sc_.next();
      } else {
        int p = predict(top, t);
        if (!p) {
          if (!repairOrDelete()) break;
          continue;
        }
        stack_.pop_back();
        pushProduction(p);
      }
    }
    result->error = ctx_.error;
    result->repairs = repairs_;
    result->actions = actions_;
    result->tokens = sc_.tokensScanned();
    return 0;
  }

 private:
  const int16_t* items(int p, int* n) const {
    const int16_t* c = g_.prdlst + g_.prdndx[p - 1];
    *n = c[0];
    return c + 1;
  }
  void pushProduction(int p) {
    int n;
    const int16_t* it = items(p, &n);
    for (int i = n - 1; i >= 0; --i) stack_.push_back(it[i]);
  }

  // ANY takes no ")" or ";", except the token an action has just made current by consuming
  // the ones before it: that is the last token of a collected expression, whatever it is.
  bool closesSlot(const ScanToken& t) const {
    if (t.tok.kind == qov::kTermEnd) return true;
    if (sc_.position() == moved_to_) return false;
    return t.tok.kind == qov::kTermCloseParen || t.tok.kind == qov::kTermSemicolon;
  }
  // Whether terminal (or ANY, 0) sym matches the token. Words match their keywords and names.
  bool accepts(int sym, const ScanToken& t) const {
    if (sym == 0) return !closesSlot(t);
    if (t.tok.kind == qov::kTermName)
      return sym == qov::kTermName || sym == t.keyword || sym == t.dollar_keyword;
    return sym == t.tok.kind;
  }
  int lookupEntry(int nt, int terminal) const {
    const int16_t* list = g_.prslst + g_.prsndx[nt - nterm_ - 1];
    int n = list[0];
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      int k = list[1 + 2 * mid];
      if (k == terminal) return list[2 + 2 * mid];
      if (k < terminal) lo = mid + 1;
      else hi = mid - 1;
    }
    return 0;
  }
  // The production nonterminal nt expands to before token t, or 0. A keyword the nonterminal
  // has no entry for is a name where it accepts one; ANY takes what nothing else takes.
  int predict(int nt, const ScanToken& t) const {
    int p = 0;
    if (t.tok.kind == qov::kTermName) {
      if (t.keyword) p = lookupEntry(nt, t.keyword);
      if (!p && t.dollar_keyword) p = lookupEntry(nt, t.dollar_keyword);
    }
    if (!p && t.tok.kind != 0) p = lookupEntry(nt, t.tok.kind);
    if (!p && !closesSlot(t)) p = lookupEntry(nt, 0);
    return p;
  }

  int insertCost(int sym) const {
    if (sym < 0) return 0;
    if (sym == 0) return g_.inscost[qov::kTermName - 1];
    return g_.inscost[sym - 1];
  }

  // Cheapest insertion inside each nonterminal that lets t come next (kInf: none), with the
  // production that achieves it; computed once per kind of token.
  struct Entry {
    std::vector<int> cost, production;
  };
  const Entry& derive(const ScanToken& t) {
    uint64_t key = static_cast<uint64_t>(static_cast<uint16_t>(t.tok.kind)) << 32 |
                   static_cast<uint64_t>(static_cast<uint16_t>(t.keyword)) << 16 |
                   static_cast<uint16_t>(t.dollar_keyword);
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    Entry e{std::vector<int>(nonterminals_, kInf), std::vector<int>(nonterminals_, 0)};
    for (bool changed = true; changed;) {
      changed = false;
      for (int a = 0; a < nonterminals_; ++a) {
        const int16_t* list = g_.prslst + g_.prsndx[a];
        for (int j = 0; j < list[0]; ++j) {
          int p = list[2 + 2 * j];
          int n;
          const int16_t* it = items(p, &n);
          int acc = 0, best = kInf;
          for (int i = 0; i < n && acc < best; ++i) {
            int y = it[i];
            if (y < 0) continue;
            if (y <= nterm_) {
              if (accepts(y, t)) {
                best = acc;
                break;
              }
            } else {
              best = std::min(best, acc + e.cost[y - nterm_ - 1]);
            }
            acc += insertCost(y);
          }
          if (best < e.cost[a]) {
            e.cost[a] = best;
            e.production[a] = p;
            changed = true;
          }
        }
      }
    }
    return cache_.emplace(key, std::move(e)).first->second;
  }

  // Cheapest insertion before t, from stack position top downwards.
  int stackCost(const ScanToken& t, size_t top) {
    const Entry& e = derive(t);
    int acc = 0, best = kInf;
    for (size_t i = top; i-- > 0 && acc < best;) {
      int y = stack_[i];
      if (y < 0) continue;
      if (y <= nterm_) {
        if (accepts(y, t)) return std::min(best, acc);
      } else {
        best = std::min(best, acc + e.cost[y - nterm_ - 1]);
      }
      acc += insertCost(y);
    }
    return best;
  }

  void perform(int entry, ScanToken* t) {
    qov::ReductionRecord rr{};
    rr.code = g_.actmap[entry - 1];
    rr.params[0] = rr.params[1] = rr.params[2] = -1;
    if (int a = g_.argndx[entry - 1]; a >= 0) {
      rr.count = std::min<int16_t>(g_.argtbl[a], 3);
      for (int i = 0; i < rr.count; ++i) rr.params[i] = g_.argtbl[a + 1 + i];
    }
    // The repaired statement's actions are skipped until its end, which clears it.
    if (rr.code == 3 && (status_.status == 2 || status_.status == 3)) status_.status = 0;
    ++actions_;
    ctx_.token = &t->tok;
    size_t before = sc_.position();
    if (req_.action) req_.action(req_.user, &ctx_, &t->tok, &rr, req_.symtab, &status_);
    if (sc_.position() != before) moved_to_ = sc_.position();
  }

  void noteRepair() {
    ++repairs_;
    if (status_.status == 0) status_.status = 2;
    ctx_.error = 1;
  }

  std::string shown(const ScanToken& t) const {
    if (t.tok.kind == qov::kTermEnd) return "the end of the template";
    return "\"" + std::string(t.tok.text, t.tok.length) + "\"";
  }
  std::string terminalText(int sym) const {
    static const char* kClasses[] = {"",  "",         "a name",    "a quoted string",
                                     "an integer", "a number", "a name", "a format",
                                     "a date",     "a time",   "a datetime", "a missing value",
                                     "a name literal", "a name"};
    if (sym == 0 || sym == qov::kTermName) return kClasses[2];
    if (sym < 14) return kClasses[sym];
    const uint8_t* e = g_.symtbl + g_.symndx[sym - 1];
    std::string s(reinterpret_cast<const char*>(e + 1), e[0]);
    if (s.size() > 1 && s.back() == '$' && s != "$$$") s.pop_back();
    return "\"" + s + "\"";
  }
  ScanToken& synthesize(int sym, const ScanToken& at) {
    ScanToken s;
    s.value = sym == 0 || sym < 14 ? std::string() : terminalText(sym);
    if (!s.value.empty()) s.value = s.value.substr(1, s.value.size() - 2);
    s.tok.kind = static_cast<int16_t>(sym == 0 || (sym >= 31 && sym != qov::kTermEnd) ? qov::kTermName : sym);
    s.tok.pos = at.tok.pos;
    synthesized_.push_back(std::move(s));
    ScanToken& b = synthesized_.back();
    b.tok.text = b.tok.value = b.value.c_str();
    b.tok.length = static_cast<uint16_t>(b.value.size());
    return b;
  }

  // A repair; after kMaxRepairsAtOneToken at one token, the token is deleted instead. False when
  // that token is the end of the input: the parse ends there.
  bool repairOrDelete() {
    if (sc_.position() != last_repair_) {
      last_repair_ = sc_.position();
      repairs_here_ = 0;
    }
    if (++repairs_here_ <= kMaxRepairsAtOneToken) {
      repair();
      return true;
    }
    ScanToken& t = sc_.current();
    noteRepair();
    if (t.tok.kind == qov::kTermEnd) return false;
    std::string text(t.tok.text, t.tok.length);
    xpmrelg(Session::current().root().ctx(), &t.tok.pos, t.tok.length, kParserMessageSet, kMsgDeleted,
            static_cast<int32_t>(text.size()), text.c_str());
    sc_.next();
    return true;
  }

  void repair() {
    // Cheapest number of tokens to delete, then the insertion that lets the next one through.
    int best = kInf, best_d = 1, deleted = 0;
    for (int d = 0; d <= kMaxDeletions; ++d) {
      ScanToken& t = sc_.ahead(d);
      int c = stackCost(t, stack_.size());
      if (c < kInf && deleted + c < best) {
        best = deleted + c;
        best_d = d;
      }
      if (t.tok.kind == qov::kTermEnd) break;
      deleted += g_.delcost[std::max(t.tok.kind, int16_t(1)) - 1];
      if (deleted >= best) break;
    }
    for (int d = 0; d < best_d; ++d) {
      ScanToken& t = sc_.current();
      if (t.tok.kind == qov::kTermEnd) break;
      noteRepair();
      std::string text(t.tok.text, t.tok.length);
      xpmrelg(Session::current().root().ctx(), &t.tok.pos, t.tok.length, kParserMessageSet,
              kMsgDeleted, static_cast<int32_t>(text.size()), text.c_str());
      sc_.next();
    }
    insertBefore();
  }

  // Inserts the cheapest symbols that let the current token through; one message.
  void insertBefore() {
    std::string inserted;
    qov::SourcePos at = sc_.current().tok.pos;
    std::string before = shown(sc_.current());
    bool noted = false;
    while (!stack_.empty()) {
      ScanToken& t = sc_.current();
      int16_t top = stack_.back();
      if (top < 0) {
        stack_.pop_back();
        // An action before an inserted terminal sees that terminal.
        ScanToken* arg = &t;
        if (!stack_.empty() && stack_.back() >= 0 && stack_.back() <= nterm_ &&
            !accepts(stack_.back(), t))
          arg = &synthesize(stack_.back(), t);
        if (!noted) noteRepair(), noted = true;
        perform(-top, arg);
        continue;
      }
      if (top <= nterm_) {
        if (accepts(top, t)) break;
        stack_.pop_back();
        if (!noted) noteRepair(), noted = true;
        inserted += (inserted.empty() ? "" : " ") + terminalText(top);
        continue;
      }
      if (predict(top, t)) break;
      const Entry& e = derive(t);
      int inside = e.cost[top - nterm_ - 1];
      stack_.pop_back();
      int below = stackCost(t, stack_.size());
      if (!noted) noteRepair(), noted = true;
      if (inside < kInf && inside <= insertCost(top) + below) {
        pushProduction(e.production[top - nterm_ - 1]);
      } else {
        const int16_t* list = g_.instbl + g_.insndx[top - nterm_ - 1];
        for (int i = list[0]; i >= 1; --i) stack_.push_back(list[i]);
      }
    }
    if (!inserted.empty())
      xpmrelg(Session::current().root().ctx(), &at, 0, kParserMessageSet, kMsgInserted,
              static_cast<int32_t>(inserted.size()), inserted.c_str(),
              static_cast<int32_t>(before.size()), before.c_str());
  }

  const qov::GrammarBlock& g_;
  const ParseRequest& req_;
  TemplateScanner sc_;
  qov::ParserContext ctx_{};
  qov::ParseStatus status_{};
  int nterm_ = 0;
  int nonterminals_ = 0;
  std::vector<int16_t> stack_;
  std::unordered_map<uint64_t, Entry> cache_;
  std::deque<ScanToken> synthesized_;
  size_t moved_to_ = SIZE_MAX;  // scanner position an action advanced to
  int repairs_ = 0;
  size_t last_repair_ = SIZE_MAX;  // scanner position of the last repair
  int repairs_here_ = 0;
  int actions_ = 0;
};

bool wordIs(const ScanToken& t, const char* w) {
  if (t.tok.kind != qov::kTermName || t.value.size() != std::strlen(w)) return false;
  for (size_t i = 0; i < t.value.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(t.value[i])) != w[i]) return false;
  return true;
}

}  // namespace

int32_t parseTemplate(const ParseRequest& req, ParseResult* result) {
  // "DEFINE STATGRAPH name;" is no part of the grammar: read it with a scanner of its own.
  TemplateScanner head(req.source, *req.grammar, 0, req.start_pos);
  ScanToken& d = head.ahead(0);
  ScanToken& s = head.ahead(1);
  ScanToken& n = head.ahead(2);
  ScanToken& semi = head.ahead(3);
  if (!wordIs(d, "DEFINE") || !wordIs(s, "STATGRAPH") ||
      (n.tok.kind != qov::kTermName && n.tok.kind != qov::kTermCompound) ||
      semi.tok.kind != qov::kTermSemicolon) {
    xpmrelg(Session::current().root().ctx(), &d.tok.pos, d.tok.length, kParserMessageSet,
            kMsgNoDefine);
    result->status = kNoTemplate;
    return kNoTemplate;
  }
  result->name = n.value;
  size_t start = static_cast<size_t>(semi.tok.text + 1 - req.source.data());
  qov::SourcePos at = semi.tok.pos;
  ++at.column;
  Parser p(req, start, at);
  return p.run(result);
}

}  // namespace mh
