// Automatic macro variables: names beginning SYS, VX or WBQ whose values come from the
// macro state block, the step status record, session options and host facts rather
// than from a symbol table; the stores that some of them accept; the read-only list; and
// the two host-name caches.
#include <cmath>
#include <cstring>
#include <string_view>

#include "frame/text.h"
#include "shell/symbols/spill.h"

using qov::EnvCtx;
using qov::MacroState;
using namespace symtab;

namespace {

// kNone is what lookup answers for a name missing from kAutomatic; automaticValue turns it into 0,
// so an unknown name is reported as not found rather than as empty.
enum class Auto {
  kNone, kErr, kInfo, kIndex, kRc, kLibrc, kFilrc, kLckrc, kDmg, kCc, kCharWidth, kMaxLong,
  kNcpu, kDsid, kPhase, kDevice, kHostInfo, kHostName, kTcpipHostName, kParm, kEscapeChar,
  kGraphics, kYrdPath, kDsn, kLast, kPbuff, kBuffr, kCmd, kEndian, kMsg, kJobId, kScp, kScpl,
  kSizeofLong, kSizeofPtr, kAddrBits, kSizeofUnicode, kUserId, kVlong, kVlong4, kDate9, kDate,
  kDay, kEnv, kMenv, kTime, kVer, kProcessName, kProcessId, kProcessMode, kStartId, kEncoding,
  kStartName, kProcName, kMacroName, kErrorText, kWarningText, kLogApplName, kNobs, kTimeZone,
  kTimeZoneIdent, kTimeZoneOffset, kDsname, kStr1, kStr2, kLib, kBdv,
};

struct AutoName {
  std::string_view name;
  Auto kind;
};

// Maps each spelling to the kind that automaticValue and yjsymps switch on. A new variable needs
// an enumerator, a row here and a case in automaticValue; if stores to it must be refused with a
// message, it also needs an entry in kReadOnly, which is kept separately.
constexpr AutoName kAutomatic[] = {
    {"SYSERR", Auto::kErr}, {"SYSINFO", Auto::kInfo}, {"SYSINDEX", Auto::kIndex},
    {"SYSRC", Auto::kRc}, {"SYSLIBRC", Auto::kLibrc}, {"SYSFILRC", Auto::kFilrc},
    {"SYSLCKRC", Auto::kLckrc}, {"SYSDMG", Auto::kDmg}, {"SYSCC", Auto::kCc},
    {"SYSCHARWIDTH", Auto::kCharWidth}, {"SYSMAXLONG", Auto::kMaxLong}, {"SYSNCPU", Auto::kNcpu},
    {"VXDSID", Auto::kDsid}, {"SYSDATASTEPPHASE", Auto::kPhase}, {"SYSDEVIC", Auto::kDevice},
    {"SYSHOSTINFOLONG", Auto::kHostInfo}, {"SYSHOSTNAME", Auto::kHostName},
    {"SYSTCPIPHOSTNAME", Auto::kTcpipHostName}, {"SYSPARM", Auto::kParm},
    {"SYSYRDESCAPECHAR", Auto::kEscapeChar}, {"SYSYRDGRAPHICS", Auto::kGraphics},
    {"SYSYRDPATH", Auto::kYrdPath}, {"SYSDSN", Auto::kDsn}, {"SYSLAST", Auto::kLast},
    {"SYSPBUFF", Auto::kPbuff}, {"SYSBUFFR", Auto::kBuffr}, {"SYSCMD", Auto::kCmd},
    {"SYSENDIAN", Auto::kEndian}, {"SYSMSG", Auto::kMsg}, {"SYSJOBID", Auto::kJobId},
    {"SYSSCP", Auto::kScp}, {"SYSSCPL", Auto::kScpl}, {"SYSSIZEOFLONG", Auto::kSizeofLong},
    {"SYSSIZEOFPTR", Auto::kSizeofPtr}, {"SYSADDRBITS", Auto::kAddrBits},
    {"SYSSIZEOFUNICODE", Auto::kSizeofUnicode}, {"SYSUSERID", Auto::kUserId},
    {"SYSVLONG", Auto::kVlong}, {"SYSVLONG4", Auto::kVlong4}, {"SYSDATE9", Auto::kDate9},
    {"SYSDATE", Auto::kDate}, {"SYSDAY", Auto::kDay}, {"SYSENV", Auto::kEnv},
    {"SYSMENV", Auto::kMenv}, {"SYSTIME", Auto::kTime}, {"SYSVER", Auto::kVer},
    {"SYSPROCESSNAME", Auto::kProcessName}, {"SYSPROCESSID", Auto::kProcessId},
    {"SYSPROCESSMODE", Auto::kProcessMode}, {"SYSSTARTID", Auto::kStartId},
    {"SYSENCODING", Auto::kEncoding}, {"SYSSTARTNAME", Auto::kStartName},
    {"SYSPROCNAME", Auto::kProcName}, {"SYSMACRONAME", Auto::kMacroName},
    {"SYSERRORTEXT", Auto::kErrorText}, {"SYSWARNINGTEXT", Auto::kWarningText},
    {"SYSLOGAPPLNAME", Auto::kLogApplName}, {"SYSNOBS", Auto::kNobs},
    {"SYSTIMEZONE", Auto::kTimeZone}, {"SYSTIMEZONEIDENT", Auto::kTimeZoneIdent},
    {"SYSTIMEZONEOFFSET", Auto::kTimeZoneOffset}, {"VXDSNAME", Auto::kDsname},
    {"VXSTR1", Auto::kStr1}, {"VXSTR2", Auto::kStr2}, {"VXLIB", Auto::kLib},
    {"WBQBDV", Auto::kBdv},
};

// Membership alone does not decide a store: yjsymps tries its special cases first, so SYSERR,
// SYSINFO and SYSCMD are listed here yet accept values of type K or D. An automatic name left out,
// such as SYSNOBS, is not thereby writable.
constexpr std::string_view kReadOnly[] = {
    "SYSADDRBITS", "SYSCHARWIDTH", "SYSCMD", "SYSDATASTEPPHASE", "SYSDATE", "SYSDATE9",
    "SYSDAY", "SYSENCODING", "SYSENDIAN", "SYSENV", "SYSERR", "SYSERRORTEXT",
    "SYSHOSTINFOLONG", "SYSHOSTNAME", "SYSINDEX", "SYSINFO", "SYSJOBID", "SYSLOGAPPLNAME",
    "SYSMACRONAME", "SYSMAXLONG", "SYSMENV", "SYSNCPU", "SYSYRDESCAPECHAR", "SYSYRDGRAPHICS",
    "SYSYRDPATH", "SYSPROCESSID", "SYSPROCESSMODE", "SYSPROCESSNAME", "SYSPROCNAME", "SYSSCP",
    "SYSSCPL", "SYSSIZEOFLONG", "SYSSIZEOFPTR", "SYSSIZEOFUNICODE", "SYSSTARTID",
    "SYSSTARTNAME", "SYSTCPIPHOSTNAME", "SYSTIME", "SYSTIMEZONE", "SYSTIMEZONEIDENT",
    "SYSTIMEZONEOFFSET", "SYSUSERID", "SYSVER", "SYSVLONG", "SYSVLONG4", "SYSWARNINGTEXT",
};

bool same(std::string_view a, const char* name, int32_t length) {
  return wzstcom(a.data(), static_cast<int32_t>(a.size()), name, length) == 0;
}

Auto lookup(const char* name, int32_t length) {
  for (const AutoName& a : kAutomatic)
    if (same(a.name, name, length)) return a.kind;
  return Auto::kNone;
}

// Capping at 33 rather than 32 keeps an overlong name distinguishable from its own 32-character
// prefix, and bounds the scan when no terminator follows.
int32_t nameLength(const char* name) { return static_cast<int32_t>(strnlen(name, 33)); }

// The step status record of the nearest environment that has one.
qov::StepStatus* stepStatus(EnvCtx* env) {
  for (EnvCtx* e = env; e; e = e->parent)
    if (e->principal->anchors->step_status)
      return static_cast<qov::StepStatus*>(e->principal->anchors->step_status);
  return nullptr;
}

// The ring is circular, so the element before its head is the last one, which is the innermost
// frame; null means that there is no ring.
qov::ExecFrame* innermostFrame(MacroState* ms) { return ms->frame_ring ? ms->frame_ring->prev : nullptr; }

// Decimal text of a number truncated toward zero; "." for a missing or unusable value.
int32_t numberToText(double d, char out[24]) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  // Both bounds are tested before the cast because converting a double outside the int64 range is
  // undefined. The lower test also rejects -2^63 itself, although that would fit.
  if ((bits >> 48) == 0xFFFF || !std::isfinite(d) || d <= -9223372036854775808.0 ||
      d >= 9223372036854775808.0) {
    out[0] = '.';
    return 1;
  }
  int64_t v = static_cast<int64_t>(std::trunc(d));
  // Negating in unsigned arithmetic cannot overflow. For d = -12.7, v is -12, the magnitude 12 and
  // the width 2 + 1 = 3, giving "-12".
  uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  int32_t w = zlwidth(magnitude) + (v < 0);
  wzclchr(v, out, w);
  return w;
}

