// The word-scanner block of an environment (ytinit) and its default title (ytitini): the
// scanner's constants and special characters, a sub-pool, its resources, the session
// options it writes back once, and the title text read once per environment chain.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "frame/frame.h"
#include "host/services.h"
#include "host/status.h"
#include "sup/init.h"

namespace {

using qov::WordScannerBlock;

using sup::kFreeUnsized;
using sup::kZeroFill;
constexpr int32_t kZeroFillTracked = qov::kPoolTextZeroed;
constexpr int32_t kReadWithType = 257;
constexpr int32_t kReadText = 256;
constexpr int32_t kWriteBack = 0x400;
constexpr int32_t kWriteBackRoot = 0x401;
constexpr int32_t kWrite4629 = 0x8000401;
constexpr uint32_t kSkipEnvFlag = 0x800;
constexpr int32_t kTranslationStatusBytes = 12;

// The thirty session options that ytinit reads and writes back unchanged, in order.
struct WriteBackOption {
  int32_t number;
  bool is_text;
  int32_t WordScannerBlock::*changed;  // cleared afterwards; null for none
};
constexpr WriteBackOption kWriteBackOptions[] = {
    {4350, false, nullptr},
    {4351, true, &WordScannerBlock::changed_4351},
    {4150, true, nullptr},
    {4360, false, &WordScannerBlock::changed_4360},
    {4126, false, &WordScannerBlock::changed_4126},
    {4138, false, &WordScannerBlock::changed_4138},
    {4264, false, &WordScannerBlock::changed_4264},
    {4294, false, &WordScannerBlock::changed_4294},
    {4287, false, &WordScannerBlock::changed_4287},
    {4257, false, &WordScannerBlock::changed_4257},
    {4262, true, &WordScannerBlock::changed_4262},
    {4455, false, &WordScannerBlock::changed_4455},
    {4286, false, &WordScannerBlock::changed_4286},
    {4288, false, &WordScannerBlock::changed_4288},
    {4361, false, &WordScannerBlock::changed_4361},
    {4371, false, &WordScannerBlock::changed_4371},
    {4218, false, &WordScannerBlock::changed_4218},
    {4232, false, &WordScannerBlock::changed_4232},
    {4289, false, &WordScannerBlock::changed_4289},
    {4292, false, &WordScannerBlock::changed_4292},
    {4372, false, &WordScannerBlock::changed_4372},
    {4136, false, &WordScannerBlock::changed_4136},
    {4254, false, &WordScannerBlock::changed_4254},
    {4353, true, &WordScannerBlock::changed_4353},
    {4127, false, &WordScannerBlock::changed_4127},
    {4387, false, &WordScannerBlock::changed_4387},
    {4357, true, &WordScannerBlock::changed_4357},
    {4200, true, &WordScannerBlock::changed_4200},
    {4258, false, &WordScannerBlock::changed_4258},
    {4333, false, &WordScannerBlock::changed_4333},
};
static_assert(std::size(kWriteBackOptions) == 30);

// Top bytes of option 4413's type word for which the registry override does not apply.
constexpr uint8_t kNoOverrideTypes[] = {2, 3, 4, 5, 7, 12, 13, 14, 16};

// The text of a character option: the host's copy (released with yyrfree) or a block of
// the environment's pool holding the registry override.
class OptionText {
 public:
  explicit OptionText(qov::MemoryPool* pool) : pool_(pool) {}
  ~OptionText() { release(); }
  OptionText(const OptionText&) = delete;
  OptionText& operator=(const OptionText&) = delete;
  char** hostSlot() { return &text_; }
  void takeBlock(char* block, int32_t n) {
    release();
    text_ = block;
    length = n;
    from_pool_ = true;
  }
  void release() {
    if (text_) {
      if (from_pool_)
        vmfree_handler(pool_, text_, -1, kFreeUnsized);
      else
        yyrfree(text_);
    }
    text_ = nullptr;
    from_pool_ = false;
  }
  const char* text() const { return text_; }
  int32_t length = 0;

