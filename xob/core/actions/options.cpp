// Option actions: the generic option action (keyword and plain value, through the current
// object's own semantics), options whose atom the grammar fixes, blank-separated item lists
// and parenthesised key=value collections. Without a current object (its statement could not
// make one) nothing is called on it.
#include <cstdint>
#include <cstdio>

#include "frame/text.h"
#include "host/services.h"
#include "xob/core/actions/actions.h"

namespace xob {

using qov::pblk;

// Option atoms the grammar fixes, by parameter 1 of action 17.
constexpr int32_t gStgAttributes[34] = {
    3418, 3424, 1050, 4185, 3667, 3516, 3540, 3423, 4295, 103,  2944, 5336,
    287,  0,    5368, 5369, 5370, 5371, 809,  2925, 2926, 5422, 5423, 5420,
    5433, 1553, 5452, 3668, 5599, 5737, 4080, 6020, 6108, 6191,
};

namespace {

constexpr int32_t M_SETCURRENTOPTION = 3519, M_FINDCREATECOLL = 4221;
constexpr int32_t kTooManyItems = qov::st(0x80122400);

// Callers must have checked that there is a current object. The atom is written on success alone.
int32_t currentOption(Act& a, int32_t* atom) {
  pblk out = qov::pbInt32(0, 0);
  if (int32_t rc = wobmth(a.c->current, nullptr, M_CURRENTOPTION, 1, &out); rc < 0) return rc;
  *atom = out.value.i32;
  return 0;
}

// Sets the current option of the current object to an interned text.
int32_t setOptionText(Act& a, qov::Skey text) {
  int32_t atom = 0;
  if (int32_t rc = currentOption(a, &atom); rc < 0) return rc;
  // An atom of 0 or less means the object has no option under way, so there is nowhere to store
  // the text.
  if (atom <= 0) return internalError(a, 20);
  pblk v = qov::pbSkey(static_cast<int16_t>(atom), text);
  return qov::setAttributes(a.c->current, 1, &v);
}

// Uses the StatGraph's own text pool, unlike upperKey in the data term actions, which uses the
// global store.
int32_t intern(Act& a, const char* text, int32_t length, qov::Skey* out) {
  return yrdstxt(a.sg->base.text_pool, text, length, out);
}

}  // namespace

// Without a current object the base class handles the option. Otherwise the keyword is recorded
// first and, for parameter 1, the glued equals sign after it, so the tokens keep source order
// before the object sees the option.
int32_t actGenericOption(Act& a) {
  if (!a.c->current) return forwardToBase(a);
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  if (a.p1 == 1)
    if (int32_t rc = appendGluedEquals(a); rc < 0) return rc;
  return forwardToCurrent(a);
}

int32_t actFixedOption(Act& a) {
  if (!a.c->current) return kNoCurrent;
  // The bound must match the table's size; a missing parameter arrives as -1 and is rejected here
  // too.
  if (a.p1 < 0 || a.p1 >= 34) return internalError(a, 17);
  pblk atom = qov::pbInt32(0, gStgAttributes[a.p1]);
  return wobmth(a.c->current, nullptr, M_SETCURRENTOPTION, 1, &atom);
}

// Parameter 0 appends the token's source text, any other value its value. The recorded source is
// the text in both cases.
int32_t actListItem(Act& a) {
  if (!a.c->current) return kNoCurrent;
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  const char* text = a.p1 == 0 ? a.token->text : a.token->value;
  int32_t length = a.p1 == 0 ? a.token->length : (text ? wzstlen(text) : 0);
  if (!text) return qov::st(0x80000000);
  // The buffer is passed by address because appending may replace it. Adding "b" to "a" gives "a
  // b" and a length of 3; the length is updated after success, so it keeps matching the buffer.
  int32_t n = stgAppendItem(&a.c->item_buf, a.c->item_len, text, length, ' ', a.c->pool);
  if (n < 0) return qov::kNoMemory;  // the buffer stays as it was
  a.c->item_len = n;
  return 0;
}

// Ends the list that actListItem built and stores it as one text in the current option. A list
// without items is stored as an empty text.
int32_t actStoreList(Act& a) {
  if (!a.c->current) return kNoCurrent;
  qov::Skey text = nullptr;
  int32_t rc = intern(a, a.c->item_buf ? a.c->item_buf : "", a.c->item_len, &text);
  if (rc >= 0) rc = setOptionText(a, text);
  // Released whether or not storing worked, so the next list starts from nothing; rc still carries
  // the earlier failure.
  if (a.c->item_buf) vmfree_handler(a.c->pool, a.c->item_buf, 0, 0);
  a.c->item_buf = nullptr;
  a.c->item_len = 0;
  return rc;
}

// Parameter 1 of 0 opens the collection, other values close it. Parameter 2 changes meaning with
// it: on opening, nonzero selects key=value entries rather than a list; on closing, a positive
// value is the largest number of items allowed.
int32_t actCollection(Act& a) {
  if (!a.c->current) return kNoCurrent;
  if (a.p1 == 0) {
    int32_t atom = 0;
    if (int32_t rc = currentOption(a, &atom); rc < 0) return rc;
    const char* kind = a.p2 != 0 ? "associativearray" : "list";
    pblk args[3] = {qov::pbInt16(132, static_cast<int16_t>(atom)), qov::pbString(4222, kind, wzstlen(kind)),
                    qov::pbObject(qov::A_NEWOBJ, nullptr)};
    if (int32_t rc = wobmth(a.c->current, nullptr, M_FINDCREATECOLL, 3, args); rc < 0) return rc;
    a.c->open_options = static_cast<qov::HostObject*>(args[2].value.p);
    return 0;
  }
  if (!a.c->open_options) return internalError(a, 25);
  int32_t rc = 0;
  if (a.p2 > 0) {
    int32_t count = 0;
    if (rc = itemCount(a.c->open_options, &count); rc < 0) return rc;
    // The limit is checked once, at the end: with a limit of 2 and three items the action fails,
    // and the text "2" is supplied for the message.
    if (count > a.p2) {
      char digits[12];
      wrmksub(1, digits, std::snprintf(digits, sizeof digits, "%d", a.p2));
      rc = kTooManyItems;
    }
  }
  // Closed even when there were too many items, so a later key or value cannot land in this
  // collection.
  a.c->open_options = nullptr;
  return rc;
}

int32_t actCollectionKey(Act& a) {
  if (!a.c->open_options) return internalError(a, 26);
  qov::Skey key = nullptr;
  if (int32_t rc = intern(a, a.token->text, a.token->length, &key); rc < 0) return rc;
  if (int32_t rc = addItem(a.c->tokens, qov::pbSkey(qov::A_ITEM, key)); rc < 0) return rc;
  if (int32_t rc = appendGluedEquals(a); rc < 0) return rc;
  // Set last, once the key and its equals sign are recorded; actCollectionValue then uses it.
  a.c->pending_key = key;
  return 0;
}

int32_t actCollectionValue(Act& a) {
  if (!a.c->open_options || !a.c->pending_key) return internalError(a, 27);
  qov::Skey value = nullptr;
  if (int32_t rc = intern(a, a.token->text, a.token->length, &value); rc < 0) return rc;
  if (int32_t rc = addItem(a.c->tokens, qov::pbSkey(qov::A_ITEM, value)); rc < 0) return rc;
  pblk args[2] = {qov::pbSkey(qov::A_KEY, a.c->pending_key), qov::pbSkey(qov::A_VALUE, value)};
  // Cleared before the add, so a key serves one value even if the add fails; a second value
  // without a new key is an internal error.
  a.c->pending_key = nullptr;
  return wobmth(a.c->open_options, nullptr, qov::M_ADD, 2, args);
}

}  // namespace xob
