#include "document/render.h"

#include "document/band_render.h"
#include "document/effect_table.h"
#include "imageops/parallel.h"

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

BackgroundRender::BackgroundRender(const imageops::Image& source, const EffectSettings& settings,
                                   const RowsReady* source_ready)
    : source_(source), effects_on_(settings.AnyOn()), source_ready_(source_ready) {
  if (!effects_on_) {
    ready_.Publish(source_.Height());
    return;
  }
  composite_ = Image::Uninitialized(source_.Width(), source_.Height());
  thread_ = imageops::StartThread([this, settings] {
    try {
      whole_ = RenderBands(source_, settings, composite_, nullptr, source_ready_, &ready_);
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
}

BackgroundRender::~BackgroundRender() {
  if (thread_.joinable()) thread_.join();
}

bool BackgroundRender::Finish() {
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
  return whole_ && (effects_on_ || !source_ready_ || source_ready_->WaitFor(source_.Height()));
}

std::uint64_t RenderMemoryNeeded(int width, int height, const EffectSettings& settings) {
  return imageops::Image::ByteCountFor(width, height) * kRenderPictures +
         (settings.AnyOn() ? BandMemoryNeeded(width, settings) : 0) + kProgramMemory;
}

std::uint64_t WindowMemoryNeeded(int width, int height) {
  return imageops::Image::ByteCountFor(width, height) * kWindowPictureCount + kProgramMemory;
}

}  // namespace document
