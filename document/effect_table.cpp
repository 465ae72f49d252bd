/*
 * Builds the effect table and the code its rows point to. For an effect, `fill` writes the whole
 * layer at once, while `rows` returns an object that makes the same pixels one row segment at a
 * time, so a change to one needs the matching change in the other. The rest of a row tells its
 * readers how to blur, blend and compare that layer. Rows are looked up by position, so their
 * order must match the EffectId values. The functions at the end turn settings into percents and
 * strengths, and names into rows.
 */
#include "document/effect_table.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "document/jobs.h"
#include "imageops/bleed.h"
#include "imageops/gradient.h"

namespace document {
namespace {

using K = imageops::RowBlend::Kind;

using Inputs = std::array<long long, 6>;

// Levels of `from` into the layer, times Source when `times` is set.
JobResult Levels(Image& layer, const Image& from, int low, int high, const Image* times) {
  // `from` may be the layer itself, when the luminance was made in it, so the call has to work in
  // place as well as from another picture.
  imageops::ApplyLevelsFrom(layer, from, low, high, times);
  return JobResult::kDone;
}

JobResult Gradient(Image& layer, const GradientSettings& g) {
  // Nothing is put into the layer beforehand (its start is kWritten), so this call has to write
  // every pixel.
  imageops::FillGradient(layer, g.start_x, g.start_y, g.end_x, g.end_y, g.start_colour, g.end_colour);
  return JobResult::kDone;
}

// --- The fills a row segment at a time ---------------------------------------

using imageops::PictureRows;

// Offsets added to the result count pixels, not bytes: `Pixels(out) + 64` is byte 256 of the row.
std::uint32_t* Pixels(std::uint8_t* row) { return reinterpret_cast<std::uint32_t*>(row); }
// Widened before multiplying, since a picture of 50000 x 50000 has 2,500,000,000 pixels, more than
// a 32-bit int holds.
long long PixelCount(const PictureRows& picture) { return static_cast<long long>(picture.width) * picture.height; }

class BleedRows : public LayerRows {
 public:
  // A strength outside the three values throws here, before any row is made.
  BleedRows(const PictureRows& source, BleedStrength strength)
      : filter_(source, imageops::BleedCentreWeight(BleedStrengthValue(strength))) {}
  void Row(int y, int x0, int x1, std::uint8_t* out) override { filter_.Row(y, x0, x1, out); }
  // Row y needs source rows y − 1 to y + 1, so a render in bands must have a neighbour row ready
  // on each side.
  int Reach() const override { return 1; }

 private:
  imageops::BleedSegments filter_;
};

// Levels of Luminance (made from Source), times Source.
class DiffuseRows : public LayerRows {
 public:
  // Both operations get the pixel count of the whole picture, although Row hands them only short
  // segments.
  DiffuseRows(const PictureRows& source, const DiffuseSettings& d)
      : source_(source),
        levels_of_luminance_(PixelCount(source), d.low, d.high),
        multiply_(imageops::RowBlend::Kind::kMultiply, 0, PixelCount(source)) {}
  void Row(int y, int x0, int x1, std::uint8_t* out) override {
    std::uint32_t* layer = Pixels(out) + x0;
    const std::uint32_t* source = Pixels(source_.Row(y)) + x0;
    // The order matters: this writes the levels into the segment, and the multiply then reads them
    // back as its lower picture. The source is read by both steps, so `out` must not be the
    // source's own row.
    levels_of_luminance_.Apply(layer, source, x1 - x0);
    multiply_.Apply(layer, source, x1 - x0);
  }

 private:
  const PictureRows source_;
  imageops::RowLuminance levels_of_luminance_;  // the luminance and the levels in one pass
  imageops::RowBlend multiply_;
};

class SourceRows : public LayerRows {
 public:
  explicit SourceRows(const PictureRows& source) : source_(source) {}
  void Row(int y, int x0, int x1, std::uint8_t* out) override { source_.CopySegment(y, x0, x1, out); }
  bool IsSource() const override { return true; }

 private:
  const PictureRows source_;
};

class GradientLayerRows : public LayerRows {
 public:
  // The gradient is laid out over the full picture size, and Row passes absolute columns, so
  // neighbouring segments join without a seam.
  GradientLayerRows(const PictureRows& source, const GradientSettings& g)
      : gradient_(source.width, source.height, g.start_x, g.start_y, g.end_x, g.end_y, g.start_colour, g.end_colour) {}
  void Row(int y, int x0, int x1, std::uint8_t* out) override { gradient_.FillRow(out, y, x0, x1); }
  const imageops::GradientRows* Gradient() const override { return &gradient_; }