// The answer buffers of yjsymgs, from the environment pool.
class Answer {
 public:
  // Holds the caller's output pointers without writing them; they are set only once text or number
  // has a buffer ready, so a path that returns 0 without calling either leaves them as yjsymgs
  // prepared them.
  Answer(EnvCtx* env, char** value, int32_t* length, int32_t* type)
      : env_(env), value_(value), length_(length), type_(type) {}
  // Copies the text, so the source may be a local buffer or a block about to be freed. Null text
  // or a negative length becomes an empty answer, which still counts as found and returns 1.
  int32_t text(const char* t, int64_t n) {
    if (!t || n < 0) n = 0;
    // Rounds up to a multiple of 64 with room for the terminator: 63 characters take 64 bytes,
    // while 64 characters take 128.
    uint64_t size = (static_cast<uint64_t>(n) + 1 + 63) / 64 * 64;
    auto* p = static_cast<char*>(allocOrEnd(envPool(env_), size, qov::kPoolTextZeroed));
    if (n > 0) std::memcpy(p, t, static_cast<size_t>(n));
    p[n] = 0;
    *value_ = p;
    *length_ = static_cast<int32_t>(n);
    *type_ = 'C';
    return 1;
  }
  int32_t text(std::string_view t) { return text(t.data(), static_cast<int64_t>(t.size())); }
  int32_t counted(const qov::CountedText& t) { return text(t.text, t.text ? t.length : 0); }
  int32_t cstring(const char* t) { return text(t, t ? wzstlen(t) : 0); }
  // A numeric answer is the eight raw bytes of the double with length 8 and type N, not digits;
  // the caller must copy the bytes out.
  int32_t number(double d) {
    auto* p = static_cast<char*>(allocOrEnd(envPool(env_), 8, qov::kPoolTextZeroed));
    std::memcpy(p, &d, 8);
    *value_ = p;
    *length_ = 8;
    *type_ = 'N';
    return 1;
  }

