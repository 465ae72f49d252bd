// The window while long jobs run: what handlers that run inside a job's
// event pumps do to it, and that the view always settles on the render of
// the settings each switched-on effect was last requested with.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QSignalSpy>
#include <QTest>
#include <random>
#include <sstream>

#include "document/text_values.h"
#include "imageops/bleed.h"
#include "tests/window_support.h"

namespace {

using document::EffectSettings;
using imageops::Image;
using testing_support::Difference;
using testing_support::PatternImage;
using window::TForm1;
using namespace window_testing;

class Jobs : public WindowFixture {
 protected:
  Jobs() : WindowFixture(Opaque(PatternImage(12, 250, 2))) {}  // pumps at rows 0, 100 and 200 of each pass
  void SetUp() override {
    WindowFixture::SetUp();
    Paste(picture_);
  }
};

TEST_F(Jobs, APasteInsideABlursPumpTakesEffectAndTheBlurLeavesTheOldImagesAlone) {
  F().CheckBox2->setChecked(true);
  const Image other = Opaque(PatternImage(20, 140, 5));
  InPump(2, [&] { Paste(other); });  // row 100 of pass 0
  F().Timer2->Elapse();              // the diffuse blur, stopped by the paste
  EXPECT_FALSE(imageops::BlurBusy);
  EXPECT_EQ(F().ProgressBar1->value(), 0);
  ASSERT_TRUE(F().Layers.Source);
  EXPECT_EQ(Difference(*F().Layers.Source, other), "");
  EXPECT_FALSE(F().CheckBox2->isChecked());
  EXPECT_EQ(Difference(Shown(F()), other), "");
  // The new set is whole and works.
  F().CheckBox6->setChecked(true);
  Drain(F());
  EffectSettings s;
  s.glow.on = true;
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
}

TEST_F(Jobs, APasteInsideABleedsPumpTakesEffect) {
  const Image other = Opaque(PatternImage(9, 120, 6));
  InPump(2, [&] { Paste(other); });
  F().CheckBox1->setChecked(true);  // the bleed job pumps at rows 0, 100, 200
  EXPECT_FALSE(imageops::BleedBusy);
  EXPECT_EQ(Difference(*F().Layers.Source, other), "");
  EXPECT_EQ(Difference(Shown(F()), other), "");
}

TEST_F(Jobs, ARebuildOfTheBlurredLayerInsideThePumpStopsTheBlurAndTheViewSettles) {
  F().CheckBox2->setChecked(true);
  // Row 100 of pass 1: the diffuse slider moves; the controller rebuilds the
  // very layer the blur holds and arms the timer again.
  InPump(5, [&] { F().TrackBar1->setValue(45); });
  F().Timer2->Elapse();
  EXPECT_EQ(F().windowTitle(), QStringLiteral("40/45 : 200/200"));
  Drain(F());
  EffectSettings s;
  s.diffuse = {true, 45, 200, 4};
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
}

TEST_F(Jobs, ASoftFocusRequestDuringADiffuseBlurGivesUpBothAndBothAreDoneLater) {
  F().CheckBox2->setChecked(true);
  InPump(2, [&] { F().CheckBox3->setChecked(true); });
  F().Timer2->Elapse();
  // As the plain handlers leave it: the caption, and neither layer blurred.
  EXPECT_EQ(F().windowTitle(), QStringLiteral("40/0 : 200/0"));
  EXPECT_EQ(Difference(*F().Layers.SoftFocusLayer, picture_), "");
  EXPECT_TRUE(F().Owed(1));
  EXPECT_TRUE(F().Owed(2));
  Drain(F());
  EffectSettings s;
  s.diffuse.on = true;
  s.soft_focus.on = true;
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
  EXPECT_FALSE(F().Owed(1) || F().Owed(2));
}

TEST_F(Jobs, ADeferredBlurThatComesDueDuringAnotherBlurIsDoneAfterIt) {
  F().CheckBox6->setChecked(true);
  F().CheckBox2->setChecked(true);  // the bounds are now diffuse's
  InPump(1, [&] { F().Timer1->Elapse(); });
  F().Timer2->Elapse();  // the glow timer fires in its pump and is refused
  EXPECT_FALSE(F().Timer1->Enabled());
  Drain(F());
  EffectSettings s;
  s.diffuse.on = true;
  s.glow.on = true;
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
}

TEST_F(Jobs, ABleedRequestDuringTheBleedIsRefusedShownUnfilteredThenDone) {
  F().RadioGroup1->SetItemIndex(0);
  InPump(2, [&] { F().RadioGroup1->SetItemIndex(2); });
  F().CheckBox1->setChecked(true);
  Drain(F());
  EffectSettings s;
  s.bleed = {true, document::BleedStrength::kStrong};
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
}

TEST_F(Jobs, ASoftFocusRequestDuringItsOwnBlurIsDoneWithTheLatestRadius) {
  InPump(2, [&] { F().Edit4->setText(QStringLiteral("9")); });
  F().CheckBox3->setChecked(true);
  Drain(F());
  EffectSettings s;
  s.soft_focus = {true, 9, 25};
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
}

TEST_F(Jobs, ProgressGoesBySteppedPositionsAndBackToZero) {
  QSignalSpy spy(F().ProgressBar1, &QProgressBar::valueChanged);
  F().CheckBox3->setChecked(true);
  EXPECT_EQ(F().ProgressBar1->maximum(), 500);
  std::vector<int> positions;
  for (const auto& args : spy) positions.push_back(args.at(0).toInt());
  EXPECT_EQ(positions, (std::vector<int>{100, 200, 250, 350, 450, 0}));
}

// --- The view settles ------------------------------------------------------------

// Random sequences of control events, some of them run inside the pumps of
// whatever job runs next, then the program is left to come to rest. What the
// view then shows must be the render of the settings each switched-on
// effect was last requested with.
class Settling : public Jobs {
 protected:
  struct Gradient {
    int x0 = 0, y0 = 0, x1 = 200, y1 = 200;
  };