 private:
  imageops::GradientRows gradient_;
};

// Levels of Source.
class GlowRows : public LayerRows {
 public:
  GlowRows(const PictureRows& source, const GlowSettings& g) : source_(source), levels_(g.low, g.high) {}
  void Row(int y, int x0, int x1, std::uint8_t* out) override {
    // The levels work in place, so the source pixels must be in `out` first.
    source_.CopySegment(y, x0, x1, out);
    levels_.Apply(Pixels(out) + x0, x1 - x0);
  }

 private:
  const PictureRows source_;
  imageops::RowLevels levels_;
};

Inputs GradientInputs(const GradientSettings& g) {
  // The opacity is left out because it acts only in the blend: changing it leaves the layer valid.
  return {g.start_x, g.start_y, g.end_x, g.end_y, g.start_colour, g.end_colour};
}

}  // namespace

// Each row names what it has; what it leaves out is none (no blend for the
// base, no opacity, no blur, nothing read from Luminance).
const std::array<EffectRow, kEffectCount> kEffects = {{
    {.id = kBleed,
     .name = "bleed",
     .summary = "Bleed (にじみ): weak, normal or strong; alone: weak.",
     .on = [](EffectSettings& s) -> bool& { return s.bleed.on; },
     .layer = &LayerSet::BleedLayer,
     .start = LayerStart::kCopyOfSource,
     .fill = [](Image& layer, const LayerInputs&, const EffectSettings& s,
                JobHost& host) { return BleedJob(layer, BleedStrengthValue(s.bleed.strength), host); },
     .rows = [](const PictureRows& source, const EffectSettings& s) -> std::unique_ptr<LayerRows> {
       return std::make_unique<BleedRows>(source, s.bleed.strength);
     },
     .inputs = [](const EffectSettings& s) { return Inputs{static_cast<long long>(s.bleed.strength)}; }},

    {.id = kDiffuse,
     .name = "diffuse",
     .summary = "Diffuse (ディフューズ).",
     .on = [](EffectSettings& s) -> bool& { return s.diffuse.on; },
     .blend = K::kLighten,
     .layer = &LayerSet::DiffuseLayer,
     .reads_luminance = true,
     .fill = [](Image& layer, const LayerInputs& in, const EffectSettings& s,
                JobHost&) { return Levels(layer, *in.luminance, s.diffuse.low, s.diffuse.high, in.source); },
     .rows = [](const PictureRows& source, const EffectSettings& s) -> std::unique_ptr<LayerRows> {
       // The luminance is worked out from the source inside the object, so this path needs no
       // luminance picture, unlike `fill`, which reads `in.luminance`.
       return std::make_unique<DiffuseRows>(source, s.diffuse);
     },
     .blur = BlurTime::kDeferred,
     .blur_args =
         [](const EffectSettings& s) {
           // The bounds go to the blur as well as to the levels, so a change of either bound
           // affects both steps.
           return BlurArgs{s.diffuse.radius, s.diffuse.low, s.diffuse.high};
         },
     .inputs =
         [](const EffectSettings& s) {
           // Two values are given; the other four entries become 0, so they compare equal.
           return Inputs{s.diffuse.low, s.diffuse.high};
         }},

    {.id = kSoftFocus,
     .name = "soft-focus",
     .summary = "Soft focus (ソフトフォーカス).",
     .on = [](EffectSettings& s) -> bool& { return s.soft_focus.on; },
     .blend = K::kMix,
     .opacity_mapping = OpacityMapping::kAsIs,
     .opacity = [](const EffectSettings& s) { return s.soft_focus.opacity; },
     .layer = &LayerSet::SoftFocusLayer,
     .start = LayerStart::kCopyOfSource,
     .fill = [](Image&, const LayerInputs&, const EffectSettings&, JobHost&) { return JobResult::kDone; },
     .rows = [](const PictureRows& source, const EffectSettings&) -> std::unique_ptr<LayerRows> {
       // The fill has nothing to do, as the layer starts as a copy of Source; its counterpart here
       // is therefore a plain copy.
       return std::make_unique<SourceRows>(source);
     },
     .blur = BlurTime::kAtOnce,
     .blur_args =
         [](const EffectSettings& s) {
           return BlurArgs{s.soft_focus.radius, 0, 0};
         },
     .inputs = [](const EffectSettings&) { return Inputs{}; }},

    {.id = kLight,
     .name = "light",
     .summary = "Light (ライト): a gradient added to the picture.",
     .on = [](EffectSettings& s) -> bool& { return s.light.on; },
     .blend = K::kAdd,
     .opacity_mapping = OpacityMapping::kAsIs,
     .opacity = [](const EffectSettings& s) { return s.light.opacity; },
     .layer = &LayerSet::LightLayer,
     .fill = [](Image& layer, const LayerInputs&, const EffectSettings& s,
                JobHost&) { return Gradient(layer, s.light); },
     .rows = [](const PictureRows& source, const EffectSettings& s) -> std::unique_ptr<LayerRows> {
       return std::make_unique<GradientLayerRows>(source, s.light);
     },
     .inputs = [](const EffectSettings& s) { return GradientInputs(s.light); }},

    {.id = kColorPara,
     .name = "color-para",
     .summary = "Colour para (色パラ): a gradient burnt into the picture.",
     .on = [](EffectSettings& s) -> bool& { return s.color_para.on; },
     .blend = K::kLinearBurn,
     .opacity_mapping = OpacityMapping::kInverted,
     .opacity = [](const EffectSettings& s) { return s.color_para.opacity; },
     .layer = &LayerSet::ColorParaLayer,
     .fill = [](Image& layer, const LayerInputs&, const EffectSettings& s,
                JobHost&) { return Gradient(layer, s.color_para); },
     .rows = [](const PictureRows& source, const EffectSettings& s) -> std::unique_ptr<LayerRows> {
       // Same class as for light; the two effects differ in their settings, blend and opacity
       // mapping.
       return std::make_unique<GradientLayerRows>(source, s.color_para);
     },
     .inputs = [](const EffectSettings& s) { return GradientInputs(s.color_para); }},

    {.id = kGlow,
     .name = "glow",
     .summary = "Glow (グロー).",
     .on = [](EffectSettings& s) -> bool& { return s.glow.on; },
     .blend = K::kScreen,
     .opacity_mapping = OpacityMapping::kAsIs,
     .opacity = [](const EffectSettings& s) { return s.glow.opacity; },
     .layer = &LayerSet::GlowLayer,
     .fill = [](Image& layer, const LayerInputs& in, const EffectSettings& s,
                JobHost&) { return Levels(layer, *in.source, s.glow.low, s.glow.high, nullptr); },
     .rows = [](const PictureRows& source, const EffectSettings& s) -> std::unique_ptr<LayerRows> {
       return std::make_unique<GlowRows>(source, s.glow);
     },
     .blur = BlurTime::kDeferred,
     .blur_args =
         [](const EffectSettings& s) {
           return BlurArgs{s.glow.radius, s.glow.low, s.glow.high};
         },
     .inputs =
         [](const EffectSettings& s) {
           return Inputs{s.glow.low, s.glow.high};
         }},
}};

int EffectRow::Percent(const EffectSettings& settings) const {
  switch (opacity_mapping) {
    case OpacityMapping::kAsIs:
      return Opacity(settings);
    case OpacityMapping::kInverted:
      // Opacity 25 gives 75. The subtraction is done in long long because 100 minus INT_MIN is
      // 2147483748, which overflows an int; the clamp brings it back to 2147483647.
      return static_cast<int>(std::clamp<long long>(100LL - Opacity(settings), INT_MIN, INT_MAX));
    default:
      // Reached by bleed and diffuse, which have no opacity.
      return 0;
  }
}

bool EffectSettings::AnyOn() const {
  // The base counts too, so bleed alone makes this true. On() takes its settings through a
  // non-const reference, but the flag is only read here.
  return std::any_of(kEffects.begin(), kEffects.end(), [this](const EffectRow& row) { return row.On(*this); });
}

// The match is exact, including case and hyphen: "soft-focus" is found, "Soft-Focus" is not. The
// pointer refers to the table itself, so the caller must not delete it.
const EffectRow* FindEffect(std::string_view name) {
  for (const EffectRow& row : kEffects)
    if (row.name == name) return &row;
  return nullptr;
}

double BleedStrengthValue(BleedStrength strength) {
  const int index = static_cast<int>(strength);
  // An enum can hold a number cast from elsewhere, such as 3, so the index is checked before it
  // reaches the array.
  if (index < 0 || index > 2) throw std::out_of_range("bleed strength");
  return imageops::BleedStrengths[index];
}

}  // namespace document