 private:
  EnvCtx* env_;
  char** value_;
  int32_t* length_;
  int32_t* type_;
};

// A session option by name as text (the host allocates it; flags 256).
int32_t optionText(EnvCtx* env, const char* option, Answer& a) {
  char* text = nullptr;
  int32_t length = 0, type = 0;
  int32_t rc = yyrcgef(option, 0, 256, &text, &length, &type, env);
  // A failed read is logged and answered as empty text, so the variable still counts as found.
  if (rc != 0) {
    yprrlog(0, rc);
    return a.text("", 0);
  }
  // The copy must be made before yyrfree releases the option's own buffer.
  a.text(text, length);
  yyrfree(text);
  return 1;
}

// An option by number into a local buffer; false when it cannot be read.
bool optionByNumber(EnvCtx* env, int32_t number, char* buffer, int32_t capacity, int32_t* length) {
  // Passes the caller's buffer in, with its capacity in *length, which holds the text's length
  // afterwards. This differs from optionText, where the call allocates the text and it must be
  // freed.
  char* text = buffer;
  *length = capacity;
  int32_t type = 0;
  if (yyrcgef(nullptr, number, 512, &text, length, &type, env) != 0) return false;
  return true;
}

// Builds the two-level name in one of two layouts. With last set, libref WORK and name ABC give
// "WORK.ABC" padded to 37 characters; otherwise the libref fills eight columns and the name at
// least 32, 40 in all. Returns 0 when either option cannot be read.
int32_t dataSetName(EnvCtx* env, bool last, Answer& a) {
  char name[256], libref[16];
  int32_t nlen = 0, llen = 0;
  if (!optionByNumber(env, 4449, name, sizeof name, &nlen)) return 0;
  nlen = wzstrip(name, nlen);
  // An empty name is treated like _NULL_, and the libref is not read at all in that case.
  bool null_name = nlen == 0 || (nlen == 6 && wzsteqn(name, 6, "_NULL_", 6));
  if (null_name) {
    if (last) return a.text("_NULL_");
    char t[40];
    std::memset(t, ' ', sizeof t);
    // Offset 8 leaves the libref columns blank, so this answer keeps the same 40-column layout as
    // a real data set.
    std::memcpy(t + 8, "_NULL_", 6);
    return a.text(t, 40);
  }
  if (!optionByNumber(env, 4440, libref, 8, &llen)) return 0;
  // Padding to exactly eight characters lets the code below copy a fixed width or search for the
  // first blank without needing a terminator.
  std::memset(libref + llen, ' ', static_cast<size_t>(8 - llen));
  // Sized for the longest result: eight characters of libref, the dot and a name that fills its
  // 256-byte buffer.
  char t[8 + 1 + 256];
  int32_t n = 0;
  if (last) {
    int32_t lib = 0;
    while (lib < 8 && libref[lib] != ' ') ++lib;
    if (lib > 0) {
      std::memcpy(t, libref, static_cast<size_t>(lib));
      t[lib] = '.';
      n = lib + 1;
    }
  } else {
    std::memcpy(t, libref, 8);
    n = 8;
  }
  std::memcpy(t + n, name, static_cast<size_t>(nlen));
  n += nlen;
  // n - nlen is the width of the prefix, and the name column is at least 32 wide. For "WORK.ABC",
  // n is 8 and nlen 3, so the total is 5 + 32 = 37; a name of 32 or more gets no padding.
  int32_t padded = n - nlen + (nlen < 32 ? 32 : nlen);
  std::memset(t + n, ' ', static_cast<size_t>(padded - n));
  return a.text(t, padded);
}

// Answers 0, not empty text, when no macro is running or no frame holds a buffer, so the caller
// sees the variable as undefined.
int32_t parmbuff(MacroState* ms, Answer& a) {
  if (!ms->scope_array || depthOf(ms) == 0) return 0;
  qov::ExecFrame* inner = innermostFrame(ms);
  if (!inner) return 0;
  // The innermost frame is accepted whether or not its locals are pushed; the frames before it
  // count only when locals_pushed is set. The walk stops at the first match or when the ring comes
  // back to its start.
  if (inner->parmbuff_text) return a.cstring(inner->parmbuff_text);
  for (qov::ExecFrame* f = inner->prev; f != inner; f = f->prev)
    if (f->locals_pushed && f->parmbuff_text) return a.cstring(f->parmbuff_text);
  return 0;
}