 private:
  qov::MemoryPool* pool_;
  char* text_ = nullptr;
  bool from_pool_ = false;
};

// The registry value CORE\VEZ\INIT TRANOPT as a block of the environment's pool, or null
// when it is absent or cannot be read. The second query gets the size actually allocated,
// and only the length it returns is used.
char* readTranopt(qov::EnvCtx* env, int32_t* length) {
  static constexpr char kKey[] = "CORE\\VEZ\\INIT";
  static constexpr char kValue[] = "TRANOPT";
  auto ok = [](int32_t rc) { return rc == 0 || qov::masked(rc) == qov::masked(qov::kMoreData); };
  void* key = nullptr;
  if (yaaopen(kKey, sizeof kKey - 1, &key) != 0) return nullptr;
  char* block = nullptr;
  int32_t size = 0;
  if (ok(yaaqval(key, kValue, sizeof kValue - 1, nullptr, 0, &size, nullptr)) && size > 0) {
    block = static_cast<char*>(
        vmalcp_handler(env->pool, static_cast<uint64_t>(size), kZeroFillTracked));
    int32_t got = -1;
    if (block && !(ok(yaaqval(key, kValue, sizeof kValue - 1, block, size, &got, nullptr)) && got >= 0 &&
                   got <= size)) {
      vmfree_handler(env->pool, block, -1, kFreeUnsized);
      block = nullptr;
    }
    *length = got;
  }
  yaaclos(key);
  return block;
}

// Option 4413, with its registry override, written back for an environment that is its
// own root; then option 4629, written back when it is not empty.
int32_t writeTranslationOptions(qov::EnvCtx* env) {
  OptionText opt(env->pool);
  int32_t type = 0;
  if (int32_t rc = yyrcgef(nullptr, 4413, kReadWithType, opt.hostSlot(), &opt.length, &type, env);
      rc < 0)
    return rc;
  uint8_t top = static_cast<uint8_t>(static_cast<uint32_t>(type) >> 24);
  bool typed = std::find(std::begin(kNoOverrideTypes), std::end(kNoOverrideTypes), top) !=
               std::end(kNoOverrideTypes);
  if (!typed && !(env->flags & kSkipEnvFlag)) {
    int32_t length = 0;
    if (char* value = readTranopt(env, &length)) {
      if (!vzatl(' ', value, length))
        opt.takeBlock(value, length);
      else
        vmfree_handler(env->pool, value, -1, kFreeUnsized);
    }
  }
  if (opt.length > 0 && sup::isOwnRoot(env))
    if (int32_t rc = yyrcset(nullptr, 4413, type | kWriteBackRoot, opt.text(), opt.length, env);
        rc != 0)
      return rc;
  opt.release();

  OptionText second(env->pool);
  if (int32_t rc =
          yyrcgef(nullptr, 4629, kReadWithType, second.hostSlot(), &second.length, &type, env);
      rc < 0)
    return rc;
  if (second.length > 0)
    if (int32_t rc = yyrcset(nullptr, 4629, kWrite4629, second.text(), second.length, env); rc < 0)
      return rc;
  return 0;
}

int32_t readNumber(qov::EnvCtx* env, int32_t number, int32_t* out) {
  double value = 0;
  int32_t type = 0;
  if (int32_t rc = yyrngef(nullptr, 0, number, 0, 0, &value, &type, env); rc < 0) return rc;
  *out = sup::truncToInt32(value);
  return 0;
}

int32_t writeBackOption(qov::EnvCtx* env, const WriteBackOption& o) {
  int32_t type = 0;
  if (o.is_text) {
    OptionText text(env->pool);
    if (int32_t rc =
            yyrcgef(nullptr, o.number, kReadText, text.hostSlot(), &text.length, &type, env);
        rc < 0)
      return rc;
    return std::min(0,
                    yyrcset(nullptr, o.number, type | kWriteBack, text.text(), text.length, env));
  }
  double value = 0;
  if (int32_t rc = yyrngef(nullptr, 0, o.number, 0, 0, &value, &type, env); rc < 0) return rc;
  return std::min(0, yyrnset(nullptr, 0, o.number, 0, type | kWriteBack, value, env));
}

// The title cache of the nearest environment of the chain that has one, and the pool of
// the environment that holds it (a cached copy must live as long as the cache).
qov::TitleCache* findTitleCache(qov::EnvCtx* env, qov::MemoryPool** owner_pool) {
  constexpr int kMaxDepth = 256;  // a malformed chain ends the search instead of looping
  qov::EnvCtx* e = sup::principalOf(env);
  for (int depth = 0; e && depth < kMaxDepth; ++depth) {
    qov::EnvCtx* p = e->principal;
    if (!p) break;
    if (p->anchors && p->anchors->title_cache) {
      *owner_pool = p->pool;
      return static_cast<qov::TitleCache*>(p->anchors->title_cache);
    }
    e = p->parent;
  }
  return nullptr;
}

}  // namespace

