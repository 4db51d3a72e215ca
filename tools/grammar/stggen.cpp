// stggen: reads the terminal list and the grammar files of the graph template language,
// computes FIRST, FOLLOW and the LL(1) predict sets, refuses conflicts with a readable report,
// computes the least-cost repair tables, and writes the parse tables as C++ constant arrays.
//   stggen --terminals FILE --out-cpp FILE --out-h FILE GRAMMAR...
//   stggen --terminals FILE --check GRAMMAR...      (report only)
//
// Grammar notation (one or more files, read in order):
//   # comment to the end of the line
//   name ::= alternative | alternative .      defines a nonterminal (the first one is the start)
//   name |= alternative | alternative .       adds alternatives to a nonterminal defined elsewhere
// An alternative is a sequence of items, possibly empty:
//   "TEXT"      a terminal of the terminal list ("namex", ";", "BEGINGRAPH", "SKIN$", ...)
//   name        a nonterminal
//   ANY         one token of any kind but ")" and ";" (explicit terminals take precedence;
//               the parser also lets it take a token that an action made current)
//   @c @c(p,..) semantic action c with up to three parameters
//   { ... }     zero or more times;  [ ... ] optional;  ( ... | ... ) grouping
#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// TermSet is sized from this bound at compile time, so readTerminals must refuse a longer list
// before any code is used as a bit number.
constexpr int kMaxTerminals = 1162;
// Stands for a cost not yet known. Sums are clamped to it after each addition, so two such values
// add up to at most 1 << 25 and an int cannot overflow.
constexpr int kInf = 1 << 24;
// Costs are written out as uint8_t, so the cap must stay within that range. For nonterminals it is
// applied only on output; the analysis works with the full sums.
constexpr int kCostCap = 127;
// Actions count as items too, and so does the self-reference added to each alternative of a { }
// group. A bracketed group counts as one item in the rule that holds it.
constexpr int kMaxItems = 11;

using TermSet = std::bitset<kMaxTerminals + 1>;  // bit 0 stands for ANY

// One element of an alternative. The kind decides how value is read: Terminal and Action are
// 1-based, Nonterminal is 0-based, and Any always carries 0.
enum class ItemKind { Terminal, Nonterminal, Action, Any };
struct Item {
  ItemKind kind;
  int value;  // terminal code, nonterminal index, action entry (1-based)
};
// One alternative of a rule. Its position in Grammar::productions follows reading order; build
// later gives it a different number for the tables.
struct Production {
  int lhs;
  std::vector<Item> items;
  std::string where;  // file:line of the alternative
};
// Created at the first mention, whether that is a use or a rule. defined turns true only through
// "::=" or for a bracketed group, and first_use is where reports about the name point.
struct Nonterminal {
  std::string name;
  bool defined = false;
  std::string first_use;
  std::vector<int> productions;
};

// The state that all grammar files are read into. Indexes into its vectors are stored in items and
// productions, so entries are only ever appended, never moved or removed.
struct Grammar {
  std::vector<std::string> terminals;  // code k at index k-1
  std::map<std::string, int> terminal_code;
  std::vector<Nonterminal> nonterminals;
  std::map<std::string, int> nonterminal_index;
  std::vector<Production> productions;
  std::vector<std::vector<int>> actions;  // code, then parameters
  std::map<std::vector<int>, int> action_index;
  std::map<int, int> groups;  // bracketed groups made so far, per owning nonterminal
  int errors = 0;
};

// Reports and counts, but does not stop anything. Callers go on where more errors can usefully be
// found, and test errors before a step that relies on a sound grammar.
void fail(Grammar& g, const std::string& where, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", where.c_str(), what.c_str());
  ++g.errors;
}

bool readTerminals(Grammar& g, const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", path);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    // Only a "#" alone or followed by a blank starts a comment here, so a terminal such as "#x"
    // can still be listed.
    if (line.empty() || line.rfind("# ", 0) == 0 || line == "#") continue;
    g.terminals.push_back(line);
    // The size after the push is the 1-based code: the third terminal sits at index 2 and gets
    // code 3. Code 0 stays free for ANY. For a repeated line, emplace keeps the first code.
    g.terminal_code.emplace(line, static_cast<int>(g.terminals.size()));
  }
  if (g.terminals.empty() || g.terminals.size() > kMaxTerminals) {
    std::fprintf(stderr, "%s: %zu terminals (1 to %d allowed)\n", path, g.terminals.size(),
                 kMaxTerminals);
    return false;
  }
  return true;
}

