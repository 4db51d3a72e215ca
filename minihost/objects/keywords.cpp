// The option keywords the base template class knows, with their atoms: a keyword of an
// option action selects its atom here first, then in the atom dictionary.
#include <algorithm>
#include <string_view>

#include "minihost/objects/objects.h"

namespace mh {
namespace {

struct KeywordRow {
  std::string_view keyword;  // the terminal, upper case (with "$" where the terminal has one)
  int32_t atom;
};

constexpr KeywordRow kKeywords[] = {
    {"ALIGN", 3515},
    {"ALPHA", 2935},
    {"ASPECTRATIO", 2863},
    {"ATTRPRIORITY", 5646},
    {"AUTOALIGN", 1537},
    {"BACKGROUNDATTRS$", 4120},
    {"BACKGROUNDCOLOR", 3901},
    {"BORDER", 79},
    {"BORDERATTRS", 4121},
    {"CELLHEIGHTMIN", 4460},
    {"CELLWIDTHMIN", 4461},
    {"CLI", 4440},
    {"CLIP", 3925},
    {"CLM", 4441},
    {"COLLATION", 5596},
    {"COLORMODEL", 4302},
    {"COLUMN2DATARANGE", 5180},
    {"COLUMNAXESLABELALIGN$", 4657},
    {"COLUMNDATARANGE", 4474},
    {"COLUMNGUTTER", 3460},
    {"COLUMNHEADERS", 4464},
    {"COLUMNS", 373},
    {"COLUMNVAR", 4465},
    {"COLUMNWEIGHT", 3514},
    {"COLUMNWEIGHTS", 4792},
    {"DATASKIN", 5560},
    {"DESIGNHEIGHT", 4839},
    {"DESIGNWIDTH", 4840},
    {"DISCRETELEGENDENTRYPOLICY", 6133},
    {"DISCRETEOFFSET", 5351},
    {"DISPLAY", 770},
    {"DISPLAYCLIPPED", 172},
    {"DRAWSPACE", 5502},
    {"EQUATETYPE", 4176},
    {"EXTRACTEDHEADERNAMEATTRS", 5453},
    {"FILLATTRS", 4129},
    {"FLOORDISPLAY", 5566},
    {"FREQ", 1132},
    {"GROUP", 300},
    {"GUTTER", 5482},
    {"HALIGN", 3403},
    {"HEADERBACKGROUNDCOLOR", 4882},
    {"HEADERLABELATTRS", 4467},
    {"HEADERLABELDISPLAY", 4466},
    {"HEADERLABELLOCATION", 4469},
    {"HEADERSEPARATOR", 6150},
    {"HEADERSPLITCOUNT", 6151},
    {"HEIGHT", 924},
    {"INTERVAL", 1380},
    {"LABELPLACEMENT$", 6053},
    {"LAYER", 5401},
    {"LEGENDTITLEPOSITION", 5483},
    {"LEVELS", 1204},
    {"LINEATTRS", 4130},
    {"LOCATION", 2498},
    {"NAME", 138},
    {"NUMDEV", 5600},
    {"OPAQUE", 133},
    {"ORDER", 499},
    {"ORIENT", 3404},
    {"OUTERPAD", 5272},
    {"OUTLINEATTRS", 4132},
    {"PAD", 1353},
    {"PALETTE", 624},
    {"PANELNUMBER", 4655},
    {"ROTATE", 3993},
    {"ROW2DATARANGE", 5181},
    {"ROWAXESLABELALIGN$", 4658},
    {"ROWDATARANGE", 4475},
    {"ROWGUTTER", 3459},
    {"ROWHEADERS", 4472},
    {"ROWS", 2352},
    {"ROWVAR", 4473},
    {"ROWWEIGHT", 3513},
    {"ROWWEIGHTS", 4793},
    {"SEPARATORATTRS", 6127},
    {"SIDEWALLDISPLAY", 5567},
    {"START", 440},
    {"STRIPLABELEND$", 5184},
    {"STRIPLABELFILLATTRS$", 5186},
    {"STRIPLABELSTART$", 5183},
    {"STRIPLABELTEXT$", 5185},
    {"SUBPIXEL", 5936},
    {"TEXTATTRS", 4081},
    {"TILT", 3994},
    {"TITLE", 292},
    {"TITLEATTRS", 4083},
    {"TRANSPARENCY", 2927},
    {"TYPE", 103},
    {"URL", 551},
    {"VALIGN", 1005},
    {"VALUE", 287},
    {"WALLCOLOR", 2200},
    {"WALLDISPLAY", 4123},
    {"WEIGHTS", 5484},
    {"WIDTH", 278},
    {"X", 1050},
    {"XAXIS", 3568},
    {"XMAX", 3572},
    {"XMIN", 3573},
    {"XSPACE", 5399},
    {"Y", 1051},
    {"YAXIS", 3570},
    {"YMAX", 3574},
    {"YMIN", 3575},
    {"YSPACE", 5400},
    {"ZOOM", 3995},
};

}  // namespace

int32_t keywordAtom(std::string_view keyword) {
  for (const KeywordRow& r : kKeywords) {
    std::string_view k = r.keyword;
    if (k == keyword || (k.size() == keyword.size() + 1 && k.back() == '$' && k.substr(0, keyword.size()) == keyword))
      return r.atom;
  }
  return atomNumber(keyword);
}

}  // namespace mh
