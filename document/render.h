// A whole render of fixed settings: the picture the window shows for them
// once every deferred blur has run.
#pragma once

#include <cstdint>
#include <exception>
#include <thread>

#include "document/band_render.h"
#include "document/effect_settings.h"
#include "imageops/image.h"

namespace document {

// Makes the layer of each switched-on effect as its controller does (with
// its blur run to the end) and composes them, a band of rows at a time
// (band_render.h). Throws std::bad_alloc when the memory runs out.
imageops::Image RenderPicture(imageops::Image source, const EffectSettings& settings);

// The same render into `composite`, with `memory` as its working memory:
// both keep their memory from one call to the next while the size stays
// (a clip's frames), and give the same pixels as RenderPicture.
void RenderPictureInto(const imageops::Image& source, const EffectSettings& settings, imageops::Image& composite,
                       BandMemory& memory);

// RenderPicture on a thread of its own, while the caller works on the
// picture's rows as they come (writes them out, say): the picture is there
// at once, its rows once Ready() has them. `source` stays the caller's and
// must outlive the render; `source_ready`, when given, tells of its rows
// as they come in turn (a decoder still at work). With no effect on, the
// picture is the source and its rows come as the source's do.
class BackgroundRender {
 public:
  BackgroundRender(const imageops::Image& source, const EffectSettings& settings,
                   const RowsReady* source_ready = nullptr);
  // Waits for the render to end.
  ~BackgroundRender();
  BackgroundRender(const BackgroundRender&) = delete;
  BackgroundRender& operator=(const BackgroundRender&) = delete;

  const imageops::Image& Picture() const { return effects_on_ ? composite_ : source_; }
  const RowsReady& Ready() const { return effects_on_ || !source_ready_ ? ready_ : *source_ready_; }
  // Waits for the render to end and rethrows its failure (std::bad_alloc).
  // False when the source stopped short, the picture then unfinished.
  bool Finish();

 private:
  const imageops::Image& source_;
  const bool effects_on_;
  const RowsReady* source_ready_;
  imageops::Image composite_;
  RowsReady ready_;
  bool whole_ = true;
  std::exception_ptr failure_;
  std::thread thread_;
};

// Memory a render takes at its peak, counted in full 32-bit pictures of the
// source's size (4 bytes a pixel): Source and the composite (with no
// effect on, the encoder's copy of Source that some formats take). The
// layers take rows, not pictures (BandMemoryNeeded). (Measured: `animefx
// render` with all six effects on a 4096 x 4096 picture peaks at about 2
// pictures and the program's own memory.)
constexpr int kRenderPictures = 2;

// What the program needs besides its pictures: code, libraries, buffers.
constexpr std::uint64_t kProgramMemory = 64ULL << 20;

// Bytes a render of a width × height picture takes at its peak:
// kRenderPictures pictures, the band render's rows and kProgramMemory.
std::uint64_t RenderMemoryNeeded(int width, int height, const EffectSettings& settings);

// Bytes the window takes to hold a width × height picture: the nine images of
// its layer set (layer_set.h), a blur's scratch picture, the view's bitmap,
// and kProgramMemory.
constexpr int kWindowPictureCount = 11;
std::uint64_t WindowMemoryNeeded(int width, int height);

}  // namespace document
