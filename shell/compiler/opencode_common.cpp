// Helpers shared by the dispatcher and the open-code statements: case-blind word tests,
// the growing-text guard, the output text of a word, work_name, and the report of a handler
// that is not built yet.
#include <cctype>

#include "shell/compiler/opencode.h"

namespace oc {

bool sameWord(std::string_view written, std::string_view upper) {
  if (written.size() != upper.size()) return false;
  // Only the written side is folded, so a lower-case letter in upper can never match; the cast
  // keeps bytes above 127 from reaching toupper as negative values.
  for (size_t i = 0; i < upper.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(written[i])) != upper[i]) return false;
  return true;
}

bool startsWord(std::string_view written, std::string_view upper) {
  // The size test comes first, so a word shorter than the keyword fails before any prefix is cut.
  return written.size() >= upper.size() && sameWord(written.substr(0, upper.size()), upper);
}

void TextGuard::append(TaskCtx* task, std::string_view t) {
  // An empty view may carry a null pointer, which is replaced by an empty string before the call.
  if (yjstrct(&s_, t.data() ? t.data() : "", static_cast<int32_t>(t.size())) < 0) ytnomem(task);
}

void TextGuard::appendBlanks(TaskCtx* task, int32_t n) {
  static constexpr char kBlanks[64] = "                                                               ";
  while (n > 0) {
    // Long runs go out in pieces of at most 63: 130 blanks take three appends, of 63, 63 and 4.
    int32_t k = n < 63 ? n : 63;
    append(task, std::string_view(kBlanks, static_cast<size_t>(k)));
    n -= k;
  }
}

void TextGuard::clear() {
  if (s_.text) vmfree_handler(s_.pool ? s_.pool : qov::gcb()->global_pool, s_.text, s_.capacity, 0);
  // Resetting the fields lets the destructor run after an explicit clear without freeing the
  // buffer twice.
  s_.text = nullptr;
  s_.length = s_.capacity = 0;
}

void freeEnvText(TaskCtx* task, void* block) {
  if (block) vmfree_handler(symtab::envPool(task->env), block, 0, 0);
}

void notProvided(std::string_view word) { report(kErrorStatus, kMsgNotProvided, len(word), word.data()); }

void outAppend(WordCtx& w, std::string_view t) {
  if (yjstrct(w.output, t.data() ? t.data() : "", len(t)) < 0) ytnomem(w.task);
}

void setWorkName(WordCtx& w) {
  // Zeroing the whole field first leaves no tail of a longer earlier name behind a shorter one.
  std::memset(&w.ms->work_name, 0, sizeof w.ms->work_name);
  int32_t n = w.word_length < 16 ? w.word_length : 16;
  w.ms->work_name.length = static_cast<uint16_t>(n);
  std::memcpy(w.ms->work_name.text, w.word_text, static_cast<size_t>(n));
}

}  // namespace oc
