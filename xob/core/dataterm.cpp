// Data terms and generated columns: the value of a data option (a column, a constant or an
// EVAL expression) becomes a data term; a statistical plot's own options become the
// statistic expression of a computed column whose generated names its role options take;
// band plots that name a fit plot get the columns of its confidence limits.
#include <cstring>

#include "frame/frame.h"
#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "host/status.h"
#include "xob/core/statgraph.h"
#include "xob/core/stgtables.h"
#include "xob/core/values.h"

using qov::pblk;

namespace xob {
namespace {

constexpr int32_t kNotSet = qov::st(0x80008002);
// Links two steps: buildAgExpression stores a copy of option 300 under this atom, and
// processDependentPlots carries it from the fit plot to its band plot.
constexpr int16_t kGroupCopy = 6159;

// Notes the given text for the message and returns kInternal, so a caller can report and leave in
// one return.
int32_t internal(const char* line) {
  wrmksub(2, "stggrpg", 7, line, wzstlen(line));
  return qov::kInternal;
}

// Sets the column base+suffix under the option of each index of a suffix list.
int32_t setColumns(StatGraphData* sg, const char* base, int32_t base_len, const int16_t* list, int32_t count) {
  int32_t rc = 0;
  for (int32_t i = 0; i < count; ++i) {
    int16_t idx = list[i];
    char col[64];
    // The buffer must hold the base and a three-character suffix with one byte to spare, so the
    // longest base accepted has 60 characters.
    if (base_len + 3 >= static_cast<int32_t>(sizeof col)) return internal("3249");
    std::memcpy(col, base, static_cast<size_t>(base_len));
    std::memcpy(col + base_len, StgAutogenVarSuffixes[idx], 3);
    qov::Skey name = nullptr;
    if (rc = yrdstxt(sg->base.text_pool, col, base_len + 3, &name); rc < 0) return rc;
    // One index picks both the suffix and the option that takes the column, so the two tables must
    // stay in step.
    rc = checkSetDynamic(&sg->ctx, name, gAutoVarAttrs[idx], qov::TK_COLUMN, 0, 0, 0, 2);
    if (rc < 0) return rc;
  }
  return rc;
}

// A typed value as text for an expression argument: pblkToSkey's text without the blanks
// that pad numbers.
int32_t valueText(StatGraphData* sg, const pblk& v, const char** t, int32_t* len) {
  // Only the length is shortened; the text behind it keeps its trailing blanks. Callers must use
  // the pair and not search for a terminator.
  qov::Skey k = nullptr;
  if (int32_t rc = pblkToSkey(sg->base.text_pool, &v, &k, 0); rc < 0) return rc;
  if (int32_t rc = yrdgstr(sg->base.text_pool, k, t, len); rc < 0) return rc;
  while (*len > 0 && (*t)[*len - 1] == ' ') --*len;
  return 0;
}

// Two null keys are equal and one null differs from any text. Comparing the pointers first saves
// reading the characters of a key compared with itself.
bool sameText(qov::Skey a, qov::Skey b) {
  if (!a || !b) return a == b;
  return a == b || (a->length == b->length && std::memcmp(a->text, b->text, static_cast<size_t>(a->length)) == 0);
}

}  // namespace

// Works out the text and the type of the term, optionally records its source for the listing, then
// sets it as option atom. An EVAL ends as a plain column, text or number if it holds a single
// term, otherwise as the name parseExpression gives it.
int32_t processDataTerm(StatGraphData* sg, qov::HostObject* statgraph, int32_t type,
                        qov::ParserToken* token, int32_t atom, int32_t collect, int32_t record) {
  CompileCtx& c = sg->ctx;
  int32_t k = token->kind;
  char buf[kNameBuffer];
  char name[kNameBuffer];
  const char* text = token->value ? token->value : "";
  int32_t len = wzstlen(text);
  // The listing keeps a term as written: a quoted text with its quotes, a name literal as
  // a literal (its value alone would read back as a column name).
  const char* source = token->text ? token->text : text;
  int32_t source_len = token->text ? token->length : len;
  int32_t mode = 3;
  bool written = false;
  // Type 5 still has to be gathered from the tokens; type 10 has the whole expression in one
  // token's value and continues as type 5. Its single stays 0, so it is treated as an expression
  // even if it is one word.
  if (type == 5 || type == 10) {
    int32_t blen = 0, single = 0;
    if (type == 5) {
      if (int32_t rc = collectExpression(&c, token, 0xC0, buf, sizeof buf, &blen, &single); rc < 0) return rc;
      if (blen == 0) return kEmptyEval;
    } else {
      // Cut to leave room for the terminator written below.
      blen = len < kNameBuffer - 1 ? len : kNameBuffer - 1;
      std::memcpy(buf, text, static_cast<size_t>(blen));
      buf[blen] = 0;
      type = 5;
    }
    source = buf;
    source_len = blen;
    if (single) {
      if (k == qov::kTermName || k == qov::kTermNameLiteral) type = qov::TK_COLUMN;
      else if (k == qov::kTermQuoted) type = qov::TK_TEXT;
      else if (k == qov::kTermInteger || k == qov::kTermNumber || k == qov::kTermDate || k == qov::kTermTime ||
               k == qov::kTermDateTime)
        type = qov::TK_NUMBER;
      else
        return kBadExprToken;
      text = buf;
      len = blen;
      // A single quoted string is its value; a name literal its name.
      if (k == qov::kTermQuoted || k == qov::kTermNameLiteral) {
        text = token->value ? token->value : "";
        len = wzstlen(text);
        written = k == qov::kTermNameLiteral;
      }
    } else if (c.flags & kArgPhase) {
      // In the argument phase the expression is kept as text, so no generated name is requested.
      text = buf;
      len = blen;
      mode = 2;
    } else {
      int32_t nlen = 0;
      if (int32_t rc = parseExpression(sg, statgraph, -1, buf, blen, name, &nlen); rc < 0) return rc;
      text = name;
      len = nlen;
      mode = 2;
    }
  } else {
    written = k == qov::kTermNameLiteral;
  }
  // Recorded before the text can be replaced below, so the listing gets the source form.
  if (record) {
    qov::Skey s = nullptr;
    if (int32_t rc = yrdstxt(sg->base.text_pool, source, source_len, &s); rc < 0) return rc;
    if (int32_t rc = addItem(c.tokens, qov::pbSkey(qov::A_ITEM, s)); rc < 0) return rc;
  }
  char as_written[kNameBuffer];
  // A name literal is passed on in its written form unless the flag says otherwise, because its
  // bare value would look like an ordinary name.
  if (written && !(c.flags & kArgPhaseWritten)) {
    int32_t wl = 0;
    if (int32_t rc = xtokstr(token, 1, as_written, sizeof as_written, &wl); rc < 0) return rc;
    text = as_written;
    len = wl < kNameBuffer - 1 ? wl : kNameBuffer - 1;
  }
  qov::Skey key = nullptr;
  if (int32_t rc = yrdstxt(sg->base.text_pool, text, len, &key); rc < 0) return rc;
  pblk value = qov::pbSkey(static_cast<int16_t>(atom), key);
  if (type == qov::TK_NUMBER && !(c.flags & kArgPhaseWritten)) {
    double d = 0;
    if (xtoknum(token, &d) < 0) return kShortStream;
    value = qov::pbDouble(static_cast<int16_t>(atom), d);
  }
  // Overrides whichever mode was chosen above, for expressions and plain terms alike.
  if (c.flags & kArgPhase) mode = 0;
  return checkSetDynamicPB(&c, &value, type, 0, type == qov::TK_DYNAMIC, collect, mode);
}

// Has the expression parsed, then hangs the suffixes on the name that comes back, one option for
// each index in the list.
int32_t autoGenerate(StatGraphData* sg, qov::HostObject* object, const char* text, int32_t length,
                     const int16_t* suffixes, int32_t count) {
  if (!text || length <= 0) return internal("3249");
  char name[kNameBuffer];
  int32_t nlen = 0;
  if (int32_t rc = parseExpression(sg, object, 29, text, length, name, &nlen); rc < 0) return rc;
  return setColumns(sg, name, nlen, suffixes, count);
}

// Builds the argument list of a statistic expression up to its closing parenthesis. Flag 1 omits
// the keyword, 2 reads a raw boolean, 4 quotes text. A positional X followed by KW with value 3
// gives X,KW=3) and *written 7. No terminator is added, so the caller must use that length.
int32_t buildAgExpression(StatGraphData* sg, qov::HostObject* object, char* out, int32_t room,
                          const int16_t* atoms, const int16_t* flags, int32_t count, int32_t* written) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    int16_t atom = atoms[i];
    int16_t f = flags[i];
    pblk v = f & 2 ? qov::pbBool(atom, 0) : qov::pbNone(atom);
    int32_t rc = f & 2 ? wobmth(object, nullptr, M_GETRAWBOOLATTR, 1, &v) : qov::getAttributes(object, 1, &v);
    // An option that is not set is no error; the next line skips it.
    if (rc < 0 && qov::masked(rc) != qov::masked(kNotSet)) return rc;
    if (rc != 0 || v.status == qov::PBS_NOTSET) continue;
    if (room <= 0) return internal("3775");
    // Copied before a list is cut to its first entry below, so the band plots receive the full
    // value.
    if (atom == 300) {
      pblk copy = v;
      copy.key = kGroupCopy;
      if (rc = qov::setAttributes(object, 1, &copy); rc < 0) return rc;
    }
    if (v.type == qov::PBT_PBLKLIST) {
      if (!v.tail.list || v.value.n.count < 1) continue;
      v = v.tail.list[0];
    }
    const char* t = nullptr;
    int32_t len = 0;
    if (rc = valueText(sg, v, &t, &len); rc < 0) return rc;
    bool quote = (f & 4) && v.type == qov::PBT_SKEY;
    const char* kw = nullptr;
    int32_t kwlen = 0;
    if (!(f & 1)) {
      if (rc = wobsels(atom, &kw, &kwlen); rc < 0) return rc;
    }
    // Counts the value, its comma, two quotes if needed, and the keyword with its equals sign. A
    // quoted five-character text under a four-letter keyword needs 5 + 1 + 2 + 5 = 13.
    int32_t need = len + 1 + (quote ? 2 : 0) + (f & 1 ? 0 : kwlen + 1);
    if (need > room) return internal("3775");
    char* p = out + n;
    if (!(f & 1)) {
      std::memcpy(p, kw, static_cast<size_t>(kwlen));
      p += kwlen;
      *p++ = '=';
    }
    if (quote) *p++ = '"';
    std::memcpy(p, t, static_cast<size_t>(len));
    p += len;
    if (quote) *p++ = '"';
    *p++ = ',';
    n += need;
    room -= need;
  }
  // The parenthesis takes the place of the last comma, so it needs no extra room. Only an empty
  // list has to find one free byte.
  if (n > 0 && out[n - 1] == ',') --n;
  else if (room <= 0) return internal("3775");
  out[n] = ')';
  *written = n + 1;
  return 0;
}

