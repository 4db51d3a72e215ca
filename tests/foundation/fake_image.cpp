// Shared libraries that the loader must refuse: one without a module record, one whose
// record has a wrong magic number, one whose program record names another module.
#include <cstdint>

#include "host/records.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int32_t fake_image_entry() { return 0; }

#if defined(FAKE_IMAGE_badmagic) || defined(FAKE_IMAGE_wrongnm)
FAKE_EXPORT const qov::ProgramRecord fake_program;
const qov::ProgramRecord fake_program = {
    0, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0x400, 0x400, {'g', 'r', 'a', 'f', 't', 'p', 'l', ' '},
    0, reinterpret_cast<void*>(&fake_image_entry), 4, 0x25d3, 0, 0, 15};
FAKE_EXPORT const qov::ProgramRecord* const mcn_pcns[2];
const qov::ProgramRecord* const mcn_pcns[2] = {&fake_program, nullptr};
FAKE_EXPORT const qov::ModuleRecord vi_mcn;
#ifdef FAKE_IMAGE_badmagic
const qov::ModuleRecord vi_mcn = {"QOV_Image_Information=", 0xdeadbeef, 0, 8, "", "", 0, "", {},
                                  mcn_pcns, "", "001"};
#else
const qov::ModuleRecord vi_mcn = {"QOV_Image_Information=", qov::kImageMagic, 0, 8, "", "", 0, "",
                                  {}, mcn_pcns, "", "001"};
#endif
#endif
