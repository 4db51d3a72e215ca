// The Java data model of a graph view: the models of the data sets and the terms' Java
// arrays for the in-process renderer. Without a Java renderer in this build every entry
// reports that the view has no JNI environment; processStaticDatatags and releaseCachedData
// have nothing to do then.
#include "xob/views/view.h"

namespace xob::views {

int32_t analyzeJavaModels(qov::HostObject*, StatGraphViewData*) { return kNoJniEnv; }

int32_t processModelValue(qov::HostObject*, StatGraphViewData*, qov::DataTerm*, const char*, int32_t) {
  return kNoJniEnv;
}

int32_t processStaticDatatags(qov::HostObject* view, void*, int32_t, int32_t, qov::pblk*) {
  return viewOf(view)->jnienv ? kNoJniEnv : 0;
}

int32_t releaseCachedData(qov::HostObject* view, void*, int32_t, int32_t, qov::pblk*) {
  return viewOf(view)->jnienv ? kNoJniEnv : 0;
}

}  // namespace xob::views
