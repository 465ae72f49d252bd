// Composes the switched-on layers into Composite, in the order of the
// effect table (document/effect_table.h): the base is a copy of the first
// row's layer (BleedLayer) when that effect is on, else of Source; each
// other row's layer is blended in with its row's blend and percent.
//
// Only the `on` flags and the opacities of the settings are read; layers of
// effects that are off are not touched and may be null.
//
// Speed-up: the copy and the blends run on pieces of 64 pixels of a row,
// each piece through all of them while it is in the cache, so that every
// picture is read as one steady stream; the rows are shared by the cores.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "document/effect_settings.h"
#include "document/effect_table.h"
#include "document/layer_set.h"
#include "imageops/reduce.h"

namespace document {

// Does nothing while the set is empty.
void Compose(LayerSet& set, const EffectSettings& settings);

// Pixels that a composition also writes, in the same pass: each pixel the
// composite's with byte 3 set to 0xFF (a view's opaque 32-bit picture). Only
// the part that both cover is written.
//
// With `reduced` set (bits not null), a view of the composite's size also
// gets its reduction, imageops::ReduceArea of the view's pixels into
// `reduced`, each row made as soon as the view rows it reads are written,
// while they are in the cache. Left alone when ReduceArea could not make it.
struct ViewPixels {
  std::uint8_t* bits = nullptr;
  std::size_t stride = 0;  // bytes from one row to the next
  int width = 0;
  int height = 0;
  imageops::MutablePixelRows reduced;
};

// Writes an image into a view's pixels, as a composition does.
void WriteView(const Image& image, const ViewPixels& view);

// Composes as Compose does, and keeps the composite of the steps below the
// last one that changed, so that while only that step's layer or opacity
// changes, the next composition starts there instead of from the base.
//
// It knows an image has changed by its owner's word: whoever writes a
// layer's pixels calls Changed for its step before the next composition (a
// paste: ChangedAll). While a layer is being written by a job that lets
// other work run in between, compose with `keep` false: nothing kept is used
// and nothing is kept.
class Compositor {
 public:
  // The steps are the rows of the effect table.
  enum Step {
    kBase = document::kBleed,
    kDiffuse = document::kDiffuse,
    kSoftFocus = document::kSoftFocus,
    kLight = document::kLight,
    kColorPara = document::kColorPara,
    kGlow = document::kGlow,
    kSteps = document::kEffectCount
  };

  void Changed(Step step) { ++changes_[step]; }
  void ChangedAll();
  // Lets go of what is kept (and its memory).
  void Forget();

  // Composes into set.Composite and `view` (when not null). Does nothing
  // while the set is empty. True when it also made the view's reduction.
  bool Compose(LayerSet& set, const EffectSettings& settings, const ViewPixels* view, bool keep);

  // True when set.Composite holds the composition of exactly these inputs,
  // made by the last Compose (with `keep`) and nothing changed since.
  bool Current(const LayerSet& set, const EffectSettings& settings) const;

  // The step the kept composite lies below (0: nothing kept); for tests.
  int KeptBelow() const { return below_step_; }

 private:
  struct Key {
    bool on = false;
    int percent = 0;
    const Image* layer = nullptr;
    unsigned changes = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  using Keys = std::array<Key, kSteps>;
  Keys KeysFor(const LayerSet& set, const EffectSettings& settings) const;

  std::array<unsigned, kSteps> changes_{};
  Keys last_{};             // the inputs of the last composition
  bool have_last_ = false;  // set.Composite holds the composition of last_
  const Image* last_composite_ = nullptr;
  Image below_;  // the composite of the steps below below_step_
  int below_step_ = 0;
  Keys below_keys_{};  // the inputs it was made from (its first below_step_ entries)
};

// One blend step of the order (kDiffuse to kGlow) on its own: the layer
// blended into the composite with the step's blend and opacity.
void BlendStep(Image& composite, Compositor::Step step, const Image& layer, const EffectSettings& settings);

}  // namespace document
