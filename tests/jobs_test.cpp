// The long jobs' protocol: what the box blur and the bleed do through their
// host (events, progress, caption, bounds, released images), and that what
// they leave is the kernels' result.
#include "document/jobs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "imageops/bleed.h"
#include "tests/oracle/oracle.h"
#include "tests/test_support.h"

namespace {

using document::BleedJob;
using document::BoxBlurJob;
using imageops::Image;
using testing_support::Difference;
using testing_support::RandomImage;
using testing_support::RecordingHost;

// --- The box blur -----------------------------------------------------------

TEST(BoxBlurJob, ProgressPumpsAndPositionsFor250Rows) {
  // Two passes over 250 rows make a maximum of 500. The host is pumped at rows 0, 100 and 200 of
  // each pass, before the position pass * 250 + row is set, so row 100 of pass 1 shows as 350. The
  // last "pos 0" resets the progress.
  Image image = RandomImage(3, 250, 1);
  RecordingHost host({40, 200});
  EXPECT_EQ(BoxBlurJob(image, 1, 40, 200, host), document::JobResult::kDone);
  EXPECT_EQ(host.Joined(),
            "max 500, pump, pos 0, pump, pos 100, pump, pos 200, pump, pos 250, pump, pos 350, pump, pos 450, pos 0");
  EXPECT_FALSE(document::BlurBusy);
  EXPECT_EQ(host.caption, "");
  EXPECT_EQ(host.bound_reads, 500);  // the test at the start of every row
}

// With R = 0 there is nothing to average: the job keeps its protocol and
// leaves every byte as it was.
TEST(BoxBlurJob, RadiusZeroOrNegativeKeepsTheProtocolAndLeavesTheImage) {
  for (int radius : {0, -1, -1000}) {
    const Image source = RandomImage(13, 250, 3);
    Image image(source);
    RecordingHost host({40, 200});
    EXPECT_EQ(BoxBlurJob(image, radius, 40, 200, host), document::JobResult::kDone);
    EXPECT_EQ(image, source) << radius;
    EXPECT_EQ(host.Joined(),
              "max 500, pump, pos 0, pump, pos 100, pump, pos 200, pump, pos 250, pump, pos 350, pump, pos 450, pos 0");
    EXPECT_EQ(host.bound_reads, 500);
  }
}

TEST(BoxBlurJob, RefusedWhileAnotherBlurRuns) {
  Image image = RandomImage(20, 20, 2);
  const Image before(image);
  RecordingHost inner_host({0, 0});
  RecordingHost host({0, 0});
  document::JobResult inner = document::JobResult::kDone;
  // The second blur starts inside the first one's pump, on another image and another host, so the
  // refusal must come from state the two share. As inner begins as kDone, a hook that never ran
  // would fail the test too.
  host.on_pump = [&](int) { inner = BoxBlurJob(image, 3, 0, 0, inner_host); };
  Image outer = RandomImage(20, 20, 3);
  EXPECT_EQ(BoxBlurJob(outer, 3, 0, 0, host), document::JobResult::kDone);
  EXPECT_EQ(inner, document::JobResult::kRefused);
  EXPECT_TRUE(inner_host.events.empty());
  EXPECT_EQ(image, before);
  EXPECT_FALSE(document::BlurBusy);
}

TEST(BoxBlurJob, GivingUpInPassZeroLeavesTheImageAndWritesTheCaption) {
  const Image source = RandomImage(10, 250, 4);
  Image image(source);
  RecordingHost host({40, 200});
  host.on_pump = [&](int pump) {
    // Pumps count from 1: the first comes at row 0, the second at row 100.
    if (pump == 2) host.bounds = {0, 0};  // inside the pump of row 100
  };
  EXPECT_EQ(BoxBlurJob(image, 2, 40, 200, host), document::JobResult::kGaveUp);
  // The caption pairs each bound the job was started with and the host's value now: 40 became 0,
  // and 200 became 0.
  EXPECT_EQ(host.caption, "40/0 : 200/0");
  EXPECT_EQ(host.Joined(), "max 500, pump, pos 0, pump, pos 100, caption 40/0 : 200/0, pos 0");
  EXPECT_EQ(host.bound_reads, 102);  // rows 0..101 tested; row 100 still computed
  // Pass 0 reaches the image only once it is whole, so giving up midway leaves no half-blurred
  // picture.
  EXPECT_EQ(image, source);
  EXPECT_FALSE(document::BlurBusy);
}

TEST(BoxBlurJob, GivingUpInPassOneLeavesTheImageBlurredOnce) {
  const Image source = RandomImage(10, 250, 5);
  Image image(source);
  RecordingHost host({40, 200});
  host.on_pump = [&](int pump) {
    // Pumps 1 to 3 belong to pass 0 and pump 4 is row 0 of pass 1. By now pass 0 is in the image,
    // and the rows of pass 1 are dropped.
    if (pump == 5) host.bounds = {45, 200};  // pump of pass 1, row 100
  };
  BoxBlurJob(image, 2, 40, 200, host);
  EXPECT_EQ(host.caption, "40/45 : 200/200");
  EXPECT_EQ(Difference(image, oracle::BoxBlurPass(source, 2)), "");
}

TEST(BoxBlurJob, NegativeBoundsAreWrittenWithMinusSigns) {
  Image image = RandomImage(4, 4, 6);
  RecordingHost host({-5, 7});
  // Four rows bring a pump only at row 0 of a pass, so the change is first seen at row 1.
  host.on_pump = [&](int) { host.bounds = {3, -12}; };
  BoxBlurJob(image, 1, -5, 7, host);
  EXPECT_EQ(host.caption, "-5/3 : 7/-12");
}

TEST(BoxBlurJob, ChangingTheBoundsInTheLastRowsPumpOfPassOneStillFinishes) {
  const Image source = RandomImage(6, 101, 7);
  Image image(source);
  RecordingHost host({1, 2});
  host.on_pump = [&](int pump) {
    // With 101 rows, each pass pumps at rows 0 and 100. No row starts after the fourth pump, so
    // nothing tests the bounds again and the blur counts as done.
    if (pump == 4) host.bounds = {9, 9};  // pass 1, row 100 = the last row
  };
  BoxBlurJob(image, 3, 1, 2, host);
  EXPECT_EQ(host.caption, "");
  EXPECT_EQ(Difference(image, oracle::BoxBlur(source, 3)), "");
}

TEST(BoxBlurJob, ChangingTheBoundsInTheLastRowsPumpOfPassZeroGivesUpBlurredOnce) {
  const Image source = RandomImage(6, 101, 8);
  Image image(source);
  RecordingHost host({1, 2});
  host.on_pump = [&](int pump) {
    // Here a whole pass is still to come: the test at its row 0 finds the change, after the result
    // of pass 0 has gone into the image.
    if (pump == 2) host.bounds = {9, 9};  // pass 0, row 100 = the last row
  };
  BoxBlurJob(image, 3, 1, 2, host);
  EXPECT_EQ(host.caption, "1/9 : 2/9");
  EXPECT_EQ(Difference(image, oracle::BoxBlurPass(source, 3)), "");
}

TEST(BoxBlurJob, WritingTheSameBoundsAgainDoesNotStopIt) {
  const Image source = RandomImage(5, 230, 9);
  Image image(source);
  RecordingHost host({10, 20});
  // The job compares values, so a write that leaves them equal to the starting bounds goes
  // unnoticed.
  host.on_pump = [&](int) { host.bounds = {10, 20}; };
  BoxBlurJob(image, 4, 10, 20, host);
  EXPECT_EQ(Difference(image, oracle::BoxBlur(source, 4)), "");
}

TEST(BoxBlurJob, AReleasedImageIsLeftAloneAndNoCaptionIsWritten) {
  const Image source = RandomImage(8, 300, 10);
  Image image(source);
  RecordingHost host({3, 4});
  host.on_pump = [&](int pump) {
    if (pump == 2) host.released = true;
  };
  EXPECT_EQ(BoxBlurJob(image, 2, 3, 4, host), document::JobResult::kReleased);
  EXPECT_EQ(image, source);
  EXPECT_EQ(host.caption, "");
  // The position of row 100 is still set after the pump that released the image, but the job ends
  // before the pump of row 200.
  EXPECT_EQ(host.Joined(), "max 600, pump, pos 0, pump, pos 100, pos 0");
  EXPECT_FALSE(document::BlurBusy);
}

TEST(BoxBlurJob, TheCaptionWinsWhenTheImageIsReleasedAndTheBoundsChange) {
  Image image = RandomImage(8, 300, 11);
  RecordingHost host({3, 4});
  host.on_pump = [&](int pump) {
    if (pump == 2) {
      host.released = true;
      host.bounds = {5, 4};
    }
  };
  // One pump makes both changes, and the changed bounds decide the result, not the release.
  EXPECT_EQ(BoxBlurJob(image, 2, 3, 4, host), document::JobResult::kGaveUp);
  EXPECT_EQ(host.caption, "3/5 : 4/4");
}

// --- The bleed --------------------------------------------------------------

TEST(BleedJob, StrengthsThatGiveNoCentreWeightAreRefusedBeforeAnythingChanges) {
  // 1e-300 is above zero and still refused, so a test for s <= 0 alone would not do. The throw
  // comes before the first host event and must leave the busy flag clear, or later bleeds would be
  // refused.
  for (double s : {0.0, -1.0, 1e-300}) {
    Image image = RandomImage(4, 4, 1);
    const Image before(image);
    RecordingHost host;
    EXPECT_THROW(BleedJob(image, s, host), std::domain_error) << s;
    EXPECT_EQ(image, before);
    EXPECT_TRUE(host.events.empty());
    EXPECT_FALSE(document::BleedBusy);
  }
}

TEST(BleedJob, ProgressPumpsAndPositionsFor250Rows) {
  // The bleed makes one pass, so the maximum is the row count and each position is a plain row
  // number.
  Image image = RandomImage(4, 250, 2);
  RecordingHost host;
  EXPECT_EQ(BleedJob(image, 0.5, host), document::JobResult::kDone);
  EXPECT_EQ(host.Joined(), "max 250, pump, pos 0, pump, pos 100, pump, pos 200, pos 0");
  EXPECT_FALSE(document::BleedBusy);
}

TEST(BleedJob, TheImageIsWrittenOnlyAtTheEndAndASecondBleedIsRefused) {
  const Image source = RandomImage(6, 230, 3);
  Image image(source);
  Image other = RandomImage(6, 230, 4);
  const Image other_before(other);
  RecordingHost host, inner;
  bool unchanged_during_pumps = true;
  document::JobResult refused = document::JobResult::kDone;
  host.on_pump = [&](int) {
    // The && makes a change seen in one pump stick, even if a later pump finds the image equal
    // again.
    unchanged_during_pumps = unchanged_during_pumps && image == source;
    refused = BleedJob(other, 1.0, inner);
  };
  BleedJob(image, 1.0, host);
  EXPECT_TRUE(unchanged_during_pumps);
  EXPECT_EQ(other, other_before);
  EXPECT_TRUE(inner.events.empty());
  EXPECT_EQ(refused, document::JobResult::kRefused);
  EXPECT_EQ(Difference(image, oracle::Bleed(source, 1.0)), "");
}

TEST(BleedJob, AReleasedImageIsLeftAlone) {
  const Image source = RandomImage(6, 230, 5);
  Image image(source);
  RecordingHost host;
  host.on_pump = [&](int pump) { host.released = pump == 2; };
  EXPECT_EQ(BleedJob(image, 1.0, host), document::JobResult::kReleased);
  EXPECT_EQ(image, source);
  // Unlike the blur, the bleed sets no position after the pump that released the image: "pos 100"
  // is missing, and only the closing "pos 0" follows.
  EXPECT_EQ(host.Joined(), "max 230, pump, pos 0, pump, pos 0");
  EXPECT_FALSE(document::BleedBusy);
}

}  // namespace
