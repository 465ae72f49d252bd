// Steps of the controls whose layer inputs did not change: the layer is not
// made or blurred again (no job reports progress), while everything else a
// handler does still happens, and the view is the render of the settings.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "tests/window_support.h"

namespace {

using document::EffectSettings;
using imageops::Image;
using testing_support::Difference;
using testing_support::PatternImage;
using window::TForm1;
using namespace window_testing;

class Steps : public WindowFixture {
 protected:
  Steps() : WindowFixture(Opaque(PatternImage(12, 250, 4))) {}  // pumps at rows 0, 100 and 200 of each pass
  void SetUp() override {
    WindowFixture::SetUp();
    Paste(picture_);
    for (QCheckBox* box : {F().CheckBox1, F().CheckBox2, F().CheckBox3, F().CheckBox4, F().CheckBox5, F().CheckBox6}) {
      box->setChecked(true);
      Drain(F());
    }
  }
  EffectSettings Settings() { return ControlSettings(F()); }
};

TEST_F(Steps, AStepThatChangesNoLayerInputRunsNoJobYetDoesAllElseAndShowsTheRender) {
  struct Case {
    const char* name;
    std::function<void(TForm1&)> step;
    int low, high;  // the bounds the handler writes; -1: none
    bool arms_glow_timer;
  };
  const Case cases[] = {
      {"soft-focus opacity", [](TForm1& f) { f.TrackBar3->setValue(60); }, 0, 0, false},
      {"glow opacity", [](TForm1& f) { f.TrackBar8->setValue(40); }, 200, 255, true},
      {"glow update button", [](TForm1& f) { f.Button5->click(); }, 200, 255, true},
      {"diffuse update button", [](TForm1& f) { f.Button1->click(); }, 40, 200, false},
      {"bleed strength chosen again", [](TForm1& f) { f.RadioGroup1->OnClick(); }, -1, -1, false},
      {"light opacity", [](TForm1& f) { f.TrackBar4->setValue(30); }, -1, -1, false},
      {"colour-para opacity", [](TForm1& f) { f.TrackBar5->setValue(80); }, -1, -1, false},
  };
  for (const Case& c : cases) {
    F().LevelLow = F().LevelHigh = -7;  // not any handler's bounds
    QSignalSpy progress(F().ProgressBar1, &QProgressBar::valueChanged);
    const unsigned generation = F().Image2->CanvasGeneration();
    c.step(F());
    EXPECT_GT(F().Image2->CanvasGeneration(), generation) << c.name;  // rendered at once
    if (c.low >= 0) {
      EXPECT_EQ(F().LevelLow, c.low) << c.name;
      EXPECT_EQ(F().LevelHigh, c.high) << c.name;
    }
    EXPECT_EQ(F().Timer1->Enabled(), c.arms_glow_timer) << c.name;
    Drain(F());
    EXPECT_TRUE(progress.isEmpty()) << c.name;
    EXPECT_EQ(Difference(Shown(F()), Expected(Settings())), "") << c.name;
  }
}

TEST_F(Steps, ASoftFocusStepWithoutWorkStillStopsARunningDiffuseBlur) {
  F().TrackBar1->setValue(45);  // a diffuse blur is owed
  InPump(2, [&] { F().TrackBar3->setValue(70); });
  F().Timer2->Elapse();
  EXPECT_EQ(F().windowTitle(), QStringLiteral("45/0 : 200/0"));
  Drain(F());
  EXPECT_EQ(Difference(Shown(F()), Expected(Settings())), "");
}

TEST_F(Steps, AGlowRadiusTypedSinceTheLastBlurIsAppliedAtTheNextGlowRequest) {
  F().Edit18->setText(QStringLiteral("9"));  // no event: nothing happens yet
  QSignalSpy progress(F().ProgressBar1, &QProgressBar::valueChanged);
  F().TrackBar8->setValue(50);  // same bounds; its timer blurs with the new radius
  Drain(F());
  EXPECT_FALSE(progress.isEmpty());
  EXPECT_EQ(Difference(Shown(F()), Expected(Settings())), "");
  progress.clear();
  F().TrackBar8->setValue(55);
  Drain(F());
  EXPECT_TRUE(progress.isEmpty());
  EXPECT_EQ(Difference(Shown(F()), Expected(Settings())), "");
}

TEST_F(Steps, ARadiusTypedWhileTheGlowBlurRunsIsAppliedAtTheNextGlowRequest) {
  F().TrackBar6->setValue(150);  // the glow layer is made again and its blur owed
  InPump(2, [&] { F().Edit18->setText(QStringLiteral("9")); });
  F().Timer1->Elapse();  // the blur runs with radius 4, read when it started
  EffectSettings s = Settings();
  s.glow.radius = 4;
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
  F().TrackBar8->setValue(45);  // same bounds, but the layer is not blurred for 9
  Drain(F());
  EXPECT_EQ(Difference(Shown(F()), Expected(Settings())), "");
}

}  // namespace

int main(int argc, char** argv) { return window_testing::RunWindowTests(argc, argv); }
