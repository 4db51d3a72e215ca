// Rendering hand-off shared by the graph views and the graph image object: temporary files,
// numbered image file names, the writeability test, Java strings in and out of the session
// encoding, the vector-output decision, and the graph image object's statuses.
#pragma once
#include <jni.h>

#include <cstdint>
#include <string_view>

#include "frame/frame.h"
#include "host/objects.h"
#include "host/output.h"
#include "host/status.h"
#include "xob/views/view.h"

namespace xob::views {

// The views' statuses (view.h) and the image object's own.
inline constexpr int32_t kTempNameFailed = kTempName;        // no unique temporary name
inline constexpr int32_t kNoJniEnvironment = kNoJniEnv;      // the in-process renderer lacks JNI or models
inline constexpr int32_t kNoWriteablePlace = kNoImageFile;   // no writeable image file
inline constexpr int32_t kNoImageModule = qov::st(0x80122265);  // no image module for a conversion
inline constexpr int32_t kBadResourceDir = qov::st(0x80122267); // the renderer's directory is empty, relative or long
inline constexpr int32_t kRenderArgs = qov::st(0x80122268);     // a required render argument is missing

inline constexpr int32_t kNameCapacity = 1024;

// The physical name of a temporary file, as tempName gives it: the host's text.
struct TempFileName {
  const char* text;
  int16_t length;
  int16_t r10;
  int32_t r12;
};
static_assert(sizeof(TempFileName) == 16);

// What the image-name helpers read of a view: the graphics options, the string store, the
// output object, and the view's flags byte (0x02 is set for web output).
struct ImageNameView {
  qov::GraphicsOptions* gopts;
  void* strings;
  qov::HostObject* output;
  uint8_t* flags;
};
inline constexpr uint8_t kViewWebOutput = kViewWebout;

int32_t imageIndex(const ImageNameView& v, const char* name, int32_t length, int32_t* index);
// name: kNameCapacity bytes, *name_length in/out is unused on entry; file: kNameCapacity bytes.
int32_t fullImageName(const ImageNameView& v, qov::Skey base, char* name, int32_t* name_length,
                      const char* extension, int32_t extension_length, char* file, int32_t* file_length,
                      qov::Skey* catalog_fileref);

// True when format (upper case) is one of the comma-separated set (three-character names
// "PDF,PCL,SVG,EMF" and so on): the one vector decision the views share.
bool isVectorFormat(std::string_view format, std::string_view set);

// UTF-16 of the session encoding's text, and back (Latin-1 or UTF-8 sessions).
jstring javaString(JNIEnv* env, const char* text, int32_t length);

}  // namespace xob::views

QOV_EXPORT int32_t tempName(void* owner, const char* extension, int32_t extension_length,
                            xob::views::TempFileName* name, char* fileref);
QOV_EXPORT int32_t getImageIndex(void* view_data, const char* name, int32_t length, void* unused, int32_t* index);
QOV_EXPORT int32_t getFullImageName(void* view_data, qov::Skey base, char* name, int32_t* name_length,
                                    const char* extension, int32_t extension_length, char* file,
                                    int32_t* file_length, qov::Skey* catalog_fileref);
QOV_EXPORT int32_t isFileNameWriteable(const char* file, int32_t length);
QOV_EXPORT jstring stgNewStringUTF(JNIEnv* env, const char* text, int32_t length);
QOV_EXPORT int32_t checkJNIException(JNIEnv* env);
