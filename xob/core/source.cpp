// SOURCE capture and listing: the compiler records every token and layout marker in the
// StatGraph's token list; source (1810) turns the list back into listing items (converting
// the older form of templates stored with version "9.2" or none) and then lets the base
// template class list the rest.
#include <cstring>

#include "frame/frame.h"
#include "frame/method.h"
#include "host/atoms.h"
#include "host/services.h"
#include "host/status.h"
#include "xob/core/statgraph.h"

using qov::pblk;

namespace xob {
namespace {

constexpr int16_t kIterItem = 185;
constexpr int32_t kModeNoTokens = 596;
// Markers share the token list with texts and are told apart by type: a marker is an int32 item, a
// text an Skey.
constexpr int32_t kEnd = -1, kIndent = -3, kOutdent = -4, kGlue = -5, kBreak = -7;

int32_t addText(qov::HostObject* out, const char* t, int32_t len) {
  return addItem(out, qov::pbString(0, t, len));
}
int32_t addMarker(qov::HostObject* out, int32_t m) { return addItem(out, qov::pbInt32(0, m)); }

// "=" glued to both neighbours.
int32_t addGluedEquals(qov::HostObject* out) {
  int32_t rc = addMarker(out, kGlue);
  if (rc >= 0) rc = addText(out, "=", 1);
  if (rc >= 0) rc = addMarker(out, kGlue);
  return rc;
}

// In the older form layout was stored as one-character texts, which become markers here. A "("
// turns into the text and then a glue marker, a ")" into glue and then the text, so both cling to
// what they enclose. Longer texts pass unchanged.
int32_t convertOld(qov::HostObject* out, const char* t, int32_t len) {
  if (len != 1) return addText(out, t, len);
  int32_t rc = 0;
  switch (t[0]) {
    case '\n': return addMarker(out, kBreak);
    case '(':
      if (rc = addText(out, "(", 1); rc < 0) return rc;
      return addMarker(out, kGlue);
    case ')':
      if (rc = addMarker(out, kGlue); rc < 0) return rc;
      return addText(out, ")", 1);
    case ';': return addMarker(out, kEnd);
    case '<': return addMarker(out, kOutdent);
    case '=': return addGluedEquals(out);
    case '>': return addMarker(out, kIndent);
    default: return addText(out, t, len);
  }
}

}  // namespace

// The list keeps just the key of the text in text_pool, so dumpSource must be given the same pool
// to get the text back.
int32_t saveTokenSource(StatGraphData* sg, CompileCtx* ctx, const char* text, int32_t length) {
  qov::Skey k = nullptr;
  if (int32_t rc = yrdstxt(sg->base.text_pool, text, length, &k); rc < 0) return rc;
  return addItem(ctx->tokens, qov::pbSkey(qov::A_ITEM, k));
}

// The iterator must already stand on the first item, and count must not exceed the items left;
// sgSource binds it and reads the count just before.
int32_t dumpSource(qov::HostObject* iter, int32_t count, void* text_pool, qov::HostObject* out) {
  int32_t rc = 0;
  for (int32_t i = 0; i < count; ++i) {
    pblk cur = qov::pbNone(kIterItem);
    if (rc = qov::getAttributes(iter, 1, &cur); rc < 0) return rc;
    if (cur.type == qov::PBT_SKEY) {
      const char* t = nullptr;
      int32_t len = 0;
      if (rc = yrdgstr(text_pool, cur.value.skey, &t, &len); rc < 0) return rc;
      // An equals sign is stored as a plain token, so its glue is added at listing time.
      rc = len == 1 && t[0] == '=' ? addGluedEquals(out) : addText(out, t, len);
    } else {
      rc = addMarker(out, cur.value.i32);
    }
    if (rc < 0) return rc;
    if (rc = wobmth(iter, nullptr, qov::M_NEXT, 0, nullptr); rc < 0) return rc;
  }
  return rc;
}

int32_t dumpSource92(qov::HostObject* iter, int32_t count, void* text_pool, qov::HostObject* out) {
  if (count <= 0) return 0;
  int32_t rc = 0;
  for (int32_t i = 0; i < count; ++i) {
    pblk cur = qov::pbSkey(kIterItem, nullptr);
    if (rc = qov::getAttributes(iter, 1, &cur); rc < 0) return rc;
    const char* t = nullptr;
    int32_t len = 0;
    // The older form holds texts alone, so an item of another type ends the listing with an error.
    if (cur.type != qov::PBT_SKEY) return qov::kBadValueType;
    if (rc = yrdgstr(text_pool, cur.value.skey, &t, &len); rc < 0) return rc;
    if (rc = convertOld(out, t, len); rc < 0) return rc;
    if (rc = wobmth(iter, nullptr, qov::M_NEXT, 0, nullptr); rc < 0) return rc;
  }
  return rc;
}

int32_t sgSource(qov::HostObject* self, void* mctx, int32_t, int32_t argc, pblk* argv) {
  if (argc < 3) return qov::kInternal;
  StatGraphData* sg = statGraphOf(self);
  CompileCtx& c = sg->ctx;
  auto* out = static_cast<qov::HostObject*>(argv[0].value.p);
  // Mode 596 skips the recorded tokens, but the call to the base class below still takes place.
  if (argv[2].value.i32 != kModeNoTokens) {
    pblk version = qov::pbString(qov::A_VERSION, nullptr, 0);
    qov::getAttributes(self, 1, &version);
    int32_t vlen = version.status == qov::PBS_NOTSET ? 0 : version.value.n.count;
    const char* vtext = version.status == qov::PBS_NOTSET ? nullptr : version.tail.text;
    int32_t count = 0;
    int32_t rc = itemCount(c.tokens, &count);
    if (rc >= 0) {
      // Restarting on the token list makes each listing begin at the first token, wherever an
      // earlier one left the iterator.
      pblk bind = qov::pbObject(0, c.tokens);
      rc = wobmth(c.token_iter, nullptr, qov::M_RESTART, 1, &bind);
    }
    if (rc < 0) {
      xprrlog(0, rc);
      return rc;
    }
    // Only the first three characters count: "9.2" and "9.20" are old and "9.4" is not. A missing
    // or empty version is old as well, and the length test keeps memcmp from reading past a
    // shorter text.
    bool old = vlen == 0 || !vtext || (vlen >= 3 && std::memcmp(vtext, "9.2", 3) == 0);
    rc = old ? dumpSource92(c.token_iter, count, sg->base.text_pool, out)
             : dumpSource(c.token_iter, count, sg->base.text_pool, out);
    if (rc < 0) {
      xprrlog(0, rc);
      return rc;
    }
  }
  static const int16_t kLeftOut[] = {211, 3734, 3735, 3736, 5571, 4011, 3676, 5553, 613};
  // Three arguments are passed on and nine are added, one for each entry of kLeftOut, which makes
  // the 12 of the call. A longer kLeftOut needs the array size, the loop bound and that count
  // changed together.
  pblk args[12] = {argv[0], argv[1], argv[2]};
  for (int i = 0; i < 9; ++i) args[3 + i] = qov::pbInt32(650, kLeftOut[i]);
  // The call goes through the parent context so that the base class's method answers and this one
  // is not entered again.
  int32_t rc = wobmth(self, static_cast<qov::MethodCtx*>(mctx)->parent, M_SOURCE, 12, args);
  if (rc < 0) xprrlog(0, rc);
  return rc;
}

}  // namespace xob
