// The effects, one row each: everything that says what an effect is.
//
// The rows stand in the order of the window's tabs, which is also the
// compositor's order: a row's index is its step. The first row's layer is
// the base of the composition instead of a blend.
//
//   effect       step  blend          percent            layer recipe
//   bleed        base  (base)         -                  copy of Source, Bleed at the strength
//   diffuse      1     lighten        0                  ApplyLevels(low, high) of Luminance
//                                                        times Source; then BoxBlur(radius, low, high)
//   soft focus   2     mix            opacity            copy of Source, BoxBlur(radius, 0, 0) at once
//   light        3     add            opacity            FillGradient(start → end, colours)
//   colour para  4     linear burn    100 − opacity      FillGradient, likewise
//   glow         5     screen         opacity            ApplyLevels(low, high) of Source; then
//                                                        BoxBlur(radius, low, high)
//
// The compositor (document/compositor.h), the render of fixed settings
// (document/render.h), the window's controllers (document/effects.h), the
// command line's help, presets and copy-as-command all read these rows.
// An effect's values and their names are listed by ForEachSetting
// (document/setting_fields.h) under the row's name; the window's controls of
// each value are bound by window/control_binding.h.
//
// Adding an effect: its row here, its settings (effect_settings.h) and
// values (ForEachSetting), its operation in imageops/, its tab and its
// controls' binding.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "document/effect_settings.h"
#include "document/job_host.h"
#include "document/layer_set.h"
#include "imageops/gradient.h"
#include "imageops/pixel_ops.h"
#include "imageops/rows.h"

namespace document {

// The effects by their row, which is also their compositor step.
enum EffectId : int { kBleed = 0, kDiffuse, kSoftFocus, kLight, kColorPara, kGlow, kEffectCount };

// How the opacity setting becomes the blend's percent.
enum class OpacityMapping {
  kNone,      // the blend takes 0 and the effect has no opacity
  kAsIs,      // the opacity
  kInverted,  // 100 − opacity (beyond the int range the blend holds the fraction to 0..1 anyway)
};

// What the layer holds before the recipe's fill writes into it.
enum class LayerStart {
  kCopyOfSource,  // a copy of Source, worked on in place
  kWritten,       // nothing: the fill writes every pixel
};

// When the layer's blur runs.
enum class BlurTime {
  kNone,      // no blur
  kAtOnce,    // right after the fill, as part of making the layer
  kDeferred,  // later: the window runs it a moment after the fill
};

// The pictures a recipe's fill reads. `luminance` is MakeLuminance of the
// source (null unless the row reads it); it may be the layer itself.
struct LayerInputs {
  const Image* source;
  const Image* luminance;
};

struct BlurArgs {
  int radius, low, high;
};

// A layer a row segment at a time, as its row's `fill` makes it (before the
// blur), for renders that go down the picture in bands (band_render.h).
// One object serves one thread of one render.
class LayerRows {
 public:
  virtual ~LayerRows() = default;
  // Columns [x0, x1) of layer row y into `out`, pixel x at out + 4x: bytes
  // 0..2 as the fill makes them (byte 3 is not read). Reads rows
  // y − Reach() .. y + Reach() of the source.
  virtual void Row(int y, int x0, int x1, std::uint8_t* out) = 0;
  virtual int Reach() const { return 0; }
  // The layer is the source as it stands: a blur or a blend may read the
  // source's rows instead.
  virtual bool IsSource() const { return false; }
  // The layer is this gradient: a blend may go run by run of one colour.
  virtual const imageops::GradientRows* Gradient() const { return nullptr; }
};

struct EffectRow {
  EffectId id;
  std::string_view name;  // its settings' name: "--name" options, preset sections
  const char* summary;    // what the command line's help says of its switch
  bool& (*on)(EffectSettings& settings);

  // Composition.
  imageops::RowBlend::Kind blend{};  // not used by the base
  OpacityMapping opacity_mapping = OpacityMapping::kNone;
  int (*opacity)(const EffectSettings& settings) = nullptr;  // its opacity setting, if it has one

  // Layer recipe.
  ImagePtr LayerSet::*layer;  // where the window keeps it
  bool reads_luminance = false;
  LayerStart start = LayerStart::kWritten;
  // Writes the layer; the long jobs (the bleed) may be refused or give up.
  JobResult (*fill)(Image& layer, const LayerInputs& inputs, const EffectSettings& settings, JobHost& host);
  // The same fill a row segment at a time, for one thread of a render that
  // goes down the picture in bands; the rows of `source` stay where they
  // are while it works.
  std::unique_ptr<LayerRows> (*rows)(const imageops::PictureRows& source, const EffectSettings& settings) = nullptr;
  BlurTime blur = BlurTime::kNone;
  BlurArgs (*blur_args)(const EffectSettings& settings) = nullptr;  // with a blur
  // The layer's inputs besides the blur radius: the same inputs, the same
  // layer (bounds, strength, points, colours; unused entries 0).
  std::array<long long, 6> (*inputs)(const EffectSettings& settings);

  // Whether making the layer needs a scratch picture (a blur or the bleed).
  bool NeedsScratch() const { return blur != BlurTime::kNone || id == kBleed; }
  bool IsBase() const { return id == kBleed; }
  bool On(const EffectSettings& settings) const { return on(const_cast<EffectSettings&>(settings)); }
  // The blend's percent for the settings.
  int Percent(const EffectSettings& settings) const;
  // The setting's opacity as it is (0 without one).
  int Opacity(const EffectSettings& settings) const { return opacity ? opacity(settings) : 0; }
};

extern const std::array<EffectRow, kEffectCount> kEffects;

inline const EffectRow& EffectOf(EffectId id) { return kEffects[static_cast<std::size_t>(id)]; }

// The row of a settings name ("glow"); null for no effect.
const EffectRow* FindEffect(std::string_view name);

// The bleed's strength as the bleed operation takes it; throws
// std::out_of_range for a value that is none of the three.
double BleedStrengthValue(BleedStrength strength);

}  // namespace document
