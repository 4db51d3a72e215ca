// A bare minihost session for tests that call the support library directly: the test
// binary links the frame library, so its anchors are pointed at the session as mcn_main
// would do for a bound module. The log, the unprovided-call list and the allocation
// controls are process-wide and start clean for every test.
#pragma once
#include <gtest/gtest.h>

#include "frame/frame.h"
#include "minihost/log.h"
#include "minihost/pools.h"
#include "minihost/session.h"

class SessionTest : public ::testing::Test {
 protected:
  static mh::SessionConfig bareConfig() {
    mh::SessionConfig c;
    c.run_environment_hooks = false;
    return c;
  }
  explicit SessionTest(mh::SessionConfig config = bareConfig()) : session_(prepare(std::move(config))) {
    v_global_gcb_anchor = session_.gcb();
    Exported_KQHandle = session_.gcb()->kernel;
  }
  ~SessionTest() override {
    mh::failAllocationAfter(0);
    mh::poolControls().pattern_fill = false;
    v_global_gcb_anchor = nullptr;
    Exported_KQHandle = nullptr;
  }
  mh::Session& session() { return session_; }
  qov::GlobalControlBlock* gcb() { return session_.gcb(); }
  mh::Log& log() { return mh::sessionLog(); }

 private:
  static mh::SessionConfig prepare(mh::SessionConfig c) {
    mh::sessionLog().clear();
    mh::clearUnprovidedCalls();
    mh::failAllocationAfter(0);
    mh::poolControls().pattern_fill = false;
    return c;
  }
  mh::Session session_;
};