// Uses and definitions both come through here, so a name may be used before its rule is read.
// Indexes follow the order of first mention and stay fixed.
int nonterminalFor(Grammar& g, const std::string& name, const std::string& where) {
  auto it = g.nonterminal_index.find(name);
  if (it != g.nonterminal_index.end()) return it->second;
  int n = static_cast<int>(g.nonterminals.size());
  g.nonterminals.push_back({name, false, where, {}});
  g.nonterminal_index.emplace(name, n);
  return n;
}

// Tokenizer and recursive-descent reader of the notation.
class Reader {
 public:
  // The text is owned, but the grammar is only referenced and must outlive the reader. Each file
  // gets its own reader, which adds to the same grammar.
  Reader(Grammar& g, std::string file, std::string text)
      : g_(g), file_(std::move(file)), s_(std::move(text)) {}

  // Reads rules until the end of the text. A syntax error ends the reading of this file, since
  // there is no point from which to resume; the error count in the grammar tells the caller.
  void readAll() {
    for (;;) {
      skipBlank();
      if (p_ >= s_.size()) return;
      std::string name = identifier();
      if (name.empty()) return error("a rule must start with a nonterminal name");
      skipBlank();
      bool extend = false;
      // compare shortens the range at the end of the text, so no length test is needed here. It
      // requires p_ to be at most the text size, which every advance of p_ has to keep.
      if (s_.compare(p_, 3, "::=") == 0) {
        p_ += 3;
      } else if (s_.compare(p_, 2, "|=") == 0) {
        p_ += 2;
        extend = true;
      } else {
        return error("expected \"::=\" or \"|=\" after " + name);
      }
      // With "|=" the name is entered but not marked defined, so an extension may be read before
      // its "::=" rule. If that rule never comes, build reports the name.
      int nt = nonterminalFor(g_, name, where());
      if (!extend) {
        if (g_.nonterminals[nt].defined) fail(g_, where(), name + " is defined twice");
        g_.nonterminals[nt].defined = true;
      }
      if (!alternatives(nt, '.')) return;
    }
  }

 private:
  std::string where() const { return file_ + ":" + std::to_string(line_); }
  void error(const std::string& what) { fail(g_, where(), what); }

  void skipBlank() {
    while (p_ < s_.size()) {
      char c = s_[p_];
      // Lines are counted here, so a comment stops in front of its newline and leaves it for the
      // next turn of the loop. Swallowing it would shift all later error positions.
      if (c == '\n') {
        ++line_;
        ++p_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++p_;
      } else if (c == '#') {
        while (p_ < s_.size() && s_[p_] != '\n') ++p_;
      } else {
        break;
      }
    }
  }
  // Returns an empty string and leaves p_ in place when no name starts here; readAll uses that to
  // detect a malformed rule.
  std::string identifier() {
    size_t b = p_;
    while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_'))
      ++p_;
    return s_.substr(b, p_ - b);
  }
  bool number(int* v) {
    skipBlank();
    size_t b = p_;
    if (p_ < s_.size() && s_[p_] == '-') ++p_;
    while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
    // At least one digit is needed: nothing read, or a lone "-", is refused. For "-5" p_ ends at b
    // + 2 and the value is accepted.
    if (p_ == b || (p_ == b + 1 && s_[b] == '-')) return false;
    *v = std::atoi(s_.c_str() + b);
    return true;
  }

  // Reads alternatives of nt up to the closing character; adds them as productions.
  bool alternatives(int nt, char close) {
    for (;;) {
      std::vector<Item> items;
      // Taken before the items are read, so an alternative that spans several lines is reported by
      // where it begins, not where it ends.
      std::string at = where();
      if (!sequence(nt, &items)) return false;
      // The index must be taken after sequence returns, because groups inside the alternative add
      // productions of their own. In a ::= [ "x" ] . the group takes indexes 0 and 1, and the
      // alternative of a gets 2.
      int index = static_cast<int>(g_.productions.size());
      g_.productions.push_back({nt, std::move(items), at});
      g_.nonterminals[nt].productions.push_back(index);
      skipBlank();
      if (p_ >= s_.size()) {
        error(std::string("expected \"") + close + "\" before the end of the file");
        return false;
      }
      char c = s_[p_++];
      // Another alternative follows, even if it holds no items, so "x" | . adds an empty
      // production after the one for "x".
      if (c == '|') continue;
      if (c == close) return true;
      error(std::string("expected \"|\" or \"") + close + "\"");
      return false;
    }
  }

