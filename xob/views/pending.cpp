// Methods of the base view whose work comes with the data and document events; each
// answers 0 until then.
#include "xob/views/view.h"
namespace xob::views {
#define P(fn) int32_t fn(qov::HostObject*, void*, int32_t, int32_t, qov::pblk*) { return 0; }
P(processData) P(processAllPlots) P(processDatatags) P(createObjectBlock) P(analyzeDataModel)
P(resolveTemplateFormats) P(addDataTerms) P(resolveDataTerms) P(processDataCleanup) P(setupTagsetModelMap)
P(initDataBlock) P(closeDataBlock) P(processScheme) P(convertColor) P(processAnnoValue)
}
