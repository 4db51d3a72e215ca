// analyzeDataModel (4051): with the in-process Java renderer the data models of the data
// sets; otherwise, for a graph with several data sets, one host item store per data set
// ("stream_ItemStore", named "statgraphdata%d"), which the terms of that set point to.
#include "frame/method.h"
#include "host/atoms.h"
#include "host/services.h"
#include "xob/core/statgraph.h"
#include "xob/views/view.h"

namespace xob::views {

using qov::pblk;
using qov::HostObject;

// Gives the column-bound terms of each data set one shared item store. It returns at once when
// there is at most one data set, no document, or no store collection under the document's
// attribute 4048. The stores are made first, under the names datasetName yields for 1 up to the
// data set count; the terms then find theirs by the same name, so their data set numbers must
// already be assigned, as resolveDataTerms does.
int32_t analyzeDataModel(HostObject* view, void*, int32_t, int32_t, pblk*) {
  StatGraphViewData* v = viewOf(view);
  if (v->jnienv) return analyzeJavaModels(view, v);
  if (v->datasets <= 1 || !v->document) return 0;
  pblk st = qov::pbObject(4048, nullptr);
  if (int32_t rc = qov::getAttributes(v->document, 1, &st); rc < 0) return rc;
  auto* stores = st.status == qov::PBS_NOTSET ? nullptr : static_cast<HostObject*>(st.value.p);
  if (!stores) return 0;
  HostObject* owner = yrdtini();
  for (int32_t i = 1; i <= v->datasets; ++i) {
    char id[32];
    int32_t n = datasetName(i, id, sizeof id);
    pblk init[2] = {qov::pbString(qov::A_TEXT, id, n), qov::pbObject(139, owner)};
    HostObject* store = nullptr;
    if (int32_t rc = makeObject(view, "yrd", "stream_ItemStore", 16, view->pool, 2, init, &store); rc < 0) return rc;
    if (int32_t rc = putEntry(stores, qov::pbString(0, id, n), qov::pbObject(0, store)); rc < 0) return rc;
  }
  if (!v->term_iter) return 0;
  // The iterator is kept in the view between uses, so it is pointed at the terms again before
  // M_FIRST.
  pblk re = qov::pbObject(0, v->terms);
  if (int32_t rc = wobmth(v->term_iter, nullptr, qov::M_RESTART, 1, &re); rc < 0) return rc;
  for (int32_t r = wobmth(v->term_iter, nullptr, qov::M_FIRST, 0, nullptr); r == 0;
       r = wobmth(v->term_iter, nullptr, qov::M_NEXT, 0, nullptr)) {
    pblk val{};
    val.key = qov::A_ITERVALUE;
    if (int32_t rc = qov::getAttributes(v->term_iter, 1, &val); rc < 0) return rc;
    auto* t = val.type == qov::PBT_RECORD ? static_cast<qov::DataTerm*>(val.value.p) : nullptr;
    // Constants and ignored terms belong to no data set, so they keep whatever item_store they
    // had.
    if (!t || t->binding != qov::kBindColumn) continue;
    char id[32];
    int32_t n = datasetName(t->dataset, id, sizeof id);
    pblk g[2] = {qov::pbString(qov::A_KEY, id, n), qov::pbObject(qov::A_VALUE, nullptr)};
    if (int32_t rc = wobmth(stores, nullptr, qov::M_GET, 2, g); rc < 0) return rc;
    t->item_store = static_cast<HostObject*>(g[1].value.p);
  }
  return 0;
}

}  // namespace xob::views
