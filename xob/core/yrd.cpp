// The output-delivery helpers: yrdscvl (used by the template core and the views) and the
// exported routines for output tables, matrices, search trees and quoted source texts.
#include "xob/core/yrd.h"

#include <cstring>

#include "frame/method.h"
#include "frame/support.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "host/status.h"

using qov::pblk;

namespace {

// Helpers that build output tables, columns and matrices by sending numbered methods with keyed
// argument lists to host objects, along with a few independent utilities. A column letter drives
// the table code: it is looked up in one format table, which supplies the width, decimals and flag
// of the column. The object calls mostly reduce the host status to 0 or 1 after logging a failure.
// The search tree is height-balanced and links records owned by the caller, and the quoting
// routine rewrites its buffer in place.
constexpr int32_t kAddColumn = 338, kLabelColumn = 346, kFinishTable = 298, kAddMatrix = 388;
// Key under which yrdscvl looks for a table's parent. Its length is passed there as a literal 7,
// so change both together.
constexpr char kParentKey[] = "^P_S_T^";

// Column defaults for one letter. Letters are case-sensitive: 'L' and 'l' are separate rows.
struct FormatRow {
  char letter;
  int32_t width, decimals, flag;
  // Null except for 'p'. yrdtab sends its extra format call only when this is set.
  const char* name;
};
constexpr FormatRow kFormats[] = {
    {'L', 6, 4, 0, nullptr},   {'c', 9, 6, 0, nullptr},  {'d', 3, 3, 0, nullptr},
    {'g', 12, 5, 'Y', nullptr}, {'i', 6, 3, 0, nullptr},  {'l', 30, 6, 0, nullptr},
    {'n', 8, 5, 'Y', nullptr},  {'p', 6, 5, 0, "PVALUE"}, {'s', 5, 5, 2, nullptr},
    {'t', 15, 6, 0, nullptr},
};

// Returns null for an unlisted letter, including the 0 that callers pass when they have no letter
// text.
const FormatRow* formatOf(char letter) {
  for (const FormatRow& f : kFormats)
    if (f.letter == letter) return &f;
  return nullptr;
}

// Only negative statuses count as failures; a positive one is neither logged nor reported and
// gives 0.
int32_t reportFailure(int32_t rc) {
  if (rc < 0) {
    xprrlog(0, rc);
    return 1;
  }
  return 0;
}

// An empty subtree counts as 0, so a leaf has height 1.
int32_t height(const xob::TreeLinks* n) { return n ? n->height : 0; }
// Relies on the stored heights of the children, so they must be correct before the parent is
// updated.
void update(xob::TreeLinks* n) {
  int32_t l = height(n->left), r = height(n->right);
  n->height = (l > r ? l : r) + 1;
}
// Lifts the left child, which must exist, above n and returns it as the new subtree root. The
// caller has to store that result in place of n.
xob::TreeLinks* rotateRight(xob::TreeLinks* n) {
  xob::TreeLinks* l = n->left;
  n->left = l->right;
  l->right = n;
  // n is now below l, so its height has to be settled first.
  update(n);
  update(l);
  return l;
}
// Mirror image of rotateRight; the right child must exist.
xob::TreeLinks* rotateLeft(xob::TreeLinks* n) {
  xob::TreeLinks* r = n->right;
  n->right = r->left;
  r->left = n;
  update(n);
  update(r);
  return r;
}

// Key length 0: a signed 32-bit key; else that many bytes compared unsigned.
int32_t compareKeys(const void* a, const void* b, int32_t len) {
  // memcpy lets the key sit at an unaligned offset, and comparing rather than subtracting avoids
  // overflow for keys such as -2147483648 and 1.
  if (len == 0) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : x > y;
  }
  return std::memcmp(a, b, static_cast<size_t>(len));
}
// The offset counts from the start of the record, tree links included.
const char* keyAt(const void* node, int32_t offset) { return static_cast<const char*>(node) + offset; }

