// The keyword table of the base template class against the grammar: every row's keyword is a
// terminal of the grammar block, and every keyword an option action selects by its own name
// (@4(1) before the keyword or before a group of keywords) has a row.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "minihost/objects/objects.h"
#include "tests/grammar/grammar_fixture.h"

namespace grammar_test {
namespace {

// The rules of the grammar files: name -> the text of all its alternatives.
std::map<std::string, std::string> grammarRules() {
  std::map<std::string, std::string> rules;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(QOV_SOURCE_DIR) + "/xob/core/grammar"))
    if (e.path().extension() == ".grm") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::string all;
  for (const auto& f : files) {
    std::ifstream in(f);
    for (std::string line; std::getline(in, line);) {
      if (size_t h = line.find('#'); h != std::string::npos && line.find('"') > h) line.resize(h);
      all += line + "\n";
    }
  }
  // A rule runs from "name ::=" or "name |=" to the "." that ends it (outside quotes).
  static const std::regex head(R"(([a-z_][a-z0-9_]*)\s*(::=|\|=))");
  for (auto it = std::sregex_iterator(all.begin(), all.end(), head); it != std::sregex_iterator(); ++it) {
    size_t at = static_cast<size_t>(it->position() + it->length());
    bool quoted = false;
    size_t end = at;
    for (; end < all.size(); ++end) {
      if (all[end] == '"') quoted = !quoted;
      if (!quoted && all[end] == '.' && (end + 1 == all.size() || std::isspace(static_cast<unsigned char>(all[end + 1]))))
        break;
    }
    rules[(*it)[1]] += " " + all.substr(at, end - at);
  }
  return rules;
}

std::vector<std::string> quotedIn(const std::string& text) {
  std::vector<std::string> r;
  static const std::regex q("\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), q); it != std::sregex_iterator(); ++it)
    r.push_back((*it)[1]);
  return r;
}

TEST_F(GrammarTest, KeywordTableRowsAreTerminalsAndCoverTheOptionKeywords) {
  std::set<std::string> terminals;
  for (int k = 1; k <= block_->terminal_count; ++k) {
    const uint8_t* e = block_->symtbl + block_->symndx[k - 1];
    terminals.insert(std::string(reinterpret_cast<const char*>(e + 1), e[0]));
  }
  std::set<std::string> rows;
  int32_t atom = 0;
  for (size_t i = 0; !mh::keywordRow(i, &atom).empty(); ++i) {
    std::string k(mh::keywordRow(i, &atom));
    EXPECT_TRUE(terminals.count(k)) << k << " is no terminal";
    EXPECT_GT(atom, 0) << k;
    EXPECT_TRUE(rows.insert(k).second) << k << " has two rows";
  }
  ASSERT_GT(rows.size(), 100u);
  // "@4(1)" without an atom of its own, then a keyword, a keyword group or "(" and groups.
  std::map<std::string, std::string> rules = grammarRules();
  std::set<std::string> selected;
  static const std::regex site(R"re(@4\(1\)\s+(\([^)]*\)|"[^"]+"|[a-z_][a-z0-9_]*))re");
  static const std::regex name(R"(\b[a-z_][a-z0-9_]*\b)");
  static const std::regex quoted("\"[^\"]*\"");
  for (const auto& [rule, body] : rules) {
    for (auto it = std::sregex_iterator(body.begin(), body.end(), site); it != std::sregex_iterator(); ++it) {
      // A keyword, a group of keywords, or a parenthesised choice of both; groups hold groups.
      std::vector<std::string> open = {(*it)[1]};
      while (!open.empty()) {
        std::string text = open.back();
        open.pop_back();
        if (text[0] != '"' && text[0] != '(') {
          auto group = rules.find(text);
          ASSERT_NE(group, rules.end()) << text;
          text = group->second;
        }
        for (const std::string& k : quotedIn(text)) selected.insert(k);
        std::string names = std::regex_replace(text, quoted, " ");
        for (auto n = std::sregex_iterator(names.begin(), names.end(), name); n != std::sregex_iterator(); ++n)
          open.push_back(n->str());
      }
    }
  }
  ASSERT_GT(selected.size(), 100u);
  for (const std::string& k : selected) {
    EXPECT_TRUE(rows.count(k)) << k << " has no row in the keyword table";
    EXPECT_GT(mh::keywordAtom(k.back() == '$' ? k.substr(0, k.size() - 1) : k), 0) << k;
  }
}

}  // namespace
}  // namespace grammar_test
