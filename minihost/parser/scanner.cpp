// The template source scanner. Token classes: words (every word has kind 2; its keyword codes
// ride along), compound names a.b (6), catalog names a.b.c (13), formats such as DOLLAR8.2 or
// BEST12. (7), quoted strings with their hexadecimal (x), name (n), date (d), time (t) and
// datetime (dt) forms, integers, numbers, missing values, the punctuation terminals, and the
// end of the input ($$$). Any other character is a one-character token of kind 0.
#include "minihost/parser/scanner.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "minihost/numbers.h"
#include "minihost/options.h"
#include "minihost/parser/parser.h"

namespace mh {
namespace {

// Turns source text into tokens on demand: ahead() runs scanOne() until the token asked for
// exists, and next() moves the current index. scanOne() skips blanks and comments, chooses the
// token class from the first character, and passes through one finish step that sets length, value
// and position. Token texts point into the source, while values live in a deque that is never
// trimmed, so pointers to earlier tokens stay good. The constructor fills the keyword and
// punctuation maps that scanOne() consults.
bool isWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A date, time or datetime literal's text through the host's informat of that name, so that
// templates and the macro processor read these literals the same way.
bool readLiteral(const char* informat, const char* text, double* value) {
  void* handle = nullptr;
  if (yfrname(nullptr, informat, static_cast<int32_t>(std::strlen(informat)), 'I', nullptr,
              &handle) != 0)
    return false;
  return yfxbin(handle, text, static_cast<int32_t>(std::strlen(text)), value) == 0;
}

// The code becomes one byte in bits 40 to 47 of a NaN. Letters count down from 62 and wrap: 'A' is
// 65, so 62 - 65 = -3 is stored as 0xFD, just below the 0xFE of the plain missing value. The bits
// are copied, not converted, to keep the pattern.
double missingValue(char code) {
  uint8_t byte = code == '_' ? 0xFF : code == '.' ? 0xFE : static_cast<uint8_t>(62 - code);
  uint64_t bits = 0xFFFF000000000000ull | (static_cast<uint64_t>(byte) << 40);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace

bool tokenNumber(const qov::ParserToken& t, double* value) {
  const char* v = t.value ? t.value : "";
  switch (t.kind) {
    case qov::kTermInteger:
    case qov::kTermNumber: {
      char* end = nullptr;
      *value = std::strtod(v, &end);
      // The first test refuses a text with no number in it, the second one with characters left
      // over.
      return end != v && *end == 0;
    }
    case qov::kTermDate:
      return readLiteral("DATE", v, value);
    case qov::kTermTime:
      return readLiteral("TIME", v, value);
    case qov::kTermDateTime:
      return readLiteral("DATETIME", v, value);
    case qov::kTermMissing:
      *value = missingValue(v[1] ? static_cast<char>(std::toupper(static_cast<unsigned char>(v[1])))
                                 : '.');
      return true;
  }
  return false;
}

TemplateScanner::TemplateScanner(std::string_view source, const qov::GrammarBlock& g,
                                 size_t start, qov::SourcePos start_pos)
    : src_(source), pos_(start), at_(start_pos) {
  for (int k = 20; k < g.terminal_count; ++k) {
    // An entry is a length byte followed by that many characters. Symbol numbers start at 1 and
    // the tables at 0, hence k - 1.
    const uint8_t* e = g.symtbl + g.symndx[k - 1];
    std::string text(reinterpret_cast<const char*>(e + 1), e[0]);
    int16_t code = g.symmap[k - 1];
    // A single symbol goes to the punctuation map and a word to the keywords in upper case, the
    // form lookup() expects. Other texts enter neither map. When a text occurs twice, emplace
    // keeps the first code.
    if (text.size() == 1 && !isWordChar(text[0]))
      punctuation_.emplace(text[0], code);
    else if (!text.empty() && isWordStart(text[0]))
      keywords_.emplace(upper(text), code);
  }
}

TemplateScanner* TemplateScanner::of(void* handle) {
  auto* s = static_cast<TemplateScanner*>(handle);
  // The magic word is read through the handle itself, so a handle must be null or point at
  // readable memory.
  return s && s->magic_ == kMagic ? s : nullptr;
}

// The loop ends even beyond the source, because scanOne() pushes a further end token each time it
// is called there. The returned reference survives later scans, as the deque grows only at its
// back.
ScanToken& TemplateScanner::ahead(size_t n) {
  while (tokens_.size() <= current_ + n) scanOne();
  return tokens_[current_ + n];
}

void TemplateScanner::next() {
  // The following token is scanned before the index moves, so its scan errors are reported at this
  // point.
  ahead(1);
  ++current_;
}

void TemplateScanner::setSetting(int32_t setting, bool on) {
  // The settings are bits of one 64-bit word; a shift outside 0 to 63 would be undefined, so such
  // numbers are ignored.
  if (setting < 0 || setting > 63) return;
  uint64_t bit = 1ull << setting;
  settings_ = on ? settings_ | bit : settings_ & ~bit;
}

bool TemplateScanner::setting(int32_t setting) const {
  return setting >= 0 && setting <= 63 && (settings_ >> setting & 1);
}

int16_t TemplateScanner::lookup(const std::string& u) const {
  auto it = keywords_.find(u);
  return it == keywords_.end() ? 0 : it->second;
}

void TemplateScanner::skipBlanks(bool* blank) {
  while (pos_ < src_.size()) {
    char c = src_[pos_];
    if (c == '\n') {
      ++at_.line;
      at_.column = 1;
      ++pos_;
      *blank = true;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++at_.column;
      ++pos_;
      *blank = true;
    } else if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '*') {
      qov::SourcePos opened = at_;
      size_t e = src_.find("*/", pos_ + 2);
      size_t stop = e == std::string_view::npos ? src_.size() : e + 2;
      for (; pos_ < stop; ++pos_) {
        if (src_[pos_] == '\n') {
          ++at_.line;
          at_.column = 1;
        } else {
          ++at_.column;
        }
      }
      *blank = true;
      if (e == std::string_view::npos) reportScanError(opened, 2, "the comment is not closed");
    } else {
      return;
    }
  }
}

void TemplateScanner::scanOne() {
  ScanToken t;
  bool blank = false;
  skipBlanks(&blank);
  t.tok.blank_before = blank ? 1 : 0;
  t.tok.pos = at_;
  size_t b = pos_;
  auto finish = [&](int16_t kind, size_t end) {
    t.tok.kind = kind;
    t.tok.text = src_.data() + b;
    size_t len = end - b;
    if (len > 65535) {  // the 16-bit length field: kept cut, reported as an error
      reportScanError(t.tok.pos, 1, "a token of " + std::to_string(len) +
                                        " characters is longer than 65535; only its first 65535 are kept");
      len = 65535;
    }
    t.tok.length = static_cast<uint16_t>(len);
    // An empty value is filled from the source, except for the quoted kinds, where empty is a real
    // value: '' must not turn into its two quote marks.
    if (t.value.empty() && kind != qov::kTermQuoted && kind != qov::kTermNameLiteral &&
        kind != qov::kTermDate && kind != qov::kTermTime && kind != qov::kTermDateTime)
      t.value.assign(src_.substr(b, end - b));
    // The whole token is walked because a quoted string may span lines, and the next token's
    // position depends on it.
    for (size_t i = b; i < end; ++i) {
      if (src_[i] == '\n') {
        ++at_.line;
        at_.column = 1;
      } else {
        ++at_.column;
      }
    }
    pos_ = end;
    push(std::move(t));
    ScanToken& back = tokens_.back();
    // The pointer is taken only after the push, since moving a short string can move its
    // characters to another address.
    back.tok.value = back.value.c_str();
  };
  if (pos_ >= src_.size()) {
    t.tok.text = "";
    // No character is consumed, so every later scan gives the end token again.
    return finish(qov::kTermEnd, pos_);
  }
  char c = src_[pos_];
  size_t p = pos_;
  if (c == '"' || c == '\'') {
    // A quoted string; a doubled quote stands for one.
    ++p;
    bool closed = false;
    while (p < src_.size()) {
      if (src_[p] == c) {
        // 'it''s' has the value it's; only a quote that is not doubled closes the string.
        if (p + 1 < src_.size() && src_[p + 1] == c) {
          t.value += c;
          p += 2;
          continue;
        }
        closed = true;
        ++p;
        break;
      }
      t.value += src_[p++];
    }
    if (!closed) reportScanError(at_, 1, "the quoted string is not closed");
    t.tok.quote = c == '"' ? 1 : 2;
    int16_t kind = qov::kTermQuoted;
    size_t s = p;
    while (s < src_.size() && std::isalpha(static_cast<unsigned char>(src_[s]))) ++s;
    std::string suffix = upper(src_.substr(p, s - p));
    // The letters count as a suffix only when the word ends with them: in 'x'd2 the string stays
    // plain and d2 becomes the next token.
    if (closed && (s >= src_.size() || !isWordChar(src_[s]))) {
      double v;
      if (suffix == "X") {
        std::string bytes;
        // '4142'x gives the two bytes AB. With an odd count or a character that is no hexadecimal
        // digit, the token stays a plain string and the X is scanned as the next word.
        bool ok = t.value.size() % 2 == 0;
        for (size_t i = 0; ok && i < t.value.size(); i += 2) {
          char h[3] = {t.value[i], t.value[i + 1], 0};
          char* e = nullptr;
          long x = std::strtol(h, &e, 16);
          // strtol would take a leading blank or sign, as in "+4", so the first character is
          // checked on its own.
          ok = *e == 0 && std::isxdigit(static_cast<unsigned char>(h[0]));
          bytes += static_cast<char>(x);
        }
        if (ok) {
          t.value = bytes;
          t.tok.quote = 3;
          p = s;
        }
      } else if (suffix == "N") {
        kind = qov::kTermNameLiteral;
        p = s;
      } else if (suffix == "D" || suffix == "T" || suffix == "DT") {
        kind = suffix == "D" ? qov::kTermDate : suffix == "T" ? qov::kTermTime : qov::kTermDateTime;
        // The literal is converted here only to learn whether it can be read; if not, the token
        // stays a quoted string and its suffix letters are left for the next scan.
        qov::ParserToken probe{};
        probe.kind = kind;
        probe.value = t.value.c_str();
        if (tokenNumber(probe, &v))
          p = s;
        else
          kind = qov::kTermQuoted;
      }
    }
    return finish(kind, p);
  }
  if (isDigit(c) || (c == '.' && p + 1 < src_.size() && isDigit(src_[p + 1]))) {
    bool real = false;
    while (p < src_.size() && isDigit(src_[p])) ++p;
    if (p < src_.size() && src_[p] == '.') {
      real = true;
      ++p;
      while (p < src_.size() && isDigit(src_[p])) ++p;
    }
    if (p < src_.size() && (src_[p] == 'e' || src_[p] == 'E')) {
      // The exponent is taken only if a digit follows: 1e5 is one number, but 1e gives the integer
      // 1 and then the word e.
      size_t e = p + 1;
      if (e < src_.size() && (src_[e] == '+' || src_[e] == '-')) ++e;
      if (e < src_.size() && isDigit(src_[e])) {
        real = true;
        p = e;
        while (p < src_.size() && isDigit(src_[p])) ++p;
      }
    }
    return finish(real ? qov::kTermNumber : qov::kTermInteger, p);
  }
  if (c == '.') {
    // A missing value: "." alone, "._" or ".A" to ".Z" not followed by a word character.
    if (p + 1 < src_.size() && (isWordStart(src_[p + 1])) &&
        (p + 2 >= src_.size() || !isWordChar(src_[p + 2])))
      return finish(qov::kTermMissing, p + 2);
    if (p + 1 >= src_.size() || !isWordChar(src_[p + 1])) return finish(qov::kTermMissing, p + 1);
    // A dot before a longer word, as in .ab, is a token of its own and the word follows.
    return finish(0, p + 1);
  }
  if (isWordStart(c) || (c == '$' && p + 1 < src_.size() && isWordStart(src_[p + 1]))) {
    ++p;
    while (p < src_.size() && isWordChar(src_[p])) ++p;
    if (p < src_.size() && src_[p] == '.') {
      // A format: the word ends in a digit or a "$" starts it, or no word follows the ".".
      bool digits_end = isDigit(src_[p - 1]) || c == '$';
      bool word_follows = p + 1 < src_.size() && isWordStart(src_[p + 1]);
      // In BEST12.2 the digit before the dot decides, and e runs on over the 2. In a.b neither
      // test holds, so the parts are joined below.
      if (digits_end || !word_follows) {
        size_t e = p + 1;
        while (e < src_.size() && isDigit(src_[e])) ++e;
        return finish(qov::kTermFormat, e);
      }
      int parts = 1;
      // Each round needs a word start after the dot, so a trailing dot is left for the next token.
      // Four or more parts are still classed as a catalog name.
      while (p < src_.size() && src_[p] == '.' && p + 1 < src_.size() && isWordStart(src_[p + 1])) {
        p += 2;
        while (p < src_.size() && isWordChar(src_[p])) ++p;
        ++parts;
      }
      return finish(parts == 2 ? qov::kTermCompound : qov::kTermCatName, p);
    }
    if (c == '$') return finish(qov::kTermFormat, p);  // $CHAR without width
    std::string u = upper(src_.substr(b, p - b));
    // The codes are only hints beside the kind kTermName; 0 means that no terminal has this text.
    t.keyword = lookup(u);
    t.dollar_keyword = lookup(u + "$");
    return finish(qov::kTermName, p);
  }
  if (c == '$' && src_.substr(p, 3) == "$$$") return finish(qov::kTermEnd, p + 3);
  auto it = punctuation_.find(c);
  // An unknown character still consumes one position, so the scan moves on.
  return finish(it == punctuation_.end() ? 0 : it->second, p + 1);
}

}  // namespace mh
