// The session the template-object tests run in: graftpl itself serves family "template",
// so StgComponent and StgCondBlock are the module's own classes, called through the class
// factory and method numbers. Statement classes that are not built yet are stood in for by
// host template classes of the same names. The module's stream readers and rule table are
// compiled into the test program as well, to be called directly.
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
#include "minihost/objects/persist.h"
#include "minihost/session.h"
#include "xob/core/component.h"
#include "xob/core/persist.h"

class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  qov::MemoryPool* pool() { return session_->root().pool().record(); }
  // createObject (147) on the class factory, as module code calls it; fails the test when
  // the class cannot be made.
  qov::HostObject* make(const char* family, const char* cls);
  qov::HostObject* component() { return make("template", "StgComponent"); }
  qov::HostObject* condBlock() { return make("template", "StgCondBlock"); }
  // A stand-in statement object of class cls with A_KIND and A_STMTKIND set when not -1.
  qov::HostObject* statement(const char* cls, int32_t kind = -1, int32_t stmt_kind = -1);

  int32_t addChild(qov::HostObject* parent, qov::HostObject* child);
  // The objects of a List, in order.
  std::vector<qov::HostObject*> items(qov::HostObject* list);
  qov::HostObject* childList(qov::HostObject* o) { return xob::componentOf(o)->base.children; }
  // Rule fields as StgLayout sets them from its kind's descriptor.
  void setLayoutKind(qov::HostObject* o, int32_t kind);
  int32_t set(qov::HostObject* o, qov::pblk v) { return mh::setAttrs(o, 1, &v); }
  // The statuses of the status messages logged since the last clear.
  std::vector<int32_t> loggedStatuses();

 private:
  std::unique_ptr<mh::Session> session_;
};

std::string readFile(const std::string& path);
