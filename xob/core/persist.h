// The module's side of the persisted stream: field readers on the restore cursor and the
// writers and readers of whole collections (a List in list form, an AssociativeArray in map
// form) that every class with lists of its own uses in persistYourself and restoreYourself.
#pragma once
#include <cstdint>

#include "host/objects.h"
#include "host/persist.h"

namespace xob {

// One plain field: the position is raised to the field's alignment and stored back; when the
// field does not fit before the data size the value is 0, the status kShortStream (logged).
int32_t readInt16(qov::RestoreCursor* cursor, int16_t* value);
int32_t readInt32(qov::RestoreCursor* cursor, int32_t* value);
int32_t readDouble(qov::RestoreCursor* cursor, double* value);
// A counted text: its int32 count, then the bytes, which stay in the data (*text points at
// them); kShortStream when the count or the bytes do not fit.
int32_t readCountedText(qov::RestoreCursor* cursor, const char** text, int32_t* length);

// Writes list in list form (count, then each item through writer); iterator is any
// ListIterator of the caller, bound to list here. Returns the last step's status.
int32_t persistAnyList(qov::HostObject* iterator, qov::PersistStream* stream, void* store, qov::HostObject* list,
                       qov::ItemWriter writer);
// Reads list form and appends every item to list. What was appended before a failure stays.
int32_t restoreAnyList(qov::RestoreCursor* cursor, void* c1, qov::MemoryPool* pool, qov::HostObject* list,
                       void* c2, void* c3, qov::ItemReader reader);
// The same for an AssociativeArray: each entry is its key (a typed value) and its value.
int32_t persistAnyAscArray(qov::HostObject* iterator, qov::PersistStream* stream, void* store,
                           qov::HostObject* map, qov::ItemWriter writer);
int32_t restoreAnyAscArray(qov::RestoreCursor* cursor, void* c1, qov::MemoryPool* pool, qov::HostObject* map,
                           void* c2, void* c3, qov::ItemReader reader);

}  // namespace xob
