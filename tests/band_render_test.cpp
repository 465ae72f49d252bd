// The render made a band of rows at a time: the pixels of the independent
// render and of the window's whole-picture layers, over sizes, stripes and
// settings, with the source's rows coming in while it runs and the
// composite's rows told as they are done.
#include "document/band_render.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "document/compositor.h"
#include "document/effect_table.h"
#include "document/effects.h"
#include "document/jobs.h"
#include "document/render.h"
#include "imageops/parallel.h"
#include "tests/oracle/render_oracle.h"
#include "tests/test_support.h"

namespace {

using document::EffectSettings;
using document::RowsReady;
using imageops::Image;
using testing_support::Difference;
using testing_support::PatternImage;
using testing_support::RandomImage;

EffectSettings AllOn() {
  EffectSettings s;
  for (const document::EffectRow& row : document::kEffects) row.on(s) = true;
  return s;
}

EffectSettings RandomLook(std::mt19937& rng, int width, int height) {
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  EffectSettings s;
  s.bleed = {rng() % 2 == 0, static_cast<document::BleedStrength>(pick(0, 2))};
  s.diffuse = {rng() % 2 == 0, pick(0, 255), pick(0, 255), pick(-1, 12)};
  s.soft_focus = {rng() % 2 == 0, pick(-1, 12), pick(-5, 105)};
  auto gradient = [&] {
    return document::GradientSettings{rng() % 2 == 0,
                                      pick(-20, width + 20),
                                      pick(-20, height + 20),
                                      pick(-20, width + 20),
                                      pick(-20, height + 20),
                                      static_cast<document::Colour>(rng() & 0xFFFFFF),
                                      static_cast<document::Colour>(rng() & 0xFFFFFF),
                                      pick(0, 100)};
  };
  s.light = gradient();
  s.color_para = gradient();
  s.glow = {rng() % 2 == 0, pick(0, 255), pick(0, 255), pick(-1, 12), pick(0, 100)};
  return s;
}

Image Banded(const Image& source, const EffectSettings& s, document::BandMemory* memory = nullptr) {
  Image composite(source.Width(), source.Height());
  EXPECT_TRUE(document::RenderBands(source, s, composite, memory));
  return composite;
}

// The gates of a render of whole images whose source rows come as
// `source_ready` tells, telling `composite_ready` of each row done.
document::BandGates Gates(const RowsReady& source_ready, RowsReady& composite_ready) {
  document::BandGates gates;
  gates.source_made = &source_ready;
  gates.composite_made = &composite_ready;
  return gates;
}

// The window's way: whole-picture layers, each blurred to its end, composed.
Image WholePictureRender(const Image& source, const EffectSettings& s) {
  document::LayerSet set;
  document::BuildLayers(set, source);
  document::QuietHost host;
  for (const document::EffectRow& row : document::kEffects) {
    if (!row.On(s)) continue;
    const document::BlurArgs blur = row.blur_args ? row.blur_args(s) : document::BlurArgs{};
    host.SetBounds({blur.low, blur.high});
    EXPECT_EQ(document::MakeLayer(set, row.id, s, host), document::JobResult::kDone);
    if (row.blur == document::BlurTime::kDeferred) {
      EXPECT_EQ(document::BlurLayer(set.*row.layer, blur.radius, blur.low, blur.high, host),
                document::JobResult::kDone);
    }
  }
  document::Compose(set, s);
  return *set.Composite;
}

class ThreadCount {
 public:
  explicit ThreadCount(int threads) { imageops::SetThreadCountForTesting(threads); }
  ~ThreadCount() { imageops::SetThreadCountForTesting(0); }
};

// Heights around the band's 16 rows and taller than any ring of rows,
// widths of one stripe and of two (stripes are at least 512 columns wide).
TEST(BandRender, MatchesTheIndependentRenderOverSizesStripesAndLooks) {
  std::mt19937 rng(11);
  const int sizes[][2] = {{1, 1}, {1, 70}, {70, 1}, {33, 17}, {129, 51}, {300, 37}, {1100, 23}};
  for (int threads : {1, 2, 3}) {
    const ThreadCount count(threads);
    for (const auto& size : sizes) {
      const Image source = PatternImage(size[0], size[1], static_cast<std::uint32_t>(size[0] + size[1]));
      for (int look = 0; look < 6; ++look) {
        const EffectSettings s = look == 0 ? AllOn() : RandomLook(rng, size[0], size[1]);
        ASSERT_EQ(Difference(Banded(source, s), oracle::Render(source, s)), "")
            << size[0] << "x" << size[1] << " threads " << threads << " look " << look;
      }
    }
  }
}

TEST(BandRender, AWidePictureCutIntoManyStripesMatchesTheWholePictureRender) {
  std::mt19937 rng(5);
  const Image source = RandomImage(2600, 90, 3);
  for (int threads : {4, 7}) {
    const ThreadCount count(threads);
    for (int radius : {1, 10}) {
      EffectSettings s = AllOn();
      s.diffuse.radius = s.soft_focus.radius = s.glow.radius = radius;
      s.light = {true, 40, 10, 2500, 80, 0x405060, 0xF0A010, 60};
      ASSERT_EQ(Difference(Banded(source, s), WholePictureRender(source, s)), "") << threads << " " << radius;
    }
    for (int look = 0; look < 4; ++look) {
      const EffectSettings s = RandomLook(rng, source.Width(), source.Height());
      ASSERT_EQ(Difference(Banded(source, s), WholePictureRender(source, s)), "") << threads << " look " << look;
    }
  }
}

// Memory kept from one render to the next holds the rows of the last one:
// a render of other settings and another height gives its own pixels.
TEST(BandRender, MemoryKeptFromAnEarlierRenderChangesNothing) {
  document::BandMemory memory;
  std::mt19937 rng(8);
  for (int i = 0; i < 6; ++i) {
    const Image source = RandomImage(260, 20 + 13 * i, static_cast<std::uint32_t>(i));
    const EffectSettings s = i % 2 ? AllOn() : RandomLook(rng, source.Width(), source.Height());
    ASSERT_EQ(Difference(Banded(source, s, &memory), WholePictureRender(source, s)), "") << i;
  }
}

// A decoder's rows come in pieces while the render runs; a writer copies
// each composite row as soon as it is told of it. What it copied is the
// finished picture, and every row was told.
TEST(BandRender, ReadsSourceRowsAsTheyComeAndTellsOfEachRowDone) {
  const ThreadCount count(3);
  const Image whole = PatternImage(1100, 150, 21);
  const EffectSettings s = AllOn();
  for (int round = 0; round < 3; ++round) {
    Image source(whole.Width(), whole.Height());
    RowsReady source_ready, composite_ready;
    std::thread decoder([&] {
      std::mt19937 rng(static_cast<std::uint32_t>(round));
      for (int y = 0; y < whole.Height();) {
        const int rows = std::min(whole.Height() - y, 1 + static_cast<int>(rng() % 23));
        std::copy_n(whole.Row(y), whole.Stride() * rows, source.Row(y));
        y += rows;
        source_ready.Publish(y);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
      }
    });
    Image composite(whole.Width(), whole.Height()), copied(whole.Width(), whole.Height());
    std::thread writer([&] {
      for (int y = 0; y < whole.Height(); ++y) {
        if (!composite_ready.WaitFor(y + 1)) return;
        std::copy_n(composite.Row(y), composite.Stride(), copied.Row(y));
      }
    });
    EXPECT_TRUE(document::RenderBands(imageops::PictureRows::Of(source), s, imageops::PictureRows::Of(composite),
                                      nullptr, Gates(source_ready, composite_ready)));
    decoder.join();
    writer.join();
    EXPECT_EQ(composite_ready.Ready(), whole.Height());
    EXPECT_EQ(Difference(copied, composite), "") << round;
    EXPECT_EQ(Difference(composite, WholePictureRender(whole, s)), "") << round;
  }
}

// A source that stops short (a damaged file) ends the render: it says so,
// and rows beyond what it could make are never told.
TEST(BandRender, ASourceThatStopsShortEndsTheRender) {
  const ThreadCount count(2);
  const Image whole = PatternImage(1100, 120, 4);
  for (int rows : {0, 1, 40, 119}) {
    Image source(whole);
    RowsReady source_ready, composite_ready;
    source_ready.Publish(rows);
    source_ready.Stop();
    Image composite(whole.Width(), whole.Height());
    EXPECT_FALSE(document::RenderBands(imageops::PictureRows::Of(source), AllOn(), imageops::PictureRows::Of(composite),
                                       nullptr, Gates(source_ready, composite_ready)))
        << rows;
    EXPECT_LT(composite_ready.Ready(), whole.Height()) << rows;
    EXPECT_FALSE(composite_ready.WaitFor(whole.Height()));
  }
}

// The render on a thread of its own: its picture and rows as RenderPicture
// gives them, whole or through a ring that a writer takes in order; a
// source that stops short is told by Finish and stops the rows.
TEST(BackgroundRender, GivesRenderPicturesPixelsAndStopsWithItsSource) {
  const Image source = PatternImage(200, 90, 6);
  const Image expected = document::RenderPicture(source, AllOn());
  {
    document::BackgroundRender render(source, AllOn());
    ASSERT_TRUE(render.Picture().made->WaitFor(source.Height()));
    EXPECT_TRUE(render.Finish());
    ASSERT_NE(render.Picture().image, nullptr);
    EXPECT_EQ(Difference(*render.Picture().image, expected), "");
  }
  {
    document::BackgroundRender render(source, EffectSettings{});
    EXPECT_TRUE(render.Finish());
    EXPECT_EQ(render.Picture().image, &source);
  }
  {
    // A writer that takes the rows of a ring of 16 in order, copying each.
    document::PictureInProgress whole;
    whole.rows = imageops::PictureRows::Of(source);
    document::BackgroundRender render(whole, AllOn(), 16);
    const document::PictureInProgress& picture = render.Picture();
    EXPECT_EQ(picture.image, nullptr);
    Image copied(source.Width(), source.Height());
    for (int y = 0; y < source.Height(); ++y) {
      ASSERT_TRUE(picture.made->WaitFor(y + 1));
      std::copy_n(picture.rows.Row(y), copied.Stride(), copied.Row(y));
      picture.taken->Publish(y + 1);
    }
    EXPECT_TRUE(render.Finish());
    EXPECT_EQ(Difference(copied, expected), "");
  }
  for (const EffectSettings& s : {AllOn(), EffectSettings{}}) {
    RowsReady source_made, source_done;
    source_made.Publish(30);
    source_made.Stop();
    document::PictureInProgress coming;
    coming.rows = imageops::PictureRows::Of(source);
    coming.made = &source_made;
    coming.taken = &source_done;
    document::BackgroundRender render(coming, s);
    EXPECT_FALSE(render.Picture().made->WaitFor(source.Height()));
    EXPECT_FALSE(render.Finish());
  }
}

// A writer that gives up (a full disk) calls the render off: it ends, with
// the picture unfinished, and tells the source's maker to stop.
TEST(BackgroundRender, AWriterThatGivesUpEndsTheRender) {
  const Image source = PatternImage(300, 200, 2);
  RowsReady source_made, source_done;
  source_made.Publish(source.Height());
  document::PictureInProgress coming;
  coming.rows = imageops::PictureRows::Of(source);
  coming.made = &source_made;
  coming.taken = &source_done;
  document::BackgroundRender render(coming, AllOn(), 32);
  ASSERT_TRUE(render.Picture().made->WaitFor(20));
  render.Picture().taken->Publish(20);
  render.Cancel();
  EXPECT_FALSE(render.Finish());
  EXPECT_FALSE(source_done.WaitFor(source.Height()));
}

}  // namespace
