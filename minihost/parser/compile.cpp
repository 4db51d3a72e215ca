// `minihost compile FILE [--store DIR] [--trace-actions] [--dump]`: every DEFINE STATGRAPH
// that begins a statement starts a template, which runs to the next one. Each template gets
// a pool of its own, a StatGraph object and a symbol table, is parsed with the StatGraph's
// grammar handle and semantics, and is stored when it compiled; --dump restores it and
// prints the tree, the StatGraph's records and the events of its scriptOut.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/atoms.h"
#include "host/dataterm.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/loader.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/persist.h"
#include "minihost/parser/parser.h"
#include "minihost/session.h"
#include "minihost/task.h"

namespace mh {

qov::OutputControlBlock* yrdggcb(void* context);

std::string describeAction(const qov::ReductionRecord& rr, const qov::ParserToken& t,
                           int32_t status) {
  std::string s = "action " + std::to_string(rr.code) + " (";
  for (int i = 0; i < rr.count && i < 3; ++i) s += (i ? ", " : "") + std::to_string(rr.params[i]);
  s += ") ";
  if (t.kind == qov::kTermEnd)
    s += "end";
  else
    s += "\"" + std::string(t.text ? t.text : "", t.length) + "\"";
  s += " " + std::to_string(t.pos.line) + ":" + std::to_string(t.pos.column);
  if (status == 2 || status == 3) s += " skipped";
  return s;
}

int32_t makeTemplateSymbolTable(qov::MemoryPool* pool, qov::HostObject** out) {
  return createObject("collection", "SymbolTable", pool, out);
}

namespace {

bool wordAt(const std::string& s, size_t i, const char* w) {
  size_t n = std::char_traits<char>::length(w);
  if (i + n > s.size()) return false;
  for (size_t k = 0; k < n; ++k)
    if (std::toupper(static_cast<unsigned char>(s[i + k])) != w[k]) return false;
  return i + n == s.size() || !(std::isalnum(static_cast<unsigned char>(s[i + n])) || s[i + n] == '_');
}

}  // namespace

std::vector<size_t> templateStarts(const std::string& s) {
  std::vector<size_t> starts;
  bool statement_start = true;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      i = end == std::string::npos ? s.size() : end + 2;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (statement_start && c == '*') {  // a comment statement up to its ";"
      size_t end = s.find(';', i);
      i = end == std::string::npos ? s.size() : end + 1;
      continue;
    }
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != c) ++j;
      i = j + 1;
      statement_start = false;
      continue;
    }
    if (statement_start && wordAt(s, i, "DEFINE")) {
      size_t j = i + 6;
      while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
      if (j > i + 6 && wordAt(s, j, "STATGRAPH")) starts.push_back(i);
    }
    statement_start = c == ';';
    ++i;
  }
  return starts;
}

namespace {

constexpr int32_t kDestinationKind = 0;  // the generic document
constexpr double kDpi = 96.0;

}  // namespace

// The --symbols file: the data columns and template variables the dump's scriptOut sees,
// and the values of the first symbol store. The records live for the session.
struct DumpSymbols {
  qov::HostObject* table = nullptr;
  qov::HostObject* store = nullptr;
  std::deque<qov::DataTerm> terms;
};
DumpSymbols* gDumpSymbols = nullptr;

std::string lowerText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string upperText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Names are case-blind: each is entered as written, in lower and in upper case.
void addDumpSymbol(DumpSymbols& d, const std::string& name, const qov::DataTerm& term) {
  d.terms.push_back(term);
  std::set<std::string> forms = {name, lowerText(name), upperText(name)};
  for (const std::string& f : forms) addSymbolRecord(d.table, internText(globalStringStore(), f), &d.terms.back());
}