  // The coordinates a gradient request reads.
  Gradient Coordinates(QLineEdit* x0, QLineEdit* y0, QLineEdit* x1, QLineEdit* y1) {
    auto read = [](QLineEdit* e) { return document::StrToIntDef(e->text().toStdString(), 0); };
    return {read(x0), read(y0), read(x1), read(y1)};
  }
  void NoteLightRequest() {
    if (F().CheckBox4->isChecked()) light_ = Coordinates(F().Edit6, F().Edit7, F().Edit9, F().Edit8);
  }
  void NoteColourParaRequest() {
    if (F().CheckBox5->isChecked()) color_para_ = Coordinates(F().Edit11, F().Edit12, F().Edit14, F().Edit13);
  }
  void ElapseGlow() {
    if (!F().Timer1->Enabled()) return;
    glow_radius_ = document::StrToIntDef(F().Edit18->text().toStdString(), 4);
    F().Timer1->Elapse();
  }

  EffectSettings ExpectedAtRest() {
    // What the controls hold, but the points and the glow radius the
    // layers were last requested with.
    EffectSettings s = ControlSettings(F());
    s.light.start_x = light_.x0;
    s.light.start_y = light_.y0;
    s.light.end_x = light_.x1;
    s.light.end_y = light_.y1;
    s.color_para.start_x = color_para_.x0;
    s.color_para.start_y = color_para_.y0;
    s.color_para.end_x = color_para_.x1;
    s.color_para.end_y = color_para_.y1;
    s.glow.radius = glow_radius_;
    return s;
  }

