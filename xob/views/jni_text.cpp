// Java strings of the session's texts and back: stgNewStringUTF makes a UTF-16 copy of a
// text of the session encoding (Latin-1 or UTF-8) for NewString, never touching the caller's
// bytes; checkJNIException reports a pending Java exception with its text.
#include <cstring>

#include "bridge/jvm.h"
#include "frame/frame.h"
#include "frame/text.h"
#include "host/encodings.h"
#include "host/services.h"
#include "xob/views/render.h"

namespace xob::views {
namespace {

// Converts text between the session encoding and Java's UTF-16 in both directions. javaString
// sends bytes through toUtf16 to NewString, and checkJNIException brings a Throwable's text back
// through fromUtf16. Both converters ask utf8Session which encoding applies and otherwise map one
// byte to one unit. Explicit lengths are used on the way to Java, so the input needs no
// terminator.
bool utf8Session() {
  qov::EncodingDesc* e = qov::gcb()->encoding;
  return e && e->id == qov::kEncodingUtf8;
}

// UTF-16 units of text into out (capacity >= length * 2); the count.
int32_t toUtf16(const char* text, int32_t length, jchar* out) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  int32_t n = 0;
  if (!utf8Session()) {
    for (int32_t i = 0; i < length; ++i) out[n++] = t[i];
    return n;
  }
  for (int32_t i = 0; i < length;) {
    uint32_t c = t[i++];
    // The lead byte tells how many continuation bytes follow; a stray continuation byte gets 0 and
    // becomes U+FFFD.
    int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    if (c >= 0x80 && more == 0) c = 0xfffd;
    if (more) {
      // The mask keeps the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for 1, 2 or 3
      // followers. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
      uint32_t v = c & (0x3f >> more);
      bool bad = i + more > length;
      for (int k = 0; k < more && !bad; ++k) {
        // The offending byte is not consumed, so it is decoded afresh in the next round: E2 41 42
        // gives U+FFFD, then A and B.
        if ((t[i] & 0xc0) != 0x80) bad = true;
        else v = (v << 6) | (t[i++] & 0x3f);
      }
      c = bad ? 0xfffd : v;
    }
    // Code points above the 16-bit range need two units. U+1F600 leaves 0xF600, which gives D83D
    // and DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out[n++] = static_cast<jchar>(0xd800 | (c >> 10));
      out[n++] = static_cast<jchar>(0xdc00 | (c & 0x3ff));
    } else {
      out[n++] = static_cast<jchar>(c);
    }
  }
  return n;
}

// The session-encoding text of UTF-16 units into out (capacity bytes); its length.
int32_t fromUtf16(const jchar* u, int32_t count, char* out, int32_t capacity) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t c = u[i];
    // A high unit followed by a low one is joined to one code point and both are consumed, so in a
    // single-byte session the pair becomes one question mark.
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < count && u[i + 1] >= 0xdc00 && u[i + 1] < 0xe000)
      c = 0x10000 + ((c - 0xd800) << 10) + (u[++i] - 0xdc00);
    char b[4];
    int32_t k = 0;
    if (!utf8Session()) {
      b[k++] = static_cast<char>(c < 256 ? c : '?');
    } else if (c < 0x80) {
      b[k++] = static_cast<char>(c);
    } else if (c < 0x800) {
      b[k++] = static_cast<char>(0xc0 | (c >> 6));
      b[k++] = static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      b[k++] = static_cast<char>(0xe0 | (c >> 12));
      b[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      b[k++] = static_cast<char>(0x80 | (c & 0x3f));
    } else {
      b[k++] = static_cast<char>(0xf0 | (c >> 18));
      b[k++] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      b[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      b[k++] = static_cast<char>(0x80 | (c & 0x3f));
    }
    // Stops before a character that would not fit whole together with the terminator. With
    // capacity 1024 and 1021 bytes written, a three-byte character is left out.
    if (n + k >= capacity) break;
    std::memcpy(out + n, b, static_cast<size_t>(k));
    n += k;
  }
  out[n] = 0;
  return n;
}

}  // namespace

// The result is a local reference that the caller must delete. Null means bad arguments, no memory
// or a failed NewString, and only the last leaves an exception pending. A null text with length 0
// is allowed.
jstring javaString(JNIEnv* env, const char* text, int32_t length) {
  if (!env || length < 0 || (!text && length > 0)) return nullptr;
  jchar small[256];
  jchar* units = small;
  // Texts of up to 128 bytes use the stack buffer; 129 bytes would need 258 units and go to the
  // pool.
  if (length * 2 > 256) {
    units = static_cast<jchar*>(vmalcp_handler(qov::gcb()->global_pool, static_cast<uint64_t>(length) * 2 * sizeof(jchar), 0));
    if (!units) return nullptr;
  }
  const int32_t n = toUtf16(text, length, units);
  jstring s = env->NewString(units, n);
  if (units != small) vmfree_handler(qov::gcb()->global_pool, units, static_cast<int64_t>(length) * 2 * sizeof(jchar), 0);
  return s;
}

}  // namespace xob::views

jstring stgNewStringUTF(JNIEnv* env, const char* text, int32_t length) {
  return xob::views::javaString(env, text, length);
}

int32_t checkJNIException(JNIEnv* env) {
  if (!env) return 0;
  jthrowable t = env->ExceptionOccurred();
  if (!t) return 0;
  // Must come before the lookups below, since most JNI functions may not be called while an
  // exception is pending; t keeps the object reachable.
  env->ExceptionClear();
  jflush(env);
  char text[1024];
  int32_t n = 0;
  jclass cls = env->FindClass("java/lang/Throwable");
  jmethodID m = cls ? env->GetMethodID(cls, "toString", "()Ljava/lang/String;") : nullptr;
  auto s = m ? static_cast<jstring>(env->CallObjectMethod(t, m)) : nullptr;
  // Covers a failed lookup as well as a toString that throws itself; either way the message below
  // replaces the text.
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    s = nullptr;
  }
  if (s) {
    const jsize len = env->GetStringLength(s);
    const jchar* chars = env->GetStringChars(s, nullptr);
    if (chars) {
      n = xob::views::fromUtf16(chars, len, text, sizeof text);
      env->ReleaseStringChars(s, chars);
    }
    env->DeleteLocalRef(s);
  }
  if (cls) env->DeleteLocalRef(cls);
  env->DeleteLocalRef(t);
  if (n == 0) {
    const char* msg = nullptr;
    int32_t ml = 0;
    if (wkread(580, 911, &msg, &ml) >= 0 && msg && ml > 0) {
      n = ml < 1023 ? ml : 1023;
      std::memcpy(text, msg, static_cast<size_t>(n));
      text[n] = 0;
    }
  }
  wrmksub(1, text, n);
  return xob::views::kJavaException;
}