  // A fresh nonterminal for a bracketed group inside a rule of owner.
  int groupNonterminal(int owner) {
    // An identifier cannot contain "#", so these names never clash with written ones. The first
    // group in expr is expr#1 and a group nested in it is expr#1#1; the counter runs on when "|="
    // adds to the rule elsewhere.
    std::string name = g_.nonterminals[owner].name + "#" + std::to_string(++g_.groups[owner]);
    int nt = nonterminalFor(g_, name, where());
    g_.nonterminals[nt].defined = true;
    return nt;
  }

  // Collects items up to a separator or closing character, which it leaves unread for alternatives
  // to check against the one it expects. False means an error after which reading cannot go on.
  bool sequence(int nt, std::vector<Item>* items) {
    for (;;) {
      skipBlank();
      if (p_ >= s_.size()) return true;
      char c = s_[p_];
      if (c == '|' || c == '.' || c == ')' || c == ']' || c == '}') return true;
      if (c == '"') {
        size_t e = s_.find('"', p_ + 1);
        if (e == std::string::npos || e == p_ + 1) {
          error("unterminated or empty terminal");
          return false;
        }
        std::string t = s_.substr(p_ + 1, e - p_ - 1);
        p_ = e + 1;
        auto it = g_.terminal_code.find(t);
        if (it == g_.terminal_code.end()) {
          error("\"" + t + "\" is not a terminal");
          // Reading continues without the item so that further unknown terminals are reported in
          // the same run. The counted error keeps the shortened alternative out of any table.
          continue;
        }
        items->push_back({ItemKind::Terminal, it->second});
      } else if (c == '@') {
        ++p_;
        std::vector<int> key;
        int v;
        // Codes and parameters must fit the int16_t arrays they are written to, and a code may not
        // be negative.
        if (!number(&v) || v < 0 || v > 32767) {
          error("an action needs its code");
          return false;
        }
        key.push_back(v);
        // The parenthesis must follow the code directly. In "@5(1)" it opens parameters, while in
        // "@5 (" the blank makes it open a group.
        if (p_ < s_.size() && s_[p_] == '(') {
          ++p_;
          do {
            if (!number(&v) || v < -32768 || v > 32767) {
              error("bad action parameter");
              return false;
            }
            key.push_back(v);
            skipBlank();
          } while (p_ < s_.size() && s_[p_] == ',' && ++p_);
          if (p_ >= s_.size() || s_[p_] != ')') {
            error("expected \")\" after the action parameters");
            return false;
          }
          ++p_;
          // The key also holds the action code, so three parameters make a size of 4.
          if (key.size() > 4) error("an action has at most three parameters");
        }
        // Equal code and parameters share one entry: @5(1,2) used twice yields one entry, while @5
        // and @5(1) are two. The entry is 1-based so that its negated value in the tables can
        // never be 0, which means ANY there.
        auto [it, fresh] = g_.action_index.emplace(key, static_cast<int>(g_.actions.size()) + 1);
        if (fresh) g_.actions.push_back(key);
        items->push_back({ItemKind::Action, it->second});
      } else if (c == '{' || c == '[' || c == '(') {
        ++p_;
        char close = c == '{' ? '}' : c == '[' ? ']' : ')';
        int group = groupNonterminal(nt);
        size_t first = g_.nonterminals[group].productions.size();
        if (!alternatives(group, close)) return false;
        // Must run before the empty alternative is added below. Otherwise that one would become
        // group ::= group, which is left-recursive and could not end the repetition.
        if (c == '{') {  // group ::= alt group | (empty)
          for (size_t i = first; i < g_.nonterminals[group].productions.size(); ++i)
            g_.productions[g_.nonterminals[group].productions[i]].items.push_back(
                {ItemKind::Nonterminal, group});
        }
        // Both { } and [ ] can be left out, so they get an empty production; plain grouping has
        // only the alternatives written in it.
        if (c != '(') {
          int index = static_cast<int>(g_.productions.size());
          g_.productions.push_back({group, {}, where()});
          g_.nonterminals[group].productions.push_back(index);
        }
        items->push_back({ItemKind::Nonterminal, group});
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        std::string name = identifier();
        // ANY is reserved inside alternatives and never looked up as a nonterminal.
        if (name == "ANY")
          items->push_back({ItemKind::Any, 0});
        else
          items->push_back({ItemKind::Nonterminal, nonterminalFor(g_, name, where())});
      } else {
        error(std::string("unexpected character '") + c + "'");
        return false;
      }
    }
  }

