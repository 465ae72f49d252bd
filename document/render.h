// A whole render of fixed settings: the picture the window shows for them
// once every deferred blur has run.
#pragma once

#include <cstdint>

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
// picture's rows as they come (writes them out, say). The source's rows may
// still be coming in as well (a decoder at work): its `made` tells how far
// they are, and its `taken` is told of the rows the render no longer reads.
// The composite is kept whole, or in a ring of `ring` rows for a writer
// that takes the rows in order as they come (JPEG's). With no effect on,
// the picture is the source itself.
class BackgroundRender {
 public:
  BackgroundRender(const PictureInProgress& source, const EffectSettings& settings, int ring = 0);
  // A whole source image, the caller's, which must outlive the render.
  BackgroundRender(const imageops::Image& source, const EffectSettings& settings);
  // Calls the render off (Cancel) unless it finished, and waits for it.
  ~BackgroundRender();
  BackgroundRender(const BackgroundRender&) = delete;
  BackgroundRender& operator=(const BackgroundRender&) = delete;

  // The picture and how far its rows are made; the writer tells its
  // `taken` of the rows it is done with.
  const PictureInProgress& Picture() const { return effects_on_ ? composite_ : source_; }
  // Stops the render and the source's maker where they are (a writer that
  // gave up before taking every row).
  void Cancel();
  // Waits for the render to end and rethrows its failure (std::bad_alloc).
  // False when the picture is unfinished: the source stopped short, or the
  // render was called off.
  bool Finish();

 private:
  const PictureInProgress source_;
  const bool effects_on_;
  imageops::Image rows_;  // the composite's rows, whole or the ring
  RowsReady made_, taken_;
  PictureInProgress composite_;
  BackgroundWork work_;  // last: it goes first, once the render has ended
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