// Recursive insert that returns the possibly new root of the subtree, which each level stores back
// into its parent link. found receives the record that ends up holding the key.
xob::TreeLinks* insert(xob::TreeLinks* root, xob::TreeLinks* node, int32_t len, int32_t off,
                       xob::TreeLinks** found) {
  if (!root) {
    // The links are set here, so a caller need not clear them in a new record.
    node->left = node->right = nullptr;
    node->height = 1;
    *found = node;
    return node;
  }
  int32_t c = compareKeys(keyAt(node, off), keyAt(root, off), len);
  // A duplicate key leaves the tree as it was and the new record unlinked.
  if (c == 0) {
    *found = root;
    return root;
  }
  if (c < 0) root->left = insert(root->left, node, len, off, found);
  else root->right = insert(root->right, node, len, off, found);
  update(root);
  // Positive means left-heavy. One insertion can push this to 2 or -2 at most, which a single or
  // double rotation repairs.
  int32_t balance = height(root->left) - height(root->right);
  if (balance > 1) {
    // Inner grandchild taller: turn the child first. Inserting 3, 1, 2 makes 2 the right child of
    // 1; the left turn puts 2 above 1, and the right turn then puts 2 above both 1 and 3.
    if (height(root->left->right) > height(root->left->left)) root->left = rotateLeft(root->left);
    return rotateRight(root);
  }
  if (balance < -1) {
    if (height(root->right->left) > height(root->right->right)) root->right = rotateRight(root->right);
    return rotateLeft(root);
  }
  return root;
}

}  // namespace

// Looks a name up in a table and, when walk is nonzero, in its chain of parents until it is found.
// The result is an empty value when nothing is found or the call fails.
void yrdscvl(pblk* out, qov::HostObject* table, qov::Skey name, int32_t walk) {
  pblk args[2] = {qov::pbSkey(0, name), qov::pbCounted(0, qov::PBT_PBLKLIST, 0, nullptr)};
  int32_t rc = wobmth(table, nullptr, qov::M_GET, 2, args);
  // Only a not-found status moves on to the parent; any other failure ends the search.
  while (walk && qov::masked(rc) == qov::masked(qov::kNotFound)) {
    pblk parent[2] = {qov::pbString(0, kParentKey, 7), qov::pbObject(0, nullptr)};
    // With no parent to go to, rc still holds the not-found status, so the output stays empty.
    if (wobmth(table, nullptr, qov::M_GET, 2, parent) != 0 || !parent[1].value.p) break;
    table = static_cast<qov::HostObject*>(parent[1].value.p);
    // The previous call may have written to this slot, so it is reset to an empty list before
    // reuse.
    args[1] = qov::pbCounted(0, qov::PBT_PBLKLIST, 0, nullptr);
    rc = wobmth(table, nullptr, qov::M_GET, 2, args);
  }
  *out = pblk{};
  if (rc != 0) return;
  if (args[1].type == qov::PBT_PBLKLIST) {
    // Of a list reply only the first item is taken; an empty list leaves the cleared value.
    if (args[1].tail.list) *out = *args[1].tail.list;
  } else {
    *out = args[1];
  }
}

// One matching bit of mask is enough for 1; a missing control block gives 0.
int32_t yrdqbit(void* context, int32_t mask) {
  const qov::OutputControlBlock* b = yrdggcb(context);
  return b && (b->flags & mask) ? 1 : 0;
}

