// The Java data model of a graph view for the in-process renderer: one DataModel per data
// set ("statgraphdata%d") in the template's data-model collection (4244), the terms' value
// arrays filled row by row, their columns added at the end of the data, and the global
// references released when the last view of the template is done. Every JNI failure is
// reported through checkJNIException; a failure with nothing pending is 0x8012225e too.
#include <jni.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "xob/core/statgraph.h"
#include "xob/views/render.h"
#include "xob/views/view.h"

namespace xob::views {

using qov::DataTerm;
using qov::HostObject;
using qov::pblk;

namespace {

// Feeds the rows of a graph view to Java objects over JNI, in steps that depend on their order.
// analyzeJavaModels makes the models and gives each bound term its value array, processModelValue
// stores one row's value in that array, processStaticDatatags hands the filled arrays to the
// models as columns, and releaseCachedData drops the models. Between the calls the state lives in
// the java_* fields of the DataTerm. Numeric terms collect in native memory and character terms
// directly in a Java array. The models are global references held by the template's collection.
constexpr const char* kDataModelClass = "qov/graph/DataModel";
constexpr const char* kMapProviderClass = "qov/graph/EmbeddedGeometryProvider";

// A JNIEnv belongs to one thread, so the functions that use it must run on the thread whose
// environment was stored in the view.
JNIEnv* envOf(StatGraphViewData* v) { return static_cast<JNIEnv*>(v->jnienv); }

// A JNI step failed: the pending exception's text, else message 580/911, as 0x8012225e.
int32_t jniFailure(JNIEnv* env) {
  // Gives 0 when nothing is pending, for example when stgNewStringUTF returned null because its
  // buffer could not be allocated; the message below then stands in for the exception's text.
  if (int32_t rc = checkJNIException(env); rc < 0) return rc;
  const char* msg = nullptr;
  int32_t n = 0;
  if (wkread(580, 911, &msg, &n) >= 0 && msg) wrmksub(1, msg, n);
  return kJavaException;
}

// The template's data-model collection, made (and set on the template) when it is missing.
int32_t modelCollection(StatGraphViewData* v, HostObject** out, bool make) {
  *out = nullptr;
  pblk a = qov::pbObject(qov::A_DATAMODELS, nullptr);
  if (int32_t rc = qov::getAttributes(v->host.tmpl, 1, &a); rc < 0) return rc;
  if (a.status != qov::PBS_NOTSET && a.value.p) {
    *out = static_cast<HostObject*>(a.value.p);
    return 0;
  }
  // With make false a missing collection is no error: the result is 0 and *out stays null, so the
  // caller must test the pointer as well as the status.
  if (!make) return 0;
  HostObject* map = nullptr;
  if (int32_t rc = makeObject(v->host.tmpl, "collection", "AssociativeArray", 16, v->host.tmpl->pool, 0, nullptr, &map);
      rc < 0)
    return rc;
  pblk set = qov::pbObject(qov::A_DATAMODELS, map);
  if (int32_t rc = qov::setAttributes(v->host.tmpl, 1, &set); rc < 0) return rc;
  *out = map;
  return 0;
}

// The terms bound to a column, through the view's term walk.
template <typename Fn>
int32_t eachBoundTerm(StatGraphViewData* v, Fn fn) {
  // Terms without a column are passed over with 0, so fn may use t->column without a test.
  return forEachTerm(v, [&](DataTerm* t) -> int32_t {
    return t->binding == qov::kBindColumn && t->column ? fn(t) : 0;
  });
}

// Local references of one call, deleted on every path.
struct Locals {
  JNIEnv* env;
  jobject refs[8] = {};
  int n = 0;
  explicit Locals(JNIEnv* e) : env(e) {}
  template <typename T>
  T keep(T r) {
    // A null reference is not recorded, so results can be kept before they are tested. There is
    // room for 8 references; a ninth would be returned but not deleted here, so enlarge refs
    // before keeping more in one scope.
    if (r && n < 8) refs[n++] = r;
    return r;
  }
  ~Locals() {
    for (int i = 0; i < n; ++i) env->DeleteLocalRef(refs[i]);
  }
};

}  // namespace

int32_t analyzeJavaModels(HostObject* view, StatGraphViewData* v) {
  (void)view;
  JNIEnv* env = envOf(v);
  if (!env) return kNoJniEnv;
  HostObject* models = nullptr;
  if (int32_t rc = modelCollection(v, &models, true); rc < 0) return rc;
  Locals l(env);
  jclass string_class = l.keep(env->FindClass("java/lang/String"));
  jstring empty = l.keep(stgNewStringUTF(env, "", 0));
  jclass dm = l.keep(env->FindClass(kDataModelClass));
  jmethodID init = dm ? env->GetMethodID(dm, "<init>", "(Ljava/lang/String;)V") : nullptr;
  if (!string_class || !empty || !dm || !init) return jniFailure(env);
  // At least one model is made: datasets 0 still gives data set 1, which terms without a data set
  // number fall back on below. The local references are deleted in each round because their number
  // grows with the data sets.
  for (int32_t i = 1; i <= (v->datasets > 0 ? v->datasets : 1); ++i) {
    char id[32];
    const int32_t n = datasetName(i, id, sizeof id);
    jstring name = stgNewStringUTF(env, id, n);
    if (!name) return jniFailure(env);
    jobject model = env->NewObject(dm, init, name);
    env->DeleteLocalRef(name);
    if (!model) return jniFailure(env);
    // A local reference ends with the native call that made it, but the model is needed by later
    // calls, so the collection gets a global one.
    jobject global = env->NewGlobalRef(model);
    env->DeleteLocalRef(model);
    if (!global) return jniFailure(env);
    if (int32_t rc = putEntry(models, qov::pbString(0, id, n), qov::pbPtr(0, qov::PBT_RECORD, global)); rc < 0) {
      // The collection did not take the reference, so nothing else would release it.
      env->DeleteGlobalRef(global);
      return rc;
    }
  }
  bool map_done = false;
  return eachBoundTerm(v, [&](DataTerm* t) -> int32_t {
    char id[32];
    // The key must be built by the same datasetName as in the loop above, or the lookup misses. A
    // term with data set 0 uses the model of data set 1.
    const int32_t n = datasetName(t->dataset > 0 ? t->dataset : 1, id, sizeof id);
    pblk g[2] = {qov::pbString(qov::A_KEY, id, n), qov::pbPtr(qov::A_VALUE, qov::PBT_RECORD, nullptr)};
    if (int32_t rc = wobmth(models, nullptr, qov::M_GET, 2, g); rc < 0) return rc;
    // The term borrows the collection's global reference; it is not to be deleted through the
    // term.
    t->java_model = g[1].value.p;
    const int32_t nobs = t->nobs > 0 ? t->nobs : 0;
    // Value class 2 is the numeric case. With 100 rows the array takes 800 bytes; with none it
    // still takes 8, so a null pointer can only mean that memory ran out.
    if (t->value_class == 2) {
      // Rows never delivered stay missing: every value starts as NaN.
      auto* values = static_cast<double*>(vmalcp_handler(view->pool, static_cast<uint64_t>(nobs ? nobs : 1) * 8, 0x2002));
      if (!values) return qov::kNoMemory;
      for (int32_t i = 0; i < nobs; ++i) values[i] = std::numeric_limits<double>::quiet_NaN();
      t->java_values = values;
      // The limits start inverted so that the first value replaces both: after 5 and then 3 they
      // are 3 and 5. A column with no present value keeps them inverted.
      t->java_min = std::numeric_limits<double>::max();
      t->java_max = -std::numeric_limits<double>::max();
    } else {
      // Each element starts as the empty string, so rows not delivered read as empty, while a
      // delivered empty value is set to null by processModelValue.
      jobjectArray a = env->NewObjectArray(nobs, string_class, empty);
      if (!a) return jniFailure(env);
      t->java_strings = env->NewGlobalRef(a);
      env->DeleteLocalRef(a);
      if (!t->java_strings) return jniFailure(env);
    }
    t->java_missing = 0;
    // Only the first term with a map source builds the provider, and it is bound to that term's
    // model. The flag is set before the work, and any failure below ends in an error return.
    if (t->map_source && !map_done) {
      map_done = true;
      Locals m(env);
      jclass pc = m.keep(env->FindClass(kMapProviderClass));
      jmethodID ctor = pc ? env->GetMethodID(pc, "<init>", "()V") : nullptr;
      jmethodID set_model = pc ? env->GetMethodID(pc, "setDataModel", "(Lqov/graph/DataModel;)V") : nullptr;
      jmethodID set_name = pc ? env->GetMethodID(pc, "setName", "(Ljava/lang/String;)V") : nullptr;
      if (!ctor || !set_model || !set_name) return jniFailure(env);
      jobject p = m.keep(env->NewObject(pc, ctor));
      if (!p) return jniFailure(env);
      env->CallVoidMethod(p, set_model, static_cast<jobject>(t->java_model));
      if (env->ExceptionCheck()) return jniFailure(env);
      jstring pn = m.keep(stgNewStringUTF(env, "QOVMapData", 10));
      if (!pn) return jniFailure(env);
      env->CallVoidMethod(p, set_name, pn);
      if (env->ExceptionCheck()) return jniFailure(env);
      jobject global = env->NewGlobalRef(p);
      if (!global) return jniFailure(env);
      pblk mp = qov::pbPtr(qov::A_MAPPROVIDER, qov::PBT_RECORD, global);
      if (int32_t rc = qov::setAttributes(v->host.tmpl, 1, &mp); rc < 0) {
        // The template did not accept the provider, so the reference is given back here.
        env->DeleteGlobalRef(global);
        return rc;
      }
    }
    return 0;
  });
}

// R is the zero-based row in the term's array and row is the start of the record; the column's
// offset finds the value in it. The term must have been prepared by analyzeJavaModels.
int32_t processModelValue(HostObject* view, StatGraphViewData* v, DataTerm* t, const char* row, int32_t R) {
  JNIEnv* env = envOf(v);
  if (!env) return kNoJniEnv;
  // The arrays were sized from nobs, so a row outside 0 to nobs - 1 is dropped without an error;
  // with nobs 10, row 10 is already out.
  if (R < 0 || R >= t->nobs) return 0;
  const qov::VariableRecord* c = t->column;
  const char* at = row + c->offset;
  if (t->value_class == 2) {
    if (!t->java_values) return 0;
    double x = 0;
    if (int32_t rc = readNumber(c, at, &x); rc < 0) return rc;
    // A missing value must stay out of the comparisons below, so it returns before they can change
    // the limits.
    if (qov::isMissing(x)) {
      t->java_values[R] = std::numeric_limits<double>::quiet_NaN();
      ++t->java_missing;
      return 0;
    }
    if (x < t->java_min) t->java_min = x;
    if (x > t->java_max) t->java_max = x;
    t->java_values[R] = x;
    return 0;
  }
  const char* text = "";
  int32_t len = 0;
  bool converted = false;
  if (int32_t rc = characterValue(view, v, t, row, &text, &len, &converted); rc < 0) return rc;
  auto* strings = static_cast<jobjectArray>(t->java_strings);
  if (!strings) return 0;
  if (len <= 0) {
    ++t->java_missing;
    env->SetObjectArrayElement(strings, R, nullptr);
    return env->ExceptionCheck() ? jniFailure(env) : 0;
  }
  jstring s = stgNewStringUTF(env, text, len);
  if (!s) return jniFailure(env);
  env->SetObjectArrayElement(strings, R, s);
  // This runs once per row; without the delete, local references would pile up until control
  // returns to Java.
  env->DeleteLocalRef(s);
  return env->ExceptionCheck() ? jniFailure(env) : 0;
}

int32_t processStaticDatatags(HostObject* view, void*, int32_t, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  JNIEnv* env = envOf(v);
  if (!env) return 0;
  Locals l(env);
  jclass dm = l.keep(env->FindClass(kDataModelClass));
  jmethodID add_double = dm ? env->GetMethodID(dm, "addDoubleColumn",
                                               "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;DDI[D)V")
                            : nullptr;
  jmethodID add_string = dm ? env->GetMethodID(dm, "addStringColumn",
                                               "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;II[Ljava/lang/String;)V")
                            : nullptr;
  // If the class or a method cannot be found, the step ends with 0 and no columns are added. The
  // failed lookup leaves an exception pending, which must be cleared before further JNI work.
  if (!dm || !add_double || !add_string || v->term_count <= 0) {
    env->ExceptionClear();
    return 0;
  }
  return eachBoundTerm(v, [&](DataTerm* t) -> int32_t {
    // Having nobs above 0 from here on also makes the freed size below equal to the allocated one.
    if (t->nobs <= 0 || !t->java_model) return 0;
    ColumnDescription d{};
    if (int32_t rc = describeColumn(v, t, false, &d); rc < 0) return rc;
    char name[256];
    // A longer name is cut to 255 bytes; nl carries the length, as the copy has no terminator.
    const int32_t nl = d.name_len < 255 ? d.name_len : 255;
    std::memcpy(name, d.name, static_cast<size_t>(nl));
    wzstrup(name, nl);
    // A scope of its own for each term, so the references go at the end of the term and not of the
    // whole walk.
    Locals s(env);
    jstring jn = s.keep(stgNewStringUTF(env, name, nl));
    jstring jl = s.keep(stgNewStringUTF(env, d.label, d.label_len));
    jstring jf = s.keep(stgNewStringUTF(env, d.format, d.format_len));
    if (!jn || !jl || !jf) return jniFailure(env);
    auto model = static_cast<jobject>(t->java_model);
    if (t->value_class == 2) {
      jdoubleArray a = s.keep(env->NewDoubleArray(t->nobs));
      if (!a) return jniFailure(env);
      env->SetDoubleArrayRegion(a, 0, t->nobs, t->java_values);
      // Variable arguments are not checked against the signature: their order and types must match
      // the (…DDI[D)V text above, that is minimum, maximum, missing count, array.
      env->CallVoidMethod(model, add_double, jn, jl, jf, t->java_min, t->java_max, t->java_missing, a);
      // The Java array holds its own copy of the values, so the native buffer can go even if the
      // call threw.
      vmfree_handler(view->pool, t->java_values, static_cast<int64_t>(t->nobs) * 8, 0x2002);
      t->java_values = nullptr;
    } else {
      auto strings = static_cast<jobjectArray>(t->java_strings);
      env->CallVoidMethod(model, add_string, jn, jl, jf, d.length, t->java_missing, strings);
      // Allowed while an exception is pending, so the reference is released before the check
      // below.
      env->DeleteGlobalRef(strings);
      t->java_strings = nullptr;
    }
    return env->ExceptionCheck() ? jniFailure(env) : 0;
  });
}

// Afterwards the java_model pointers in the terms refer to deleted references, so no term may be
// used with Java any more.
int32_t releaseCachedData(HostObject* view, void*, int32_t, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  JNIEnv* env = envOf(v);
  if (!env) return 0;
  HostObject* models = nullptr;
  if (int32_t rc = modelCollection(v, &models, false); rc < 0 || !models) return rc < 0 ? rc : 0;
  pblk count = qov::pbInt32(qov::A_COUNT, 0);
  if (int32_t rc = qov::getAttributes(models, 1, &count); rc < 0) return rc;
  pblk slot = qov::pbObject(0, nullptr);
  if (int32_t rc = wobmth(models, nullptr, qov::M_GETITERATOR, 1, &slot); rc < 0) return rc;
  auto* it = static_cast<HostObject*>(slot.value.p);
  int32_t rc = 0;
  // The iterator already stands on the first entry, so the value is read before M_NEXT. A failed
  // read leaves the loop but not the function: the iterator and collection are still released.
  for (int32_t i = 1; it && i <= count.value.i32; ++i) {
    pblk val = qov::pbPtr(qov::A_ITERVALUE, qov::PBT_RECORD, nullptr);
    if ((rc = qov::getAttributes(it, 1, &val)) < 0) break;
    if (val.value.p) env->DeleteGlobalRef(static_cast<jobject>(val.value.p));
    wobmth(it, nullptr, qov::M_NEXT, 0, nullptr);
  }
  if (it) release(it);
  release(models);
  pblk none = qov::pbObject(qov::A_DATAMODELS, nullptr);
  // The attribute is cleared so that the template does not keep a pointer to the released
  // collection. An earlier error from the loop takes precedence over one from here.
  if (int32_t r = qov::setAttributes(v->host.tmpl, 1, &none); rc >= 0 && r < 0) rc = r;
  return rc;
}

}  // namespace xob::views