  Grammar& g_;
  std::string file_;
  std::string s_;
  // Position of the next unread character; line_ belongs to it and is used for error positions
  // only.
  size_t p_ = 0;
  int line_ = 1;
};

// Repair costs by terminal. The end of the input is never inserted or deleted; a missing
// ";" is the cheapest insertion; the classes the scanner never produces are never inserted.
int insertionCost(const std::string& t, int code, int terminal_count) {
  // The last line of the terminal list is taken as the end of the input, so its place in that file
  // matters.
  if (code == terminal_count) return kCostCap;
  if (t == ";") return 1;
  if (t == "endjb" || t == "qovds" || (t.size() == 2 && t[0] == 'r' && std::isdigit(t[1])))
    return kCostCap;
  // Punctuation is cheaper to insert than a word: ")" costs 2, "BEGINGRAPH" costs 3. The test for
  // ";" has to come first, or it would cost 2 as well.
  if (t.size() == 1 && !std::isalnum(static_cast<unsigned char>(t[0]))) return 2;
  return 3;
}
// Deleting punctuation costs 1 and deleting anything else costs 2, except for the end of the
// input.
int deletionCost(const std::string& t, int code, int terminal_count) {
  if (code == terminal_count) return kCostCap;
  if (t.size() == 1 && !std::isalnum(static_cast<unsigned char>(t[0]))) return 1;
  return 2;
}

// The arrays as they are written out. Each ...ndx array holds offsets into its list, and the entry
// found there starts with a count, followed by its contents.
struct Tables {
  std::vector<int> prdlst, prdndx, lhstbl, prslst, prsndx, actmap, argndx, argtbl;
  std::vector<int> symtbl, symndx, symmap, delcost, inscost, insndx, instbl;
};

// Results per nonterminal, all indexed like Grammar::nonterminals. analyse fills them; build reads
// them for the predict lists and the repair strings.
struct Analysis {
  std::vector<bool> nullable;
  std::vector<TermSet> first, follow;
  std::vector<int> cost;        // cheapest insertion per nonterminal (uncapped)
  std::vector<int> cheapest;    // production realising it
};

// Reads the current estimate for a nonterminal, so during the iteration in analyse the result may
// still be kInf or too high.
int itemCost(const Grammar& g, const Analysis& a, const Item& it, const std::vector<int>& tcost) {
  switch (it.kind) {
    case ItemKind::Terminal: return tcost[it.value];
    case ItemKind::Any: return tcost[2];  // a name stands in for an inserted slot
    case ItemKind::Nonterminal: return a.cost[it.value];
    case ItemKind::Action: return 0;
  }
  return 0;
}

TermSet firstOfSequence(const Analysis& a, const std::vector<Item>& items, size_t from,
                        bool* nullable) {
  // Collects the terminals that can begin the items from position from on, stopping at the first
  // item that cannot be empty. For [ "y" ] "x" the result is y and x, not nullable. With no items
  // left the set is empty and nullable is true.
  TermSet s;
  for (size_t i = from; i < items.size(); ++i) {
    const Item& it = items[i];
    // Actions consume no input, so they neither add a terminal nor end the walk.
    if (it.kind == ItemKind::Action) continue;
    if (it.kind == ItemKind::Terminal) {
      s.set(it.value);
      *nullable = false;
      return s;
    }
    if (it.kind == ItemKind::Any) {
      s.set(0);
      *nullable = false;
      return s;
    }
    s |= a.first[it.value];
    if (!a.nullable[it.value]) {
      *nullable = false;
      return s;
    }
  }
  *nullable = true;
  return s;
}

