// The session the StatGraph tests run in: graftpl's compiler sources compiled into the test
// program, the StatGraph class served through the module's own class handlers, and stand-in
// template classes (layouts, conditional blocks, helper objects, plots) that record children,
// answer findChild and the current option, and keep their attributes.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/method.h"
#include "host/atoms.h"
#include "host/expr.h"
#include "host/services.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/parser/scanner.h"
#include "minihost/session.h"
#include "xob/core/statgraph.h"

namespace sgtest {

// Instance data of the stand-in classes (subclasses of StgComponent).
struct StandIn {
  xob::StgComponentData component;
  int32_t option;             // 272: the answer of getCurrentOption
  int32_t r276;
};

// Calls the base template class's stand-ins received.
struct BaseCalls {
  int source = 0;
  int32_t source_argc = 0;
  int32_t source_mode = 0;
  int ellipses = 0;  // updateEllipse (4455) calls on stand-ins
};
BaseCalls& baseCalls();

class StatGraphTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new StatGraph object of the test's template pool.
  qov::HostObject* newStatGraph();
  xob::StatGraphData* data(qov::HostObject* sg) { return xob::statGraphOf(sg); }
  xob::CompileCtx* ctx(qov::HostObject* sg) { return &xob::statGraphOf(sg)->ctx; }
  // A stand-in object of class cls (family template).
  qov::HostObject* standIn(const char* cls, int32_t kind = -1);
  int32_t call(qov::HostObject* o, int32_t method, std::vector<qov::pblk> args = {});
  // Children that a stand-in's addChild received, in order.
  std::vector<qov::HostObject*> children(qov::HostObject* o);
  std::string cls(qov::HostObject* o);
  int32_t count(qov::HostObject* coll);
  qov::pblk item(qov::HostObject* list, int32_t i);
  qov::pblk entry(qov::HostObject* map, const std::string& key);
  qov::Skey key(const std::string& s) { return mh::internText(nullptr, s); }
  std::string text(qov::Skey k) { return std::string(mh::textOf(k)); }
  // Declares name in the compile-time symbol table under a symbol kind (596, 544, 625).
  void declare(qov::HostObject* symtab, const std::string& name, int32_t kind);
  qov::HostObject* newMap();
  qov::MemoryPool* pool() { return template_pool_; }
  // A scanner over text with graftpl's own grammar block; ctx(sg)->parser leads to it.
  mh::TemplateScanner* scan(qov::HostObject* sg, const std::string& text);
  mh::Session& session() { return *session_; }

  std::unique_ptr<mh::Session> session_;
  qov::MemoryPool* template_pool_ = nullptr;
  qov::GrammarBlock* grammar_ = nullptr;
  std::unique_ptr<mh::TemplateScanner> scanner_;
  std::string scanned_;
  qov::ParserContext parser_{};
};

}  // namespace sgtest
