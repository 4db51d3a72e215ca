// The production path of the template parser: the parse tables come through a StatGraph
// object's grammar handle (template base part, byte 24) and every action item is a call of
// the object's semantics method (262) with the six arguments of a semantic action.
#include <cstdio>
#include <string>

#include "host/objects.h"
#include "minihost/objects/objects.h"
#include "minihost/parser/parser.h"
#include "minihost/session.h"

namespace mh {
namespace {

// Fetches the grammar block through the object's handle, runs parseTemplate over the source with
// callSemantics as its action, and then releases the block. A Target on the stack of
// compileForStatGraph travels as the user pointer, which is how each action finds its object and
// the trace switch.
constexpr int32_t kSemantics = 262;
constexpr int32_t kNoGrammar = qov::st(0x80fe0091);

std::string hexStatus(int32_t rc);

struct Target {
  qov::HostObject* statgraph;
  bool trace;
};

int32_t callSemantics(void* user, qov::ParserContext* ctx, qov::ParserToken* token,
                      qov::ReductionRecord* rr, void* symtab, qov::ParseStatus* status) {
  auto* t = static_cast<Target*>(user);
  // The line is built before the call, which gets pointers to these records and may change them,
  // and is printed afterwards so that a nonzero status can be added.
  std::string line = t->trace ? describeAction(*rr, *token, status->status) : std::string();
  qov::pblk args[6] = {
      qov::pbPtr(0, qov::PBT_RECORD, ctx),    qov::pbPtr(0, qov::PBT_RECORD, token),
      qov::pbPtr(0, qov::PBT_RECORD, rr),     qov::pbPtr(0, qov::PBT_RECORD, symtab),
      qov::pbNone(0),                         qov::pbPtr(0, qov::PBT_RECORD, status),
  };
  int32_t rc = callMethod(t->statgraph, nullptr, kSemantics, 6, args);
  if (t->trace) {
    if (rc != 0) line += " -> 0x" + hexStatus(rc);
    std::printf("%s\n", line.c_str());
  }
  return rc;
}

std::string hexStatus(int32_t rc) {
  char b[12];
  std::snprintf(b, sizeof b, "%08x", static_cast<uint32_t>(rc));
  return b;
}

}  // namespace

int32_t compileForStatGraph(qov::HostObject* statgraph, std::string_view source, void* symtab,
                            ParseResult* result, bool trace, qov::SourcePos start) {
  if (!statgraph || !statgraph->node) return kNoGrammar;
  // The template base part lies instance_offset bytes into the object, so the node must be known
  // to exist first.
  auto* base = reinterpret_cast<qov::TemplateBase*>(reinterpret_cast<char*>(statgraph) +
                                                    statgraph->node->instance_offset);
  auto* handle = static_cast<const qov::FuncDesc*>(base->grammar_handle);
  if (!handle || !handle->code) return kNoGrammar;
  // The handle's code is a function without arguments that returns the grammar block.
  auto tables = reinterpret_cast<qov::GrammarBlock* (*)()>(handle->code);
  qov::GrammarBlock* block = tables();
  if (!block) return kNoGrammar;
  ParseRequest req;
  req.grammar = block;
  req.source = source;
  req.action = callSemantics;
  Target target{statgraph, trace};
  req.user = &target;
  req.symtab = symtab;
  req.start_pos = start;
  int32_t rc = parseTemplate(req, result);
  // The request points at the block during the parse, so it is released only now, whatever status
  // came back.
  Session::current().globalPool().release(block);
  return rc;
}

}  // namespace mh
