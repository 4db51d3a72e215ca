// The option keywords the base template class knows, with their atoms: a keyword of an
// option action selects its atom here first, then in the atom dictionary.
#include <algorithm>
#include <string_view>

#include "minihost/objects/objects.h"

namespace mh {
namespace {

// Looks option keywords up in a fixed table, in both directions, by scanning from the top and
// stopping at the first match. keywordAtom goes from keyword to atom and falls back to the atom
// dictionary, keywordName goes from atom to keyword, and keywordRow lets a caller walk the table
// by index. Some stored keywords end in "$", which a lookup may leave off. The table is constant,
// so views of its keywords stay valid for the whole run.
struct KeywordRow {
  std::string_view keyword;  // the terminal, upper case (with "$" where the terminal has one)
  int32_t atom;
};

// Row order matters where an atom has two keywords: 4064 is under LIMITUPPER and UPPER, 4065 under
// LIMITLOWER and LOWER, and keywordName returns the earlier row. The last block breaks the
// alphabetical order, so a binary search would miss rows. A keyword must not be empty, since
// keywordName reads its last character.
constexpr KeywordRow kKeywords[] = {
    {"ALIGN", 3515},
    {"ALPHA", 2935},
    {"ASPECTRATIO", 2863},
    {"ATTRMAP", 5381},
    {"ATTRPRIORITY", 5646},
    {"ATTRVAR", 5380},
    {"AUTOALIGN", 1537},
    {"BACKGROUNDATTRS$", 4120},
    {"BACKGROUNDCOLOR", 3901},
    {"BARLABELATTRS", 5025},
    {"BARLABELFORMAT", 5026},
    {"BARWIDTH", 1562},
    {"BLOCK", 4308},
    {"BORDER", 79},
    {"BORDERATTRS", 4121},
    {"BOTTOM", 1589},
    {"CAPSHAPE", 3598},
    {"CATEGORY", 4020},
    {"CELLHEIGHTMIN", 4460},
    {"CELLWIDTHMIN", 4461},
    {"CLI", 4440},
    {"CLIP", 3925},
    {"CLM", 4441},
    {"CLUSTERWIDTH", 5418},
    {"COLLATION", 5596},
    {"COLOR", 627},
    {"COLORGROUP", 5289},
    {"COLORMODEL", 4302},
    {"COLORRESPONSE", 5290},
    {"COLUMN2DATARANGE", 5180},
    {"COLUMNAXESLABELALIGN$", 4657},
    {"COLUMNDATARANGE", 4474},
    {"COLUMNGUTTER", 3460},
    {"COLUMNHEADERS", 4464},
    {"COLUMNS", 373},
    {"COLUMNVAR", 4465},
    {"COLUMNWEIGHT", 3514},
    {"COLUMNWEIGHTS", 4792},
    {"CONNECT", 385},
    {"DATALABEL", 3723},
    {"DATASKIN", 5560},
    {"DATATRANSPARENCY", 3626},
    {"DESIGNHEIGHT", 4839},
    {"DESIGNWIDTH", 4840},
    {"DISCRETELEGENDENTRYPOLICY", 6133},
    {"DISCRETEOFFSET", 5351},
    {"DISPLAY", 770},
    {"DISPLAYCLIPPED", 172},
    {"DISPLAYSTATS", 4447},
    {"DRAWSPACE", 5502},
    {"EQUATETYPE", 4176},
    {"ERRORLOWER", 4068},
    {"ERRORUPPER", 4070},
    {"EXTRACTEDHEADERNAMEATTRS", 5453},
    {"FAMILY", 143},
    {"FILLATTRS", 4129},
    {"FILLPATTERNATTRS", 5554},
    {"FILLTYPE", 2903},
    {"FLOORDISPLAY", 5566},
    {"FREQ", 1132},
    {"GROUP", 300},
    {"GROUPDISPLAY", 4018},
    {"GUTTER", 5482},
    {"HALIGN", 3403},
    {"HEADERBACKGROUNDCOLOR", 4882},
    {"HEADERLABEL", 6016},
    {"HEADERLABELATTRS", 4467},
    {"HEADERLABELDISPLAY", 4466},
    {"HEADERLABELLOCATION", 4469},
    {"HEADERSEPARATOR", 6150},
    {"HEADERSPLITCOUNT", 6151},
    {"HEIGHT", 924},
    {"HIGH", 5459},
    {"ID", 102},
    {"IMAGE", 809},
    {"INCLUDEMISSINGGROUP", 4031},
    {"INSET", 2944},
    {"INTERVAL", 1380},
    {"LABELPLACEMENT$", 6053},
    {"LAYER", 5401},
    {"LEFT", 234},
    {"LEGENDLABEL", 3389},
    {"LEGENDTITLEPOSITION", 5483},
    {"LEVELS", 1204},
    {"LIMITLOWER", 4065},
    {"LIMITUPPER", 4064},
    {"LINEATTRS", 4130},
    {"LINELENGTH", 6205},
    {"LOCATION", 2498},
    {"LOW", 5460},
    {"LOWER", 4065},
    {"MARKERCHARACTER", 4142},
    {"MEANATTRS", 4134},
    {"MEDIANATTRS", 4135},
    {"MODELNAME", 3423},
    {"NAME", 138},
    {"NUMDEV", 5600},
    {"OPAQUE", 133},
    {"ORDER", 499},
    {"ORIENT", 3404},
    {"OUTERPAD", 5272},
    {"OUTLIERATTRS", 4136},
    {"OUTLINEATTRS", 4132},
    {"PAD", 1353},
    {"PALETTE", 624},
    {"PANELNUMBER", 4655},
    {"PATTERN", 2206},
    {"POSITION", 209},
    {"RESPONSE", 4021},
    {"RIGHT", 235},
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
    {"SCALE", 1989},
    {"SEPARATORATTRS", 6127},
    {"SIDEWALLDISPLAY", 5567},
    {"SIZE", 381},
    {"START", 440},
    {"STAT", 3702},
    {"STRIPLABELEND$", 5184},
    {"STRIPLABELFILLATTRS$", 5186},
    {"STRIPLABELSTART$", 5183},
    {"STRIPLABELTEXT$", 5185},
    {"STYLE", 380},
    {"SUBPIXEL", 5936},
    {"SYMBOL", 612},
    {"TARGET", 789},
    {"TEXTATTRS", 4081},
    {"TEXTGROUP", 6063},
    {"THICKNESS", 1550},
    {"TILT", 3994},
    {"TIP", 3619},
    {"TITLE", 292},
    {"TITLEATTRS", 4083},
    {"TOP", 220},
    {"TRANSPARENCY", 2927},
    {"TYPE", 103},
    {"UPPER", 4064},
    {"URL", 551},
    {"VALIGN", 1005},
    {"VALUE", 287},
    {"VALUEHALIGN", 4311},
    {"VALUEVALIGN", 4312},
    {"WALLCOLOR", 2200},
    {"WALLDISPLAY", 4123},
    {"WEIGHT", 382},
    {"WEIGHTS", 5484},
    {"WHISKERATTRS", 4137},
    {"WIDTH", 278},
    {"X", 1050},
    {"XAXIS", 3568},
    {"XERRORLOWER", 3395},
    {"XERRORUPPER", 3393},
    {"XMAX", 3572},
    {"XMIN", 3573},
    {"XORIGIN", 3464},
    {"XSPACE", 5399},
    {"XVALUES", 3428},
    {"Y", 1051},
    {"YAXIS", 3570},
    {"YERRORLOWER", 3388},
    {"YERRORUPPER", 3385},
    {"YMAX", 3574},
    {"YMIN", 3575},
    {"YORIGIN", 3465},
    {"YSPACE", 5400},
    {"YVALUES", 3444},
    {"Z", 1547},
    {"ZOOM", 3995},
    // Legends, legend items, entries, axes, axis type options and the scatter plot matrix.
    {"ACROSS", 1620}, {"ADDITIONALNAMES", 6131}, {"AUTOITEMSIZE", 5543}, {"DISPLAYMISSING", 5584}, {"DOWN", 1621},
    {"EXCLUDE", 3059}, {"LABEL", 296}, {"EXTRACTSCALE", 4044}, {"EXTRACTSCALETYPE", 6056}, {"FILLEDOUTLINEDMARKER", 6005},
    {"LABELATTRS", 1772}, {"MARKERATTRS", 4131}, {"MERGE$", 258}, {"SORTORDER", 1553}, {"TEXT", 577},
    {"TITLEBORDER", 3532}, {"VALUEATTRS", 1774}, {"VALUECOUNT", 3249}, {"VALUECOUNTHINT", 4141},
};

}  // namespace

// The comparison is exact in case, so a lower-case keyword misses every row and depends on the
// dictionary alone.
int32_t keywordAtom(std::string_view keyword) {
  for (const KeywordRow& r : kKeywords) {
    std::string_view k = r.keyword;
    // The "$" may be left off but not added: MERGE and MERGE$ both find 258, while COLOR$ does not
    // match the row COLOR. The length test keeps a shorter prefix from matching and makes sure
    // back() has a character to read.
    if (k == keyword || (k.size() == keyword.size() + 1 && k.back() == '$' && k.substr(0, keyword.size()) == keyword))
      return r.atom;
  }
  // A name that has a row never gets here, so the table wins over a dictionary entry of the same
  // name.
  return atomNumber(keyword);
}

// Indexes start at 0, and a caller can count up until the view comes back empty. The keyword keeps
// its "$", unlike the result of keywordName.
std::string_view keywordRow(size_t i, int32_t* atom) {
  // Past the end *atom is left untouched, so the caller must test the returned view and not the
  // atom.
  if (i >= std::size(kKeywords)) return {};
  if (atom) *atom = kKeywords[i].atom;
  return kKeywords[i].keyword;
}

// A round trip need not give the same keyword back: UPPER gives 4064, and 4064 gives LIMITUPPER.
// The dictionary is not asked here.
std::string_view keywordName(int32_t atom) {
  for (const KeywordRow& r : kKeywords) {
    if (r.atom != atom) continue;
    std::string_view k = r.keyword;
    // The shortened view still points into the stored literal, so no terminator follows it: after
    // the five characters of MERGE comes the "$". Callers must go by its size.
    return k.back() == '$' ? k.substr(0, k.size() - 1) : k;
  }
  return {};
}

}  // namespace mh
