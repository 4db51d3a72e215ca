// `minihost compile FILE [--trace-actions]`: parses a template file with the tables of
// graftpl's stgstgr. Each action goes to the action sink; with --trace-actions every action is
// printed with its parameters and its token (actions the parse status skips are marked).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "minihost/loader.h"
#include "minihost/parser/parser.h"
#include "minihost/session.h"
#include "minihost/task.h"

namespace mh {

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

namespace {

int32_t traceAction(void* user, qov::ParserContext*, qov::ParserToken* token,
                    qov::ReductionRecord* rr, void*, qov::ParseStatus* status) {
  if (user) std::printf("%s\n", describeAction(*rr, *token, status->status).c_str());
  return 0;
}

}  // namespace

int compileCommand(Session& session, const std::vector<std::string>& args) {
  std::string file;
  bool trace = false;
  for (const std::string& a : args) {
    if (a == "--trace-actions")
      trace = true;
    else
      file = a;
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: minihost compile FILE [--trace-actions]\n");
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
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
  auto stgstgr = reinterpret_cast<qov::GrammarBlock* (*)()>(moduleSymbol(*m, "stgstgr"));
  if (!stgstgr) {
    std::fprintf(stderr, "graftpl does not export stgstgr\n");
    return 1;
  }
  TaskEnd ended;
  bool returned = false;
  qov::GrammarBlock* block = runTask(
      [&] {
        qov::GrammarBlock* b = stgstgr();
        returned = true;
        return b;
      },
      &ended);
  if (!returned || !block) {
    std::fprintf(stderr, "stgstgr ended the task with %d\n", ended.code);
    return 1;
  }
  ParseRequest req;
  req.grammar = block;
  req.source = source;
  req.action = traceAction;
  req.user = trace ? &session : nullptr;
  ParseResult result;
  int32_t rc = parseTemplate(req, &result);
  session.globalPool().release(block);
  if (rc < 0) return 1;
  std::printf("template %s: %d actions, %d repairs, %zu tokens%s\n", result.name.c_str(),
              result.actions, result.repairs, result.tokens,
              result.error ? "; the compile failed" : "");
  return result.error ? 1 : 0;
}

}  // namespace mh
