// minihost's template source scanner: turns graph-template source into ParserTokens of the
// grammar's terminal classes, looks words up in the parse-table block's keyword texts, and
// keeps the current token and the tokens read ahead of it (xttknx, xttkpk, xttksp).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/parser.h"

namespace mh {

// A token with the storage behind its texts and the keyword codes its word may stand for.
struct ScanToken {
  qov::ParserToken tok{};
  std::string value;
  int16_t keyword = 0;         // terminal whose text is the word (without regard to case)
  int16_t dollar_keyword = 0;  // terminal whose text is the word followed by "$"
};

class TemplateScanner {
 public:
  static constexpr uint32_t kMagic = 0x54504c53;  // tells a template scanner handle apart

  // Scans source (which must outlive the scanner) from position start.
  TemplateScanner(std::string_view source, const qov::GrammarBlock& grammar,
                  size_t start = 0, qov::SourcePos start_pos = {1, 1});
  static TemplateScanner* of(void* handle);

  ScanToken& current() { return ahead(0); }
  // Consumed tokens are kept for the whole parse, so a token handed to an action stays valid
  // while the action advances the scanner.
  // The n-th token after the current one (n >= 0); scans as far as needed.
  ScanToken& ahead(size_t n);
  void next();
  void setSetting(int32_t setting, bool on);
  bool setting(int32_t setting) const;
  size_t tokensScanned() const { return scanned_; }
  size_t position() const { return current_; }  // index of the current token

 private:
  void scanOne();
  void skipBlanks(bool* blank);
  void push(ScanToken t) {
    tokens_.push_back(std::move(t));
    ++scanned_;
  }
  int16_t lookup(const std::string& upper) const;

  uint32_t magic_ = kMagic;
  std::string_view src_;
  size_t pos_;
  qov::SourcePos at_;
  std::deque<ScanToken> tokens_;  // every token scanned; tokens_[current_] is the current one
  size_t current_ = 0;
  std::unordered_map<std::string, int16_t> keywords_;
  std::unordered_map<char, int16_t> punctuation_;
  uint64_t settings_ = 0;
  size_t scanned_ = 0;
};

// Numeric value of a token: integers, numbers, date, time and datetime literals (days or
// seconds from 1 January 1960) and missing values. Returns false when it has none.
bool tokenNumber(const qov::ParserToken& t, double* value);

}  // namespace mh
