// Render-time symbol tables: the template symbol table (name -> data-term record) that the
// graph views fill and the attribute helpers read, and the symbol stores of dynamic
// variables (name -> typed value); both are AssociativeArrays of the collection family.
#include "host/dataterm.h"
#include "host/objects.h"
#include "minihost/objects/objects.h"

namespace mh {

namespace {
qov::HostObject* makeMap(qov::MemoryPool* pool) {
  qov::HostObject* o = nullptr;
  return createObject("collection", "AssociativeArray", pool, &o) < 0 ? nullptr : o;
}
}  // namespace

qov::HostObject* makeSymbolTable(qov::MemoryPool* pool) { return makeMap(pool); }
qov::HostObject* makeSymbolStore(qov::MemoryPool* pool) { return makeMap(pool); }

int32_t addSymbolRecord(qov::HostObject* table, qov::Skey name, const void* record) {
  qov::pblk a[2] = {qov::pbSkey(qov::A_KEY, name), qov::pbPtr(qov::A_VALUE, qov::PBT_RECORD, record)};
  return callMethod(table, nullptr, qov::M_ADD, 2, a);
}

int32_t setSymbolValue(qov::HostObject* store, qov::Skey name, const qov::pblk& value) {
  qov::pblk a[2] = {qov::pbSkey(0, name), value};
  a[1].key = 0;
  return callMethod(store, nullptr, qov::M_ADD, 2, a);
}

qov::OutputControlBlock* yrdggcb(void*);

void setOutputQuiet(bool quiet) {
  qov::OutputControlBlock* ocb = yrdggcb(nullptr);
  if (ocb && ocb->record) ocb->record->quiet = quiet ? 1 : 0;
}

}  // namespace mh