// The executable of the root environment's task: its name, or its identifier in hex.
int32_t processFact(EnvCtx* env, bool identifier, Answer& a) {
  void* exe = nullptr;
  int32_t rc = yytgexe(env->root, &exe);
  // A result of 1 for the root environment leads to a second try with no environment; after that
  // only a negative result counts as failure.
  if (rc == 1) rc = yytgexe(nullptr, &exe);
  const char* text = nullptr;
  int32_t length = 0;
  if (rc < 0 || wtinfo(exe, identifier ? 1 : 0, &text, &length) != 0) return a.text("", 0);
  if (!identifier) return a.text(text, length);
  char hex[33] = {};
  // The identifier must be exactly 16 bytes, since the answer is fixed at 32 hex digits; the 33rd
  // element of hex leaves room for a terminator.
  if (length != 16 || yytu2hx(reinterpret_cast<const uint8_t*>(text), hex) != 0) return a.text("", 0);
  return a.text(hex, 32);
}

// Resolves the name in three steps: hex text to a 16-byte identifier, identifier to task handle,
// handle to name. Failure of one step skips the rest and gives empty text without logging.
int32_t startName(MacroState* ms, Answer& a) {
  uint8_t id[16];
  void* task = nullptr;
  const char* text = nullptr;
  int32_t length = 0;
  if (yythx2u(ms->startid_text, id) != 0 || yytthdl(id, &task) != 0 ||
      wtinfo(task, 0, &text, &length) != 0)
    return a.text("", 0);
  return a.text(text, length);
}

// Shared by the name and identifier variables, which differ only in the service passed in. An
// error is logged and answered as empty text.
int32_t timeZone(int32_t (*service)(char*, int32_t*), Answer& a) {
  char buffer[64] = {};
  int32_t length = 0;
  if (int32_t rc = service(buffer, &length); rc != 0) {
    yprrlog(0, rc);
    return a.text("", 0);
  }
  // Clamps the reported length to the local buffer, so the copy stays within its 64 bytes.
  return a.text(buffer, length < 0 ? 0 : (length > 64 ? 64 : length));
}

// Allocates the cache on first use and keeps it in the state block. A zero length marks it as
// unfilled; readers test for that, so a failed query is tried again at the next read while a
// successful one is reused.
qov::HostNameCache* cacheOf(EnvCtx* env, qov::HostNameCache** slot) {
  if (!*slot) {
    *slot = static_cast<qov::HostNameCache*>(allocOrEnd(envPool(env), 320, qov::kPoolTextZeroed));
    std::memset(*slot, 0, sizeof **slot);
  }
  return *slot;
}

// Converts wide characters with the session transcoder into the cache (at most 256 bytes).
bool storeWide(const char32_t* wide, int32_t count, qov::HostNameCache* cache) {
  // The length is set only after a successful conversion, so every failure leaves it unchanged and
  // an empty cache stays marked as unfilled.
  auto* kh = static_cast<qov::KernelHandle*>(Exported_KQHandle);
  if (!kh || !kh->ops->make_transcoder) return false;
  auto* t = static_cast<qov::Transcoder*>(kh->ops->make_transcoder(kh, qov::gcb()->encoding->id));
  if (!t) return false;
  int32_t length = 0;
  if (t->ops->from_wide(t, wide, count, cache->text, 256, &length) != 0 || length < 0 ||
      length > 256)
    return false;
  cache->length = static_cast<uint16_t>(length);
  return true;
}