// Lines "column NAME...", "number NAME V", "text NAME V", "unresolved NAME", "novalue NAME",
// "dynamic NAME V"; blank lines and "#" comments are passed over.
bool loadDumpSymbols(const std::string& path, qov::MemoryPool* pool, DumpSymbols* d) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
    return false;
  }
  d->table = makeSymbolTable(pool);
  d->store = makeSymbolStore(pool);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::istringstream words(line);
    std::string verb, name;
    words >> verb;
    if (verb.empty() || verb[0] == '#') continue;
    std::string rest;
    bool ok = static_cast<bool>(words >> name);
    std::getline(words, rest);
    size_t b = rest.find_first_not_of(' ');
    rest = b == std::string::npos ? "" : rest.substr(b);
    qov::DataTerm t{};
    if (ok && verb == "column") {
      t.kind = 6;
      t.binding = qov::kBindColumn;
      addDumpSymbol(*d, name, t);
      std::istringstream more(rest);
      for (std::string other; more >> other;) addDumpSymbol(*d, other, t);
    } else if (ok && verb == "number" && !rest.empty()) {
      char* end = nullptr;
      double v = std::strtod(rest.c_str(), &end);
      if (!end || *end != 0) ok = false;
      t.kind = qov::kTermExpression;
      t.binding = qov::kBindNumConst;
      t.constant = qov::pbDouble(0, v);
      if (ok) addDumpSymbol(*d, name, t);
    } else if (ok && verb == "text" && !rest.empty()) {
      t.kind = qov::kTermExpression;
      t.binding = qov::kBindCharConst;
      t.constant = qov::pbSkey(0, internText(globalStringStore(), rest));
      addDumpSymbol(*d, name, t);
    } else if (ok && verb == "unresolved" && rest.empty()) {
      t.kind = qov::kTermExpression;
      t.binding = qov::kBindIgnored;
      addDumpSymbol(*d, name, t);
    } else if (ok && verb == "novalue" && rest.empty()) {
      t.kind = qov::kTermExpression;
      t.binding = qov::kBindNumConst;
      addDumpSymbol(*d, name, t);
    } else if (ok && verb == "dynamic" && !rest.empty()) {
      qov::pblk v = qov::pbSkey(0, internText(globalStringStore(), rest));
      for (const std::string& f : std::set<std::string>{name, lowerText(name), upperText(name)})
        setSymbolValue(d->store, internText(globalStringStore(), f), v);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "%s: line %d: not a symbol line: %s\n", path.c_str(), n, line.c_str());
      return false;
    }
  }
  return true;
}

bool scriptEvents(qov::HostObject* sg, qov::MemoryPool* pool, std::string* events) {
  qov::HostObject* sink = makeEventRecorder(pool);
  qov::HostObject* symtab = gDumpSymbols ? gDumpSymbols->table : nullptr;
  if (!symtab) makeTemplateSymbolTable(pool, &symtab);
  qov::HostObject* stores[1] = {gDumpSymbols ? gDumpSymbols->store : nullptr};
  qov::pblk size[3] = {qov::pbPtr(0, qov::PBT_ARRAY, nullptr), qov::pbInt32(qov::A_DESIGNWIDTH, -1),
                       qov::pbInt32(qov::A_DESIGNHEIGHT, -1)};
  callMethod(sg, nullptr, 4841, 3, size);
  int32_t width = size[1].value.i32 > 0 ? size[1].value.i32 : 640;
  int32_t height = size[2].value.i32 > 0 ? size[2].value.i32 : 480;
  if (qov::OutputControlBlock* ocb = yrdggcb(nullptr); ocb && ocb->record) ocb->record->quiet = 0;
  qov::pblk args[11] = {
      qov::pbObject(0, sink),         qov::pbCounted(0, qov::PBT_ARRAY, stores[0] ? 1 : 0, stores[0] ? stores : nullptr),
      qov::pbPtr(0, qov::PBT_RECORD, globalStringStore()), qov::pbObject(0, symtab),
      qov::pbObject(0, makeDefaultStyle(pool)), qov::pbInt32(0, kDestinationKind),
      qov::pbInt32(0, 0),             qov::pbDouble(0, kDpi),
      qov::pbInt32(0, height),        qov::pbInt32(0, width),
      qov::pbObject(0, nullptr),
  };
  int32_t rc = callMethod(sg, nullptr, 3365, 11, args);
  *events = eventDump(sink);
  return rc >= 0;
}