// Gives each band plot that names a fit plot the columns of that fit's limits. The fit plots must
// have their options and generated names by now, since these are read from them here.
int32_t processDependentPlots(StatGraphData* sg) {
  CompileCtx& c = sg->ctx;
  int32_t count = 0;
  if (int32_t rc = itemCount(c.band_refs, &count); rc < 0 || count == 0) return rc;
  pblk it = qov::pbObject(0, nullptr);
  if (int32_t rc = wobmth(c.band_refs, nullptr, qov::M_GETITERATOR, 1, &it); rc < 0) return rc;
  auto* iter = static_cast<qov::HostObject*>(it.value.p);
  // setColumns works through sg->ctx, so current is pointed at each band in turn. Failures inside
  // the loop break instead of returning, so that current is restored and the iterator deleted at
  // the end.
  qov::HostObject* saved = c.current;
  int32_t rc = 0;
  for (int32_t i = 0; i < count && rc >= 0; ++i) {
    pblk kv[2] = {qov::pbSkey(qov::A_ITERKEY, nullptr), qov::pbObject(qov::A_ITERVALUE, nullptr)};
    if (rc = qov::getAttributes(iter, 2, kv); rc < 0) break;
    qov::Skey ref = kv[0].value.skey;
    auto* band = static_cast<qov::HostObject*>(kv[1].value.p);
    pblk get[2] = {qov::pbSkey(qov::A_KEY, ref), qov::pbObject(qov::A_VALUE, nullptr)};
    auto* fit = wobmth(c.band_names, nullptr, qov::M_GET, 2, get) == 0
                    ? static_cast<qov::HostObject*>(get[1].value.p) : nullptr;
    if (!fit || !band) {
      // The name goes into the message, so the user can see which reference has no plot behind it.
      wrmksub(1, ref ? ref->text : "", ref ? ref->length : 0);
      rc = kNotDeclared;
      break;
    }
    pblk fitted = qov::pbNone(5375);
    if (qov::getAttributes(fit, 1, &fitted) >= 0 && fitted.status != qov::PBS_NOTSET)
      if (rc = qov::setAttributes(band, 1, &fitted); rc < 0) break;
    pblk group = qov::pbNone(kGroupCopy);
    if (qov::getAttributes(fit, 1, &group) >= 0 && group.status != qov::PBS_NOTSET)
      if (rc = qov::setAttributes(band, 1, &group); rc < 0) break;
    pblk names[3] = {qov::pbInt32(qov::A_STMTKIND, 0), qov::pbSkey(4439, nullptr), qov::pbSkey(4438, nullptr)};
    if (rc = qov::getAttributes(fit, 3, names); rc < 0) break;
    qov::Skey clm = names[1].status == qov::PBS_NOTSET ? nullptr : names[1].value.skey;
    qov::Skey cli = names[2].status == qov::PBS_NOTSET ? nullptr : names[2].value.skey;
    const int16_t* list = nullptr;
    // The name the band refers to decides which suffixes it gets. CLI is tested first and wins if
    // both options hold the same name.
    if (sameText(ref, cli)) list = gGrpCLIBandAVTags;
    else if (sameText(ref, clm)) list = gGrpCLMBandAVTags;
    else {
      rc = internal("3185");
      break;
    }
    pblk x = qov::pbSkey(1050, nullptr);
    if (rc = qov::getAttributes(fit, 1, &x); rc < 0) break;
    const char* t = nullptr;
    int32_t len = 0;
    if (x.status == qov::PBS_NOTSET || !x.value.skey || yrdgstr(sg->base.text_pool, x.value.skey, &t, &len) < 0 ||
        len < 3) {
      // The fit's column name must carry its three-character suffix.
      rc = internal("3190");
      break;
    }
    c.current = band;
    // Dropping the suffix recovers the base the fit's columns share: a 12-character name leaves 9,
    // and five names are built from it with the suffixes in list.
    if (rc = setColumns(sg, t, len - 3, list, 5); rc < 0) break;
    // Moved on only when another entry follows, so the iterator is not stepped past the last one.
    if (i + 1 < count) wobmth(iter, nullptr, qov::M_NEXT, 0, nullptr);
  }
  c.current = saved;
  wobmth(iter, nullptr, qov::M_DELETE, 0, nullptr);
  return rc;
}

}  // namespace xob
