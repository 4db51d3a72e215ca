// A session with the graph module bound, and typed access to its exported graphics services.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame/frame.h"
#include "minihost/graphics/graphics.h"
#include "minihost/loader.h"
#include "minihost/log.h"
#include "minihost/pools.h"
#include "minihost/session.h"

// A host service of the current session, called as a module would reach it.
#define HOST(name) \
  (reinterpret_cast<hs_type_##name*>( \
      mh::Session::current().slots().get(hs_vec_##name, hs_slot_##name)))

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mh::sessionLog().clear();
    mh::failAllocationAfter(0);
    mh::setClock(std::nullopt);
    session_ = std::make_unique<mh::Session>();
    std::string error;
    module_ = mh::loadModule("graftpl", &error);
    ASSERT_NE(module_, nullptr) << error;
  }
  void TearDown() override {
    mh::failAllocationAfter(0);
    session_.reset();
    mh::setClock(std::nullopt);
  }
  // The module's export of that name, as a function of type F.
  template <typename F>
  F* fn(const char* name) {
    void* p = mh::moduleSymbol(*module_, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F*>(p);
  }
  mh::Session& session() { return *session_; }
  qov::EnvCtx* env() { return session_->gcb()->current_task->env; }
  std::string logText() { return mh::sessionLog().text(); }

 private:
  std::unique_ptr<mh::Session> session_;
  mh::LoadedModule* module_ = nullptr;
};