namespace {

// Restores a stored template and prints it; false (with the messages written) when it cannot
// be restored or written, or when it differs from the compiled one (sg, when given).
bool dumpStored(const std::string& library, const std::string& name, qov::HostObject* sg) {
  Session& session = Session::current();
  Pool* pool = session.root().pool().makeChild("restored");
  bool ok = false;
  {
    qov::HostObject* restored = nullptr;
    if (restoreTemplate(library, name, pool->record(), &restored) >= 0 && restored) {
      std::string events;
      ok = scriptEvents(restored, pool->record(), &events);
      std::string tree = dumpTree(restored);
      std::printf("%s%s", tree.c_str(), dumpStatGraph(restored).c_str());
      std::printf("events\n%s", events.c_str());
      // The restored tree holds what was compiled and persists to the same bytes.
      std::vector<uint8_t> compiled, again;
      if (sg && (tree != dumpTree(sg) || persistTree(sg, &compiled) < 0 || persistTree(restored, &again) < 0 ||
          compiled != again)) {
        std::fprintf(stderr, "ERROR: The restored template %s differs from the compiled one.\n", name.c_str());
        ok = false;
      }
    }
  }
  session.root().pool().releaseChild(pool);
  return ok;
}

// Stores a compiled template; false (with the messages written) when it is not stored. With
// dump, the stored template is restored and printed.
bool storeCompiled(const std::string& library, const std::string& name, qov::HostObject* sg, bool dump) {
  if (storeTemplate(library, name, sg) < 0) return false;
  return !dump || dumpStored(library, name, sg);
}

struct CompileOptions {
  std::string file, store, symbols, restore;
  bool trace = false, dump = false;
};

// One template in its own pool (the caller's): its StatGraph and symbol table; parsed, then
// stored.
bool compileOne(const CompileOptions& o, const std::string& library, std::string_view source,
                qov::SourcePos start, Pool* pool) {
  bool ok = false;
  {
    qov::HostObject* sg = nullptr;
    qov::HostObject* symtab = nullptr;
    int32_t rc = createObject("template", "StatGraph", pool->record(), &sg);
    if (rc >= 0) rc = makeTemplateSymbolTable(pool->record(), &symtab);
    if (rc < 0) {
      sessionLog().add(statusEntry(rc));
    } else {
      ParseResult result;
      rc = compileForStatGraph(sg, source, symtab, &result, o.trace, start);
      if (o.trace)
        std::printf("template %s: %d actions, %d repairs, %zu tokens%s\n", result.name.c_str(), result.actions,
                    result.repairs, result.tokens, result.error ? "; the compile failed" : "");
      ok = rc >= 0 && !result.error;
      if (ok) ok = storeCompiled(library, result.name, sg, o.dump);
    }
  }
  return ok;
}

// Compiles one template as a task. The template's pool goes with the task's end, and a task
// that ended without saying why (no memory for the parse tables) leaves a message.
bool compileTask(const CompileOptions& o, const std::string& library, std::string_view source,
                 qov::SourcePos start) {
  Session& session = Session::current();
  Pool* pool = session.root().pool().makeChild("template");
  const size_t errors = sessionLog().errorLines();
  TaskEnd ended{};
  bool ok = runTask([&] { return compileOne(o, library, source, start, pool) ? 1 : 0; }, &ended) == 1;
  session.root().pool().releaseChild(pool);
  if (ended.ended && !ended.why.empty()) logLine("ERROR: " + ended.why);
  else if (ended.ended && sessionLog().errorLines() == errors)
    logLine("ERROR: The compile of the template ended (code " + std::to_string(ended.code) + ").");
  return ok;
}

}  // namespace

int compileCommand(Session& session, const std::vector<std::string>& args) {
  CompileOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--trace-actions") o.trace = true;
    else if (a == "--dump") o.dump = true;
    else if (a == "--store" && i + 1 < args.size()) o.store = args[++i];
    else if (a == "--symbols" && i + 1 < args.size()) o.symbols = args[++i];
    else if (a == "--restore" && i + 1 < args.size()) o.restore = args[++i];
    else o.file = a;
  }
  if (o.file.empty() == o.restore.empty() || (!o.restore.empty() && o.store.empty())) {
    std::fprintf(stderr, "usage: minihost compile FILE [--store DIR] [--trace-actions] [--dump [--symbols FILE]]\n"
                         "       minihost compile --restore NAME --store DIR [--symbols FILE]\n");
    return 2;
  }
  static DumpSymbols symbols;
  if (!o.symbols.empty()) {
    if (!loadDumpSymbols(o.symbols, session.root().pool().record(), &symbols)) return 1;
    gDumpSymbols = &symbols;
  }
  if (!o.restore.empty()) {
    // A member of an existing store, restored and dumped.
    std::string error;
    LoadedModule* m = loadModule("graftpl", &error, session.config().module_dir);
    if (!m) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    setFamilyProvider("template", reinterpret_cast<ModuleEntryFn>(m->entry));
    if (!std::filesystem::is_directory(o.store) || !assignLibrary("TPLSTORE", o.store)) {
      std::fprintf(stderr, "%s: no template store\n", o.store.c_str());
      return 1;
    }
    return runTask([&] { return dumpStored("TPLSTORE", o.restore, nullptr) ? 1 : 0; }) == 1 ? 0 : 1;
  }
  std::ifstream in(o.file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", o.file.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  std::string error;
  LoadedModule* m = loadModule("graftpl", &error, session.config().module_dir);
  if (!m) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  setFamilyProvider("template", reinterpret_cast<ModuleEntryFn>(m->entry));
  std::string library = "WORK";
  if (!o.store.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.store, ec);
    if (ec || !assignLibrary("TPLSTORE", o.store)) {
      std::fprintf(stderr, "%s: the template store cannot be made\n", o.store.c_str());
      return 1;
    }
    library = "TPLSTORE";
  }
  std::vector<size_t> starts = templateStarts(source);
  if (starts.empty()) {
    // The parser reports a source without DEFINE STATGRAPH.
    compileTask(o, library, source, {1, 1});
    return 1;
  }
  bool all = true;
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] : source.size();
    qov::SourcePos at{1, 1};
    for (size_t k = 0; k < starts[i]; ++k) {
      if (source[k] == '\n') {
        ++at.line;
        at.column = 1;
      } else {
        ++at.column;
      }
    }
    std::string_view text = std::string_view(source).substr(starts[i], end - starts[i]);
    bool ok = compileTask(o, library, text, at);
    all = all && ok;
  }
  return all ? 0 : 1;
}

}  // namespace mh
