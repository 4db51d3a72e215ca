// %COPY name / SOURCE [LIBRARY=libref] [OUTFILE=fileref or 'path']; (yjcopy, slot 52): the
// MI_SOURCE records of a stored macro written to the log or to a file. Inside a definition
// the statement becomes one MI_COPY record that the interpreter hands back to run.
#include <cstring>
#include <string>

#include "frame/text.h"
#include "shell/compiler/compile.h"
#include "shell/invoke/running.h"

namespace run {
namespace {

using oc::TokenGuard;

// Parses one statement, finds the stored macro's member and copies its source text out.
// CopyStatement::run drives the steps in a fixed order: name, options, catalog, member, header
// check, output, records. Each step that fails writes its own message, and run then goes to
// fail(), while success goes to finish(); these two release the member, the file, the temporary
// fileref and the catalog. The catalog handle and its libref live in MacroState and are shared
// with running macros, so they are closed only under the conditions checked here.
constexpr int32_t kReadWords = 3, kReadValues = 0;

// Holds the state of one statement and is used for a single run(). It is not copyable because it
// owns the buffer and the open handles.
class CopyStatement {
 public:
  CopyStatement(TaskCtx* task, MacroState* ms) : task_(task), ms_(ms), t_(task) {}
  // Frees the buffer only. Member, file, fileref and catalog must already have been released by
  // finish() or fail().
  ~CopyStatement() {
    if (buffer_) vmfree_handler(poolOf(task_), buffer_, 0, 0);
  }
  CopyStatement(const CopyStatement&) = delete;
  CopyStatement& operator=(const CopyStatement&) = delete;
  void run();

 private:
  void read(int32_t mode) { yjdelne(task_, t_.get(), nullptr, mode); }
  bool options();
  bool openCatalog();
  bool openOutput();
  bool copyRecords();
  void finish();
  void fail();
  // True means the step failed and was logged with the error status set. Zero and positive codes
  // pass as success, so a caller that must tell them apart, as copyRecords does for 1, tests them
  // itself.
  bool hostFailed(int32_t rc) {
    if (rc >= 0) return false;
    yprrlog(0, rc);
    yyesxc(kErrorStatus);
    return true;
  }

