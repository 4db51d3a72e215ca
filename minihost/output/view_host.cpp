// YRD.VIEW, the host's view class that the graph views derive from: its instance part (filled
// when the view is made), setup (733) keeping its argument list, and attachOutput (775).
// Its delete is the root destructor.
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "host/output.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/seed.h"
#include "minihost/output/destination.h"

namespace mh {

namespace {

struct ViewRecord {
  std::vector<qov::pblk> setup_args;
};
std::unordered_map<const qov::HostObject*, ViewRecord>& views() {
  static std::unordered_map<const qov::HostObject*, ViewRecord> v;
  return v;
}
// The view each output object was made for, or attached to last.
std::unordered_map<const qov::HostObject*, qov::HostObject*>& outputViews() {
  static std::unordered_map<const qov::HostObject*, qov::HostObject*> v;
  return v;
}

int32_t viewSetup(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  // The records of views already released go first (their addresses may come back).
  for (auto it = views().begin(); it != views().end();) it = isLive(it->first) ? std::next(it) : views().erase(it);
  views()[o].setup_args.assign(argv, argv + (argc > 0 ? argc : 0));
  return 0;
}

// attachOutput (775): {0 the output object}, which becomes the view's output. A view attached
// to the output of another view (a delegate) takes that view's host part and becomes the
// view the output's calls go to.
int32_t viewAttach(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  if (argc < 1 || argv[0].type != qov::PBT_OBJECT || !argv[0].value.p) return kBadArgument;
  qov::ViewHostPart* p = viewHostPart(o);
  if (!p) return kBadArgument;
  auto* output = static_cast<qov::HostObject*>(argv[0].value.p);
  if (qov::HostObject* made = outputView(output); made && made != o)
    if (const qov::ViewHostPart* from = viewHostPart(made)) *p = *from;
  p->output = output;
  outputViews()[output] = o;
  return 0;
}

const HostClassSeed seedView([] {
  if (qov::ClassNode* n = findClass("YRD", "VIEW")) addHostMethods(n, {{733, &viewSetup}, {775, &viewAttach}});
});

}  // namespace

qov::ViewHostPart* viewHostPart(qov::HostObject* view) {
  if (!view) return nullptr;
  for (qov::ClassNode* n = view->node; n; n = n->parent)
    if (className(n) == "YRD.VIEW")
      return reinterpret_cast<qov::ViewHostPart*>(reinterpret_cast<char*>(view) + view->node->instance_offset);
  return nullptr;
}

bool fillViewHostPart(qov::HostObject* view, const qov::ViewHostPart& part) {
  qov::ViewHostPart* p = viewHostPart(view);
  if (!p) return false;
  *p = part;
  p->yrd_octx = part.octx;
  if (part.output) outputViews()[part.output] = view;
  return true;
}

bool fillViewHostPart(qov::HostObject* view, OutputSetup& setup, qov::ViewHostPart part) {
  part.trace = &setup.trace;
  part.octx = &setup.octx;
  return fillViewHostPart(view, part);
}

qov::HostObject* outputView(const qov::HostObject* output) {
  auto it = outputViews().find(output);
  if (it == outputViews().end()) return nullptr;
  if (!isLive(it->second) || !isLive(output)) {
    outputViews().erase(it);
    return nullptr;
  }
  return it->second;
}

const std::vector<qov::pblk>* viewSetupArgs(const qov::HostObject* view) {
  auto it = views().find(view);
  return it == views().end() || !isLive(view) ? nullptr : &it->second.setup_args;
}

}  // namespace mh
