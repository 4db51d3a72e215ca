// What each module exports: every name of its table is found by dlsym, and the module's
// dynamic symbol table defines nothing else. Each module's names are one row of kModules;
// an issue that exports more adds the names to its module's row.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "minihost/loader.h"
#include "tests/frame/session_fixture.h"

namespace {

// The frame and support library, in every module.
const std::vector<std::string> kFrameExports = {
    "v_global_gcb_anchor", "v_global_pidb_anchor", "Exported_KQHandle", "vi_mcn", "mcn_pcns",
    "mcn_main", "himodcn", "kqvercn1", "vmalcp_handler", "vmalloc_handler", "vmfree_handler",
    "skUnsup", "skStrLen", "skStrTLen", "skStrCpy", "skStrTCpy", "skStrUp", "skStrLow",
    "skMemNot", "skMemTNot", "skMemSet", "skMemTSet", "skMemCmp", "skWMemCmp", "skMemCpy",
    "skMemSCpy", "skMemDup", "skMemScan", "skMemNScan", "skMemTNScan", "skMissArray",
    "bogus",
};

// The names are added to kFrameExports to make the module's allowed set, so a row leaves the
// frame's names out. The order within a row has no effect.
struct ModuleExports {
  const char* module;
  std::vector<std::string> names;  // the module's own exports beyond the frame's
};
const ModuleExports kModules[] = {
    {"graftpl", {"pcn_GRAFTPL", "graftpl", "stgstgr", "yrdqbit", "quote_me", "yrdbdf", "yrdbdf2",
                 "yrdfdf", "yrdadvl", "yrdtab", "yrdinsc", "yrdaddf", "yrdmat", "yrdmatv", "yrdvec",
                 "get_format", "dumpXowTree",
                 "stgLog", "stgUpcaseCopyBuf", "stgGetNextToken", "stgGetNextNameToken", "cleanString",
                 "varKeyToCleanString", "pblkToStr", "pblkToStr2", "isStatVar", "isStatConstVar",
                 "isStatConstExpr", "isDynVar", "lookupDynVar", "resolveDynAsCleanConstStr",
                 "resolveDynAsFormat", "makeZname", "makeNLiteral", "checkUnicodeHexLiteral",
                 "stgInitBuffer", "stgExtendBuffer", "stgFreeBuffer", "stgAppendString", "my_Concat",
                 "addDblAttribute", "addPosDblAttribute", "addNonMissDblAttribute", "addRangeDblAttribute",
                 "addDblFromSkeyAttribute", "addPosDblFromSkeyAttribute", "addScExprRangeDblAttribute",
                 "addIntAttribute", "addPosIntAttribute", "addZPosIntAttribute", "addRangeIntAttribute",
                 "addSkeyAttribute", "addCleanSkeyAttribute", "addCleanSkeyTypedAttribute",
                 "addAttrTypeInfo", "addZPosNumListAttribute", "addBoolOptAttribute", "addLengthAttribute",
                 "addLengthListAttribute", "resolveLength", "addConstVarSkeyAttribute",
                 "addConstVarPblkAttribute", "addConstVarPblkAttr2", "addConstVarVarListPblkAttribute",
                 "strListToEvents", "strNVPListToEvents", "strKeyWordListToEvents", "kpiBoundsListToEvents",
                 "colorListToEvents", "styleElemAttrListToEvents", "strNumListToEvents",
                 "strMinMaxNumListToEvents", "scriptVarListItems", "isStyleElementOrAttr",
                 "transformStyleRefToV1", "isValidColor", "addColorStyleRefAttribute",
                 "addStyleRefAttribute", "addStyleElemAttrAttribute", "addSEALengthAttribute",
                 // graphics services
                 "ggtd", "gdcvhex", "encode_base64", "decode_base64",
                 "ggzge_t", "ggzread", "ggzinit", "localgzcom", "ggzrd2", "goptcln", "ggxget",
                 "ggcolor", "getcolor", "ggccache", "ggcchln", "regcolor", "ggclkup", "ggclrst",
                 "ggclrst2", "ggc2rgb", "ggrgb2c", "ggclrld",
                 "cmdlaunch", "jstartup", "jshutdown", "jcall", "jexecuteMain", "jstartJVM",
                 "jstopJVM", "getArgs", "jsetDisplay", "setStdOut", "setStdErr", "setStdIn",
                 "restoreStdout", "restoreStderr", "jflush", "jsetout", "printLines", "toLog",
                 // image rendering
                 "tempName", "getImageIndex", "getFullImageName", "isFileNameWriteable", "stgNewStringUTF", "checkJNIException", "writeImgMapText"}},
    {"expandr", {"pcn_EXPANDR", "expandr", "yjmain", "xmactbl"}},
    {"bootprep", {"pcn_BOOTPREP", "bootprep", "yasrmai", "yasrtbl", "ytitini", "wztxdotr", "wztxdods"}},
};

// The defined, visible names of a shared library's dynamic symbol table.
std::set<std::string> dynamicExports(const std::string& path) {
  // Reads the whole library into memory and works on file offsets, without loading it: find the
  // dynamic symbol section, follow it to its string table, and collect the names that other
  // modules could bind to. A file that cannot be read or is not ELF gives an empty set, which the
  // caller has to check for.
  std::ifstream f(path, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Copies a structure out of the image if it lies wholly inside; otherwise returns false and
  // leaves the output untouched. Copying avoids any demand on the alignment of the offset.
  auto read = [&image](auto& out, uint64_t offset) {
    if (offset + sizeof out > image.size()) return false;
    std::memcpy(&out, image.data() + offset, sizeof out);
    return true;
  };
  std::set<std::string> names;
  Elf64_Ehdr eh;
  if (!read(eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return names;
  // Walks the section headers, entry i lying at e_shoff + i * e_shentsize; with 64-byte entries,
  // section 3 starts 192 bytes into the table. Widening i first makes the product 64-bit.
  for (uint16_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh, strtab;
    // The dynamic table is the one the run-time linker uses. The full symbol table of an
    // unstripped library is another section type and is passed over, so its local names do not
    // count as exports.
    if (!read(sh, eh.e_shoff + uint64_t{i} * eh.e_shentsize) || sh.sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the section index of the string table that holds its names.
    // Without that table no name can be read, so the search ends.
    if (!read(strtab, eh.e_shoff + uint64_t{sh.sh_link} * eh.e_shentsize)) break;
    // Goes on while a whole entry fits. An entry takes 24 bytes, so a section of 50 bytes would
    // give the entries at 0 and 24 and leave the last 2 bytes alone.
    for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      // An undefined symbol is one this module imports, not one it exports.
      if (!read(sym, sh.sh_offset + off) || sym.st_shndx == SHN_UNDEF) continue;
      const int bind = ELF64_ST_BIND(sym.st_info);
      // Local symbols cannot be bound from outside, and neither can hidden ones. Weak definitions
      // can, so they count just as global ones do.
      if ((bind != STB_GLOBAL && bind != STB_WEAK) ||
          ELF64_ST_VISIBILITY(sym.st_other) == STV_HIDDEN)
        continue;
      if (strtab.sh_offset + sym.st_name >= image.size()) continue;
      // st_name is an offset into the string table, and the name runs from there to its zero byte.
      std::string name(image.data() + strtab.sh_offset + sym.st_name);
      // The address sanitizer's one-definition markers come with every exported variable.
      if (!name.empty() && name.rfind("__odr_asan", 0) != 0) names.insert(name);
    }
  }
  return names;
}

using ExportsTest = SessionTest;

TEST_F(ExportsTest, EachModuleExportsExactlyItsNames) {
  for (const ModuleExports& row : kModules) {
    std::string error;
    mh::LoadedModule* m = mh::loadModule(row.module, &error);
    // The module is dereferenced below, so a failed load has to end the test here.
    ASSERT_NE(m, nullptr) << error;
    // One set serves both directions: its names must be found in the loaded module, and the names
    // found in the file must be in it.
    std::set<std::string> allowed(kFrameExports.begin(), kFrameExports.end());
    allowed.insert(row.names.begin(), row.names.end());
    for (const std::string& name : allowed)
      EXPECT_NE(mh::moduleSymbol(*m, name.c_str()), nullptr) << row.module << " lacks " << name;
    const std::set<std::string> found = dynamicExports(m->path);
    // An empty set would let the loop below pass without checking a thing, and it is also what
    // dynamicExports gives for a file it cannot read.
    EXPECT_FALSE(found.empty()) << m->path;
    for (const std::string& name : found)
      EXPECT_TRUE(allowed.count(name)) << row.module << " also exports " << name;
  }
}

}  // namespace
