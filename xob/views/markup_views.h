// The markup and HTML destination views (MARKUP.STATGRAPHVIEW, HTML.STATGRAPHVIEW): their
// instance data and the copier of image-map files that both use.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "frame/frame.h"
#include "xob/core/classdef.h"
#include "xob/views/view.h"

namespace xob::views {

// The base view's fields, then the markup view's own (the HTML view leaves them unused).
struct MarkupViewData {
  StatGraphViewData base;  // 0
  int32_t r304;            // 304
  int16_t image;           // 308: 1 when setup took the image path
  int16_t inactive;        // 310: 1 when setup did not complete or there is no image format
};
static_assert(sizeof(MarkupViewData) == sizeof(StatGraphViewData) + 8);
static_assert(offsetof(MarkupViewData, image) == 308 && offsetof(MarkupViewData, inactive) == 310);

inline constexpr int32_t M_INSERTIMAGE = 3694;

// Setup's steps that every image-drawing view shares: the template's view count raised (and,
// for the first view, its data-model collection made), and the temporary markup file with
// its fileref set on the view (527 and 3316). Each returns 0 or a status.
int32_t countTemplateView(qov::HostObject* view, StatGraphViewData* v, int32_t count);
int32_t makeViewMarkupFile(qov::HostObject* view, StatGraphViewData* v, const char* extension);
// RenderGraph's steps that the image-drawing views share: the graph image object (family as
// the view names it, the view's image mode, resolution, size and output), and the output
// item's base name and text (both null without an item). Each returns 0 or a status.
int32_t makeImageObject(qov::HostObject* view, const StatGraphViewData* v, const char* family,
                        qov::HostObject** image);
int32_t itemNames(const StatGraphViewData* v, qov::Skey* base, qov::Skey* outitem);
// Releases an object when it goes out of scope.
struct ReleaseOnExit {
  qov::HostObject* o;
  ~ReleaseOnExit() { release(o); }
};
// processData of a view that renders once the last buffer is in: the parent's processData, then
// renderGraph at the end, and the data clean-up after a failure or the end.
int32_t renderAtEndProcessData(qov::HostObject* view, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
// The class request of a destination view family.name under GENDOC.STATGRAPHVIEW: it
// declares and implements the methods of its binds, in their order, has no attributes of its
// own and class flags 1.
int32_t destinationViewClass(qov::ClassRequest** request, const char* family, const char* name,
                             std::span<const qov::MethodDecl> methods, std::span<const xob::MethodBind> binds,
                             int32_t instance_size);
template <const auto& Binds>
inline constexpr auto kDeclsOf = [] {
  std::array<qov::MethodDecl, std::size(Binds)> d{};
  for (size_t i = 0; i < d.size(); ++i) d[i] = xob::methodDecl(Binds[i].number);
  return d;
}();
template <const auto& Binds>
int32_t destinationViewClass(qov::ClassRequest** request, const char* family, const char* name,
                             int32_t instance_size) {
  return destinationViewClass(request, family, name, kDeclsOf<Binds>, Binds, instance_size);
}

}  // namespace xob::views

int32_t xmlstgv(qov::ClassRequest** request);
int32_t htmstgv(qov::ClassRequest** request);
int32_t monstgv(qov::ClassRequest** request);
int32_t rtfstgv(qov::ClassRequest** request);
int32_t meastgv(qov::ClassRequest** request);
int32_t psostgv(qov::ClassRequest** request);
int32_t sdstgv(qov::ClassRequest** request);
int32_t sdgstgv(qov::ClassRequest** request);
int32_t sdxstgv(qov::ClassRequest** request);
// Copies the whole text of an open input stream into the destination (method 6093 per chunk,
// 850 at the end), converted from UTF-8 when encoding is neither 0 nor the session's. 1 at
// the end of the stream, 0 after a failure.
QOV_EXPORT int32_t writeImgMapText(qov::HostObject* stream, qov::HostObject* image_format, qov::HostObject* output,
                                   int32_t encoding);