// Returns 1 with the answer filled in, or 0 when the variable has no value here. It relies on
// yjsymgs having checked that a macro state exists, because ms is used without a test; the step
// record may be missing and is tested case by case.
int32_t automaticValue(qov::TaskCtx* task, Auto kind, Answer& a) {
  EnvCtx* env = task->env;
  MacroState* ms = nearestState(env);
  qov::StepStatus* step = stepStatus(env);
  qov::OsInfo os{};
  // Queries the host only for the cases that need it, using the two platform pointers as the sign
  // that os is already filled. The structure lives in this call's frame, so fields stored inside
  // it must be copied out, as Answer::text does.
  auto osInfo = [&]() -> qov::OsInfo& {
    if (!os.long_platform && !os.short_platform) wzosinf(&os);
    return os;
  };
  switch (kind) {
    case Auto::kNone: return 0;
    case Auto::kErr: return a.number(step ? static_cast<double>(step->error_value) : 0);
    case Auto::kInfo: return a.number(step ? static_cast<double>(step->info_value) : 0);
    case Auto::kIndex: return a.number(ms->invocation_count);
    case Auto::kRc: return a.number(static_cast<double>(ms->rc_value));
    case Auto::kLibrc: return a.number(static_cast<double>(ms->librc_value));
    case Auto::kFilrc: return a.number(static_cast<double>(ms->filrc_value));
    case Auto::kLckrc: return a.number(static_cast<double>(ms->lckrc_value));
    case Auto::kDmg: return a.number(static_cast<double>(ms->dmg_value));
    case Auto::kCc: return a.number(step ? step->condition_code : 0);
    case Auto::kCharWidth: return a.number(1);
    case Auto::kMaxLong: {
      char t[24];
      // 2^53 = 9007199254740992, sixteen digits: up to here a double represents every integer
      // exactly. It is answered as text, not as a number.
      uint64_t v = uint64_t{1} << 53;
      int32_t w = zlwidth(v);
      wzclchr(static_cast<int64_t>(v), t, w);
      return a.text(t, w);
    }
    case Auto::kNcpu: return optionText(env, "CPUCOUNT", a);
    case Auto::kDsid: return a.number(ms->dsid_value);
    case Auto::kPhase: {
      auto* phase = static_cast<qov::StepPhase*>(env->anchors->step_phase);
      if (!phase) return a.text("", 0);
      // Without a phase record the answer is empty; a record whose phase is not yet set reads as
      // INITIALIZATION.
      return phase->current_phase ? a.cstring(phase->current_phase) : a.text("INITIALIZATION");
    }
    case Auto::kDevice: return optionText(env, "DEVICE", a);
    case Auto::kHostInfo: return a.counted(ms->hostinfo_text.text);
    case Auto::kHostName: {
      qov::HostNameCache* c = cacheOf(env, &ms->host_name_cache);
      // yjghstnm writes into this same cache through the state block, so c sees the result. If the
      // query fails the length is still zero and the answer is empty.
      if (c->length == 0) yjghstnm(env);
      return a.text(c->text, c->length);
    }
    case Auto::kTcpipHostName: {
      qov::HostNameCache* c = cacheOf(env, &ms->tcpip_host_name_cache);
      // Unlike the plain host name, a failed lookup here logs an error and raises the error
      // status, and it does so again at each read until one succeeds.
      if (c->length == 0) yjgthsnm(env);
      return a.text(c->text, c->length);
    }
    case Auto::kParm: return optionText(env, "SYSPARM", a);
    case Auto::kEscapeChar: {
      const char* c = yrdechar();
      return a.text(c, c ? 1 : 0);
    }
    case Auto::kGraphics: {
      char t[24];
      int32_t v = yrdgraph();
      uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      // The sign needs a column of its own: -1 has magnitude 1 and width 2.
      int32_t w = zlwidth(magnitude) + (v < 0);
      wzclchr(v, t, w);
      return a.text(t, w);
    }
    case Auto::kYrdPath: return a.cstring(yrdpath(0));
    case Auto::kDsn: return dataSetName(env, false, a);
    case Auto::kLast: return dataSetName(env, true, a);
    case Auto::kPbuff: return parmbuff(ms, a);
    case Auto::kBuffr: return a.cstring(ms->buffr_text);
    case Auto::kCmd: return a.cstring(ms->cmd_text);
    case Auto::kEndian: return a.text("LITTLE");
    case Auto::kMsg: return a.cstring(ms->msg_text);
    case Auto::kJobId: {
      qov::OsInfo& o = osInfo();
      return a.text(o.job_id, o.job_id_len > 16 ? 16 : o.job_id_len);
    }
    case Auto::kScp: {
      qov::OsInfo& o = osInfo();
      return a.text(o.short_platform, o.short_platform_len > 8 ? 8 : o.short_platform_len);
    }
    case Auto::kScpl: {
      qov::OsInfo& o = osInfo();
      return a.text(o.long_platform, o.long_platform_len);
    }
    case Auto::kSizeofLong: return a.text("8");
    case Auto::kSizeofPtr: return a.text("8");
    case Auto::kAddrBits: return a.text("64");
    case Auto::kSizeofUnicode: return a.text("4");
    case Auto::kUserId: {
      qov::OsInfo& o = osInfo();
      return a.text(o.user_id, o.user_id_len > 32 ? 32 : o.user_id_len);
    }
    case Auto::kVlong: {
      qov::OsInfo& o = osInfo();
      return a.text(o.version16, wzstrip(o.version16, 16));
    }
    case Auto::kVlong4: {
      qov::OsInfo& o = osInfo();
      return a.text(o.version18, wzstrip(o.version18, 18));
    }
    case Auto::kDate9: return a.cstring(ms->date9_text);
    case Auto::kDate: {
      const char* d = ms->date9_text;
      // Texts shorter than nine characters are answered whole, because the copy below reads up to
      // offset 8.
      if (!d || wzstlen(d) < 9) return a.cstring(d);
      char t[7];
      std::memcpy(t, d, 5);
      // Drops characters 5 and 6, which turns a four-digit year into two digits: "abcdefghi"
      // becomes "abcdehi".
      std::memcpy(t + 5, d + 7, 2);
      return a.text(t, 7);
    }
    case Auto::kDay: return a.cstring(ms->day_text);
    case Auto::kEnv: return a.cstring(ms->env_text);
    case Auto::kMenv: return a.text(&ms->menv_text, ms->menv_text ? 1 : 0);
    case Auto::kTime: return a.cstring(ms->time_text);
    case Auto::kVer: {
      // The stamp is a fixed eight-byte field without a guaranteed terminator, so its length is
      // found by trimming blanks and zero bytes from the end.
      int32_t n = 8;
      while (n > 0 && (ms->release_stamp[n - 1] == ' ' || ms->release_stamp[n - 1] == 0)) --n;
      return a.text(ms->release_stamp, n);
    }
    case Auto::kProcessName: return processFact(env, false, a);
    case Auto::kProcessId: return processFact(env, true, a);
    case Auto::kProcessMode: {
      auto* mode = static_cast<qov::CountedText*>(env->principal->anchors->process_mode);
      return mode && mode->length ? a.counted(*mode) : a.text("", 0);
    }
    // The text may fill all 32 characters with no terminator, hence the bounded scan.
    case Auto::kStartId: return a.text(ms->startid_text, static_cast<int64_t>(strnlen(ms->startid_text, 32)));
    case Auto::kEncoding: return a.cstring(ms->encoding_text);
    case Auto::kStartName: return startName(ms, a);
    case Auto::kProcName: {
      const char* name = nullptr;
      int32_t length = 0;
      int32_t rc = yalpnam(&name, &length);
      // The result is tested as a bit mask rather than for equality, and a null name is refused
      // even when those bits are clear.
      if ((static_cast<uint32_t>(rc) & static_cast<uint32_t>(qov::kNoProcName)) || !name) return a.text("", 0);
      return a.text(name, length);
    }
    case Auto::kMacroName: {
      qov::ExecFrame* f = innermostFrame(ms);
      return f ? a.text(f->name.text, f->name.length > 32 ? 32 : f->name.length) : a.text("", 0);
    }
    case Auto::kErrorText: return a.counted(ms->error_text);
    case Auto::kWarningText: return a.counted(ms->warning_text);
    case Auto::kLogApplName: return a.cstring(ms->logapplname_text);
    case Auto::kNobs: {
      char t[64];
      if (int32_t rc = wzcmchr(ms->nobs_value, t, 64); rc != 0) yprrlog(0, rc);
      int32_t length = 0;
      wzstjls(t, 64, 'L', &length, nullptr);
      return a.text(t, length);
    }
    case Auto::kTimeZone: return timeZone(xkgtznam, a);
    case Auto::kTimeZoneIdent: return timeZone(xkgtzid, a);
    case Auto::kTimeZoneOffset: {
      double offset = 0;
      if (int32_t rc = xkgtzoff(&offset); rc != 0) yprrlog(0, rc);
      return a.number(offset);
    }
    // The VX texts answer 0 while unset, so they read as undefined, whereas an unset SYS text such
    // as SYSMSG reads as empty.
    case Auto::kDsname: return ms->dsname_text ? a.cstring(ms->dsname_text) : 0;
    case Auto::kStr1: return ms->str1_text ? a.cstring(ms->str1_text) : 0;
    case Auto::kStr2: return ms->str2_text ? a.cstring(ms->str2_text) : 0;
    case Auto::kLib: return ms->lib_text ? a.cstring(ms->lib_text) : 0;
    case Auto::kBdv: return a.text(ms->bdv_text, ms->bdv_text[0] ? 1 : 0);
  }
  return 0;
}