// The order of the passes matters: FOLLOW is built from FIRST and nullable and needs both in their
// final state. The costs depend only on tcost and the productions.
void analyse(const Grammar& g, Analysis& a, const std::vector<int>& tcost) {
  size_t n = g.nonterminals.size();
  a.nullable.assign(n, false);
  a.first.assign(n, TermSet());
  a.follow.assign(n, TermSet());
  // Rules refer to each other in any order, so the pass repeats until nothing changes. Sets only
  // grow and flags only turn true, hence it ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (const Production& p : g.productions) {
      bool nul;
      TermSet f = firstOfSequence(a, p.items, 0, &nul);
      if ((a.first[p.lhs] | f) != a.first[p.lhs]) {
        a.first[p.lhs] |= f;
        changed = true;
      }
      if (nul && !a.nullable[p.lhs]) {
        a.nullable[p.lhs] = true;
        changed = true;
      }
    }
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (const Production& p : g.productions) {
      for (size_t i = 0; i < p.items.size(); ++i) {
        if (p.items[i].kind != ItemKind::Nonterminal) continue;
        int b = p.items[i].value;
        bool nul;
        // What can come after b is whatever starts the rest of the alternative; if that rest can
        // be empty, also whatever follows the left side. In a ::= b "x" b, the first b gives "x"
        // to FOLLOW(b) and the last one gives FOLLOW(a).
        TermSet f = firstOfSequence(a, p.items, i + 1, &nul);
        if (nul) f |= a.follow[p.lhs];
        if ((a.follow[b] | f) != a.follow[b]) {
          a.follow[b] |= f;
          changed = true;
        }
      }
    }
  }
  // Costs start at kInf and only fall. For a ::= "(" a ")" | "x" the first alternative stays at
  // kInf in the first pass, the second sets 3, and in the next pass the first comes to 2 + 3 + 2 =
  // 7 and is not taken.
  a.cost.assign(n, kInf);
  a.cheapest.assign(n, -1);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t pi = 0; pi < g.productions.size(); ++pi) {
      const Production& p = g.productions[pi];
      int c = 0;
      for (const Item& it : p.items) c = std::min(kInf, c + itemCost(g, a, it, tcost));
      // The comparison must be strict. A production that contains its own left side costs at least
      // the current value, so it is never chosen, and appendCheapest does not expand a nonterminal
      // directly into itself.
      if (c < a.cost[p.lhs]) {
        a.cost[p.lhs] = c;
        a.cheapest[p.lhs] = static_cast<int>(pi);
        changed = true;
      }
    }
  }
}

// Text for conflict reports, in the notation of the grammar files. The number shown is the reading
// order plus one, which can differ from the number build assigns for the tables.
std::string describe(const Grammar& g, int pi) {
  const Production& p = g.productions[pi];
  std::string s = "production " + std::to_string(pi + 1) + " (" + p.where + "): " +
                  g.nonterminals[p.lhs].name + " ::=";
  if (p.items.empty()) s += " (empty)";
  for (const Item& it : p.items) {
    switch (it.kind) {
      case ItemKind::Terminal: s += " \"" + g.terminals[it.value - 1] + "\""; break;
      case ItemKind::Nonterminal: s += " " + g.nonterminals[it.value].name; break;
      case ItemKind::Any: s += " ANY"; break;
      case ItemKind::Action: {
        const std::vector<int>& k = g.actions[it.value - 1];
        s += " @" + std::to_string(k[0]);
        for (size_t i = 1; i < k.size(); ++i) s += (i == 1 ? "(" : ",") + std::to_string(k[i]);
        if (k.size() > 1) s += ")";
        break;
      }
    }
  }
  return s;
}

// Appends the cheapest insertion string of nonterminal nt (terminals and actions) to out.
void appendCheapest(const Grammar& g, const Analysis& a, int nt, std::vector<int>& out, int depth) {
  // Bounds the recursion; nothing is added for a nonterminal nested deeper than this.
  if (depth > 64) return;
  // cheapest must not be -1 here. build makes sure of that by refusing every nonterminal whose
  // cost stayed at kInf before it asks for strings.
  for (const Item& it : g.productions[a.cheapest[nt]].items) {
    switch (it.kind) {
      case ItemKind::Terminal: out.push_back(it.value); break;
      // The same terminal that itemCost charges for ANY; the two must agree, or the cost would not
      // belong to the string.
      case ItemKind::Any: out.push_back(2); break;
      // The negative sign sets actions apart from terminal codes, which are positive.
      case ItemKind::Action: out.push_back(-it.value); break;
      case ItemKind::Nonterminal: appendCheapest(g, a, it.value, out, depth + 1); break;
    }
  }
}

