// The module side of every host service: one tail-jump trampoline per name in
// host/services.def. It loads the global control block from v_global_gcb_anchor, clears the
// vector's flag byte and jumps to the slot's function with every argument register intact
// (%r11 is the only register it uses, so variadic calls keep %al), so arguments and result
// pass through unchanged. A module that implements a service itself (bootprep's wztxdotr)
// gets that stub under another name at build time (cmake/modules.cmake, OWN).
#include "host/gcb.h"

#define QOV_STR2(x) #x
#define QOV_STR(x) QOV_STR2(x)

#define QOV_TRAMPOLINE(name, vec, slot)                                        \
  asm(".text\n\t.weak " #name "\n\t.hidden " #name "\n\t.type " #name          \
      ",@function\n" #name ":\n\t"                                            \
      "movq v_global_gcb_anchor@GOTPCREL(%rip), %r11\n\t"                      \
      "movq (%r11), %r11\n\t"                                                  \
      "movb $0, (" QOV_STR(QOV_GCB_FLAGS_OFFSET) "+" #vec ")(%r11)\n\t"        \
      "movq (8*" #vec ")(%r11), %r11\n\t"                                      \
      "jmp *(8*" #slot ")(%r11)\n\t"                                           \
      ".size " #name ", .-" #name "\n");

#define HS(kind, ret, name, vec, slot, params) QOV_TRAMPOLINE(name, vec, slot)
// Another module's name for the same service is the same trampoline under a second name.
#define HSA(alias, name) \
  asm(".weak " #alias "\n\t.hidden " #alias "\n\t.set " #alias ", " #name "\n");
#include "host/services.def"
