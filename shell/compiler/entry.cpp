// The entry of the macro processor and its service table xmactbl. The entry registers
// the table with the host under code 131112; slot 4 withdraws it. The slot order is the
// host's interface; a slot whose routine is not built yet stays null ("not provided").
#include "frame/frame.h"
#include "host/services.h"
#include "shell/symbols/symtab.h"
#include "shell/invoke/eval.h"
#include "shell/invoke/sysfunc.h"
#include "shell/compiler/compile.h"
#include "shell/compiler/opencode.h"
#include "shell/invoke/running.h"

namespace {
// expandr and yjbye both pass this one constant, so the table is withdrawn under the code it was
// registered with.
constexpr int64_t kTableCode = 131112;
}

// Declared ahead because the table below takes its address before the body appears; the later
// definition keeps the C linkage given here.
extern "C" int32_t yjbye(int64_t, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6);
QOV_EXPORT int32_t yjmain(int64_t a1, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6);
// The bound must equal the one in the definition below, or the two array types conflict.
QOV_EXPORT void* xmactbl[62];

// The cast lets routines with different parameter lists share one array, but it drops the
// signature: the compiler can't check a call made through a slot, so changing a routine's
// parameters also changes what callers of its slot must pass.
#define QOV_SLOT(fn) reinterpret_cast<void*>(&fn)
// Position alone sets the slot: four nulls fill 0 to 3, so yjbye lands on 4, and 58 routines end
// at 61. Deleting a line moves each later routine down one and leaves slot 61 null without a
// compile error; to drop a routine, put nullptr in its place.
void* xmactbl[62] = {
    nullptr, nullptr, nullptr, nullptr,
    QOV_SLOT(yjbye),       // 4
    QOV_SLOT(yjdo),        // 5
    QOV_SLOT(yjelsex),     // 6
    QOV_SLOT(yjend),       // 7
    QOV_SLOT(yjeval),      // 8
    QOV_SLOT(yjevstr),     // 9
    QOV_SLOT(yjfirst),     // 10
    QOV_SLOT(yjglolo),     // 11
    QOV_SLOT(yjgoto),      // 12
    QOV_SLOT(yjif),        // 13
    QOV_SLOT(yjinst),      // 14
    QOV_SLOT(yjintrp),     // 15
    QOV_SLOT(yjinvok),     // 16
    QOV_SLOT(yjinvsc),     // 17
    QOV_SLOT(yjlabel),     // 18
    QOV_SLOT(yjmacst),     // 19
    QOV_SLOT(yjmdnst),     // 20
    QOV_SLOT(yjmend),      // 21
    QOV_SLOT(yjthenx),     // 22
    QOV_SLOT(yjautoc),     // 23
    QOV_SLOT(yjfail),      // 24
    QOV_SLOT(yjaddnm),     // 25
    QOV_SLOT(yjnamef),     // 26
    QOV_SLOT(yjtext),      // 27
    QOV_SLOT(yjautol),     // 28
    QOV_SLOT(yjsysf),      // 29
    QOV_SLOT(yjsymgc),     // 30
    QOV_SLOT(yjsymuq),     // 31
    QOV_SLOT(yjsymgn),     // 32
    QOV_SLOT(yjsymne),     // 33
    QOV_SLOT(yjsympc),     // 34
    QOV_SLOT(yjsympn),     // 35
    QOV_SLOT(yjsymdt),     // 36
    QOV_SLOT(yjsymrg),     // 37
    QOV_SLOT(yjsymrx),     // 38
    QOV_SLOT(yjsymrf),     // 39
    QOV_SLOT(yjsymgs),     // 40
    QOV_SLOT(yjsymps),     // 41
    QOV_SLOT(yjmaccs),     // 42
    QOV_SLOT(yjgetkw),     // 43
    QOV_SLOT(yjlet),       // 44
    QOV_SLOT(yjput),       // 45
    QOV_SLOT(yjoch),       // 46
    QOV_SLOT(yjlooka),     // 47
    QOV_SLOT(yjsymdel),    // 48
    QOV_SLOT(yjsymd),      // 49
    QOV_SLOT(yjsympm),     // 50
    QOV_SLOT(yjmacsrc),    // 51
    QOV_SLOT(yjcopy),      // 52
    QOV_SLOT(yjeaml),      // 53
    QOV_SLOT(yjspcphr),    // 54
    QOV_SLOT(yjeamu),      // 55
    QOV_SLOT(yjghstnm),    // 56
    QOV_SLOT(yjgthsnm),    // 57
    QOV_SLOT(yjsysmsc),    // 58
    QOV_SLOT(yjrmnm),      // 59
    QOV_SLOT(yjemtlno),    // 60
    QOV_SLOT(yjsymrdnly),  // 61
};
#undef QOV_SLOT

// The first three arguments are ignored: the code, the table and the anchor take their places, and
// only a4 to a6 reach the host.
int32_t expandr(int64_t, int64_t, int64_t, int64_t a4, int64_t a5, int64_t a6) {
  return hiexprt(kTableCode, xmactbl, v_global_pidb_anchor, a4, a5, a6);
}

int32_t yjmain(int64_t a1, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6) {
  return expandr(a1, a2, a3, a4, a5, a6);
}

// Only the first argument is replaced here; a2 to a6 pass through, and the host's result is
// returned unchanged.
int32_t yjbye(int64_t, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6) {
  return wideprt(kTableCode, a2, a3, a4, a5, a6);
}