// Checks the grammar and fills the tables in stages, stopping between them once errors are
// counted. After a false return t may be partly filled and must not be written.
bool build(Grammar& g, Tables& t) {
  int nterm = static_cast<int>(g.terminals.size());
  for (const Nonterminal& n : g.nonterminals)
    if (!n.defined) fail(g, n.first_use, n.name + " is used but never defined");
  // Undefined nonterminals have no productions, so going on would only add misleading follow-up
  // errors.
  if (g.errors) return false;
  // Indexed by terminal code, so slot 0 is just a placeholder.
  std::vector<int> tcost(nterm + 1, kCostCap), dcost(nterm + 1, kCostCap);
  for (int k = 1; k <= nterm; ++k) {
    tcost[k] = insertionCost(g.terminals[k - 1], k, nterm);
    dcost[k] = deletionCost(g.terminals[k - 1], k, nterm);
  }
  Analysis a;
  analyse(g, a, tcost);
  // A nonterminal that can never finish keeps kInf, for example when a ::= "x" a . is its only
  // rule.
  for (size_t i = 0; i < g.nonterminals.size(); ++i)
    if (a.cost[i] >= kInf)
      fail(g, g.nonterminals[i].first_use,
           g.nonterminals[i].name + " derives no terminal string");
  if (g.errors) return false;

  // Productions are numbered by left-hand side, in definition order inside each.
  std::vector<int> number(g.productions.size());
  std::vector<int> order;
  for (const Nonterminal& n : g.nonterminals)
    for (int pi : n.productions) {
      // If reading gave a, b, a at indexes 0, 1, 2, because the last came from "|=", their numbers
      // are 1, 3, 2. Table numbers start at 1.
      number[pi] = static_cast<int>(order.size()) + 1;
      order.push_back(pi);
    }
  for (int pi : order) {
    const Production& p = g.productions[pi];
    if (p.items.size() > kMaxItems) {
      fail(g, p.where, "more than " + std::to_string(kMaxItems) + " items in one alternative");
      continue;
    }
    // The offset is taken before anything is appended, so it points at the item count of this
    // production.
    t.prdndx.push_back(static_cast<int>(t.prdlst.size()));
    t.lhstbl.push_back(p.lhs);
    t.prdlst.push_back(static_cast<int>(p.items.size()));
    // One signed number carries kind and value. With 100 terminals, terminal 5, nonterminal index
    // 2 and action entry 3 are stored as 5, 103 and -3, after the count 3; ANY is 0.
    for (const Item& it : p.items) {
      switch (it.kind) {
        case ItemKind::Terminal: t.prdlst.push_back(it.value); break;
        case ItemKind::Nonterminal: t.prdlst.push_back(nterm + 1 + it.value); break;
        case ItemKind::Any: t.prdlst.push_back(0); break;
        case ItemKind::Action: t.prdlst.push_back(-it.value); break;
      }
    }
  }

  // Predict lists: per nonterminal, a count and (terminal, production) pairs by terminal.
  for (size_t nt = 0; nt < g.nonterminals.size(); ++nt) {
    // An ordered map, so the pairs come out sorted by terminal code, with ANY first if present.
    std::map<int, int> entry;  // terminal -> production index
    for (int pi : g.nonterminals[nt].productions) {
      bool nul;
      TermSet f = firstOfSequence(a, g.productions[pi].items, 0, &nul);
      // An alternative that can be empty must also be chosen when the next token is one that may
      // follow the nonterminal.
      if (nul) f |= a.follow[nt];
      // ANY takes part as code 0, an entry of its own. It therefore conflicts only with another
      // ANY, not with explicit terminals in other alternatives.
      for (int k = 0; k <= nterm; ++k) {
        if (!f.test(k)) continue;
        auto [it, fresh] = entry.emplace(k, pi);
        // Two alternatives claim the same token. The first keeps the entry and the search goes on,
        // so that all conflicts are reported in one run.
        if (!fresh) {
          fail(g, g.productions[pi].where,
               "LL(1) conflict in " + g.nonterminals[nt].name + " on " +
                   (k ? "\"" + g.terminals[k - 1] + "\"" : std::string("ANY")) + ":\n    " +
                   describe(g, it->second) + "\n    " + describe(g, pi));
        }
      }
    }
    t.prsndx.push_back(static_cast<int>(t.prslst.size()));
    // The count is of pairs, not of numbers: terminal 3 with production 7 and terminal 9 with
    // production 8 give 2, 3, 7, 9, 8.
    t.prslst.push_back(static_cast<int>(entry.size()));
    for (auto [k, pi] : entry) {
      t.prslst.push_back(k);
      t.prslst.push_back(number[pi]);
    }
  }
  if (g.errors) return false;

  // Action entries, with shared argument lists.
  std::map<std::vector<int>, int> lists;
  for (const std::vector<int>& k : g.actions) {
    t.actmap.push_back(k[0]);
    if (k.size() == 1) {
      // Marks an action without parameters, since 0 is a valid offset.
      t.argndx.push_back(-1);
      continue;
    }
    std::vector<int> args(k.begin() + 1, k.end());
    // The offset is the size before the list is added. @4(1,2) and @9(1,2) both point at one
    // stored list 2, 1, 2.
    auto [it, fresh] = lists.emplace(args, static_cast<int>(t.argtbl.size()));
    if (fresh) {
      t.argtbl.push_back(static_cast<int>(args.size()));
      t.argtbl.insert(t.argtbl.end(), args.begin(), args.end());
    }
    t.argndx.push_back(it->second);
  }

  for (int k = 1; k <= nterm; ++k) {
    const std::string& s = g.terminals[k - 1];
    t.symndx.push_back(static_cast<int>(t.symtbl.size()));
    // Names are stored as a length and raw bytes without a terminating zero.
    t.symtbl.push_back(static_cast<int>(s.size()));
    for (unsigned char c : s) t.symtbl.push_back(c);
    t.symmap.push_back(k);
    t.delcost.push_back(dcost[k]);
    t.inscost.push_back(tcost[k]);
  }
  for (size_t nt = 0; nt < g.nonterminals.size(); ++nt) {
    // Insertion costs of nonterminals follow those of the terminals in the same array, so
    // nonterminal nt is at nterm + nt. insndx has entries for nonterminals only and is indexed by
    // nt itself.
    t.inscost.push_back(std::min(a.cost[nt], kCostCap));
    std::vector<int> s;
    appendCheapest(g, a, static_cast<int>(nt), s, 0);
    t.insndx.push_back(static_cast<int>(t.instbl.size()));
    t.instbl.push_back(static_cast<int>(s.size()));
    t.instbl.insert(t.instbl.end(), s.begin(), s.end());
  }
  for (const std::vector<int>* v : {&t.prdlst, &t.prslst, &t.instbl, &t.argtbl})
    for (int x : *v)
      if (x < -32768 || x > 32767) {
        fail(g, "tables", "a value does not fit 16 bits");
        return false;
      }
  return g.errors == 0;
}