  // One random action; `log` records it.
  std::function<void()> RandomAction(std::mt19937& rng, std::ostringstream& log) {
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    QCheckBox* boxes[] = {F().CheckBox1, F().CheckBox2, F().CheckBox3, F().CheckBox4, F().CheckBox5, F().CheckBox6};
    QSlider* sliders[] = {F().TrackBar1, F().TrackBar2, F().TrackBar3, F().TrackBar4,
                          F().TrackBar5, F().TrackBar6, F().TrackBar7, F().TrackBar8};
    QPushButton* buttons[] = {F().Button1, F().Button2, F().Button3, F().Button4, F().Button5};
    QLineEdit* typed[] = {F().Edit3, F().Edit4,  F().Edit18, F().Edit6,  F().Edit7, F().Edit8,
                          F().Edit9, F().Edit11, F().Edit12, F().Edit13, F().Edit14};
    switch (pick(0, 9)) {
      case 0:
      case 1: {
        QCheckBox* box = boxes[pick(0, 5)];
        log << "toggle " << box->objectName().toStdString() << "; ";
        return [this, box] {
          box->toggle();
          if (box == F().CheckBox4) NoteLightRequest();
          if (box == F().CheckBox5) NoteColourParaRequest();
        };
      }
      case 2:
      case 3: {
        QSlider* slider = sliders[pick(0, 7)];
        const int value = pick(0, slider->maximum());
        log << slider->objectName().toStdString() << "=" << value << "; ";
        return [this, slider, value] {
          const int before = slider->value();
          slider->setValue(value);
          if (before == value) return;
          if (slider == F().TrackBar4) NoteLightRequest();
          if (slider == F().TrackBar5) NoteColourParaRequest();
        };
      }
      case 4: {
        QLineEdit* field = typed[pick(0, 10)];
        const QString text =
            pick(0, 5) == 0 ? QStringLiteral("x") : QString::number(pick(-3, 14) * (pick(0, 1) ? 1 : 15));
        log << field->objectName().toStdString() << "='" << text.toStdString() << "'; ";
        return [field, text] { field->setText(text); };
      }
      case 5: {
        QPushButton* button = buttons[pick(0, 4)];
        log << "click " << button->objectName().toStdString() << "; ";
        return [this, button] {
          button->click();
          if (button == F().Button3) NoteLightRequest();
          if (button == F().Button4) NoteColourParaRequest();
        };
      }
      case 6: {
        const int item = pick(0, 2);
        log << "radio " << item << "; ";
        return [this, item] { F().RadioGroup1->SetItemIndex(item); };
      }
      case 7: {
        const int tab = pick(0, 5);
        log << "tab " << tab << "; ";
        return [this, tab] {
          const bool change = F().PageControl1->ActivePageIndex() != tab;
          QTest::mouseClick(F().PageControl1, Qt::LeftButton, {}, F().PageControl1->TabRect(tab).center());
          if (change) NoteColourParaRequest();
        };
      }
      case 8: {
        const int x0 = pick(-5, 20), y0 = pick(-5, 260), x1 = pick(-5, 20), y1 = pick(-5, 260);
        log << "drag " << x0 << "," << y0 << "->" << x1 << "," << y1 << "; ";
        return [this, x0, y0, x1, y1] {
          const bool light = F().PageControl1->ActivePage() == F().TabSheet4;
          const bool color_para = F().PageControl1->ActivePage() == F().TabSheet5;
          F().Image2MouseDown(F().Image2, Qt::LeftButton, {}, x0, y0);
          F().Image2MouseMove(F().Image2, {}, x1, y1);
          F().Image2MouseUp(F().Image2, Qt::LeftButton, {}, x1, y1);
          if (light) NoteLightRequest();
          if (color_para) NoteColourParaRequest();
        };
      }
      default: {
        if (pick(0, 30) == 0) {
          const auto seed = static_cast<std::uint32_t>(rng());
          log << "paste " << seed << "; ";
          return [this, seed] {
            Paste(Opaque(PatternImage(10 + static_cast<int>(seed % 5), 210 + static_cast<int>(seed % 40), seed)));
          };
        }
        const bool glow = pick(0, 1);
        log << (glow ? "glow timer; " : "diffuse timer; ");
        return [this, glow] {
          if (glow)
            ElapseGlow();
          else
            F().Timer2->Elapse();
        };
      }
    }
  }

  Gradient light_, color_para_;
  int glow_radius_ = 4;
};

TEST_F(Settling, WhateverRunsInsideThePumpsTheRestingViewIsTheRenderOfTheLastRequests) {
  for (int sequence = 0; sequence < 40; ++sequence) {
    std::mt19937 rng(1000 + sequence);
    std::ostringstream log;
    for (int step = 0; step < 30; ++step) {
      std::function<void()> action = RandomAction(rng, log);
      if (rng() % 3 == 0) {
        const int pump = 1 + static_cast<int>(rng() % 4);
        log << "(in pump " << pump << ") ";
        InPump(pump, action);
      } else {
        action();
      }
    }
    // Come to rest: every posted action and timer runs out.
    // The glow timer is fired through ElapseGlow, which notes the radius
    // it blurs with.
    for (int round = 0; round < 1000; ++round) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      QCoreApplication::sendPostedEvents();
      if (F().Timer2->Enabled()) {
        F().Timer2->Elapse();
      } else if (F().Timer1->Enabled()) {
        ElapseGlow();
      } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!F().Timer1->Enabled() && !F().Timer2->Enabled()) break;
      }
    }
    ASSERT_FALSE(imageops::BlurBusy || imageops::BleedBusy);
    const EffectSettings expected = ExpectedAtRest();
    ASSERT_EQ(Difference(Shown(F()), Expected(expected)), "") << "sequence " << sequence << ": " << log.str();
  }
}

}  // namespace

int main(int argc, char** argv) { return window_testing::RunWindowTests(argc, argv); }
