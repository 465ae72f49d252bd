/*
 * Builds a composite by laying the enabled effects over it in a fixed order, starting from the
 * source itself or its bled version. The diffuse, soft focus, light, color_para and glow steps
 * each make their layer from the untouched source, not from the composite so far, so reordering
 * them changes the blends but not the layers.
 */
#include "tests/oracle/render_oracle.h"

namespace oracle {

Image Render(const Image& source, const document::EffectSettings& s) {
  // The enum's value is the index, so it must lie in 0 to 2. 0.3f is a float widened to double,
  // about 0.30000001, which can shift a product slightly against 0.3.
  const double strengths[3] = {0.3f, 0.5, 1.0};
  const int w = source.Width(), h = source.Height();
  Image composite = s.bleed.on ? oracle::Bleed(source, strengths[static_cast<int>(s.bleed.strength)]) : source;
  if (s.diffuse.on) {
    Image layer(w, h);  // the luminance image starts from zero bytes
    oracle::MakeLuminance(layer, source);
    oracle::ApplyLevels(layer, s.diffuse.low, s.diffuse.high);
    ApplyBlend(Blend::Multiply, layer, source, 0);
    ApplyBlend(Blend::Lighten, composite, BoxBlur(layer, s.diffuse.radius), 0);
  }
  if (s.soft_focus.on) ApplyBlend(Blend::Mix, composite, BoxBlur(source, s.soft_focus.radius), s.soft_focus.opacity);
  if (s.light.on) {
    Image layer(source);
    oracle::FillGradient(layer, s.light.start_x, s.light.start_y, s.light.end_x, s.light.end_y, s.light.start_colour,
                         s.light.end_colour);
    ApplyBlend(Blend::Add, composite, layer, s.light.opacity);
  }
  if (s.color_para.on) {
    Image layer(source);
    const auto& g = s.color_para;
    oracle::FillGradient(layer, g.start_x, g.start_y, g.end_x, g.end_y, g.start_colour, g.end_colour);
    // This blend gets 100 minus the opacity, so a setting of 30 arrives as 70; the others get the
    // setting as it is, or 0.
    ApplyBlend(Blend::LinearBurn, composite, layer, 100 - g.opacity);
  }
  if (s.glow.on) {
    Image layer(source);
    oracle::ApplyLevels(layer, s.glow.low, s.glow.high);
    ApplyBlend(Blend::Screen, composite, BoxBlur(layer, s.glow.radius), s.glow.opacity);
  }
  return composite;
}

}  // namespace oracle