void writeArray(std::ostream& o, const char* type, const char* name, const std::vector<int>& v) {
  o << "constexpr " << type << " " << name << "[] = {";
  for (size_t i = 0; i < v.size(); ++i) o << (i % 16 ? " " : "\n    ") << v[i] << ",";
  // C++ does not allow an array without elements, so a single 0 is written. The count in the
  // header still says 0.
  if (v.empty()) o << "0";
  o << "\n};\n";
}

bool writeOutputs(const Grammar& g, const Tables& t, const char* cpp, const char* h) {
  std::ostringstream hs;
  hs << "// Counts of the generated grammar tables (written by stggen).\n#pragma once\n\n"
     << "namespace stg {\n"
     << "inline constexpr int kTerminalCount = " << g.terminals.size() << ";\n"
     << "inline constexpr int kNonterminalCount = " << g.nonterminals.size() << ";\n"
     << "inline constexpr int kProductionCount = " << t.prdndx.size() << ";\n"
     << "inline constexpr int kActionCount = " << t.actmap.size() << ";\n"
     << "inline constexpr int kPrdlstCount = " << t.prdlst.size() << ";\n"
     << "inline constexpr int kPrslstCount = " << t.prslst.size() << ";\n"
     << "inline constexpr int kArgtblCount = " << t.argtbl.size() << ";\n"
     << "inline constexpr int kSymtblBytes = " << t.symtbl.size() << ";\n"
     << "inline constexpr int kInstblCount = " << t.instbl.size() << ";\n"
     << "}  // namespace stg\n";
  std::ostringstream cs;
  cs << "// The parse tables of the graph template language (written by stggen from the\n"
     << "// grammar files; edit those, not this file).\n"
     << "#include \"xob/core/grammar_tables.h\"\n\nnamespace stg {\nnamespace {\n\n";
  writeArray(cs, "int16_t", "prdlst", t.prdlst);
  writeArray(cs, "int16_t", "prdndx", t.prdndx);
  writeArray(cs, "int16_t", "lhstbl", t.lhstbl);
  writeArray(cs, "int16_t", "prslst", t.prslst);
  writeArray(cs, "int16_t", "prsndx", t.prsndx);
  writeArray(cs, "int16_t", "actmap", t.actmap);
  writeArray(cs, "int16_t", "argndx", t.argndx);
  writeArray(cs, "int16_t", "argtbl", t.argtbl);
  writeArray(cs, "uint8_t", "symtbl", t.symtbl);
  writeArray(cs, "int16_t", "symndx", t.symndx);
  writeArray(cs, "int16_t", "symmap", t.symmap);
  writeArray(cs, "uint8_t", "delcost", t.delcost);
  writeArray(cs, "uint8_t", "inscost", t.inscost);
  writeArray(cs, "int16_t", "insndx", t.insndx);
  writeArray(cs, "int16_t", "instbl", t.instbl);
  // The initializer goes by position, so the order of these names must match the fields of
  // GrammarTables.
  cs << "\n}  // namespace\n\nconst GrammarTables kGrammarTables = {\n"
     << "    prdlst, prdndx, lhstbl, prslst, prsndx, actmap, argndx, argtbl,\n"
     << "    symtbl, symndx, symmap, delcost, inscost, insndx, instbl,\n};\n\n"
     << "}  // namespace stg\n";
  // Unchanged outputs keep their time stamps, so an edit that changes nothing rebuilds nothing.
  auto write = [](const char* path, const std::string& text) {
    std::ifstream old(path, std::ios::binary);
    std::stringstream prev;
    if (old) prev << old.rdbuf();
    // The comparison is on the full text in binary mode; a file that is absent or differs is
    // written anew.
    if (old && prev.str() == text) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
  };
  // The header goes first, and if it fails the source file is not attempted.
  return write(h, hs.str()) && write(cpp, cs.str());
}

}  // namespace