// Quotes the first part characters of buffer in place and moves the remainder behind them. Type 1
// uses double quotes, other types single quotes, and type 3 adds a trailing n. Returns the length
// of the quoted piece alone, or -1 with the buffer unchanged. No terminator is written.
int32_t quote_me(char* buffer, int32_t length, int32_t type, int32_t part, int32_t capacity) {
  if (!buffer || length < 0 || part < 0 || part > length) return -1;
  if (part == 0) part = length;
  const char q = type == 1 ? '"' : '\'';
  // Macro characters are active inside double quotes, so only type 1 text containing & or % needs
  // the %nrstr( ) wrapper.
  bool macro = type == 1 && (std::memchr(buffer, '&', static_cast<size_t>(part)) ||
                             std::memchr(buffer, '%', static_cast<size_t>(part)));
  // Two quotes, plus 8 for "%nrstr(" and its closing parenthesis, plus 1 for the n. For type 1,
  // the text a&b( takes 10 + 3 + 2 = 15: %nrstr("a&b%(").
  int32_t quoted = 2 + (macro ? 8 : 0) + (type == 3 ? 1 : 0);
  for (int32_t i = 0; i < part; ++i) {
    char c = buffer[i];
    quoted += 1 + (c == q) + (macro && (c == '%' || c == '(' || c == ')'));
  }
  int32_t rest = length - part;
  // Summed in 64 bits so that large lengths can't wrap, and tested before the first write.
  if (static_cast<int64_t>(quoted) + rest > capacity) return -1;
  // Build from the end so the source bytes are read before they are overwritten.
  std::memmove(buffer + quoted, buffer + part, static_cast<size_t>(rest));
  int32_t w = quoted;
  if (macro) buffer[--w] = ')';
  if (type == 3) buffer[--w] = 'n';
  buffer[--w] = q;
  for (int32_t i = part - 1; i >= 0; --i) {
    char c = buffer[i];
    buffer[--w] = c;
    // Writing runs backwards, so the escape character stored after c ends up in front of it.
    if (c == q) buffer[--w] = q;
    else if (macro && (c == '%' || c == '(' || c == ')')) buffer[--w] = '%';
  }
  buffer[--w] = q;
  // w has come down to exactly 7 here, the length of the prefix.
  if (macro) std::memcpy(buffer, "%nrstr(", 7);
  return quoted;
}

// Adds a record and returns the one holding its key: node itself if it was linked, or the existing
// record for a duplicate. Comparing the result with node tells the two apart.
void* yrdbdf(xob::TreeLinks** root, xob::TreeLinks* node, int32_t key_length, int32_t key_offset) {
  if (!root || !node || key_length < 0) return nullptr;
  xob::TreeLinks* found = nullptr;
  *root = insert(*root, node, key_length, key_offset, &found);
  return found;
}

int32_t yrdbdf2() { return 0; }

// key_record needs only its key, at the same offset as in the tree's records. Length and offset
// must match those used for insertion, or the descent follows a different order.
void* yrdfdf(xob::TreeLinks** root, const void* key_record, int32_t key_length, int32_t key_offset) {
  xob::TreeLinks* n = root ? *root : nullptr;
  while (n) {
    int32_t c = compareKeys(keyAt(key_record, key_offset), keyAt(n, key_offset), key_length);
    if (c == 0) return n;
    n = c < 0 ? n->left : n->right;
  }
  return nullptr;
}

// A nonzero copy passes the value itself as the second argument; zero passes a one-item list built
// on it.
int32_t yrdadvl(qov::HostObject* table, qov::Skey name, pblk* value, int32_t copy) {
  pblk args[2] = {qov::pbSkey(0, name), copy ? *value : qov::pbList(0, 1, value)};
  // Drops any key the caller's value carries, so it goes in under key 0 like the list form.
  if (copy) args[1].key = 0;
  return wobmth(table, nullptr, qov::M_ADD, 2, args);
}

void get_format(char letter, const char** format_name, int32_t* flag, int32_t* decimals, int32_t* width) {
  const FormatRow* f = formatOf(letter);
  *format_name = f ? f->name : nullptr;
  *flag = f ? f->flag : 0;
  // For an unknown letter, decimals and width keep whatever the caller put in them, so they must
  // be initialized beforehand.
  if (f) {
    *decimals = f->decimals;
    *width = f->width;
  }
}

// Adds one column described by its letter, returning 0 on success and 1 on refusal or failure.
int32_t yrdinsc(qov::HostObject* table, const char* column, const char* label, const char* letter,
                void* buffer) {
  char l = letter ? letter[0] : 0;
  const FormatRow* f = formatOf(l);
  // A letter without a format has no width or decimals to pass: the column is refused.
  if (!f) return 1;
  pblk label_v = qov::pbSkey(138, yrdtxt(label));
  pblk name_v = qov::pbSkey(296, yrdtxt(column));
  pblk buffer_v = qov::pbPtr(285, qov::PBT_BUFFER, buffer);
  // These letters send fixed settings instead of the width and decimals of their format row: 'l'
  // passes -256, not 30.
  if (l == 'c' || l == 'l' || l == 't') {
    pblk a[5] = {label_v, name_v, buffer_v, qov::pbInt32(289, l == 'l' ? -256 : -32), qov::pbInt32(103, 6)};
    return reportFailure(wobmth(table, nullptr, kAddColumn, 5, a));
  }
  if (l == 'p') {
    pblk a[6] = {qov::pbSkey(340, yrdtxt("PVALUE")), label_v, name_v, buffer_v, qov::pbInt32(289, -32),
                 qov::pbInt32(103, 5)};
    return reportFailure(wobmth(table, nullptr, kAddColumn, 6, a));
  }
  pblk a[6] = {qov::pbInt32(272, f->width), qov::pbInt32(270, f->flag), label_v, name_v, buffer_v,
               qov::pbInt32(103, f->decimals)};
  return reportFailure(wobmth(table, nullptr, kAddColumn, 6, a));
}

