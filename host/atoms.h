// Atoms: the host's name numbers for attributes, argument keys and methods. kAtoms is the
// seed of minihost's atom dictionary (keyword name <-> number); later families add rows.
#pragma once
#include <cstdint>

namespace qov {

#define QOV_ATOMS(X)                                                                      \
  X(POOL, 118) X(USERARG, 129) X(TEXT, 138) X(FAMILY, 143) X(NEWOBJ, 144)                   \
  X(CLASSNAME, 146) X(INITATTRS, 148) X(COUNT, 158) X(METHOD, 171) X(FUNCTION, 172)         \
  X(ARGS, 174) X(ITERITEM, 185) X(ITERKEY, 186) X(ITERVALUE, 187) X(INDEX, 209) X(ITEM, 232)                 \
  X(KIND, 103) X(WIDTHPX, 278) X(VALUE, 287) X(OUTITEM, 296) X(STYLEELEM, 380)              \
  X(OUTOBJ, 443) X(FINISH, 458) X(KEY, 507) X(FILEREF, 526) X(TEMPFILE, 527)                \
  X(VERSION, 613) X(DESTOBJ, 765) X(JNIENV, 853) X(HEIGHTPX, 924) X(DPI, 2514)              \
  X(EMPTYELEM, 2712) X(INFILE, 2730) X(EVENTID, 2755) X(IMAGETYPE, 2953) X(ATTRBAG, 3027)   \
  X(VIEWFILEREF, 3316) X(DATAFILE, 3318) X(MAPFILE, 3320) X(CHILDREN, 3366)                 \
  X(CONDITION, 3540) X(GENCOUNTER, 3676) X(IMAGEFILEREF, 3690) X(STMTKIND, 3752)            \
  X(UTF8, 3787) X(RENDERER, 4011) X(GRAPHCOUNT, 4052) X(DOCDATAFILE, 4235)                  \
  X(DOCXMLFILE, 4236) X(DATAMODELS, 4244) X(STMTTEXT, 4313) X(TAGSET, 4451)                 \
  X(SCALE, 4578) X(MIMETYPE, 4759) X(DESIGNHEIGHT, 4839) X(DESIGNWIDTH, 4840)               \
  X(IMAGEFORMAT, 4934) X(IMAGEFILE, 4999) X(DIRECTOUT, 5000) X(GENVIEW, 5083)               \
  X(VECTOROUT, 5457) X(VECTORCODE, 5571) X(MAPPROVIDER, 5601) X(LIBNAME, 5622)              \
  X(KEEPFILE, 5986)

#define QOV_ATOM_CONST(name, number) inline constexpr int16_t A_##name = number;
QOV_ATOMS(QOV_ATOM_CONST)
#undef QOV_ATOM_CONST

struct AtomRow {
  const char* name;  // the keyword name, upper case
  int16_t number;
};
#define QOV_ATOM_ROW(name, number) {#name, number},
inline constexpr AtomRow kAtoms[] = {QOV_ATOMS(QOV_ATOM_ROW)};
#undef QOV_ATOM_ROW

// Method numbers of the host's classes that the modules call.
enum Method : int32_t {
  M_NEW = 3,
  M_DELETE = 4,
  M_CREATEOBJECT = 147,
  M_ADD = 164,
  M_FIND = 166,
  M_FOREACH = 170,
  M_GET = 175,
  M_CONTAINS = 176,
  M_GETITERATOR = 178,
  M_REMOVE = 179,
  M_CLEAR = 180,
  M_REPLACE = 182,
  M_PERSIST = 183,
  M_RESTORE = 184,
  M_RESTART = 194,
  M_NEXT = 195,
  M_FIRST = 196,
  M_PUSH = 218,
  M_POP = 219,
  M_GETATTRVALUES = 263,
  M_ESCAPETEXT = 915,  // the markup document's escape; its result is attribute 915
  M_SENDEVENT = 2535,
};
// The iterator's end: a positive status, recognised after masking with kFacilityMask.
inline constexpr int32_t kIterEnd = 0x8031;

}  // namespace qov
