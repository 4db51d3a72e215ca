// Computed column actions: at the end of a statistical plot the plot's own options are written
// as the arguments of a statistic function (BOX(...), BIN(...), REGRESSION(...) ...), compiled
// as a computed column, and the plot's role options pointed at the generated column names.
#include <cctype>
#include <cstring>

#include "xob/core/actions/actions.h"
#include "xob/core/stgtables.h"

namespace xob {

using qov::pblk;

namespace {

struct ArgList {
  const char* prefix;
  const int16_t* atoms;
  const int16_t* flags;
  int32_t count;
  const int16_t* suffixes;
  int32_t suffix_count;
};

#define XOB_LIST(prefix, atoms, flags, tags) {prefix, atoms, flags, static_cast<int32_t>(std::size(atoms)), tags, static_cast<int32_t>(std::size(tags))}

constexpr int16_t kBoxAtoms[] = {1051, 1050, 300, 309, 3723, 2291, 1132, 3235, 3569, 1553, 4031, 382, 6161};
constexpr int16_t kBoxFlags[] = {1, 0, 0, 0, 0, 0, 0, 2, 2, 4, 2, 0, 0};
constexpr int16_t kBoxRootAtoms[] = {4931};
constexpr int16_t kBoxRootFlags[] = {2};
constexpr int16_t kDensityAtoms[] = {1050, 1132, 4062, 4739, 6097, 4740, 4741, 382};
constexpr int16_t kDensityFlags[] = {1, 0, 0, 0, 4, 0, 0, 0};
constexpr int16_t kEllipseAtoms[] = {1050, 1051, 103, 2935, 1132};
constexpr int16_t kEllipseFlags[] = {1, 1, 4, 0, 0};
constexpr int16_t kHistAtoms[] = {1050, 1989, 1132, 3428, 3429, 3430, 3431, 3432, 6067, 382};
constexpr int16_t kHistFlags[] = {1, 4, 0, 4, 0, 0, 0, 4, 4, 0};
constexpr int16_t kLoessAtoms[] = {1050, 1051, 300, 309, 382, 2935, 4441, 2085, 1835, 4062, 4443, 2824, 4031};
constexpr int16_t kLoessFlags[] = {1, 1, 0, 0, 0, 0, 0, 0, 4, 0, 0, 4, 2};
constexpr int16_t kSplineAtoms[] = {1050, 1051, 300, 309, 382, 1132, 2935, 4441, 4440, 2085, 4442, 4062, 2824, 4031};
constexpr int16_t kSplineFlags[] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 2};
constexpr int16_t kRegAtoms[] = {1050, 1051, 300, 309, 382, 1132, 2935, 4441, 4440, 2085, 4062, 4031};
constexpr int16_t kRegFlags[] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
constexpr int16_t kHeatAtoms[] = {1050, 1051, 1132, 5290, 3723, 3428, 3444, 5944, 5945,
                                  5948, 5949, 5946, 5947, 5287, 5288, 5950, 5951};
constexpr int16_t kHeatFlags[] = {1, 1, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 2, 2, 4, 4};

constexpr ArgList kBox = XOB_LIST("BOX(", kBoxAtoms, kBoxFlags, gBoxAVTags);
constexpr ArgList kDensity = XOB_LIST("(", kDensityAtoms, kDensityFlags, gXYAVTags);
constexpr ArgList kEllipse = XOB_LIST("ELLIPSE(", kEllipseAtoms, kEllipseFlags, gEllipseAVTags);
constexpr ArgList kHist = XOB_LIST("BIN(", kHistAtoms, kHistFlags, gHistAVTags);
constexpr ArgList kLoess = XOB_LIST("LOESS(", kLoessAtoms, kLoessFlags, gGrpXYAVTags);
constexpr ArgList kSpline = XOB_LIST("PBSPLINE(", kSplineAtoms, kSplineFlags, gGrpXYAVTags);
constexpr ArgList kRegression = XOB_LIST("REGRESSION(", kRegAtoms, kRegFlags, gGrpXYAVTags);
constexpr ArgList kHeat = XOB_LIST("BIN2D(", kHeatAtoms, kHeatFlags, gHeatMapAVTags);
#undef XOB_LIST

constexpr int32_t kBuffer = 1024;

// prefix (after lead, when given) and the list, then autoGenerate.
int32_t generate(Act& a, const ArgList& l, const char* lead = nullptr, int32_t lead_len = 0) {
  char buf[kBuffer];
  int32_t n = 0;
  if (lead) {
    std::memcpy(buf, lead, static_cast<size_t>(lead_len));
    n = lead_len;
  }
  int32_t p = wzstlen(l.prefix);
  std::memcpy(buf + n, l.prefix, static_cast<size_t>(p));
  n += p;
  int32_t w = 0;
  if (int32_t rc = buildAgExpression(a.sg, a.c->current, buf + n, kBuffer - n - 1, l.atoms, l.flags, l.count, &w); rc < 0)
    return rc;
  n += w;
  return autoGenerate(a.sg, a.c->current, buf, n, l.suffixes, l.suffix_count);
}

}  // namespace