// Replaces a text field of the state block with a copy of the value.
void replaceText(EnvCtx* env, char** field, const char* value, int32_t length) {
  // The copy is made before the old text is freed, so storing a value that points into the field
  // itself works. The old text must have come from the same environment pool, because it is
  // released there.
  char* copy = copyText(envPool(env), value, length, qov::kPoolTextZeroed);
  if (*field) vmfree_handler(envPool(env), *field, -1, qov::kFreeUnsized);
  *field = copy;
}

// For both types the value points to the eight bytes of a double, not to characters. D
// additionally opens the stores to SYSERR, SYSINFO and SYSCMD that N is refused.
bool isNumberType(int32_t type) { return type == 'N' || type == 'D'; }
double numberOf(const char* value) {
  double d;
  // Copying the bytes avoids assuming that the character pointer is aligned for a double.
  std::memcpy(&d, value, 8);
  return d;
}

// A number stored into an integer field; false when it has no integer value.
bool truncated(double d, int64_t* out) {
  // Applies the same limits as numberToText. On failure *out is left alone, so callers set it to 0
  // beforehand.
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  if ((bits >> 48) == 0xFFFF || !std::isfinite(d) || d <= -9223372036854775808.0 ||
      d >= 9223372036854775808.0)
    return false;
  *out = static_cast<int64_t>(std::trunc(d));
  return true;
}

// The unquoted copy of a store's value sets a session option.
void setOption(EnvCtx* env, const char* option, char* value, int32_t length, int32_t limit,
               bool report_all) {
  qov::MemoryPool* pool = qov::gcb()->global_pool;
  char* copy = copyText(pool, value, length, qov::kPoolTextZeroed);
  int32_t unquoted = length;
  if (yjundls(copy, length, &unquoted) != 0) {
    // The unquoted text is written back into the caller's buffer, which is why value is not const.
    // A terminator is added only when the text became shorter, so it falls inside the original
    // length.
    std::memcpy(value, copy, static_cast<size_t>(unquoted));
    if (unquoted < length) value[unquoted] = 0;
    length = unquoted;
  }
  // A positive limit cuts the text, and 0 means no limit: with a limit of 40, a 50-character value
  // is set from its first 40.
  int32_t rc = yyrcset(option, 0, qov::kOptionWriteText, copy, limit > 0 && length > limit ? limit : length, env);
  // Positive results are ignored. Negative ones are all logged when report_all is set; otherwise
  // only the refusal code is, compared after masking.
  if (rc < 0 && (report_all || qov::masked(rc) == qov::masked(qov::kOptionRefused))) yprrlog(0, rc);
  vmfree_handler(pool, copy, -1, qov::kFreeUnsized);
}