// Adds one value to a column. The letter decides how the untyped pointer is read, so it must point
// to a double for d, n and p, an int32_t for i, and a terminated text for l and s.
int32_t yrdaddf(qov::HostObject* table, const char* column, const void* value, const char* letter) {
  char l = letter ? letter[0] : 0;
  pblk a[3] = {qov::pbSkey(296, yrdtxt(column)), {}, {}};
  // Raised to 3 only when a format name goes along with the value.
  int32_t n = 2;
  const char* text = static_cast<const char*>(value);
  switch (l) {
    case 'd': a[1] = qov::pbDouble(0, *static_cast<const double*>(value)); break;
    case 'i': a[1] = qov::pbInt32(0, *static_cast<const int32_t*>(value)); break;
    // Longer text is cut to 30 characters here and to 256 for 's'.
    case 'l': a[1] = qov::pbString(0, text, min(wzstlen(text), 30)); break;
    case 's': a[1] = qov::pbString(0, text, min(wzstlen(text), 256)); break;
    case 'n':
    case 'p':
      a[1] = qov::pbDouble(0, *static_cast<const double*>(value));
      a[2] = qov::pbSkey(340, yrdtxt(l == 'n' ? "BEST8." : "PNAME6."));
      n = 3;
      break;
    default: {
      char shown[2] = {l, 0};
      xebug("yrdaddfact: unknown format %s", shown);
      return 1;
    }
  }
  return reportFailure(wobmth(table, nullptr, qov::M_ADD, n, a));
}

namespace {

// Does nothing when either array is null; otherwise out needs room for count handles.
void textsToSkeys(qov::Skey* out, const char* const* texts, int32_t count) {
  for (int32_t i = 0; out && texts && i < count; ++i) out[i] = yrdtxt(texts[i]);
}

}  // namespace

// Sends a count by count matrix: count goes in under both 390 and 391, and the one handle array
// out under both 409 and 399. The handles are filled in before the call.
int32_t yrdmat(qov::HostObject* object, const char* name, qov::Skey* out, void* values, int32_t count,
               const char* const* texts, int32_t width, int64_t, qov::Skey a9, qov::Skey a10, qov::Skey a11) {
  textsToSkeys(out, texts, count);
  pblk a[17] = {qov::pbSkey(339, yrdtxt(name)), qov::pbSkey(138, a11), qov::pbSkey(296, a10),
                qov::pbPtr(389, 11, values), qov::pbInt32(390, count), qov::pbInt32(391, count),
                qov::pbString(105, "sc", 2), qov::pbInt32(278, width), qov::pbPtr(409, 67, out),
                qov::pbPtr(399, 67, out), qov::pbInt32(371, 2), qov::pbSkey(267, a10), qov::pbInt32(280, 1),
                qov::pbInt32(366, 1), qov::pbPtr(396, qov::PBT_CHAR, nullptr), qov::pbPtr(397, qov::PBT_CHAR, nullptr),
                qov::pbSkey(394, a9)};
  return reportFailure(wobmth(object, nullptr, kAddMatrix, 17, a));
}