int32_t actComputedColumns(Act& a) {
  if (!a.c->current) return kNoCurrent;
  switch (a.rr->code) {
    case 41: {  // BOXPLOT: the plot's arguments, then the root layout's
      char buf[kBuffer];
      std::memcpy(buf, "BOX(", 4);
      int32_t n = 4, w = 0;
      if (int32_t rc = buildAgExpression(a.sg, a.c->current, buf + n, kBuffer - n - 1, kBox.atoms, kBox.flags,
                                         kBox.count, &w); rc < 0)
        return rc;
      n += w;  // ends with ")"
      if (a.c->root) {
        const bool empty_first = w == 1;
        int32_t at = empty_first ? n - 1 : n;
        if (!empty_first) buf[n - 1] = ',';
        int32_t w2 = 0;
        if (int32_t rc = buildAgExpression(a.sg, a.c->root, buf + at, kBuffer - at - 1, kBoxRootAtoms, kBoxRootFlags,
                                           1, &w2); rc < 0)
          return rc;
        // Nothing from the root: the comma goes, never "BOX(...,)".
        if (w2 == 1 && !empty_first) {
          buf[n - 1] = ')';
        } else {
          n = at + w2;
        }
      }
      return autoGenerate(a.sg, a.c->current, buf, n, kBox.suffixes, kBox.suffix_count);
    }
    case 42: {  // DENSITYPLOT: KERNEL or NORMLD
      char kind[64] = "NORMLD";
      int32_t len = 6;
      pblk k = qov::pbSkey(qov::A_KIND, nullptr);
      if (qov::getAttributes(a.c->current, 1, &k) >= 0 && k.status != qov::PBS_NOTSET && k.value.skey &&
          k.value.skey->length > 0 && k.value.skey->length < 63) {
        len = k.value.skey->length;
        for (int32_t i = 0; i < len; ++i)
          kind[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(k.value.skey->text[i])));
        if (len == 6 && std::memcmp(kind, "NORMAL", 6) == 0) {
          std::memcpy(kind, "NORMLD", 6);
        }
      }
      return generate(a, kDensity, kind, len);
    }
    case 43: return generate(a, kEllipse);
    case 44: return generate(a, kHist);
    case 50: return generate(a, kHeat);
    case 45: {  // the fit plots: band names become flags and names of their own
      const int16_t bands[2][2] = {{4441, 4439}, {4440, 4438}};
      for (const auto& b : bands) {
        pblk v = qov::pbSkey(b[0], nullptr);
        if (qov::getAttributes(a.c->current, 1, &v) >= 0 && v.status != qov::PBS_NOTSET && v.type == qov::PBT_SKEY &&
            v.value.skey) {
          pblk set[2] = {qov::pbInt16(b[0], 1), qov::pbSkey(b[1], v.value.skey)};
          if (int32_t rc = qov::setAttributes(a.c->current, 2, set); rc < 0) return rc;
        }
      }
      pblk kind = qov::pbInt32(qov::A_STMTKIND, -1);
      qov::getAttributes(a.c->current, 1, &kind);
      int32_t k = kind.status == qov::PBS_NOTSET ? -1 : kind.value.i32;
      if (k == 17) return generate(a, kLoess);
      if (k == 20) return generate(a, kSpline);
      if (k == 22) return generate(a, kRegression);
      return internalError(a, 1631);
    }
    default: return internalError(a, 41);
  }
}

}  // namespace xob
