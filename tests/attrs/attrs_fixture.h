// The session the attribute tests run in: graftpl's attribute units compiled into the test
// program and bound through the service stubs, with a bag, minihost's event recorder as the
// sink, the default style and a template symbol table holding one record of each binding.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "host/dataterm.h"
#include "host/services.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/session.h"
#include "xob/core/attrs/attrs.h"

class AttrsTest : public ::testing::Test {
 protected:
  explicit AttrsTest(std::vector<std::string> options = {}) {
    mh::SessionConfig c;
    c.option_settings = std::move(options);
    mh::sessionLog().clear();
    session_ = std::make_unique<mh::Session>(std::move(c));
    v_global_gcb_anchor = session_->gcb();
    bag = make("AssociativeArray");
    sink = mh::makeEventRecorder(pool());
    style = mh::makeDefaultStyle(pool());
    table = mh::makeSymbolTable(pool());
    addTerm("Height", 7, qov::kBindColumn, {});
    addTerm("Weight", 7, qov::kBindColumn, {});
    addTerm("N1", 1, qov::kBindNumConst, qov::pbDouble(0, 2.5));
    addTerm("C1", 0, qov::kBindCharConst, qov::pbSkey(0, key("hello")));
    addTerm("S1", 0, qov::kBindCharConst, qov::pbString(0, "counted", 7));
    addTerm("U", 7, qov::kBindIgnored, {});
    addTerm("E", qov::kTermExpression, qov::kBindNumConst, {});                          // no value
    addTerm("EV", qov::kTermExpression, qov::kBindNumConst, qov::pbDouble(0, 0.25));
    mh::sessionLog().clear();
  }
  ~AttrsTest() override {
    session_.reset();
    v_global_gcb_anchor = nullptr;
  }

  qov::MemoryPool* pool() { return session_->root().pool().record(); }
  mh::Session& session() { return *session_; }
  qov::HostObject* make(const char* cls) {
    qov::HostObject* o = nullptr;
    EXPECT_EQ(mh::createObject("collection", cls, pool(), &o), 0) << cls;
    return o;
  }
  qov::Skey key(const std::string& text) { return mh::internText(nullptr, text); }
  std::string text(qov::Skey k) { return std::string(mh::textOf(k)); }

  void addTerm(const char* name, int32_t kind, int32_t binding, qov::pblk constant) {
    auto& t = terms_.emplace_back(std::make_unique<qov::DataTerm>());
    *t = {};
    t->kind = kind;
    t->binding = binding;
    t->constant = constant;
    ASSERT_EQ(mh::addSymbolRecord(table, key(name), t.get()), 0);
  }

  // The bag as "name=value" lines.
  std::string entries(qov::HostObject* b = nullptr) {
    std::vector<std::pair<std::string, std::string>> e;
    EXPECT_TRUE(mh::mapEntries(b ? b : bag, &e));
    std::string out;
    for (auto& [k, v] : e) out += k + "=" + v + "\n";
    return out;
  }
  // The warnings of set 580 as "number: value|value".
  std::string warnings() {
    std::string out;
    for (const mh::LogEntry& e : mh::sessionLog().entries()) {
      if (e.set != 580) continue;
      out += std::to_string(e.number) + ":";
      for (size_t i = 0; i < e.subs.size(); ++i) out += (i ? "|" : " ") + e.subs[i];
      out += "\n";
    }
    return out;
  }
  std::string events() { return mh::eventDump(sink); }
  // Starts the next case with an empty bag, log and event record.
  void reset() {
    bag = make("AssociativeArray");
    sink = mh::makeEventRecorder(pool());
    mh::sessionLog().clear();
  }
  static std::string num(const char* t) {  // "%-32g": the 32-character text
    std::string s(t);
    s.resize(32, ' ');
    return s;
  }


 public:
  qov::HostObject* bag = nullptr;
  qov::HostObject* sink = nullptr;
  qov::HostObject* style = nullptr;
  qov::HostObject* table = nullptr;

 private:
  std::unique_ptr<mh::Session> session_;
  std::vector<std::unique_ptr<qov::DataTerm>> terms_;
};
