// The rendering hand-off of the base view (renderGraph 4237). The generic document carries
// only the markup document, so the base view renders no image of its own.
#include "xob/views/view.h"

namespace xob::views {

int32_t renderGraph(qov::HostObject*, void*, int32_t, int32_t, qov::pblk*) { return 0; }

}  // namespace xob::views
