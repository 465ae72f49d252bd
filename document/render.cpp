/*
 * Renders a picture through the switched-on effects, on the caller's thread or in the background.
 * Every path with an effect on ends in RenderBands, which fills a composite of the source's size;
 * with none on, the source's pixels serve as the result. The background form shares two row
 * counters with its reader: one for rows made, one for rows the reader is done with.
 */
#include "document/render.h"

#include "document/band_render.h"
#include "document/effect_table.h"

namespace document {

imageops::Image RenderPicture(imageops::Image source, const EffectSettings& s) {
  // With no effect on, the render is Source itself: no copy of it is made.
  if (!s.AnyOn()) return source;
  Image composite = Image::Uninitialized(source.Width(), source.Height());
  RenderBands(source, s, composite);
  return composite;
}

void RenderPictureInto(const imageops::Image& src, const EffectSettings& s, imageops::Image& composite,
                       BandMemory& memory) {
  if (!s.AnyOn()) {
    composite.Assign(src);
    return;
  }
  if (composite.Width() != src.Width() || composite.Height() != src.Height())
    composite = Image::Uninitialized(src.Width(), src.Height());
  RenderBands(src, s, composite, &memory);
}

BackgroundRender::BackgroundRender(const imageops::Image& source, const EffectSettings& settings)
    : BackgroundRender(PictureInProgress::Whole(source), settings) {}

BackgroundRender::BackgroundRender(const PictureInProgress& source, const EffectSettings& settings, int ring)
    : source_(source), effects_on_(settings.AnyOn()) {
  // work_ is never started here, and Picture() hands out the source with its own counters.
  if (!effects_on_) return;
  const int width = source.rows.width, height = source.rows.height;
  // A ring of the picture's height or more would save nothing, so the picture is then kept whole:
  // ring 16 at height 10 gives 10 rows.
  const bool in_ring = ring > 0 && ring < height;
  rows_ = in_ring ? Image(width, ring) : Image::Uninitialized(width, height);
  composite_.rows = {width, height, imageops::RowRing::Of(rows_)};
  composite_.image = in_ring ? nullptr : &rows_;
  composite_.made = &made_;
  composite_.taken = &taken_;
  BandGates gates;
  gates.source_made = source_.made;
  gates.source_done = source_.taken;
  gates.composite_made = &made_;
  gates.composite_taken = &taken_;
  // Started last, once the composite and gates are set, as the thread uses them. Settings are
  // copied in because the caller's may go before the render ends.
  work_.Start([this, settings, gates] { return RenderBands(source_.rows, settings, composite_.rows, nullptr, gates); });
}

BackgroundRender::~BackgroundRender() {
  if (!work_.Finished()) Cancel();
}

void BackgroundRender::Cancel() {
  if (RowsReady* taken = Picture().taken) taken->Stop();
}

bool BackgroundRender::Finish() {
  // A render that stopped short is not waited on for its rows. With no effect on, the wait is for
  // the source's own maker.
  const bool whole = work_.Finish();
  const PictureInProgress& picture = Picture();
  return whole && (!picture.made || picture.made->WaitFor(picture.rows.height));
}

std::uint64_t RenderMemoryNeeded(int width, int height, const EffectSettings& settings) {
  return imageops::Image::ByteCountFor(width, height) * kRenderPictures +
         (settings.AnyOn() ? BandMemoryNeeded(width, settings) : 0) + kProgramMemory;
}

std::uint64_t WindowMemoryNeeded(int width, int height) {
  return imageops::Image::ByteCountFor(width, height) * kWindowPictureCount + kProgramMemory;
}

}  // namespace document