// Overwrites the field even when the value is unusable: it then becomes 0, a message names the
// variable, the error status is raised and -6 is returned. A numeric 3.9 is stored as 3.
int32_t storeReturnCode(int64_t* field, const char* name, char* value, int32_t length, int32_t type) {
  int64_t v = 0;
  bool ok = isNumberType(type) ? truncated(numberOf(value), &v) : wzrlchr(value, length, 1, &v) == 0;
  *field = ok ? v : 0;
  if (ok) return 1;
  ypmrlog(kSet, 349, nameLength(name), name);
  yyesxc(kErrorStatus);
  return -6;
}

}  // namespace

// Returns 0 with a null value and zero length when there is no macro state or no such variable,
// and *type is then not written. Otherwise the value is a fresh copy from the environment pool, so
// later stores do not change it.
int32_t yjsymgs(qov::TaskCtx* task, const char* name, char** value, int32_t* length, int32_t* aux,
                int32_t* type) {
  *value = nullptr;
  *length = 0;
  if (aux) *aux = 0;
  // This check is what allows automaticValue to use the state block without testing it.
  if (!nearestState(task->env)) return 0;
  Answer a(task->env, value, length, type);
  return automaticValue(task, lookup(name, nameLength(name)), a);
}

int32_t yjsymrdnly(qov::TaskCtx* task, const char* name, int32_t length) {
  for (std::string_view r : kReadOnly)
    if (same(r, name, length)) return 1;
  return 0;
}

// Returns 1 when the store was handled, 0 when the name takes no store here, -4 for a read-only
// name and -6 for an unusable value. The order matters: typed numeric fields come first, then the
// exceptions for internal types, then the read-only check, then the plain text fields. The value
// buffer may be changed when an option is set.
int32_t yjsymps(qov::TaskCtx* task, const char* name, char* value, int32_t value_length,
                int32_t type) {
  EnvCtx* env = task->env;
  MacroState* ms = nearestState(env);
  if (!ms) return 0;
  int32_t nlen = nameLength(name);
  Auto kind = lookup(name, nlen);
  bool number = isNumberType(type);
  switch (kind) {
    case Auto::kRc: return storeReturnCode(&ms->rc_value, name, value, value_length, type);
    case Auto::kLibrc: return storeReturnCode(&ms->librc_value, name, value, value_length, type);
    case Auto::kFilrc: return storeReturnCode(&ms->filrc_value, name, value, value_length, type);
    case Auto::kLckrc: return storeReturnCode(&ms->lckrc_value, name, value, value_length, type);
    case Auto::kDmg: return storeReturnCode(&ms->dmg_value, name, value, value_length, type);
    case Auto::kCc: {
      int64_t v = 0;
      bool ok = number ? truncated(numberOf(value), &v) : wzrlchr(value, value_length, 1, &v) == 0;
      // Both copies of the condition code are kept equal, and an unusable value resets them to 0.
      // With no step record a valid value is dropped, yet the store still returns 1.
      if (qov::StepStatus* step = stepStatus(env))
        step->condition_code = step->condition_copy = static_cast<int32_t>(ok ? v : 0);
      if (ok) return 1;
      ypmrlog(kSet, 350);
      yyesxc(kErrorStatus);
      return -6;
    }
    case Auto::kDsid:
      // This field keeps the full double, fraction included. Text that cannot be read becomes a
      // missing value instead of an error, so the store always returns 1.
      if (number)
        ms->dsid_value = numberOf(value);
      else if (yfxin(value, value_length, &ms->dsid_value) != 0)
        ms->dsid_value = missingValue();
      return 1;
    default: break;
  }
  char number_text[24];
  const char* text = value;
  int32_t text_length = value_length;
  // From here on every target holds text, so a number is first turned into digits: 7.9 is stored
  // as "7", and a missing value as ".".
  if (number) {
    text_length = numberToText(numberOf(value), number_text);
    text = number_text;
  }
  if (name[0] == 'S') {
    // Only types K and D may set these two; with another type the store falls through to the
    // read-only check and gets -4. This branch must therefore stay ahead of that check.
    if ((kind == Auto::kErr || kind == Auto::kInfo) && (type == 'K' || type == 'D')) {
      qov::StepStatus* step = stepStatus(env);
      int64_t v = 0;
      // The text form is limited to plus or minus 2147483647; the D form has only the limits of
      // truncated. An unusable value stores 0 and returns -6, with no message.
      bool ok = type == 'D' ? truncated(numberOf(value), &v)
                            : wzrlchr(value, value_length, 1, &v) == 0 && v >= -2147483647 &&
                                  v <= 2147483647;
      if (step) (kind == Auto::kErr ? step->error_value : step->info_value) = ok ? v : 0;
      return ok ? 1 : -6;
    }
    if (kind == Auto::kCmd && (type == 'K' || type == 'D')) {
      replaceText(env, &ms->cmd_text, text, text_length);
      return 1;
    }
    if (kind == Auto::kDevice || kind == Auto::kParm || kind == Auto::kDsn || kind == Auto::kLast) {
      // setOption writes the unquoted text back, so it needs a writable buffer: the local digits
      // for a number, the caller's own value otherwise.
      char* mutable_text = number ? number_text : value;
      const char* option = kind == Auto::kDevice ? "DEVICE" : kind == Auto::kParm ? "SYSPARM" : "_LAST_";
      // SYSDSN and SYSLAST both set _LAST_ and have every failure logged; the other two log only a
      // refusal. The store returns 1 whether or not the option was accepted.
      setOption(env, option, mutable_text, text_length, kind == Auto::kDevice ? 40 : 0,
                kind == Auto::kDsn || kind == Auto::kLast);
      return 1;
    }
    if (yjsymrdnly(task, name, nlen)) {
      ypmrlog(kSet, 36, nlen, name);
      yyesxc(kErrorStatus);
      return -4;
    }
    if (kind == Auto::kPbuff) {
      qov::ExecFrame* inner = innermostFrame(ms);
      // Outside a running macro there is no frame to own the buffer. The message and error status
      // report that, but the return value is still 1, so callers cannot detect it from the result.
      if (depthOf(ms) == 0 || !inner) {
        ypmrlog(kSet, 89);
        yyesxc(kErrorStatus);
        return 1;
      }
      // Stored in the innermost frame, the first place parmbuff looks, so a later read in the same
      // frame finds this text before one from an outer frame.
      replaceText(env, &inner->parmbuff_text, text, text_length);
      return 1;
    }
    if (kind == Auto::kBuffr) {
      replaceText(env, &ms->buffr_text, text, text_length);
      return 1;
    }
    if (kind == Auto::kMsg) {
      replaceText(env, &ms->msg_text, text, text_length);
      return 1;
    }
    return 0;
  }
  if (name[0] == 'V') {
    char** field = kind == Auto::kStr1 ? &ms->str1_text : kind == Auto::kStr2 ? &ms->str2_text
                 : kind == Auto::kDsname ? &ms->dsname_text : kind == Auto::kLib ? &ms->lib_text
                 : nullptr;
    // VXDSID was already handled in the switch, so a V name without a field here is unknown and
    // left to the caller.
    if (!field) return 0;
    replaceText(env, field, text, text_length);
    return 1;
  }
  if (kind == Auto::kBdv) {
    // Only the first character is kept. An empty value is stored as a blank, so reading it back
    // gives one blank rather than empty text.
    ms->bdv_text[0] = text_length > 0 ? text[0] : ' ';
    ms->bdv_text[1] = 0;
    return 1;
  }
  return 0;
}