int32_t ytinit(qov::EnvCtx* env) {
  qov::EnvCtx* p = sup::principalOf(env);
  auto* w = sup::hangBlock<WordScannerBlock>(p, &qov::EnvAnchors::word_scanner);
  if (!w) return qov::kNoMemory;
  w->limit_304 = 1021;

  if (sup::textsNeedTranslation()) {
    uint8_t status[kTranslationStatusBytes] = {};
    int32_t encoding = qov::gcb()->encoding ? qov::gcb()->encoding->id : 0;
    if (int32_t rc = wztxtri(env, &w->translation, encoding, 28, status); rc != 0) return rc;
  }

  w->dollar = '$';
  w->hash = '#';
  w->vbar = '|';
  w->tilde = '~';
  w->at = '@';
  std::memcpy(w->varying, "$VARYING", sizeof w->varying);
  std::memcpy(w->operators, "=+{[:", sizeof w->operators);
  std::memcpy(w->specials, "!#$@[]^`{}|~", sizeof w->specials);
  constexpr int16_t kCodes[4] = {27, 611, 658, 2021};
  std::copy(std::begin(kCodes), std::end(kCodes), w->codes);

  if (wmrpc(&w->sub_pool, 0, 1024, kZeroFill, env->pool) < 0) return qov::kNoMemory;
  for (int32_t kind : {5, 6, 7})
    if (int32_t rc = ytrtreg(env, kind, 0); rc != 0) return rc;

  if (int32_t rc = writeTranslationOptions(env); rc != 0) return rc;

  w->active = 1;
  if (int32_t rc = readNumber(env, 4253, &w->opt_4253); rc < 0) return rc;
  if (int32_t rc = readNumber(env, 4188, &w->opt_4188); rc < 0) return rc;

  for (const WriteBackOption& o : kWriteBackOptions) {
    if (int32_t rc = writeBackOption(env, o); rc < 0) return rc;
    if (o.changed) w->*o.changed = 0;
  }

  if (int32_t rc = ytrakin(env); rc != 0) return rc;
  ytitini(env);
  return 0;
}

int32_t ytitini(qov::EnvCtx* env) {
  qov::EnvCtx* p = sup::principalOf(env);
  auto* w = static_cast<WordScannerBlock*>(p->anchors->word_scanner);
  if (!w) return qov::kNotFound;
  auto* t = static_cast<qov::TitleBlock*>(
      vmalcp_handler(p->pool, sizeof(qov::TitleBlock), kZeroFillTracked));
  if (!t) {
    ytnomem(env);  // does not return
    return qov::kNoMemory;
  }
  w->title = t;
  t->word_336 = 1;
  t->word_340 = 0;
  t->in_use = 1;

  // The text: from the cache, else read from the host and, when there is a cache, copied
  // into it. A text that cannot be read gives an empty title.
  qov::MemoryPool* cache_pool = nullptr;
  qov::TitleCache* cache = findTitleCache(env, &cache_pool);
  const char* text = nullptr;
  int32_t length = 0;
  if (cache && cache->text) {
    text = cache->text;
    length = std::max(0, cache->length);
  } else if (wkread(205, 121, &text, &length) != 0 || !text || length < 0) {
    text = nullptr;
    length = 0;
  } else if (cache) {
    if (auto* copy = static_cast<char*>(
            vmalcp_handler(cache_pool, static_cast<uint64_t>(length) + 1, kZeroFillTracked))) {
      std::memcpy(copy, text, static_cast<size_t>(length));
      copy[length] = 0;
      cache->text = copy;
      cache->length = length;
    }
  }

  auto* buffer =
      static_cast<char*>(vmalcp_handler(p->pool, qov::kTitleBufferSize, kZeroFillTracked));
  if (!buffer) {
    ytnomem(env);
    return qov::kNoMemory;
  }
  t->text = buffer;
  t->size = qov::kTitleBufferSize;
  int32_t n = std::min(length, qov::kTitleBufferSize);
  if (n > 0) std::memcpy(buffer, text, static_cast<size_t>(n));
  t->length = static_cast<int16_t>(n);
  return ggtfdst(env, buffer, n, n);
}
