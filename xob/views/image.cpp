// The graph image object (YRD.STATGRAPHIMAGE): new reads the image size, resolution and
// output object; render runs the in-process Java renderer through JNI, another renderer class
// through the host's Java call service, or the external rendering program, then converts the
// raster result with the image module "QOVZIMG " or inserts a vector one into the output.
// Whatever render made (module, temporary file, Java references) is released on every path.
#include "xob/views/image.h"

#include <jni.h>

#include <unistd.h>

#include <cstring>

#include "bridge/jvm.h"
#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/files.h"
#include "host/graphics.h"
#include "host/services.h"
#include "xob/core/classdef.h"
#include "xob/views/render.h"

namespace xob::views {
namespace {

using qov::HostObject;
using qov::pblk;

// The limit counts the A_ARGS replacements followed in one walk: eight are accepted and the ninth
// ends it with kRenderArgs, so a list that leads back to itself cannot loop forever.
inline constexpr int32_t kMaxArgsNesting = 8;
// The size includes the closing NUL, so the longest text is 1023 bytes, the number that the
// refusal messages quote.
inline constexpr int32_t kTextBuffer = 1024;

// The image data lies inside the object itself, instance_offset bytes from its start. kSpec
// declares its size, so the pointer lives exactly as long as the object and is not freed
// separately.
StatGraphImageData* dataOf(HostObject* o) {
  return reinterpret_cast<StatGraphImageData*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
}

// Walks a pblk list with the A_ARGS rule: a pblk with atom 174 replaces the rest of the list
// by its nested list (bounded nesting).
template <typename Fn>
int32_t walkArgs(int32_t argc, pblk* argv, Fn&& fn) {
  // argc and argv are the walk's own copies, so redirecting them to a nested list leaves the
  // caller's list untouched.
  int32_t depth = 0;
  for (int32_t i = 0; i < argc; ++i) {
    if (argv[i].key == qov::A_ARGS && argv[i].type == qov::PBT_PBLKLIST) {
      if (++depth > kMaxArgsNesting) return kRenderArgs;
      argc = argv[i].value.n.count;
      argv = argv[i].tail.list;
      // The loop's ++i turns -1 into 0, so the walk resumes at the first entry of the nested list.
      // Entries that followed the A_ARGS one are never visited.
      i = -1;
      continue;
    }
    // A negative result of the callback ends the walk and becomes its result; zero and positive
    // results are ignored.
    if (int32_t rc = fn(argv[i]); rc < 0) return rc;
  }
  return 0;
}

// A text of an argument (skey from the global store, or a counted string) copied into a
// 1024-byte buffer; a longer text is refused, never cut.
int32_t copyText(const pblk& v, char* out, int32_t* length) {
  const char* t = nullptr;
  int32_t n = 0;
  if (v.type == qov::PBT_SKEY) {
    // A null key, or a type other than the three handled here, succeeds and leaves out and length
    // as they were. With a fresh Text that means an empty string.
    if (!v.value.skey) return 0;
    if (int32_t rc = yrdgstr(nullptr, v.value.skey, &t, &n); rc < 0) return rc;
  } else if (v.type == qov::PBT_STRING) {
    t = v.tail.text;
    n = v.value.n.count;
  } else if (v.type == qov::PBT_CSTRING) {
    t = v.value.cs;
    n = t ? wzstlen(t) : 0;
  } else {
    return 0;
  }
  // The test is >= because the NUL needs a byte as well: 1023 bytes fit, 1024 are refused.
  if (n >= kTextBuffer) {
    wrmksub(2, "xob/stgimg", 10, "1023", 4);
    return kCounterLimit;
  }
  if (n > 0) std::memcpy(out, t, static_cast<size_t>(n));
  out[n] = 0;
  *length = n;
  return 0;
}

// s is NUL-terminated and n excludes the NUL, so code that changes one must change the other.
// given records that the argument was present, which can be true while n is 0.
struct Text {
  char s[kTextBuffer] = {0};
  int32_t n = 0;
  bool given = false;
};

// render's arguments.
struct RenderArgs {
  Text infile, datafile, imagetype, imagefile, renderer, style, mapfile;
  // This holds eight blank-padded characters with no NUL, and is undefined until readArgs fills
  // it. Copy it to a longer buffer before using it as a C string.
  char imagefileref[8];
  bool has_fileref = false;
  JNIEnv* env = nullptr;
  // The object, Java and environment pointers are borrowed from the caller; render's clean-up does
  // not release them.
  HostObject* models = nullptr;
  jobject mapprovider = nullptr;
  int32_t vector = 0, utf8 = 0;
  int16_t directout = 0, libname = 0;
  qov::Skey outitem = nullptr;
};

// Unknown keys are skipped. For the plain values a repeated key overwrites the earlier one, so the
// last entry wins.
int32_t readArgs(int32_t argc, pblk* argv, RenderArgs* a) {
  std::memset(a->imagefileref, ' ', 8);
  auto text = [](const pblk& v, Text* t) {
    // The flag is set before the copy, so an argument with an empty or null text still counts as
    // given.
    t->given = true;
    return copyText(v, t->s, &t->n);
  };
  return walkArgs(argc, argv, [&](const pblk& v) -> int32_t {
    switch (v.key) {
      case qov::A_INFILE: return text(v, &a->infile);
      // For the optional texts a null value leaves given false, just as if the argument had been
      // left out.
      case qov::A_DATAFILE: return v.value.p ? text(v, &a->datafile) : 0;
      case qov::A_JNIENV: a->env = static_cast<JNIEnv*>(v.value.p); return 0;
      case qov::A_DATAMODELS: a->models = static_cast<HostObject*>(v.value.p); return 0;
      case qov::A_MAPPROVIDER: a->mapprovider = static_cast<jobject>(v.value.p); return 0;
      case qov::A_IMAGETYPE: return text(v, &a->imagetype);
      case qov::A_IMAGEFILE: return text(v, &a->imagefile);
      case qov::A_RENDERER: return v.value.p ? text(v, &a->renderer) : 0;
      case qov::A_STYLEELEM: return v.value.p ? text(v, &a->style) : 0;
      case qov::A_VECTOROUT: a->vector = v.value.i32; return 0;
      case qov::A_MAPFILE: return v.value.p ? text(v, &a->mapfile) : 0;
      case qov::A_IMAGEFILEREF: {
        Text t;
        if (int32_t rc = text(v, &t); rc < 0) return rc;
        if (t.n > 0) {
          // Only the first eight bytes are taken, and a shorter name keeps the blanks set at the
          // start of readArgs. An empty name leaves has_fileref false, so output goes to the image
          // file name.
          std::memcpy(a->imagefileref, t.s, static_cast<size_t>(t.n < 8 ? t.n : 8));
          a->has_fileref = true;
        }
        return 0;
      }
      case qov::A_UTF8: a->utf8 = v.value.i32; return 0;
      case qov::A_DIRECTOUT: a->directout = v.value.i16; return 0;
      case qov::A_LIBNAME: a->libname = v.value.i16; return 0;
      case qov::A_OUTITEM: a->outitem = v.value.skey; return 0;
      default: return 0;
    }
  });
}

// Prefixes a relative name with the working directory, in place. With the directory "/work" (5
// bytes) and the name "a.xml" (5 bytes), the name moves to offset 6, the slash goes to offset 5
// and n becomes 11. Missing, empty and already absolute names stay as they are.
int32_t makeAbsolute(Text* t) {
  if (!t->given || t->n == 0 || t->s[0] == '/') return 0;
  char dir[kTextBuffer];
  if (!::getcwd(dir, sizeof dir)) return kCounterLimit;
  const int32_t d = wzstlen(dir);
  // The sum covers directory, slash and name; reaching 1024 would leave no byte for the NUL.
  if (d + 1 + t->n >= kTextBuffer) {
    wrmksub(2, "xob/stgimg", 10, "1023", 4);
    return kCounterLimit;
  }
  // The name moves first, because the directory is then written over its old place. The regions
  // can overlap, hence memmove, and the extra byte carries the NUL along.
  std::memmove(t->s + d + 1, t->s, static_cast<size_t>(t->n + 1));
  std::memcpy(t->s, dir, static_cast<size_t>(d));
  t->s[d] = '/';
  t->n += d + 1;
  return 0;
}

// Comparing lengths first keeps memcmp within both texts and stops a mere prefix from matching.
bool equals(const Text& t, const char* s) { return t.n == wzstlen(s) && std::memcmp(t.s, s, static_cast<size_t>(t.n)) == 0; }

void timingLine(const StatGraphImageData* d, const char* label) { xob::views::timingLine(d->octx, label); }

// Step 13's clean-up, run on every path when render returns.
struct RenderCleanup {
  // Each member is filled as soon as its resource exists, so an early return releases just what
  // was acquired up to that point.
  const StatGraphImageData* d = nullptr;
  qov::ImageLibObject* lib = nullptr;
  void* module = nullptr;
  JNIEnv* env = nullptr;
  jobject renderer = nullptr;
  jclass cls = nullptr;
  // The contents are meaningful only once has_temp is true; the destructor reads them under that
  // condition.
  char fileref[8];
  bool has_temp = false;
  // Set after a vector insertion when the output object still needs the temporary file; the file
  // reference then stays assigned.
  bool keep = false;
  ~RenderCleanup() {
    // The library object came from the module's entry point, so it is closed before the module is
    // released.
    if (lib) lib->close(lib);
    if (module) widelet(module);
    if (env && renderer) env->DeleteLocalRef(renderer);
    if (env && cls) env->DeleteLocalRef(cls);
    if (has_temp && !keep && xxrexsl(fileref, 8) == 0) xxrdasg(fileref, 8);
    if (d) timingLine(d, "End server:RENDER");
  }
};

// out must have 16 bytes. The longest 32-bit value, -2147483648, takes 12 with its NUL.
void decimal(int32_t v, char* out) { xpsstr(out, 16, "%d", v); }

// Vela: the external program with its arguments and environment.
int32_t runVela(const StatGraphImageData* d, const RenderArgs& a, const char* current, const char* outtype) {
  const qov::LocaleInfo* li = nullptr;
  if (int32_t rc = wztxgcli(qov::currentEnv(), &li); rc < 0) return rc;
  // The default stays in force when no locale name is available or when it has 63 bytes or more.
  char locale[64] = "en_US";
  if (li && li->name && li->name_len > 0 && li->name_len < 63) {
    std::memcpy(locale, li->name, li->name_len);
    locale[li->name_len] = 0;
  }
  char root[kTextBuffer], r[kTextBuffer];
  int32_t n = 0;
  if (int32_t rc = wzosvar("QOVROOT", root, kTextBuffer, &n); rc < 0) return rc;
  // The product directory is derived from QOVROOT by replacing everything from "QOVFoundation" on.
  // "/opt/QOVFoundation/x" gives at = 5, so r becomes "/opt/QOVYRDGraphics/9.4" and n is 5 + 18 =
  // 23. A root without that part falls back to DIZ_YRD_GRAPHICS.
  const int32_t at = wzstndx(root, n, "QOVFoundation", 13);
  if (at >= 0) {
    if (at + 18 >= kTextBuffer) return kBadResourceDir;
    std::memcpy(r, root, static_cast<size_t>(at));
    // The literal has 18 characters; copying 19 brings the NUL, which the later %s formats need.
    std::memcpy(r + at, "QOVYRDGraphics/9.4", 19);
    n = at + 18;
  } else {
    if (int32_t rc = wzosvar("DIZ_YRD_GRAPHICS", r, kTextBuffer, &n); rc < 0) return rc;
  }
  // The program is R/statgraph: R must name an absolute directory, never the root's program.
  if (n <= 0 || r[0] != '/' || n + 11 >= kTextBuffer) {
    wrmksub(1, r, n);
    return kBadResourceDir;
  }
  char program[kTextBuffer];
  std::memcpy(program, r, static_cast<size_t>(n));
  // Ten characters and the NUL make 11, the amount the check on n has reserved.
  std::memcpy(program + n, "/statgraph", 11);
  const char* fonts = xoptcgt("FONTSLOC");
  if (!fonts) fonts = "";
  char w[16], h[16], dpi[16];
  // A stored size of 0 means the default, 640 by 480. The resolution loses its fraction: 96.7 is
  // passed as 96.
  decimal(d->width ? d->width : 640, w);
  decimal(d->height ? d->height : 480, h);
  decimal(static_cast<int32_t>(d->dpi), dpi);
  // Both args and env end with a null pointer, since cmdlaunch gets no count. Their strings are
  // locals of this function or fields of a, and must stay valid during the call.
  const char* args[] = {"-infile", a.infile.s, "-outfile", current, "-outtype", outtype, "-width", w, "-height", h,
                        "-dpi", dpi, "-locale", locale, "-resourceloc", r, "-fontsloc", fonts, nullptr};
  // The environment values go as they are: no shell reads them, so no quotes.
  char egl[3072], magick[3072];
  // r occurs three times in the EGL value, whose fixed text with its NUL takes 32 bytes, within
  // the 40 allowed. For r the limit is 1010 bytes (3 * 1010 + 40 = 3070); 1011 is refused. The 20
  // likewise cover the 18 fixed bytes of the font value.
  if (3 * n + 40 >= static_cast<int32_t>(sizeof egl) || wzstlen(fonts) + 20 >= static_cast<int32_t>(sizeof magick))
    return kBadResourceDir;
  xpsstr(egl, sizeof egl, "EGL_DRIVERS_PATH=%s:%s/egl:%s/gallium", r, r, r);
  xpsstr(magick, sizeof magick, "MAGICK_FONT_PATH=%s", fonts);
  const char* env[] = {egl, magick, "DISPLAY=", nullptr};
  xpsnlog("EGL Drivers: %s\n", egl);
  xpsnlog("Fonts: %s\n", magick);
  return cmdlaunch(program, args, env);
}

// The in-process renderer: StatGraphSSR through the view's JNI environment.
int32_t runInProcess(StatGraphImageData* d, const RenderArgs& a, const char* const* argv, int32_t argc,
                     bool datafile_mode, RenderCleanup* c) {
  JNIEnv* env = a.env;
  // The data comes either from the models object or from the data file named in the arguments, so
  // models may be null only in data file mode.
  if (!env || (!datafile_mode && !a.models)) return kNoJniEnvironment;
  // The environment goes into the clean-up before the first reference is made, because its
  // destructor deletes cls and renderer only when env is set.
  c->env = env;
  c->cls = env->FindClass("qov/graph/StatGraphSSR");
  if (!c->cls) return checkJNIException(env);
  jmethodID init = env->GetMethodID(c->cls, "<init>", "([Ljava/lang/String;)V");
  if (!init) return checkJNIException(env);
  jclass string_class = env->FindClass("java/lang/String");
  if (!string_class) return checkJNIException(env);
  jobjectArray array = env->NewObjectArray(argc, string_class, nullptr);
  env->DeleteLocalRef(string_class);
  if (!array) return checkJNIException(env);
  // The array keeps its own reference to each string, so the local one can be dropped in every
  // turn; otherwise local references would pile up with the number of arguments.
  for (int32_t i = 0; i < argc; ++i) {
    jstring s = stgNewStringUTF(env, argv[i], wzstlen(argv[i]));
    if (!s) {
      env->DeleteLocalRef(array);
      return checkJNIException(env);
    }
    env->SetObjectArrayElement(array, i, s);
    env->DeleteLocalRef(s);
  }
  c->renderer = env->NewObject(c->cls, init, array);
  env->DeleteLocalRef(array);
  if (!c->renderer) return checkJNIException(env);
  // Models and the map provider are handed over between construction and render(), one
  // addChartModel call for each model.
  if (!datafile_mode) {
    jmethodID add = env->GetMethodID(c->cls, "addChartModel", "(Lqov/graph/DataModel;)V");
    if (!add) return checkJNIException(env);
    // The count is read from the models object and bounds the loop below; the iterator is not
    // asked whether it has reached its end.
    pblk count = qov::pbInt32(qov::A_COUNT, 0);
    if (int32_t rc = qov::getAttributes(a.models, 1, &count); rc < 0) return rc;
    pblk slot = qov::pbObject(0, nullptr);
    if (int32_t rc = wobmth(a.models, nullptr, qov::M_GETITERATOR, 1, &slot); rc < 0) return rc;
    auto* it = static_cast<HostObject*>(slot.value.p);
    if (!it) return qov::kNoMemory;
    int32_t rc = 0;
    for (int32_t i = 1; i <= count.value.i32 && rc >= 0; ++i) {
      pblk value = qov::pbPtr(qov::A_ITERVALUE, qov::PBT_RECORD, nullptr);
      // The value is read before M_NEXT is called, so the new iterator has to stand on the first
      // model already.
      rc = qov::getAttributes(it, 1, &value);
      if (rc < 0) break;
      env->CallVoidMethod(c->renderer, add, static_cast<jobject>(value.value.p));
      // The exception is tested after each call because most JNI functions must not be called
      // while one is pending.
      if (env->ExceptionCheck()) {
        rc = checkJNIException(env);
        break;
      }
      pblk none = qov::pbNone(0);
      int32_t next = wobmth(it, nullptr, qov::M_NEXT, 0, &none);
      if (next < 0) rc = next;
    }
    // The loop leaves by break rather than return, so the iterator is destructed here after
    // failures too, before rc is examined.
    qov::callEntry(it->node->destruct, it->node->destruct_ctx, it, qov::kOpDestruct, 0, nullptr);
    if (rc < 0) return rc;
    if (a.mapprovider) {
      jmethodID mp = env->GetMethodID(c->cls, "addMapProvider", "(Lqov/graph/AbstractMapProvider;)V");
      if (!mp) return checkJNIException(env);
      env->CallVoidMethod(c->renderer, mp, a.mapprovider);
      if (env->ExceptionCheck()) return checkJNIException(env);
    }
  }
  jmethodID render = env->GetMethodID(c->cls, "render", "()V");
  if (!render) return checkJNIException(env);
  env->CallVoidMethod(c->renderer, render);
  if (int32_t rc = checkJNIException(env); rc < 0) return rc;
  // Only a page count of -99 is replaced by the renderer's own number; any other value stays.
  if (d->octx && d->octx->gopts && d->octx->gopts->pages == -99) {
    jmethodID pages = env->GetMethodID(c->cls, "getNumPages", "()I");
    if (!pages) return checkJNIException(env);
    jint n = env->CallIntMethod(c->renderer, pages);
    if (int32_t rc = checkJNIException(env); rc < 0) return rc;
    d->octx->gopts->pages = n;
  }
  jflush(env);
  timingLine(d, "End jni:exit client");
  return 0;
}

// Constructs the parent part first, then fills the image data from the remaining arguments. The
// new object is expected in argv[0] afterwards, which is why the walk begins at argv + 1.
int32_t imgNew(HostObject* handle, void* mctx, int32_t, int32_t argc, pblk* argv) {
  const qov::ClassNode* parent = static_cast<qov::MethodCtx*>(mctx)->parent;
  int32_t rc = qov::callEntry(parent->construct, parent->construct_ctx, handle, qov::kOpConstruct, argc, argv);
  if (rc < 0) return rc;
  auto* self = static_cast<HostObject*>(argv[0].value.p);
  if (!self) return qov::kNoClass;
  StatGraphImageData* d = dataOf(self);
  // Set before the walk so that an A_SCALE argument can replace it.
  d->scale = 1.0;
  int32_t r = walkArgs(argc - 1, argv + 1, [d](const pblk& v) -> int32_t {
    switch (v.key) {
      case qov::A_WIDTHPX: d->width = v.value.i32; break;
      case qov::A_HEIGHTPX: d->height = v.value.i32; break;
      case qov::A_DPI: d->dpi = v.value.d; break;
      case qov::A_SCALE: d->scale = v.value.d; break;
      // The pointer is only stored; imgDelete does not release it, so the output object must still
      // exist when render uses it.
      case qov::A_OUTOBJ: d->output = static_cast<HostObject*>(v.value.p); break;
      default: break;
    }
    return 0;
  });
  // A negative status of the walk wins; otherwise the parent's status is returned, including a
  // positive one.
  return r < 0 ? r : rc;
}

// Nothing to release: the data holds plain numbers and a borrowed output pointer, while render's
// resources end with each render call.
int32_t imgDelete(HostObject*, void*, int32_t, int32_t, pblk*) { return 0; }

// Reads the arguments, chooses renderer and route, runs the renderer, then converts or inserts its
// result. A negative status at any step returns at once and leaves the releasing to RenderCleanup.
int32_t imgRender(HostObject* self, void*, int32_t, int32_t argc, pblk* argv) {
  StatGraphImageData* d = dataOf(self);
  timingLine(d, "Begin server:RENDER");
  // Writes the closing timing line for returns that happen before RenderCleanup exists. It is
  // disarmed when that takes over, so each call writes the line once.
  struct EndLine {
    const StatGraphImageData* d;
    bool armed = true;
    ~EndLine() {
      if (armed) timingLine(d, "End server:RENDER");
    }
  } end_line{d};
  RenderArgs a;
  if (int32_t rc = readArgs(argc, argv, &a); rc < 0) return rc;
  if (!a.infile.given || a.infile.n == 0 || !a.imagefile.given) return kRenderArgs;
  // File arguments are absolute, so that none reads as an option of the renderer.
  for (Text* t : {&a.infile, &a.datafile, &a.style, &a.mapfile, &a.imagefile})
    if (int32_t rc = makeAbsolute(t); rc < 0) return rc;
  // 2. The renderer's kind.
  bool components_a = false, datafile_mode = false, vela = false;
  // The default also guarantees n > 0, which the look at the last character below relies on.
  if (!a.renderer.given || a.renderer.n == 0) {
    std::memcpy(a.renderer.s, "StatGraphSSR", 13);
    a.renderer.n = 12;
  }
  // A final digit is a switch and not part of the class name. "StatGraphSSR3" becomes
  // "StatGraphSSR" in data file mode and still runs in process; a final 2 selects kComponentListA,
  // which matters only for the jnicall route.
  if (a.renderer.s[a.renderer.n - 1] == '2') {
    a.renderer.s[--a.renderer.n] = 0;
    components_a = true;
  } else if (a.renderer.s[a.renderer.n - 1] == '3') {
    a.renderer.s[--a.renderer.n] = 0;
    datafile_mode = true;
  } else if (equals(a.renderer, "VelaSSR")) {
    vela = true;
  }
  const bool in_process = equals(a.renderer, "StatGraphSSR");
  // 3. The type in upper case; 4. the vector switch of other Java renderers.
  wzstrup(a.imagetype.s, a.imagetype.n);
  // Any name containing "StatGraphSSR" keeps its vector switch, as does Vela. For the others SVG
  // and EMF become PNG with a log message, while a type such as PDF keeps its name; all of them
  // then take the raster route.
  if (wzstndx(a.renderer.s, a.renderer.n, "StatGraphSSR", 12) < 0 && !vela && a.vector) {
    if (equals(a.imagetype, "SVG") || equals(a.imagetype, "EMF")) {
      xpmlog(580, 1112, a.imagetype.n, a.imagetype.s);
      std::memcpy(a.imagetype.s, "PNG", 4);
      a.imagetype.n = 3;
    }
    a.vector = 0;
  }
  // 5. The current and the final image file.
  char current[kTextBuffer];
  // The renderer writes to current. It starts as the final image file and is replaced by a
  // temporary name unless the renderer can produce the final file directly.
  std::memcpy(current, a.imagefile.s, static_cast<size_t>(a.imagefile.n + 1));
  RenderCleanup c;
  end_line.armed = false;
  c.d = d;
  const char* outtype = "image";
  int32_t type_code = 4;
  TempFileName temp{};
  if (!a.vector) {
    // 6. Raster: straight into the image file, or a temporary file that the module converts.
    const bool writes_itself = equals(a.imagetype, "BMP") || (vela && equals(a.imagetype, "PNG"));
    // Direct output needs all three: the directout switch, a type the renderer writes itself, and
    // no file reference as the target. The module is then not loaded, c.lib stays null and the
    // conversion step is skipped.
    if (!(a.directout && writes_itself && !a.has_fileref)) {
      void* module = nullptr;
      void* entry = nullptr;
      if (wiloadv("QOVZIMG ", 0x4000, 1, 0, 1, &module) < 0 || !module) {
        wrmksub(1, "QOVZIMG", 7);
        return kNoImageModule;
      }
      // Recorded before the entry point is looked up, so a failed lookup still releases the
      // module.
      c.module = module;
      if (viidb2g(module, &entry) < 0 || !entry) return kNoImageModule;
      auto* lib = reinterpret_cast<qov::ImageLibObject* (*)(int64_t, int64_t)>(entry)(0, 0);
      if (!lib) return kNoImageModule;
      lib->module = module;
      lib->flags |= qov::kImageLibLoaded;
      // Recorded before open, so the clean-up calls close even when open fails.
      c.lib = lib;
      if (lib->open(lib, lib->open_arg) != 0) return kNoImageModule;
      if (int32_t rc = tempName(d->octx ? d->octx->owner : nullptr, vela ? "png" : "bmp", 3, &temp, c.fileref); rc < 0)
        return rc;
      // Set before the name is checked, because the file reference is already assigned and must be
      // released if the name is unusable.
      c.has_temp = true;
      if (!temp.text || temp.length <= 0 || temp.length >= kTextBuffer) return kTempNameFailed;
      std::memcpy(current, temp.text, static_cast<size_t>(temp.length));
      current[temp.length] = 0;
    }
  } else {
    // 7. Vector: a temporary file that the output object takes in.
    type_code = imageTypeCode(a.imagetype.s, a.imagetype.n);
    if (int32_t rc = tempName(d->octx ? d->octx->owner : nullptr, vela ? "json" : "svg", vela ? 4 : 3, &temp, c.fileref);
        rc < 0)
      return rc;
    c.has_temp = true;
    if (vela) outtype = "json";
    if (!temp.text || temp.length <= 0 || temp.length >= kTextBuffer) return kTempNameFailed;
    std::memcpy(current, temp.text, static_cast<size_t>(temp.length));
    current[temp.length] = 0;
  }
  // 8-11. The renderer. A negative status of any renderer ends render (the clean-up runs).
  int32_t status = 0;
  const bool timing = d->octx && d->octx->gopts && (d->octx->gopts->flags & qov::kGraphicsTiming);
  timingLine(d, "Begin jni:enter client");
  if (vela) {
    status = runVela(d, a, current, outtype);
  } else {
    char w[16], h[16], dpi[16];
    decimal(d->width ? d->width : 640, w);
    decimal(d->height ? d->height : 480, h);
    decimal(static_cast<int32_t>(d->dpi), dpi);
    // The fullest list has 16 entries and the closing null, so 24 slots suffice. Recount when
    // adding an option.
    const char* args[24];
    int32_t n = 0;
    // The data file has two forms: normally it is the first positional argument, ahead of the
    // input file, and in data file mode it follows "-datafile". The two conditions exclude each
    // other.
    if (a.datafile.given && a.datafile.n > 0 && !datafile_mode) args[n++] = a.datafile.s;
    args[n++] = a.infile.s;
    args[n++] = current;
    args[n++] = w;
    args[n++] = h;
    if (a.mapfile.given && a.mapfile.n > 0) args[n++] = "-mapfile", args[n++] = a.mapfile.s;
    if (datafile_mode) args[n++] = "-datafile", args[n++] = a.datafile.s;
    if (timing) args[n++] = "-timing";
    if (a.vector) args[n++] = "-imagetype", args[n++] = "VGF";
    if (a.utf8) args[n++] = "-utf8";
    if (a.style.given && a.style.n > 0) args[n++] = "-style", args[n++] = a.style.s;
    if (in_process) {
      status = runInProcess(d, a, args, n, datafile_mode, &c);
    } else {
      // The resolution and the closing null are added only for jnicall; the in-process renderer
      // gets an explicit count and no "-dpi".
      args[n++] = "-dpi";
      args[n++] = dpi;
      args[n] = nullptr;
      status = jnicall(d->octx, a.renderer.s, components_a ? kComponentListA : kComponentListB, args, n);
    }
  }
  if (status < 0) return status;
  // 12. Conversion, or the vector insertion.
  if (c.lib) {
    timingLine(d, "Begin server:convert image");
    int64_t id = 0;
    // The same id variable goes by address to both commands, so the select works on the image that
    // NEW_IID made.
    void* cmd_new[2] = {const_cast<char*>("NEW_IID"), &id};
    if (int32_t rc = c.lib->command(c.lib, qov::kImageNew, 2, cmd_new); rc < 0) return rc;
    void* cmd_sel[1] = {&id};
    if (int32_t rc = c.lib->command(c.lib, qov::kImageSelect, 1, cmd_sel); rc < 0) return rc;
    // The format must agree with the extension chosen for the temporary file: PNG for Vela, BMP
    // for the Java renderers.
    void* cmd_read[2] = {current, const_cast<char*>(vela ? "FORMAT=PNG" : "FORMAT=BMP")};
    if (int32_t rc = c.lib->command(c.lib, qov::kImageRead, 2, cmd_read); rc < 0) return rc;
    char format[64];
    outputFormatText(a.imagetype.s, a.imagetype.n, d->dpi, format);
    const char* out_name = a.imagefile.s;
    char named[8];
    if (a.has_fileref) {
      out_name = a.imagefileref;
      char ref[9];
      std::memcpy(ref, a.imagefileref, 8);
      ref[8] = 0;
      // Trailing blanks are padding and are cut off: "GOUT    " becomes "GOUT".
      for (int32_t i = 7; i >= 0 && ref[i] == ' '; --i) ref[i] = 0;
      out_name = ref;
      // out_name is passed by address, so the write command uses whatever it holds after this
      // call.
      if (int32_t rc = zlnammk(c.lib, self->pool, 3, 1, &out_name, named); rc < 0) return rc;
      void* cmd_write[2] = {const_cast<char*>(out_name), format};
      if (int32_t rc = c.lib->command(c.lib, qov::kImageWrite, 2, cmd_write); rc < 0) return rc;
    } else {
      if (a.libname && (status = zlnammk(c.lib, self->pool, 3, 1, &out_name, named)) < 0) return status;
      void* cmd_write[2] = {const_cast<char*>(out_name), format};
      if (int32_t rc = c.lib->command(c.lib, qov::kImageWrite, 2, cmd_write); rc < 0) return rc;
    }
    // Closed and released here so that the end line follows the real end of the conversion.
    // Clearing both pointers keeps the clean-up from doing it a second time.
    c.lib->close(c.lib);
    c.lib = nullptr;
    widelet(c.module);
    c.module = nullptr;
    timingLine(d, "End server:convert image");
    return 0;
  }
  // Without an output object nothing is inserted, and the temporary file reference is released on
  // return.
  if (a.vector && d->output) {
    // The sizes go as stored: a 0 stays 0 here, although the renderer was given 640 or 480 in its
    // place.
    pblk ins[7] = {qov::pbString(qov::A_FILEREF, c.fileref, 8),
                   qov::pbString(qov::A_TEMPFILE, current, wzstlen(current)),
                   qov::pbString(qov::A_IMAGEFILE, a.imagefile.s, a.imagefile.n),
                   qov::pbInt32(qov::A_KIND, type_code),
                   qov::pbDouble(qov::A_WIDTHPX, d->width),
                   qov::pbDouble(qov::A_HEIGHTPX, d->height),
                   qov::pbSkey(qov::A_OUTITEM, a.outitem)};
    // The method number depends on the file's content: 6119 takes Vela's JSON, 5455 the Java
    // renderers' file.
    if (int32_t rc = wobmth(d->output, nullptr, vela ? 6119 : 5455, 7, ins); rc < 0) return rc;
    pblk keep = qov::pbInt32(qov::A_KEEPFILE, 0);
    // Asked after the insertion. The reference is kept only if the answer is an integer other than
    // zero; 0 is the preset.
    if (int32_t rc = qov::getAttributes(d->output, 1, &keep); rc < 0) return rc;
    c.keep = keep.type == qov::PBT_INT32 && keep.value.i32 != 0;
  }
  return status;
}

// The ids here and in kBinds must match, and the 3 in kSpec is the length of this table, so a new
// method needs all three changed.
constexpr qov::MethodDecl kMethods[] = {methodDecl(3), methodDecl(4), methodDecl(788)};
constexpr MethodBind kBinds[] = {{3, &imgNew}, {4, &imgDelete}, {788, &imgRender}};
constexpr ClassSpec kSpec = {"YRD", "STATGRAPHIMAGE", "YRD.YRD", kMethods, 3, {}, 
                             static_cast<int32_t>(sizeof(StatGraphImageData)), 1, true, kBinds};

}  // namespace

// The comparison is case-sensitive, so the type must be in upper case; imgRender converts it
// first. "SVG" gives 7, while "PNG", "JPEG" and other unlisted types give 4.
int32_t imageTypeCode(const char* type, int32_t length) {
  if (length != 3) return 4;
  static constexpr struct {
    const char* name;
    int32_t code;
  } kCodes[] = {{"PDF", 2}, {"PCL", 3}, {"EMF", 1}, {"WMF", 9}, {"SVG", 7}};
  for (const auto& c : kCodes)
    if (std::memcmp(type, c.name, 3) == 0) return c.code;
  return 4;
}

// Builds the option text of the write command in out, which must hold 64 bytes. At 96 dpi "JPEG"
// gives "FORMAT=JFIF X_DPI=96 Y_DPI=96" and "PDF" gives "FORMAT=PDF DPI=96". A type not in the
// table, such as "TIFF", gives "FORMAT=TIFF" without a resolution.
void outputFormatText(const char* type, int32_t length, double dpi, char* out) {
  static constexpr struct {
    const char* type;
    const char* format;  // null: the type itself
    const char* suffix;  // null: none
  } kFormats[] = {
      {"JPEG", "JFIF", " X_DPI=%d Y_DPI=%d"}, {"JPG", "JFIF", " X_DPI=%d Y_DPI=%d"},
      {"PCL", "PCL5C", " DPI=%d"},            {"PS", nullptr, " COMPRESS=RLE DPI=%d"},
      {"EPS", nullptr, " COMPRESS=RLE DPI=%d"}, {"EPSI", nullptr, " COMPRESS=RLE DPI=%d"},
      {"PDF", nullptr, " DPI=%d"},            {"PCL5C", nullptr, " DPI=%d"},
      {"PNG", nullptr, " X_DPI=%d Y_DPI=%d"}, {"JFIF", nullptr, " X_DPI=%d Y_DPI=%d"},
  };
  char name[32];
  // A name over 31 bytes is cut to fit, so "FORMAT=" and the name take at most 38 characters of
  // out.
  int32_t n = length < 31 ? length : 31;
  std::memcpy(name, type, static_cast<size_t>(n));
  name[n] = 0;
  const char* format = name;
  const char* suffix = nullptr;
  for (const auto& f : kFormats)
    if (std::strcmp(name, f.type) == 0) {
      if (f.format) format = f.format;
      suffix = f.suffix;
    }
  const int32_t d = static_cast<int32_t>(dpi);
  int32_t at = xpsstr(out, 64, "FORMAT=%s", format);
  // The resolution is always passed twice; a suffix with a single %d leaves the second value
  // unused.
  if (suffix && at > 0 && at < 63) xpsstr(out + at, 64 - at, suffix, d, d);
}

}  // namespace xob::views

// The class's external entry point: it adds only kSpec, through which the three methods above are
// reached.
int32_t stgimg(qov::ClassRequest** request) { return xob::handleClassRequest(request, xob::views::kSpec); }
