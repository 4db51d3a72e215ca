// minihost's object system: class nodes built from ClassDefs, method binding, the direct
// entries, the class factory and the class requests sent to the module that provides a
// family; host classes (template base, collections, event recorder) register through it.
// State lives for one session; objects with an owner pool die with that pool.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/atoms.h"
#include "host/objects.h"
#include "host/status.h"
#include "minihost/pools.h"

namespace mh {

// minihost's own statuses of the object system.
inline constexpr int32_t kBadClassDef = qov::st(0x80fe0010);  // a ClassDef or bind xobmkcl/xobasse refuse
inline constexpr int32_t kBadArgument = qov::st(0x80fe0011);  // a method argument list it cannot use

// A copy of a typed value whose text (PBT_STRING, PBT_CSTRING) the host owns.
struct Item {
  qov::pblk v{};
  std::unique_ptr<std::string> text;
  std::unique_ptr<char[]> list;  // a PBLKLIST's items and their texts, copied
  Item() = default;
  explicit Item(const qov::pblk& src);
  Item(Item&&) = default;
  Item& operator=(Item&&) = default;
  // The value as stored, with its text pointer valid while the item lives.
  qov::pblk value() const;
  // The key text of a keyed collection (texts, skeys, characters and integers).
  std::string keyText() const;
};

// Copies a stored value into a caller's slot: between numeric types the slot keeps its
// type and gets the converted number; otherwise it takes the stored type and value.
void deliver(const qov::pblk& stored, qov::pblk* out);

// Host-side state of an object whose class the host implements (collections, ...).
struct HostState {
  virtual ~HostState() = default;
};

// The per-class behaviour of a host class.
struct HostClassOps {
  // Reads a host-computed attribute into *v; returns true when the atom is the class's.
  bool (*getAttr)(qov::HostObject* obj, qov::pblk* v) = nullptr;
  // Makes the host state of a new object (may be null).
  std::unique_ptr<HostState> (*makeState)() = nullptr;
};

struct HostMethod {
  int32_t number;
  qov::MethodFn fn;
};

// Defines a class of the host. parent is "FAMILY.CLASS" or empty.
qov::ClassNode* defineHostClass(std::string_view family, std::string_view name,
                                std::string_view parent, uint32_t instance_size,
                                const std::vector<HostMethod>& methods, HostClassOps ops = {});

// Binds more methods to a host class (the template base class's persistence, ...).
void addHostMethods(qov::ClassNode* node, const std::vector<HostMethod>& methods);
qov::ClassNode* findClass(std::string_view family, std::string_view name);
// Binds (or rebinds) a method of an existing class, for stand-ins of host methods in tests;
// new (3) becomes the class's constructor entry and delete (4) its destructor entry.
bool bindClassMethod(std::string_view family, std::string_view name, int32_t number, qov::MethodFn fn);
// The class node's name (upper case), family included: "FAMILY.CLASS".
std::string className(const qov::ClassNode* node);

// createObject as the factory does it, for host code and tests. pool null: no owner pool.
int32_t createObject(std::string_view family, std::string_view name, qov::MemoryPool* pool,
                     qov::HostObject** out, int32_t ninit = 0, qov::pblk* init = nullptr);
// The output context that objects of YRD.YRD's descendants get in their first word when
// they are made (the output being produced); null when none.
void setYrdContext(void* octx);
void* yrdContext();
// The session's class factory object.
qov::HostObject* classFactory();

// A call by number up the class chain, from node (the object's own class when null).
int32_t callMethod(qov::HostObject* obj, qov::ClassNode* node, int32_t number, int32_t argc,
                   qov::pblk* argv);
int32_t setAttrs(qov::HostObject* obj, int32_t argc, qov::pblk* argv);
int32_t getAttrs(qov::HostObject* obj, int32_t argc, qov::pblk* argv);
// Calls the object's destructor (method 4 up its chain, else its destructor entry).
int32_t destroyObject(qov::HostObject* obj);

// The host state of an object made by a host class, or null (also after its destructor).
HostState* hostState(qov::HostObject* obj);
bool isLive(const qov::HostObject* obj);
// True for a class of the template family (TEMPLATE.TEMPLATE and its descendants).
bool isTemplateClass(const qov::ClassNode* node);
// Test mode: an object's blocks are freed as soon as its root destructor runs, not when its
// pool goes, so a method that reads its object after destroying it shows under a sanitizer.
void setFreeOnDestroy(bool on);
// Live objects that have pool as owner (tests assert none is left after a release).
size_t liveObjectsIn(qov::MemoryPool* pool);
size_t liveObjectCount();
// Destructor calls that reached an object already released (tests assert none).
size_t repeatedReleases();
// AssociativeArray objects made and released (a release counts once, on a live object).
struct BagCounts {
  size_t created = 0, released = 0;
};
BagCounts bagCounts();

// Test switch: the nth call from now (1 = the next) of a collection method, a collection's
// creation or the event recorder's sendEvent fails with kInjectedFailure; 0 clears it.
inline constexpr int32_t kInjectedFailure = qov::st(0x80fe0019);
void failObjectCallAfter(int64_t n);
// Counts one call of method number on object (0 and null for a creation); true when it is
// the one that fails.
bool injectedObjectFailure(int32_t number, const qov::HostObject* object = nullptr);
// The calls still to come before the failure; 0 once it happened (or when none is set).
int64_t objectFailureCountdown();
// Test switch: the nth release from now of any object returns kInjectedFailure (the object is
// released all the same); 0 clears it. releaseFailureCountdown as objectFailureCountdown.
void failReleaseAfter(int64_t n);
int64_t releaseFailureCountdown();
// The method number and the object of the call that failed last (0 and null for a creation).
int32_t injectedFailureMethod();
const qov::HostObject* injectedFailureObject();

// Class requests. A family's provider is the entry of the module that serves it; tests
// replace it with a fixture entry (null restores the default).
using ModuleEntryFn = int32_t (*)(int64_t flag, qov::ClassRequest** request, ...);
void setFamilyProvider(std::string_view family, ModuleEntryFn entry);
struct SentRequest {
  std::string family, name;
  bool had_node;
};
const std::vector<SentRequest>& sentClassRequests();
// Sends a class request for (family, name) and returns the class node, or null.
qov::ClassNode* requestClass(std::string_view family, std::string_view name, int32_t* status);

// The fields of each xobmkcl call a module made, and the xobasse binds of its requests, as
// recorded in order (tests compare them with the class tables).
struct RecordedClassDef {
  std::string family, name;
  std::vector<std::string> modules, parents;
  struct Method {
    int32_t number, inherited;
  };
  std::vector<Method> methods;
  std::vector<qov::AttrDecl> attrs;
  int32_t method_count = 0, attr_count = 0, attr_count2 = 0, implemented = 0, instance_size = 0;
  int32_t own_constructor = 0, own_constructor2 = 0;
  int64_t class_flags = 0, f701 = 0, f64 = 0;
  struct Bind {
    int32_t method, flag;
  };
  std::vector<Bind> binds;  // every request's binds, in order
};
// The last xobmkcl call for the class (name any case), or null.
const RecordedClassDef* recordedClassDef(std::string_view name);

// Finds a bound method in one class node (no walk), or null.
qov::MethodEntry* findOwnMethod(const qov::ClassNode* node, int32_t number);

// ---- atom dictionary
const char* atomName(int32_t atom);
int32_t atomNumber(std::string_view name);  // 0 when unknown
// The atom of an option keyword (upper case): the keyword table, then the dictionary; 0 unknown.
int32_t keywordAtom(std::string_view keyword);
// The keyword of an option atom in the keyword table ("$" left off); empty when it has none.
std::string_view keywordName(int32_t atom);
// Row i of the keyword table (its atom into atom); empty past the last row.
std::string_view keywordRow(size_t i, int32_t* atom);
void addAtom(std::string_view name, int32_t number);

// ---- string store
struct StringStore;
StringStore* globalStringStore();
StringStore* makeStringStore();  // lives for the session
qov::Skey internText(StringStore* store, std::string_view text);
std::string_view textOf(qov::Skey key);

// The items of a List, or the keys and values of an AssociativeArray, as stored (valid while
// the collection is unchanged); false for any other object.
bool collectionContents(qov::HostObject* coll, bool* is_map, std::vector<qov::pblk>* keys,
                        std::vector<qov::pblk>* values);
// The entries of an AssociativeArray as texts, in insertion order; false for another object.
bool mapEntries(qov::HostObject* map, std::vector<std::pair<std::string, std::string>>* out);
// A typed value as display text (numbers, texts, skeys, booleans, objects by class).
std::string valueText(const qov::pblk& v);

// ---- event recorder
// An event sink object (family "yrd", class "EventRecorder") that records sendEvent calls.
qov::HostObject* makeEventRecorder(qov::MemoryPool* pool);
// The recorded events as deterministic text, one event per line, bag entries indented.
std::string eventDump(qov::HostObject* recorder);
// Test mode: each event line ends with " keys=" and the event's keys in argument order (0 for
// a positional value, else the atom's name).
void setEventKeyOrder(qov::HostObject* recorder, bool on);
// The recorder also answers escapeText (915, result in its attribute 915) with this markup
// escape, and A_TAGSET with its tag set: a default one unless setTagSet installed another.
std::string escapeMarkup(std::string_view text);
// The text argument of an escapeText (915) call: {0 text} with the flags 442 and 917 accepted;
// null when the call is malformed.
const qov::pblk* escapeTextArgument(int32_t argc, const qov::pblk* argv);
// A tag set: a collection with "elementmap" and "attributemap" (a null list leaves that
// map out), each mapping a lower-case style name to the renderer's name.
qov::HostObject* makeTagSet(qov::MemoryPool* pool, const std::vector<std::pair<std::string, std::string>>* elements,
                            const std::vector<std::pair<std::string, std::string>>* attributes);
// The default tag set: the element and attribute names the templates' examples use.
qov::HostObject* defaultTagSet(qov::MemoryPool* pool);
void setTagSet(qov::HostObject* recorder, qov::HostObject* tagset);

// ---- styles (vector 320: yrdgstl)
// A style object whose elements yrdgstl finds by name (any case); each element answers
// method 665 with {5646 answer}. The default style has GraphData1 to GraphData12,
// GraphDataDefault, GraphDataText and Graph (answer "Color").
struct StyleElementRow {
  std::string name;
  std::string answer;
};
qov::HostObject* makeStyle(qov::MemoryPool* pool, const std::vector<StyleElementRow>& rows);
qov::HostObject* makeDefaultStyle(qov::MemoryPool* pool);

// ---- template symbol tables and symbol stores
// The render-time template symbol table: an AssociativeArray of name -> {A_VALUE,
// PBT_RECORD, DataTerm*}; the records stay the caller's.
qov::HostObject* makeSymbolTable(qov::MemoryPool* pool);
int32_t addSymbolRecord(qov::HostObject* table, qov::Skey name, const void* record);
// A symbol store of dynamic variables: name -> typed value (found with yrdscvl).
qov::HostObject* makeSymbolStore(qov::MemoryPool* pool);
int32_t setSymbolValue(qov::HostObject* store, qov::Skey name, const qov::pblk& value);

// The output delivery's quiet flag (behind yrdggcb(0)).
void setOutputQuiet(bool quiet);

// Session reset of every object-system table (called when a new session starts).
void resetObjectSystem();
// Changes with every reset; tables of other families key their own reset on it.
uint64_t objectGeneration();

}  // namespace mh
