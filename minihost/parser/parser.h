// minihost's template parser: an LL(1) predictive parser with action items, driven by the
// parse-table block of stgstgr, with locally least-cost repair by insertion and deletion.
// Each action item is performed when it is reached, with the token that follows it current.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/objects.h"
#include "host/parser.h"

namespace mh {

// Message set of the template parser (syntax repairs and scanner errors).
inline constexpr int32_t kParserMessageSet = 160;
inline constexpr int32_t kMsgInserted = 1;   // %1 inserted before %2
inline constexpr int32_t kMsgDeleted = 2;    // %1 ignored
inline constexpr int32_t kMsgScanError = 3;  // %1: the scanner's complaint
inline constexpr int32_t kMsgNoDefine = 4;   // the source does not start with DEFINE STATGRAPH

struct ParseRequest {
  const qov::GrammarBlock* grammar = nullptr;
  std::string_view source;
  qov::ParserActionFn action = nullptr;  // called for every action item
  void* user = nullptr;                  // first argument of action
  void* symtab = nullptr;                // semantics argument 3
  qov::SourcePos start_pos{1, 1};        // where source begins in its file
};

struct ParseResult {
  int32_t status = 0;      // 0, or the status of a source the parser could not start on
  uint8_t error = 0;       // the parser context's error byte at the end
  int32_t repairs = 0;     // insertions and deletions made
  int32_t actions = 0;     // action items performed
  size_t tokens = 0;       // tokens scanned
  std::string name;        // the name of DEFINE STATGRAPH
};

// Parses a template source: "DEFINE STATGRAPH name;" then the statements up to the end.
int32_t parseTemplate(const ParseRequest& request, ParseResult* result);

// Scanner complaints (an unterminated string or comment) go to the log with the position.
void reportScanError(qov::SourcePos pos, int32_t length, std::string_view what);

// Compiles source for a StatGraph object: the tables come from its grammar handle (template
// base part, byte 24; the block is released afterwards) and each action calls its semantics
// (262). Returns the parse's status, or a status of its own when the object has no handle.
// With trace, every action is printed (describeAction) before it is performed.
int32_t compileForStatGraph(qov::HostObject* statgraph, std::string_view source, void* symtab,
                            ParseResult* result, bool trace = false, qov::SourcePos start = {1, 1});
// The compile-time template symbol table (an AssociativeArray of the template's pool).
int32_t makeTemplateSymbolTable(qov::MemoryPool* pool, qov::HostObject** out);
// The StatGraph section of a template dump: version, SOURCE tokens, the information records
// with their trees, the data terms and the dynamic variables.
std::string dumpStatGraph(qov::HostObject* statgraph);
// SOURCE listing items (texts; markers -1 end of statement, -3 indent, -4 outdent, -5 no blank,
// -7 line break) as template source text, two blanks an indent level.
std::string renderListing(const std::vector<qov::pblk>& items);
// The events of a template's scriptOut with the arguments of a generic-document view (the
// event recorder, no variables, the session's string store, 96 dpi, the design size or 640
// by 480); false when scriptOut failed (its message is written).
bool scriptEvents(qov::HostObject* statgraph, qov::MemoryPool* pool, std::string* events);
// Where each template of a source begins: DEFINE STATGRAPH at the start of a statement,
// outside quoted strings and comments.
std::vector<size_t> templateStarts(const std::string& source);

class Session;
// The `compile` command of the minihost program (FILE, --store DIR, --trace-actions, --dump).
int compileCommand(Session& session, const std::vector<std::string>& args);
// One line of the action trace: code, parameters, token and its position.
std::string describeAction(const qov::ReductionRecord& rr, const qov::ParserToken& t,
                           int32_t status);

// Switch for wztxdotr: when on, stgstgr asks xsfixsym to translate the terminal texts.
void setTextTranslation(bool on);

}  // namespace mh