// Exits with 2 for wrong usage, 1 for unreadable input, grammar errors or failed output, and 0
// otherwise.
int main(int argc, char** argv) {
  const char* terminals = nullptr;
  const char* out_cpp = nullptr;
  const char* out_h = nullptr;
  bool check = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--terminals" && i + 1 < argc) terminals = argv[++i];
    else if (a == "--out-cpp" && i + 1 < argc) out_cpp = argv[++i];
    else if (a == "--out-h" && i + 1 < argc) out_h = argv[++i];
    else if (a == "--check") check = true;
    else files.push_back(argv[i]);
  }
  // With --check the output paths are not required, and nothing is written even if they are given.
  if (!terminals || files.empty() || (!check && (!out_cpp || !out_h))) {
    std::fprintf(stderr,
                 "usage: stggen --terminals FILE (--check | --out-cpp FILE --out-h FILE) "
                 "GRAMMAR...\n");
    return 2;
  }
  Grammar g;
  if (!readTerminals(g, terminals)) return 1;
  // All files are read even if one has syntax errors, so one run reports errors from each; only an
  // unreadable file stops at once.
  for (const char* f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", f);
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    Reader(g, f, text.str()).readAll();
  }
  if (g.nonterminals.empty()) fail(g, files[0], "no rules");
  Tables t;
  // build is skipped when reading has failed, because a partly read rule would cause false
  // reports.
  if (g.errors || !build(g, t)) {
    std::fprintf(stderr, "stggen: %d error(s); no tables written\n", g.errors);
    return 1;
  }
  // Comes after the full build, so a check finds the same conflicts and limits as a run that
  // writes tables.
  if (check) {
    std::printf("%zu productions, %zu nonterminals, %zu action entries\n", t.prdndx.size(),
                g.nonterminals.size(), t.actmap.size());
    return 0;
  }
  if (!writeOutputs(g, t, out_cpp, out_h)) {
    std::fprintf(stderr, "stggen: the tables cannot be written\n");
    return 1;
  }
  return 0;
}
