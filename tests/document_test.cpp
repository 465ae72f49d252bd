/*
 * Checks the document's picture pipeline against a second implementation in the oracle namespace
 * and against exact values. A LayerSet is built from a source picture, the effects write into its
 * layers, and Compose or a Compositor blends the switched-on layers into Composite, while
 * RenderPicture goes from source and settings straight to the result. Expected pictures are mostly
 * built step by step with oracle calls and compared through Difference, where an empty string
 * means equal. Layers are shared pointers, so several tests turn on who else holds an image.
 * Random contents come from fixed seeds, so a failing case repeats.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "document/compositor.h"
#include "document/effects.h"
#include "document/layer_set.h"
#include "document/render.h"
#include "document/text_values.h"
#include "imageops/box_blur.h"
#include "imageops/parallel.h"
#include "imageops/pixel_ops.h"
#include "imageops/reduce.h"
#include "tests/oracle/render_oracle.h"
#include "tests/test_support.h"

namespace {

using document::EffectSettings;
using document::LayerSet;
using imageops::Image;
using testing_support::Difference;
using testing_support::PatternImage;
using testing_support::RandomImage;

TEST(StrToIntDef, ReadsDecimalIntegersAndFallsBackOtherwise) {
  struct Case {
    const char* text;
    int expected;
  };
  // The fallback 99 is not the value of any text in the table, so it cannot be mistaken for a
  // parsed number. Spaces are accepted before the number but not after it: "  7" reads as 7 and "7
  // " falls back. The smallest int is written as -2147483647 - 1 because 2147483648 does not fit
  // an int literal.
  const Case cases[] = {
      {"40", 40},
      {"0", 0},
      {"-3", -3},
      {"+5", 5},
      {"  7", 7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 99},
      {"-2147483649", 99},
      {"99999999999999999999", 99},
      {"", 99},
      {" ", 99},
      {"-", 99},
      {"abc", 99},
      {"12a", 99},
      {"7 ", 99},
      {"1.5", 99},
      {"0x10", 99},
      {"$10", 99},
      {"１２", 99},
  };
  for (const auto& c : cases) EXPECT_EQ(document::StrToIntDef(c.text, 99), c.expected) << "'" << c.text << "'";
  EXPECT_EQ(document::IntToStr(-12), "-12");
  EXPECT_EQ(document::IntToStr(255), "255");
}

TEST(EffectSettings, DefaultsAreTheWindowDesignValues) {
  const EffectSettings s;
  EXPECT_FALSE(s.AnyOn());
  EXPECT_EQ(s.bleed.strength, document::BleedStrength::kWeak);
  EXPECT_EQ(s.diffuse.low, 40);
  EXPECT_EQ(s.diffuse.high, 200);
  EXPECT_EQ(s.diffuse.radius, 4);
  EXPECT_EQ(s.soft_focus.radius, 4);
  EXPECT_EQ(s.soft_focus.opacity, 25);
  // Colours hold red in the lowest byte: 0x4F is 79, 0x37 is 55 and 0x17 is 23.
  EXPECT_EQ(s.light.start_colour, 0x0017374Fu);  // red 79, green 55, blue 23
  EXPECT_EQ(s.light.end_colour, 0u);
  EXPECT_EQ(s.light.opacity, 75);
  EXPECT_EQ(s.light.end_x, 200);
  EXPECT_EQ(s.light.end_y, 200);
  EXPECT_EQ(s.color_para.start_colour, 0u);
  EXPECT_EQ(s.color_para.end_colour, 0x00FFFFFFu);
  EXPECT_EQ(s.color_para.opacity, 25);
  EXPECT_EQ(s.glow.low, 200);
  EXPECT_EQ(s.glow.high, 255);
  EXPECT_EQ(s.glow.opacity, 100);
  EXPECT_EQ(document::reading::kOpacity, 25);  // what a field without an integer reads as
}

TEST(LayerSet, BuildsNineImagesOfTheSourceSizeAndFreesThemAll) {
  const Image source = RandomImage(13, 9, 1);
  LayerSet set;
  document::BuildLayers(set, source);
  for (const auto* layer : {&set.BleedLayer, &set.DiffuseLayer, &set.SoftFocusLayer, &set.LightLayer,
                            &set.ColorParaLayer, &set.GlowLayer}) {
    ASSERT_TRUE(*layer);
    EXPECT_EQ(**layer, source);
    // Equal pixels are not enough. Each layer must be an image of its own, or an effect writing
    // into its layer would also change the source.
    EXPECT_NE((*layer).get(), set.Source.get());
  }
  EXPECT_EQ(*set.Source, source);
  Image luminance(13, 9);
  oracle::MakeLuminance(luminance, source);
  EXPECT_EQ(Difference(*set.Luminance, luminance), "");
  // Only the size of the composite is checked, as nothing has been composed at this point.
  EXPECT_EQ(set.Composite->Width(), 13);
  EXPECT_EQ(set.Composite->Height(), 9);
  document::FreeLayers(set);
  EXPECT_TRUE(set.Empty());
  for (const auto* image : {&set.Composite, &set.Source, &set.Luminance, &set.BleedLayer, &set.DiffuseLayer,
                            &set.SoftFocusLayer, &set.LightLayer, &set.ColorParaLayer, &set.GlowLayer})
    EXPECT_FALSE(*image);
  document::FreeLayers(set);  // freeing an empty set does nothing
}

TEST(LayerSet, AssignReusesALayerUnlessAJobHoldsIt) {
  LayerSet set;
  document::BuildLayers(set, RandomImage(4, 4, 2));
  const Image other = RandomImage(4, 4, 3);
  // A raw pointer is kept on purpose. A copied ImagePtr would count as another holder and make
  // AssignLayer replace the image, which is the case tested further down.
  Image* before = set.GlowLayer.get();
  document::AssignLayer(set.GlowLayer, other);
  EXPECT_EQ(set.GlowLayer.get(), before);
  EXPECT_EQ(*set.GlowLayer, other);

  // This second shared owner is what makes the next assignment allocate a new image instead of
  // writing over the old one.
  document::ImagePtr held = set.GlowLayer;  // as a running job does
  document::AssignLayer(set.GlowLayer, *set.Source);
  EXPECT_NE(set.GlowLayer.get(), held.get());
  EXPECT_EQ(*held, other);  // the job's image is left as it was
  EXPECT_EQ(*set.GlowLayer, *set.Source);
}

// A picture of the same size rebuilt into the set's own images: every layer
// nobody else holds takes the new pixels in place, a layer a job holds is
// replaced and the job's image left alone, and the luminance is the new
// picture's. Sizes on both sides of the luminance's table path, 1 × 1 and
// 1 × N among them.
TEST(LayerSet, RebuildOfTheSameSizeWritesEveryLayerAndTheLuminanceInPlace) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 37}, std::pair{37, 1}, std::pair{64, 64}, std::pair{131, 67}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    LayerSet set;
    document::BuildLayers(set, RandomImage(w, h, 20));
    document::ImagePtr* layers[] = {&set.BleedLayer, &set.DiffuseLayer,   &set.SoftFocusLayer,
                                    &set.LightLayer, &set.ColorParaLayer, &set.GlowLayer};
    std::uint32_t seed = 30;
    // Seeds 30 to 35 give the layers pixels that come neither from the first source (20) nor from
    // the next one (40), so a layer that the rebuild skips shows up as a difference.
    for (document::ImagePtr* layer : layers) **layer = RandomImage(w, h, seed++);  // effects made
    const document::ImagePtr held = set.SoftFocusLayer;                            // as a running job does
    // The pixels are copied as well as the pointer, because the check at the end must notice a
    // write into the held image itself.
    const Image held_pixels = *held;
    std::vector<const Image*> before;
    // Raw addresses again, so that recording them does not make every layer look held.
    for (document::ImagePtr* layer : layers) before.push_back(layer->get());

    const Image source = RandomImage(w, h, 40);
    document::RebuildLayers(set, source);
    EXPECT_EQ(Difference(*set.Source, source), "");
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(Difference(**layers[i], source), "") << "layer " << i;
      // The held layer is the one exception to staying at its address; its replacement is checked
      // after the loop.
      if (layers[i] != &set.SoftFocusLayer) {
        EXPECT_EQ(layers[i]->get(), before[i]) << "layer " << i;
      }
    }
    EXPECT_NE(set.SoftFocusLayer.get(), held.get());
    EXPECT_EQ(Difference(*held, held_pixels), "");
    Image luminance(w, h);
    oracle::MakeLuminance(luminance, source);
    EXPECT_EQ(Difference(*set.Luminance, luminance), "");
  }
}

// --- Composition -----------------------------------------------------------

struct Fixture {
  // Source and luminance remain those of the pattern picture, while the six effect layers are
  // overwritten with unrelated random pixels. A blend that reads the wrong layer therefore changes
  // the result.
  LayerSet set;
  explicit Fixture(int w = 23, int h = 17) {
    document::BuildLayers(set, PatternImage(w, h, 5));
    // Distinct, recognisable contents for every layer.
    *set.BleedLayer = RandomImage(w, h, 11);
    *set.DiffuseLayer = RandomImage(w, h, 12);
    *set.SoftFocusLayer = RandomImage(w, h, 13);
    *set.LightLayer = RandomImage(w, h, 14);
    *set.ColorParaLayer = RandomImage(w, h, 15);
    *set.GlowLayer = RandomImage(w, h, 16);
  }
  // Returns a copy, so a result stays valid when the same fixture composes again into its
  // composite.
  Image Composed(const EffectSettings& s) {
    document::Compose(set, s);
    return *set.Composite;
  }
};

TEST(Compose, WithNothingOnTheCompositeIsTheSource) {
  Fixture f;
  EXPECT_EQ(f.Composed(EffectSettings{}), *f.set.Source);
}

TEST(Compose, BleedReplacesTheSourceAsTheBase) {
  Fixture f;
  EffectSettings s;
  s.bleed.on = true;
  EXPECT_EQ(f.Composed(s), *f.set.BleedLayer);

  s.glow.on = true;
  Image expected(*f.set.BleedLayer);
  // The glow's design opacity is 100, hence the percent given here. The screen is applied over the
  // bleed layer and the source does not enter at all.
  oracle::ApplyBlend(oracle::Blend::Screen, expected, *f.set.GlowLayer, 100);
  EXPECT_EQ(Difference(f.Composed(s), expected), "");
}

TEST(Compose, LightBeforeTheGlowsScreenAndDiffusesMaximumBeforeTheSoftFocusMix) {
  struct Step {
    oracle::Blend blend;
    // A pointer to member lets the table name a layer before any fixture exists; it is bound to
    // the current fixture's set in apply below.
    document::ImagePtr LayerSet::*layer;
    int percent;
  };
  struct Case {
    const char* name;
    std::function<void(EffectSettings&)> on;
    Step first, second;
  };
  const Case cases[] = {
      {"light, then glow",
       [](EffectSettings& s) {
         s.light.on = s.glow.on = true;
         s.light.opacity = 60;
         s.glow.opacity = 70;
       },
       {oracle::Blend::Add, &LayerSet::LightLayer, 60},
       {oracle::Blend::Screen, &LayerSet::GlowLayer, 70}},
      {"diffuse, then soft focus",
       [](EffectSettings& s) {
         s.diffuse.on = s.soft_focus.on = true;
         s.soft_focus.opacity = 40;
       },
       {oracle::Blend::Lighten, &LayerSet::DiffuseLayer, 0},
       {oracle::Blend::Mix, &LayerSet::SoftFocusLayer, 40}},
  };
  for (const auto& c : cases) {
    Fixture f;
    EffectSettings s;
    c.on(s);
    auto apply = [&](Image& image, const Step& step) {
      oracle::ApplyBlend(step.blend, image, *(f.set.*step.layer), step.percent);
    };
    // Both orders are built from the source so that the case proves something: if the two gave the
    // same picture, a composition in the wrong order would pass unnoticed.
    Image in_order(*f.set.Source), reversed(*f.set.Source);
    apply(in_order, c.first);
    apply(in_order, c.second);
    apply(reversed, c.second);
    apply(reversed, c.first);
    ASSERT_NE(in_order, reversed) << c.name;  // the fixture can tell the orders apart
    EXPECT_EQ(Difference(f.Composed(s), in_order), "") << c.name;
  }
}

TEST(Compose, ColourParaBurnsAtHundredMinusItsOpacity) {
  for (int opacity : {0, 25, 100, 130, -40}) {
    Fixture f;
    EffectSettings s;
    s.color_para.on = true;
    s.color_para.opacity = opacity;
    Image expected(*f.set.Source);
    // The opacities give burn percents of 100, 75, 0, -30 and 140, so the last two also compare
    // how both sides treat a percent outside 0 to 100.
    oracle::ApplyBlend(oracle::Blend::LinearBurn, expected, *f.set.ColorParaLayer, 100 - opacity);
    EXPECT_EQ(Difference(f.Composed(s), expected), "") << opacity;
  }
  Fixture f;
  EffectSettings s;
  s.color_para.on = true;
  s.color_para.opacity = 0;  // passes 100: the picture is unchanged
  EXPECT_EQ(f.Composed(s), *f.set.Source);
  // Computed in int, 100 minus this value would be 2147483748, which is above the largest int. The
  // subtraction has to be held to the range, and the result then behaves like any percent of 100
  // or more.
  s.color_para.opacity = -2147483647 - 1;  // far outside: no overflow, the burn is held to no burn
  EXPECT_EQ(f.Composed(s), *f.set.Source);
}

TEST(Compose, AllSixInTheirOrder) {
  Fixture f;
  EffectSettings s;
  s.bleed.on = s.diffuse.on = s.soft_focus.on = s.light.on = s.color_para.on = s.glow.on = true;
  // Bleed is not blended but taken as the starting picture. Each later call works on the result of
  // the one before, so the order of these lines is the order being tested.
  Image expected(*f.set.BleedLayer);
  oracle::ApplyBlend(oracle::Blend::Lighten, expected, *f.set.DiffuseLayer, 0);
  oracle::ApplyBlend(oracle::Blend::Mix, expected, *f.set.SoftFocusLayer, s.soft_focus.opacity);
  oracle::ApplyBlend(oracle::Blend::Add, expected, *f.set.LightLayer, s.light.opacity);
  oracle::ApplyBlend(oracle::Blend::LinearBurn, expected, *f.set.ColorParaLayer, 100 - s.color_para.opacity);
  oracle::ApplyBlend(oracle::Blend::Screen, expected, *f.set.GlowLayer, s.glow.opacity);
  EXPECT_EQ(Difference(f.Composed(s), expected), "");
}

// The compositor that keeps what lies below the changed step: after any
// sequence of changes of switches, opacities and layers (each layer change
// told to it), the composite and the view are what a whole composition
// gives. A picture of more than 16384 pixels takes the blends' table paths.
TEST(Compositor, AfterAnySequenceOfChangesGivesTheWholeComposition) {
  // 131 × 127 is 16637 pixels, just above the 16384 named above.
  const int w = 131, h = 127;
  Fixture f(w, h);
  document::Compositor compositor;
  std::vector<std::uint32_t> view(static_cast<std::size_t>(w) * h);
  // Rows of the view are packed at w * 4 = 524 bytes. The empty last member asks for no reduction.
  const document::ViewPixels pixels{
      reinterpret_cast<std::uint8_t*>(view.data()), static_cast<std::size_t>(w) * 4, w, h, {}};
  EffectSettings s;
  std::mt19937 rng(42);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Switches and layers are listed in the compositor's step order, because the same index is later
  // cast to Compositor::Step. A new effect has to be put at the same place in both arrays.
  bool* switches[] = {&s.bleed.on, &s.diffuse.on, &s.soft_focus.on, &s.light.on, &s.color_para.on, &s.glow.on};
  // The list of opacities starts at step 2, since bleed and diffuse have none; step 4, for
  // instance, uses entry 2, the colour para's.
  int* opacities[] = {&s.soft_focus.opacity, &s.light.opacity, &s.color_para.opacity, &s.glow.opacity};
  document::ImagePtr* layers[] = {&f.set.BleedLayer, &f.set.DiffuseLayer,   &f.set.SoftFocusLayer,
                                  &f.set.LightLayer, &f.set.ColorParaLayer, &f.set.GlowLayer};
  for (bool* on : switches) *on = true;
  std::string log;
  for (int round = 0; round < 300; ++round) {
    const int step = pick(6);
    switch (pick(5)) {
      case 0:
        *switches[step] = !*switches[step];
        log += "switch " + std::to_string(step) + "; ";
        break;
      case 1:
      case 2:
        // Steps 0 and 1 have no opacity to change, so such a round composes again with the
        // settings as they were.
        if (step >= 2) {
          *opacities[step - 2] = pick(101);
          log += "opacity " + std::to_string(step) + "; ";
        }
        break;
      case 3: {
        // The layer rewritten in place, or replaced by a new image (a job
        // held it); either is told.
        const Image pixels_now = RandomImage(w, h, static_cast<std::uint32_t>(round + 100));
        if (pick(2))
          **layers[step] = pixels_now;
        else
          *layers[step] = std::make_shared<Image>(pixels_now);
        // The compositor must be told of new layer contents, whether written in place or swapped.
        // Switches and opacities are not announced; it has to find those changes in the settings
        // it is passed.
        compositor.Changed(static_cast<document::Compositor::Step>(step));
        log += "layer " + std::to_string(step) + "; ";
        break;
      }
      default:
        break;  // composed again with nothing changed
    }
    // False in about one round of eight. The result must be right whichever way the flag goes,
    // including in the rounds that follow one without keeping.
    const bool keep = pick(8) != 0;  // now and then while a job runs
    if (!keep) log += "(job) ";
    compositor.Compose(f.set, s, &pixels, keep);
    // The copied set shares the layer images but gets a composite of its own, so the whole
    // composition used as reference does not overwrite the one under test.
    LayerSet plain = f.set;
    plain.Composite = std::make_shared<Image>(w, h);
    document::Compose(plain, s);
    ASSERT_EQ(Difference(*f.set.Composite, *plain.Composite), "") << "round " << round << ": " << log;
    Image shown(w, h);
    // The view is copied into an image in one block, which works because its rows are packed
    // without padding.
    std::memcpy(shown.Bits(), view.data(), shown.ByteCount());
    // The view is compared with the opaque form of the composite, not with the composite itself,
    // so the two checks cover different outputs of the same call.
    ASSERT_EQ(Difference(shown, testing_support::Opaque(*plain.Composite)), "") << "round " << round << ": " << log;
  }
}

// The view's reduction made in the composition's pass is ReduceArea's of
// the view, whole or from the kept composite, on one core or two, for
// pictures of one row or column, reductions to one pixel, and sizes that
// leave a partly covered row at the cores' boundary. A reduction that
// cannot be made is left alone and reported as not made.
TEST(Compositor, MakesTheViewsReductionAsReduceAreaDoes) {
  // w and h are the picture's size, rw and rh the size of the reduction asked for.
  struct Case {
    int w, h, rw, rh;
  };
  // The last three are large enough to be shared by two cores.
  const Case cases[] = {{1, 1, 1, 1},        {1, 40, 1, 7},       {40, 1, 9, 1},    {131, 127, 37, 29},
                        {64, 300, 10, 7},    {300, 64, 1, 1},     {97, 61, 97, 61}, {300, 301, 77, 41},
                        {512, 256, 100, 99}, {400, 250, 399, 249}};
  for (int threads : {1, 2}) {
    imageops::SetThreadCountForTesting(threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.rw) + "x" +
                   std::to_string(c.rh) + ", threads " + std::to_string(threads));
      Fixture f(c.w, c.h);
      // A new compositor for each case has nothing kept, which makes the first of the three
      // compositions below a whole one.
      document::Compositor compositor;
      Image view(c.w, c.h), reduced(c.rw, c.rh), expected(c.rw, c.rh);
      // The view and its reduction are written straight into these two images, so both must
      // outlive every Compose call that is given these pixels.
      const document::ViewPixels pixels{
          view.Bits(), view.Stride(), c.w, c.h, {reduced.Bits(), reduced.Stride(), c.rw, c.rh}};
      EffectSettings s;
      s.bleed.on = s.diffuse.on = s.soft_focus.on = s.light.on = s.color_para.on = s.glow.on = true;
      // Glow is the last step, so changing its opacity alone leaves everything below it reusable,
      // and the reduction is also tested when made from the kept composite.
      for (int opacity : {100, 60, 30}) {  // a whole composition, then two from the kept one
        s.glow.opacity = opacity;
        ASSERT_TRUE(compositor.Compose(f.set, s, &pixels, true));
        // The reference is made from the view just written, so this compares the two ways of
        // reducing and not the blending.
        ASSERT_TRUE(imageops::ReduceArea({view.Bits(), view.Stride(), c.w, c.h},
                                         {expected.Bits(), expected.Stride(), c.rw, c.rh}));
        ASSERT_EQ(Difference(reduced, expected), "") << "glow at " << opacity;
      }
    }
  }
  // The loop leaves the count at 2, and it is shared by the whole process, so it is set back to 0
  // before anything else runs.
  imageops::SetThreadCountForTesting(0);

  // Larger than the view: nothing made.
  Fixture f(20, 10);
  // One pixel wider than the view is enough to refuse the reduction, though its height of 5 would
  // fit. The fill gives the target known contents, so any write into it is noticed.
  Image view(20, 10), reduced = testing_support::FilledImage(21, 5, 0x12345678u);
  const Image before = reduced;
  const document::ViewPixels pixels{view.Bits(), view.Stride(), 20, 10, {reduced.Bits(), reduced.Stride(), 21, 5}};
  document::Compositor compositor;
  EXPECT_FALSE(compositor.Compose(f.set, EffectSettings{}, &pixels, true));
  EXPECT_EQ(Difference(reduced, before), "");
}

TEST(Compositor, AChangeOfOneOpacityKeepsTheCompositeBelowItsStep) {
  Fixture f;
  document::Compositor compositor;
  EffectSettings s;
  s.bleed.on = s.diffuse.on = s.soft_focus.on = s.light.on = s.color_para.on = s.glow.on = true;
  compositor.Compose(f.set, s, nullptr, true);
  EXPECT_EQ(compositor.KeptBelow(), 0);  // nothing to keep from a first composition
  s.glow.opacity = 60;
  compositor.Compose(f.set, s, nullptr, true);
  EXPECT_EQ(compositor.KeptBelow(), document::Compositor::kGlow);
  // Glow stays at 60 from the previous composition, so light is the lowest step that differs and
  // what lies below it can be kept.
  s.light.opacity = 10;
  compositor.Compose(f.set, s, nullptr, true);
  EXPECT_EQ(compositor.KeptBelow(), document::Compositor::kLight);
  // The settings are unchanged here; the notice alone must lower the kept part to below the
  // diffuse step.
  compositor.Changed(document::Compositor::kDiffuse);
  compositor.Compose(f.set, s, nullptr, true);
  EXPECT_EQ(compositor.KeptBelow(), document::Compositor::kDiffuse);
}

TEST(Compose, DoesNothingBeforeAPaste) {
  LayerSet empty;
  document::Compose(empty, EffectSettings{});
  EXPECT_TRUE(empty.Empty());
}

// --- Layer rebuilds --------------------------------------------------------

TEST(Effects, EachLayerIsRebuiltFromSourceOrLuminance) {
  LayerSet set;
  const Image source = PatternImage(40, 30, 6);
  document::BuildLayers(set, source);
  // One host serves all the blurs in this test, so its bounds are set anew before each blur that
  // needs different ones.
  imageops::QuietHost host;

  ASSERT_EQ(document::RebuildBleed(set, document::BleedStrength::kStrong, host), document::JobResult::kDone);
  EXPECT_EQ(Difference(*set.BleedLayer, oracle::Bleed(source, 1.0)), "");

  // RebuildDiffuse stops short of the blur: luminance, then levels, then a multiply with the
  // source. The blur is a separate BlurLayer call, checked next on the same layer.
  document::RebuildDiffuse(set, 30, 180);
  Image diffuse(40, 30);
  oracle::MakeLuminance(diffuse, source);
  oracle::ApplyLevels(diffuse, 30, 180);
  oracle::ApplyBlend(oracle::Blend::Multiply, diffuse, source, 0);
  EXPECT_EQ(Difference(*set.DiffuseLayer, diffuse), "");
  // The host's bounds must equal the low and high passed to BlurLayer, as a blur runs only while
  // the bounds are its own.
  host.SetBounds({30, 180});
  ASSERT_EQ(document::BlurLayer(set.DiffuseLayer, 3, 30, 180, host), document::JobResult::kDone);
  EXPECT_EQ(Difference(*set.DiffuseLayer, oracle::BoxBlur(diffuse, 3)), "");

  host.SetBounds({0, 0});
  ASSERT_EQ(document::RebuildSoftFocus(set, 2, host), document::JobResult::kDone);
  EXPECT_EQ(Difference(*set.SoftFocusLayer, oracle::BoxBlur(source, 2)), "");

  // The members are the switch, the start point, the end point, the two colours and the opacity.
  // The 50 has no part in the expected layer below, because opacity is applied when composing and
  // not when the gradient is drawn.
  document::GradientSettings g{true, 3, 4, 30, 20, 0x102030, 0xF0E0D0, 50};
  document::RebuildGradient(set, document::kLight, g);
  Image light(source);
  oracle::FillGradient(light, 3, 4, 30, 20, 0x102030, 0xF0E0D0);
  EXPECT_EQ(Difference(*set.LightLayer, light), "");

  // As with diffuse, the layer is expected to hold the levels only, without a blur.
  document::RebuildGlow(set, 100, 220);
  Image glow(source);
  oracle::ApplyLevels(glow, 100, 220);
  EXPECT_EQ(Difference(*set.GlowLayer, glow), "");
}

TEST(Effects, ABlurRefusedWhileAnotherRunsIsReported) {
  LayerSet set;
  document::BuildLayers(set, RandomImage(8, 8, 7));
  testing_support::RecordingHost host({0, 0});
  // Starts as kDone so that the test also fails if the first pump never comes and the inner blur
  // is never tried.
  document::JobResult inner = document::JobResult::kDone;
  host.on_pump = [&](int pump) {
    // The outer blur hands control to its host while it is running, and the second blur is started
    // from there. It must be refused, and the outer one must still finish.
    if (pump == 1) inner = document::BlurLayer(set.GlowLayer, 2, 0, 0, host);
  };
  EXPECT_EQ(document::RebuildSoftFocus(set, 2, host), document::JobResult::kDone);
  EXPECT_EQ(inner, document::JobResult::kRefused);
}

// --- The whole render --------------------------------------------------------

EffectSettings RandomSettings(std::mt19937& rng) {
  // Both ends are included: pick(-2, 12) takes rng() modulo 15, giving 0 to 14, and adds -2. Radii
  // therefore include zero and negative values.
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  EffectSettings s;
  // Braced initialisers are evaluated from left to right, so the order of the draws, and with it
  // each numbered case, is fixed for a given seed. Adding a draw changes all the settings after
  // it.
  s.bleed = {rng() % 2 == 0, static_cast<document::BleedStrength>(pick(0, 2))};
  s.diffuse = {rng() % 2 == 0, pick(0, 255), pick(0, 255), pick(-2, 12)};
  s.soft_focus = {rng() % 2 == 0, pick(-2, 12), pick(0, 100)};
  auto gradient = [&] {
    return document::GradientSettings{rng() % 2 == 0,
                                      pick(-50, 80),
                                      pick(-50, 80),
                                      pick(-50, 80),
                                      pick(-50, 80),
                                      static_cast<document::Colour>(rng() & 0xFFFFFF),
                                      static_cast<document::Colour>(rng() & 0xFFFFFF),
                                      pick(0, 100)};
  };
  s.light = gradient();
  s.color_para = gradient();
  s.glow = {rng() % 2 == 0, pick(0, 255), pick(0, 255), pick(-2, 12), pick(0, 100)};
  return s;
}

TEST(RenderPicture, MatchesTheIndependentRenderForRandomSettings) {
  std::mt19937 rng(2024);
  const int sizes[][2] = {{1, 1}, {1, 30}, {30, 1}, {37, 23}, {64, 48}};
  for (int i = 0; i < 60; ++i) {
    // The 60 cases go round the five sizes, twelve times each, with new pixels and new settings
    // every time.
    const auto& size = sizes[i % 5];
    const Image source = PatternImage(size[0], size[1], static_cast<std::uint32_t>(i));
    const EffectSettings s = RandomSettings(rng);
    ASSERT_EQ(Difference(document::RenderPicture(source, s), oracle::Render(source, s)), "") << "case " << i;
  }
}

TEST(RenderPicture, WithEveryEffectOnAtDesignValues) {
  EffectSettings s;
  s.bleed.on = s.diffuse.on = s.soft_focus.on = s.light.on = s.color_para.on = s.glow.on = true;
  const Image source = PatternImage(211, 157, 9);
  EXPECT_EQ(Difference(document::RenderPicture(source, s), oracle::Render(source, s)), "");
  // The flag is shared by the whole process; if a render left it set, blurs started later would be
  // refused.
  EXPECT_FALSE(imageops::BlurBusy);
}

}  // namespace