  TaskCtx* task_;
  MacroState* ms_;
  TokenGuard t_;
  qov::NameRecord name_{};
  // opened_here_ and temporary_ record ownership: only a catalog opened or a fileref assigned by
  // this statement is given back at the end.
  bool source_ = false, library_given_ = false, opened_here_ = false, temporary_ = false;
  // Blank padded to 8 with no terminating null, so it is compared with memcmp and printed through
  // used8().
  char libref_[8];
  char fileref_[8];
  bool fileref_given_ = false;
  std::string path_;
  void* member_ = nullptr;
  void* file_ = nullptr;
  char* buffer_ = nullptr;
  int64_t capacity_ = 0;
};

int32_t used8(const char* s) {
  int32_t n = 8;
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

// Pads with blanks and cuts at 8 characters. Callers check the value first, so a long name is
// refused and not shortened into another one.
void upper8(char* out, std::string_view in) {
  std::memset(out, ' ', 8);
  for (size_t i = 0; i < in.size() && i < 8; ++i)
    out[i] = in[i] >= 'a' && in[i] <= 'z' ? static_cast<char>(in[i] - 32) : in[i];
}

// The options after "/" up to the statement's end; false after a refusal (written).
bool CopyStatement::options() {
  // Options may come in any order, and a repeated one replaces the earlier value. The loop's own
  // read steps past the last token of each option.
  for (read(kReadWords); !oc::endsStatement(t_.get()); read(kReadWords)) {
    std::string w(oc::text(t_.get()));
    for (char& c : w)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (oc::isName(t_.get()) && (w == "SRC" || w == "SOURCE")) {
      source_ = true;
    } else if (oc::isName(t_.get()) && (w == "LIB" || w == "LIBRARY")) {
      read(kReadWords);
      if (!oc::isChar(t_.get(), '=')) {
        report(kErrorStatus, 291);
        return false;
      }
      // The value is read in a different mode from the keywords and "=".
      read(kReadValues);
      std::string_view v = oc::endsStatement(t_.get()) ? std::string_view() : oc::text(t_.get());
      // Not cut: a name over 8 characters is refused by the name check.
      if (hostFailed(wxvalid(v.data(), static_cast<int32_t>(v.size())))) return false;
      upper8(libref_, v);
      library_given_ = true;
    } else if (oc::isName(t_.get()) && (w == "OUT" || w == "OUTFILE")) {
      read(kReadWords);
      if (!oc::isChar(t_.get(), '=')) {
        report(kErrorStatus, 292);
        return false;
      }
      read(kReadValues);
      const qov::Token* v = t_.get();
      if (v->kind == qov::kTokString && v->length >= 2) {
        std::string p(v->text, v->length);
        int32_t n = wzstrpq(p.data(), static_cast<int32_t>(p.size()));
        path_.assign(p.data(), static_cast<size_t>(n > 0 ? n : 0));
        // A path and a fileref exclude each other: each form clears the other, so the last
        // OUTFILE= decides.
        fileref_given_ = false;
      } else if (oc::isName(v) && v->length <= 8) {
        upper8(fileref_, oc::text(v));
        fileref_given_ = true;
        path_.clear();
      } else {
        report(kErrorStatus, 292);
        return false;
      }
    } else {
      report(kErrorStatus, 290, static_cast<int32_t>(w.size()), w.data());
      return false;
    }
  }
  return true;
}

bool CopyStatement::openCatalog() {
  if (std::memcmp(libref_, "WORK    ", 8) == 0) {
    report(kErrorStatus, 199);
    return false;
  }
  // Only one stored catalog is open at a time, so a different libref means closing the current one
  // first. With the same libref the open handle is reused and opened_here_ stays false.
  if (ms_->stored_catalog && std::memcmp(ms_->stored_libref, libref_, 8) != 0) {
    if (ExecFrame* head = ms_->frame_ring) {
      ExecFrame* f = head;
      do {
        // A running macro whose frame reads from this catalog would lose it, so the switch is
        // refused with both librefs in the message.
        if (f->source_catalog == ms_->stored_catalog) {
          report(kErrorStatus, 296, used8(libref_), libref_, &name_, &f->name, used8(ms_->stored_libref), ms_->stored_libref);
          return false;
        }
        f = f->next;
      } while (f != head);
    }
    // Handle, mode and libref are reset together; a libref left behind would describe a catalog
    // that is no longer open.
    yjcatcl(ms_->stored_catalog);
    ms_->stored_catalog = nullptr;
    ms_->stored_catalog_mode = 0;
    std::memset(ms_->stored_libref, ' ', 8);
  }
  if (!ms_->stored_catalog) {
    int32_t rc = yjcatop(task_->env, libref_, &ms_->macro_catalog_name, qov::kCatalogRead, &ms_->stored_catalog);
    if (rc < 0) {
      ms_->stored_catalog = nullptr;
      // This one code is not logged, leaving message 194 to stand alone.
      if (qov::masked(rc) != 0x8001c002u) yprrlog(0, rc);
      report(kErrorStatus, 194, used8(libref_), libref_);
      return false;
    }
    std::memcpy(ms_->stored_libref, libref_, 8);
    ms_->stored_catalog_mode = qov::kCatalogRead;
    opened_here_ = true;
  }
  return true;
}

// Leaves file_ null when no destination was given, and copyRecords takes that as the log.
bool CopyStatement::openOutput() {
  if (!path_.empty()) {
    std::memset(fileref_, ' ', 8);
    if (hostFailed(wxasgn(fileref_, task_->env, " ", path_.data(), static_cast<int32_t>(path_.size()), 0))) return false;
    // Set only after the assignment succeeded, so the cleanup never drops a fileref that was not
    // assigned here.
    temporary_ = true;
  } else if (fileref_given_) {
    if (hostFailed(wxvalid(fileref_, 8))) return false;
  } else {
    return true;  // the log
  }
  int32_t params[10] = {0x802, 1, 0, 0, 0, 0, 1, 0, 0, 0};
  return !hostFailed(wxopen(&file_, fileref_, task_->env, params));
}

// Skips to the first MI_SOURCE and writes each one's text, by its length.
bool CopyStatement::copyRecords() {
  // The source records are taken as one run: records before it are skipped, and the first other
  // record after it ends the copy. The header was already read by run().
  bool in_source = false;
  for (;;) {
    int64_t length = 0;
    int32_t rc = ylmread(member_, buffer_, capacity_, &length);
    if (rc == 1) return true;  // end of the member
    if (hostFailed(rc)) return false;
    int32_t op = 0;
    if (length >= 4) std::memcpy(&op, buffer_, 4);
    if (op != qov::MI_SOURCE) {
      if (in_source) return true;
      continue;
    }
    in_source = true;
    // A record is a 4-byte code, a 4-byte text length and the text. For a 20-byte record the
    // length may be 0 to 12; a record under 8 bytes keeps -1 and is refused.
    int32_t n = -1;
    if (length >= 8) std::memcpy(&n, buffer_ + 4, 4);
    if (n < 0 || n > length - 8) {
      report(kErrorStatus, kMsgBadOpcode, &name_, 0, op);
      return false;
    }
    if (file_) {
      if (hostFailed(wxwrite(file_, buffer_ + 8, n, 0))) return false;
    } else {
      // The precision bounds the text, which need not end in a null.
      ypsnlog("%.*s", static_cast<int>(n), buffer_ + 8);
    }
  }
}

void CopyStatement::finish() {
  if (member_ && ylmclos(member_) < 0) yprrlog(0, -1);
  member_ = nullptr;
  if (file_) wxclose(file_);
  file_ = nullptr;
  if (temporary_) wxdasgn(fileref_);
  temporary_ = false;
  // A catalog opened through the option's default libref stays open in MacroState, where a later
  // statement with the same libref reuses it. One named by LIBRARY= is closed again.
  if (library_given_ && opened_here_ && ms_->stored_catalog) {
    yjcatcl(ms_->stored_catalog);
    ms_->stored_catalog = nullptr;
    ms_->stored_catalog_mode = 0;
    std::memset(ms_->stored_libref, ' ', 8);
  }
}

// The failure ending: the member is closed, the stored catalog only when this statement
// opened it (running macros may read it), the file closed and a temporary fileref dropped.
void CopyStatement::fail() {
  if (member_) ylmclos(member_);
  member_ = nullptr;
  // Unlike finish(), this does not ask whether LIBRARY= was given.
  if (opened_here_ && ms_->stored_catalog) {
    yjcatcl(ms_->stored_catalog);
    ms_->stored_catalog = nullptr;
    ms_->stored_catalog_mode = 0;
    std::memset(ms_->stored_libref, ' ', 8);
  }
  if (file_) wxclose(file_);
  file_ = nullptr;
  if (temporary_) wxdasgn(fileref_);
  temporary_ = false;
  // When the last token read was already the statement's end, nothing of this statement is left to
  // pass over.
  if (!oc::endsStatement(t_.get())) yjdr(task_, 0);
  report(kErrorStatus, 304);
}

void CopyStatement::run() {
  read(kReadWords);
  // Views the token's text, so it is copied into name_ before the next read reuses the token.
  std::string_view name = oc::text(t_.get());
  if (!oc::isName(t_.get()) || name.size() > 32) {
    report(kErrorStatus, 306, static_cast<int32_t>(name.size()), name.data());
    return fail();
  }
  if (oc::keywordCode(std::string(name)) >= 0) {
    report(kErrorStatus, 187, static_cast<int32_t>(name.size()), name.data());
    return fail();
  }
  name_ = oc::upperName(name);
  read(kReadWords);
  if (oc::isChar(t_.get(), '/')) {
    if (!options()) return fail();
  } else if (!oc::endsStatement(t_.get())) {
    std::string_view w = oc::text(t_.get());
    report(kErrorStatus, 290, static_cast<int32_t>(w.size()), w.data());
    return fail();
  }
  if (!source_) {
    report(kErrorStatus, 293);
    return fail();
  }
  // The default comes from the options block. Trailing blanks are trimmed first, so an all-blank
  // value counts as unset and gives 202.
  if (!library_given_) {
    const char* text = optionsOf(task_)->stored_libref_text;
    std::string_view v = text ? std::string_view(text) : std::string_view();
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    if (v.empty()) {
      report(kErrorStatus, 202);
      return fail();
    }
    if (hostFailed(wxvalid(v.data(), static_cast<int32_t>(v.size())))) return fail();
    upper8(libref_, v);
  }
  if (!openCatalog()) return fail();
  qov::MemberDescriptor md{};
  md.catalog = ms_->stored_catalog;
  md.name = name_;
  md.name.length = static_cast<uint16_t>(nameView(name_).size());
  std::memcpy(md.type, "MACRO   ", 8);
  md.value256 = 256;
  md.open_mode = 1;
  int64_t record_length = 0;
  if (ylmopen(&md, &member_, &record_length) < 0) {
    member_ = nullptr;
    report(kErrorStatus, 297, &name_, used8(libref_), libref_);
    return fail();
  }
  // The buffer is sized once from what ylminfo returns for the member, and the same buffer serves
  // the header and the records after it.
  int64_t largest = 0;
  if (hostFailed(ylminfo(member_, 2, &largest))) return fail();
  capacity_ = largest + 1;
  buffer_ = static_cast<char*>(symtab::allocOrEnd(poolOf(task_), static_cast<uint64_t>(capacity_), qov::kPoolTextZeroed));
  int64_t length = 0;
  // Anything but 0 is a failure here: even the end of the member, which copyRecords accepts, means
  // there is no header.
  if (int32_t rc = ylmread(member_, buffer_, capacity_, &length); rc != 0) {
    if (rc < 0) yprrlog(0, rc);
    report(kErrorStatus, 299, &name_);
    return fail();
  }
  int32_t op = 0;
  if (length >= 4) std::memcpy(&op, buffer_, 4);
  if (op != qov::MI_HEADER || length < qov::kHeaderLength) {
    report(kErrorStatus, 303, &name_);
    return fail();
  }
  // Points into buffer_, so it is valid only until copyRecords reads the next record over it.
  auto* h = reinterpret_cast<const qov::MacroHeader*>(buffer_);
  if (h->options & qov::kOptSecure) report(kErrorStatus, 332, &name_);  // enciphered: nothing is written
  if (!(h->options & qov::kOptSource)) {
    report(kErrorStatus, 298, &name_);
    return fail();
  }
  // The output is opened last, after the header checks, so a refused macro does not touch the
  // destination file.
  if (!openOutput() || !copyRecords()) return fail();
  finish();
}

}  // namespace
}  // namespace run

using namespace run;

int32_t yjcopy(qov::TaskCtx* task, qov::Token*, void*, int32_t run_now, const char*) {
  MacroState* ms = stateOf(task);
  if (!ms) return 0;
  if (!run_now) {  // inside a definition: one MI_COPY holding the statement
    TokenGuard t(task);
    oc::TextGuard statement(poolOf(task));
    oc::QuoteDepth quotes(ms->quote_class);
    bool first = true;
    for (;;) {
      yjdelne(task, t.get(), nullptr, 0);
      // Tested before appending, so the closing token stays out of the record and is handed to
      // yjsemi.
      if (!quotes.more(t.get())) break;
      statement.appendToken(task, t.get(), !first);
      first = false;
    }
    oc::emitStatement(task, qov::MI_COPY, statement.view());
    yjsemi(task, t.get());
    return 0;
  }
  CopyStatement c(task, ms);
  c.run();
  return 0;
}
