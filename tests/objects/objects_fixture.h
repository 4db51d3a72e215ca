// The session every object test runs in: the module-side stubs of the test program bound
// to it, and the fixture module serving family "template".
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/method.h"
#include "host/atoms.h"
#include "host/services.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/session.h"
#include "tests/objects/module_fixture.h"

class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<mh::Session>();
    v_global_gcb_anchor = session_->gcb();
    mh::sessionLog().clear();
    fixture::calls() = {};
    mh::setFamilyProvider("template", &fixture::entry);
  }
  void TearDown() override { session_.reset(); }

  // createObject (147) on the class factory, as module code calls it.
  int32_t create(const char* family, const char* cls, qov::MemoryPool* pool, qov::HostObject** out) {
    qov::pblk a[4] = {qov::pbString(qov::A_FAMILY, family, static_cast<int32_t>(std::strlen(family))),
                      qov::pbString(qov::A_CLASSNAME, cls, static_cast<int32_t>(std::strlen(cls))),
                      qov::pbObject(qov::A_NEWOBJ, nullptr), qov::pbPtr(qov::A_POOL, qov::PBT_BUFFER, pool)};
    int32_t rc = wobmth(mh::classFactory(), nullptr, qov::M_CREATEOBJECT, pool ? 4 : 3, a);
    *out = static_cast<qov::HostObject*>(a[2].value.p);
    return rc;
  }
  qov::HostObject* make(const char* cls) {
    qov::HostObject* o = nullptr;
    EXPECT_EQ(create("collection", cls, pool(), &o), 0) << cls;
    return o;
  }
  qov::MemoryPool* pool() { return session_->root().pool().record(); }
  mh::Session& session() { return *session_; }

 private:
  std::unique_ptr<mh::Session> session_;
};