// Counterpart of yrdmat for labels already held in a record, passed under 408 and 398, so no texts
// are converted.
int32_t yrdmatv(qov::HostObject* object, const char* name, void* values, int32_t count, void* record,
                int32_t width, int64_t, qov::Skey a8, qov::Skey a9, qov::Skey a10) {
  pblk a[17] = {qov::pbSkey(339, yrdtxt(name)), qov::pbSkey(138, a10), qov::pbSkey(296, a9),
                qov::pbPtr(389, 11, values), qov::pbInt32(390, count), qov::pbInt32(391, count),
                qov::pbString(105, "sc", 2), qov::pbInt32(278, width), qov::pbPtr(408, qov::PBT_RECORD, record),
                qov::pbPtr(398, qov::PBT_RECORD, record), qov::pbInt32(371, 2), qov::pbSkey(267, a9),
                qov::pbInt32(280, 1), qov::pbInt32(366, 1), qov::pbPtr(396, qov::PBT_CHAR, nullptr),
                qov::pbPtr(397, qov::PBT_CHAR, nullptr), qov::pbSkey(394, a8)};
  return reportFailure(wobmth(object, nullptr, kAddMatrix, 17, a));
}

// Vector form: 390 is fixed at 1, 391 carries count, and the handles are passed once, under 399.
int32_t yrdvec(qov::HostObject* object, const char* name, qov::Skey* out, void* values, int32_t count,
               const char* const* texts, int32_t width, int64_t, qov::Skey a9, qov::Skey a10) {
  textsToSkeys(out, texts, count);
  pblk a[12] = {qov::pbSkey(339, yrdtxt(name)), qov::pbSkey(138, a10), qov::pbSkey(296, a9),
                qov::pbPtr(389, 11, values), qov::pbInt32(390, 1), qov::pbInt32(391, count),
                qov::pbInt32(278, width), qov::pbPtr(399, 67, out), qov::pbInt32(280, 0),
                qov::pbSkey(267, a9), qov::pbInt32(280, 1), qov::pbInt32(366, 1)};
  return reportFailure(wobmth(object, nullptr, kAddMatrix, 12, a));
}

// Creates a table object, adds its columns in order and finishes it. The first negative status
// skips the remaining steps, is logged and makes the result null.
qov::HostObject* yrdtab(const xob::TableDesc* t, qov::HostObject* factory) {
  pblk c[6] = {qov::pbString(qov::A_FAMILY, "yrd", 3), qov::pbString(qov::A_CLASSNAME, "data", 4),
               qov::pbObject(qov::A_NEWOBJ, nullptr), qov::pbInt32(qov::A_INITATTRS, -1),
               qov::pbSkey(296, yrdtxt(t->name)), qov::pbSkey(qov::A_TEXT, yrdtxt(t->label))};
  int32_t rc = wobmth(factory, nullptr, qov::M_CREATEOBJECT, 6, c);
  auto* table = static_cast<qov::HostObject*>(c[2].value.p);
  // Success without an object becomes an error, so no column call is made on a null table.
  if (rc >= 0 && !table) rc = qov::kNoClass;
  for (int32_t i = 0; rc >= 0 && i < t->count; ++i) {
    const xob::TableColumn& col = t->columns[i];
    const char* format = nullptr;
    // Zeros matter here, since get_format may leave width and decimals alone.
    int32_t flag = 0, decimals = 0, width = 0;
    get_format(col.letter, &format, &flag, &decimals, &width);
    pblk a[7] = {qov::pbInt32(272, width), qov::pbInt32(270, flag), qov::pbSkey(138, yrdtxt(col.label)),
                 qov::pbSkey(296, yrdtxt(col.name)), qov::pbPtr(285, qov::PBT_BUFFER, col.buffer),
                 qov::pbInt32(289, col.letter == 'l' ? -256 : -32), qov::pbInt32(103, decimals)};
    rc = wobmth(table, nullptr, kAddColumn, 7, a);
    if (rc >= 0 && format) {
      // Columns are numbered from 1 in this call, so the first one (i = 0) is sent as 1.
      pblk b[2] = {qov::pbInt32(347, i + 1), qov::pbSkey(340, yrdtxt(format))};
      rc = wobmth(table, nullptr, kLabelColumn, 2, b);
    }
  }
  if (rc >= 0) rc = wobmth(table, nullptr, kFinishTable, 0, nullptr);
  if (rc < 0) {
    xprrlog(0, rc);
    return nullptr;
  }
  return table;
}