// Returns 1 on every path, so success shows only in the cache: its length stays zero if the kernel
// handle, the query or the conversion fails.
int32_t yjghstnm(EnvCtx* env) {
  MacroState* ms = nearestState(env);
  auto* kh = static_cast<qov::KernelHandle*>(Exported_KQHandle);
  if (!ms || !kh || !kh->ops->query_key) return 1;
  char32_t wide[256];
  int32_t count = 0;
  if (kh->ops->query_key(kh, U"host.hostname", 13, wide, 256, &count) != 0) return 1;
  qov::HostNameCache* cache = cacheOf(env, &ms->host_name_cache);
  storeWide(wide, count, cache);
  return 1;
}

// Unlike yjghstnm, returns 1 only when the cache was filled. A failed load or lookup is logged and
// raises the error status; a missing macro state or a bad count returns 0 silently.
int32_t yjgthsnm(EnvCtx* env) {
  MacroState* ms = nearestState(env);
  auto* kh = static_cast<qov::KernelHandle*>(Exported_KQHandle);
  auto* ext = kh && kh->ops->load_extension
                  ? static_cast<qov::KqItcp*>(kh->ops->load_extension(kh, U"kqitcp", 6))
                  : nullptr;
  if (!ext) {
    ypsnlog("%s", "ERROR: The KQ TCP Extension could not be loaded.");
    yyesxc(kErrorStatus);
    return 0;
  }
  char32_t wide[256];
  // Goes in as the capacity of wide and comes back as the number of characters.
  int32_t count = 256;
  int32_t rc = ext->ops->host_name(ext, wide, &count, 2);
  // Released before the result is examined, so the failure path does not keep the extension.
  ext->ops->release(ext);
  if (rc != 0) {
    yprrlog(0, rc);
    yyesxc(kErrorStatus);
    return 0;
  }
  // The count comes from the extension, so it is checked against the size of wide before storeWide
  // reads that many characters.
  if (!ms || count < 0 || count > 256) return 0;
  qov::HostNameCache* cache = cacheOf(env, &ms->tcpip_host_name_cache);
  return storeWide(wide, count, cache) ? 1 : 0;
}
