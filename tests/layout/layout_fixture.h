// The session the layout tests run in: graftpl serves family "template", so StgLayout,
// StgComponent and their parents are the module's own classes, made through the class
// factory and called by method number. Statement classes that are not built yet are stood
// in for by host template classes whose scriptOut writes one empty element of their name.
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
#include "xob/core/layout/layout.h"

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  qov::MemoryPool* pool() { return session_->root().pool().record(); }
  // A layout of kind made through the class factory with {A_KIND, kind} as its initial
  // attribute, as the compiler makes it.
  qov::HostObject* layout(int32_t kind);
  // A stand-in statement object of class cls, with A_KIND set when not -1.
  qov::HostObject* statement(const char* cls, int32_t kind = -1);
  int32_t addChild(qov::HostObject* parent, qov::HostObject* child);
  int32_t set(qov::HostObject* o, qov::pblk v) { return mh::setAttrs(o, 1, &v); }
  int32_t getInt(qov::HostObject* o, int16_t atom);
  qov::HostObject* getObject(qov::HostObject* o, int16_t atom);
  int32_t childCount(qov::HostObject* o);
  // A List or AssociativeArray of o's owner pool set as internal attribute -atom.
  qov::HostObject* collection(qov::HostObject* o, int16_t atom, const char* cls);
  void addItem(qov::HostObject* list, const char* text);
  void addEntry(qov::HostObject* map, const char* key, const char* value);
  // The texts of a List's items, or of a map's keys and values as "key=value".
  std::vector<std::string> texts(qov::HostObject* coll);

  // o's persistYourself into bytes, and restoreYourself of a fresh object of kind from bytes.
  std::vector<uint8_t> persist(qov::HostObject* o);
  int32_t restore(const std::vector<uint8_t>& bytes, size_t size, qov::HostObject** out);
  // The statuses of the status messages logged since the last clear.
  std::vector<int32_t> loggedStatuses();

 private:
  std::unique_ptr<mh::Session> session_;
};
