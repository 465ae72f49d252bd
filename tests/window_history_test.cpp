// Undo and redo of the look (編集 → 元に戻す, やり直し): random sequences of
// a user's changes undone and redone through the keys and the menu, the
// changes that join one step, the menu items' state, and the history kept
// across pictures.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <random>

#include "document/preset.h"
#include "tests/window_support.h"
#include "window/design_reset.h"
#include "window/file_actions.h"
#include "window/look_history.h"
#include "window/preset_actions.h"

namespace {

using document::EffectSettings;
using imageops::Image;
using testing_support::Difference;
using testing_support::PatternImage;
using window::LookHistory;
using window::TForm1;
using namespace window_testing;

// What the window holds at rest: every control of the look and the view.
struct State {
  // Holds the boxes, the strength, the slider positions, the field texts and the swatch colours,
  // compared as one value with ==.
  LookHistory::Look look;
  // The picture on show, compared with Difference, for which an empty string means that the two
  // images are equal.
  Image view;
};

// The look's controls, named, for failure messages.
std::string Describe(const LookHistory::Look& look) {
  std::string text = "boxes";
  for (bool on : look.boxes) text += on ? " 1" : " 0";
  text += "; strength " + std::to_string(look.strength) + "; sliders";
  for (int position : look.sliders) text += " " + std::to_string(position);
  text += "; fields";
  for (const QString& field : look.fields) text += " '" + field.toStdString() + "'";
  text += "; swatches";
  for (window::TColor colour : look.swatches) text += " " + std::to_string(colour);
  return text;
}

// Drives the window as a user would, with real key and mouse events, and compares its State before
// and after. The helpers that make a change differ in where they leave the focus: PickColour moves
// it away, while Type leaves it in the field, so a test decides for itself when typing ends as a
// step.
class History : public WindowFixture {
 public:
  History() : WindowFixture(Opaque(PatternImage(48, 36, 3))) {}
  void SetUp() override {
    WindowFixture::SetUp();
    // The key shortcuts and the focus changes that these tests rely on need an active window, so
    // set-up fails here if the window does not become active.
    F().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
    // The last look kept in a folder of this test's own.
    ASSERT_TRUE(config_.isValid());
    own_config_.emplace(config_.path());
  }
  void TearDown() override {
    // The window is torn down while the test's own config folder is still in force, and only then
    // is the override dropped.
    WindowFixture::TearDown();
    own_config_.reset();
  }
  LookHistory& H() { return *F().History; }
  // Declared before own_config_, and so destroyed after it: the folder outlives the override that
  // points into it.
  QTemporaryDir config_;
  std::optional<window_testing::OwnConfigFolder> own_config_;

  // Drains the pending work first, so that the look and the view are taken at rest and belong
  // together. Reading them right after a change could pair new controls with an old picture.
  State Settled() {
    Drain(F());
    return {LookHistory::Capture(F()), Shown(F())};
  }
  // The view is the document's render of the look the controls hold.
  void ExpectRenderOfTheControls(const std::string& when) {
    // Expected renders afresh from the controls' values, so this check does not depend on the
    // history. It does not wait for pending work: call Settled, ExpectState or Drain before it.
    EXPECT_EQ(Difference(Shown(F()), Expected(ControlSettings(F()))), "") << when;
  }
  void ExpectState(const State& expected, const std::string& when) {
    const State now = Settled();
    EXPECT_TRUE(now.look == expected.look) << when << "\n now:      " << Describe(now.look)
                                           << "\n expected: " << Describe(expected.look);
    EXPECT_EQ(Difference(now.view, expected.view), "") << when;
  }

  // The page that holds a control, brought to the front as a user would.
  void ShowPageOf(QWidget* control) {
    // Climbs from the control through its parents until one of them is a page of the tab control.
    // A control that lies on no page leaves the front page as it is.
    for (QWidget* w = control; w; w = w->parentWidget())
      for (int i = 0; i < F().PageControl1->PageCount(); ++i)
        if (F().PageControl1->Page(i) == w) {
          F().PageControl1->ChoosePage(i);
          return;
        }
  }
  // The focus somewhere that is no control of the look.
  void FocusAway() {
    if (QApplication::activeWindow() != &F()) {  // a dialog was shown: the window is active again
      F().activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&F()));
    }
    // Taking the focus from a field or slider ends its run of joined changes, so the next change
    // counts as a new step.
    F().PageControl1->setFocus();
    QCoreApplication::processEvents();
  }
  void Type(QLineEdit* field, const QString& text) {
    ShowPageOf(field);
    field->setFocus();
    // Selects the old text, so that the first character typed replaces it. An empty text sends no
    // further key and leaves the field's content as it was.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
  }
  void PickColour(window::TPanel* swatch, const QColor& colour) {
    ShowPageOf(swatch);
    // The answer has to be in place before the click, because the click opens the modal dialog
    // that it fills in and accepts.
    ModalAnswer answer([&](QWidget* modal) {
      auto* dialog = qobject_cast<QColorDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->setCurrentColor(colour);
      dialog->accept();
    });
    QTest::mouseClick(swatch, Qt::LeftButton);
    FocusAway();
  }
  void DragOnPicture(QWidget* page, QPoint from, QPoint to) {
    // Index 3 is the page of TabSheet4; whatever else is passed brings page 4 to the front. The
    // front page decides which gradient the drag on the picture sets.
    F().PageControl1->ChoosePage(page == F().TabSheet4 ? 3 : 4);
    QTest::mousePress(F().Image2, Qt::LeftButton, {}, from);
    QTest::mouseMove(F().Image2, (from + to) / 2);
    QTest::mouseMove(F().Image2, to);
    QTest::mouseRelease(F().Image2, Qt::LeftButton, {}, to);
  }
  // A slider's thumb dragged from where it is by `dx` pixels.
  void DragThumb(QSlider* slider, int dx) {
    ShowPageOf(slider);
    const int span = slider->width() - 20;
    // Works out where the thumb is drawn, taking 10 pixels off each end of the slider. With a
    // width of 220, a range of 0 to 100 and a value of 25, span is 200 and the thumb is at x = 10
    // + 200 * 25 / 100 = 60. The slider's maximum must be above its minimum, or this divides by
    // zero.
    const QPoint thumb(10 + span * (slider->value() - slider->minimum()) / (slider->maximum() - slider->minimum()),
                       slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
    // Four moves, so that the slider can change several times within one press. With dx = 40 they
    // lie at 10, 20, 30 and 40 pixels from the start; with dx = -30, integer division gives -7,
    // -15, -22 and -30.
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(slider, thumb + QPoint(dx * i / 4, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb + QPoint(dx, 0));
  }
  void OpenLast(const EffectSettings& look) {
    const QString path = window::PresetActions::LastLookPath();
    // The temporary config folder starts empty, so the folder for the preset is made before the
    // file is written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    document::WritePreset(look, path);
    F().Presets->OpenLastAction->trigger();
  }
};

// --- Undo and redo as a property of any sequence of changes ----------------------------------

// One random change of the look, made as a user makes it; the focus then
// leaves the control, so that the next change is a step of its own.
void RandomChange(History& test, TForm1& f, std::mt19937& random, std::string& what) {
  // Gives 0 to n - 1. Each call uses up random numbers, so adding, removing or moving one changes
  // the rest of the sequence for a given seed. The standard leaves the distribution's algorithm
  // open, so a seed may give other sequences with another standard library.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  QCheckBox* const boxes[] = {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4, f.CheckBox5, f.CheckBox6};
  QSlider* const sliders[] = {f.TrackBar1, f.TrackBar2, f.TrackBar3, f.TrackBar4,
                              f.TrackBar5, f.TrackBar6, f.TrackBar7, f.TrackBar8};
  QLineEdit* const typed[] = {f.Edit3, f.Edit4, f.Edit6, f.Edit7, f.Edit8, f.Edit9, f.Edit11, f.Edit12, f.Edit13,
                              f.Edit14, f.Edit18};
  window::TPanel* const swatches[] = {f.Panel2, f.Panel3, f.Panel4, f.Panel5};
  // Ten equal chances: the boxes have two of them, and the default branch, reached with 9, opens
  // the last look.
  switch (pick(10)) {
    case 0:
    case 1: {
      QCheckBox* box = boxes[pick(6)];
      what = "click " + box->objectName().toStdString();
      test.ShowPageOf(box);
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 8));
      break;
    }
    case 2: {
      // Picks one of the two items not chosen now. From item 2 it gives (2 + 1 + 0) % 3 = 0 or (2
      // + 1 + 1) % 3 = 1, so this case is a real change.
      const int item = (f.RadioGroup1->ItemIndex() + 1 + pick(2)) % 3;
      what = "strength " + std::to_string(item);
      test.ShowPageOf(f.RadioGroup1);
      QTest::mouseClick(f.RadioGroup1->Item(item), Qt::LeftButton, {}, QPoint(6, 6));
      break;
    }
    case 3: {
      QSlider* slider = sliders[pick(8)];
      const Qt::Key keys[] = {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Right, Qt::Key_Left, Qt::Key_Home, Qt::Key_End};
      const Qt::Key key = keys[pick(6)];
      const int presses = 1 + pick(3);
      what = "keys on " + slider->objectName().toStdString() + " x" + std::to_string(presses);
      test.ShowPageOf(slider);
      slider->setFocus();
      // Up to three presses with the focus kept on the slider, which have to join into one step.
      // Home on a slider already at its minimum changes nothing; the caller allows for that.
      for (int i = 0; i < presses; ++i) QTest::keyClick(slider, key);
      break;
    }
    case 4: {
      QSlider* slider = sliders[pick(8)];
      // Moves the thumb by 10 to 69 pixels, to the right or to the left.
      const int dx = pick(2) ? 10 + pick(60) : -10 - pick(60);
      what = "drag " + slider->objectName().toStdString() + " by " + std::to_string(dx);
      test.DragThumb(slider, dx);
      break;
    }
    case 5: {
      QLineEdit* field = typed[pick(11)];
      const char* texts[] = {"0", "3", "12", "40", "-5", "", "7x", "25"};
      const QString text = QString::fromLatin1(texts[pick(8)]);
      what = "type '" + text.toStdString() + "' in " + field->objectName().toStdString();
      test.Type(field, text);
      // Half of the time Return ends the typing; otherwise the loss of the focus does.
      if (pick(2)) QTest::keyClick(field, Qt::Key_Return);
      // A gradient's points take effect with its 更新 button, as the design has it.
      QPushButton* update = field->parentWidget() == f.GroupBox4   ? f.Button3
                            : field->parentWidget() == f.GroupBox5 ? f.Button4
                                                                   : nullptr;
      // Typing and this click together have to be one step, since the caller expects the count to
      // grow by exactly one.
      if (update) QTest::mouseClick(update, Qt::LeftButton);
      break;
    }
    case 6: {
      window::TPanel* swatch = swatches[pick(4)];
      const QColor colour(pick(256), pick(256), pick(256));
      what = "colour of " + swatch->objectName().toStdString();
      test.PickColour(swatch, colour);
      break;
    }
    case 7: {
      QWidget* page = pick(2) ? f.TabSheet4 : f.TabSheet5;
      // The drag starts inside the 48 by 36 picture but may end outside it: x runs from -6 to 53
      // and y from -6 to 41.
      const QPoint from(pick(48), pick(36)), to(pick(60) - 6, pick(48) - 6);
      what = "drag on " + page->objectName().toStdString();
      test.DragOnPicture(page, from, to);
      break;
    }
    case 8: {
      if (pick(2)) {
        what = "初期値に戻す";
        f.Defaults->ResetAction->trigger();
      } else {
        const QList<QAction*> examples = f.Presets->ExamplesMenu->actions();
        QAction* example = examples[pick(static_cast<int>(examples.size()))];
        what = "作例 " + example->text().toStdString();
        example->trigger();
      }
      break;
    }
    default: {
      // Settings not assigned below keep the defaults of EffectSettings, so opening this look may
      // change many controls at once and must still be one step.
      EffectSettings look;
      look.glow = {pick(2) == 0, 100 + pick(100), 200 + pick(55), 1 + pick(6), pick(101)};
      look.soft_focus = {pick(2) == 0, pick(6), pick(101)};
      look.color_para.on = pick(2) == 0;
      look.color_para.end_x = pick(48);
      look.bleed.on = pick(3) == 0;
      what = "前回の設定を開く";
      test.OpenLast(look);
      break;
    }
  }
  test.FocusAway();
}

// Records the state after each step that changed the look, then walks the history back and forth,
// comparing look and view at each stop. The history and the controls carry over from one seed to
// the next.
TEST_F(History, AnySequenceUndoneEndsAtTheStartAndRedoneBringsBackEachStepsView) {
  Paste(picture_);
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    std::mt19937 random(seed);
    // Seed 1 is fixed at 30 steps, so that at least one long run is tested; the others draw 1 to
    // 30.
    const int length = seed == 1 ? 30 : std::uniform_int_distribution<int>(1, 30)(random);
    const std::string run = "seed " + std::to_string(seed);
    // Each seed starts from where the last ended, its history forgotten
    // by undoing it all first.
    while (H().UndoSteps() > 0) H().Undo();
    const State start = Settled();
    ExpectRenderOfTheControls(run + ", start");
    std::vector<State> after;  // the state after each step
    std::vector<std::string> steps;
    // Counts recorded steps, not attempts: a try that leaves the look as it was is checked and
    // then made again with new random numbers.
    while (static_cast<int>(after.size()) < length) {
      const State before = Settled();
      const std::size_t count = H().UndoSteps();
      std::string what;
      RandomChange(*this, F(), random, what);
      const State now = Settled();
      // A change without effect, such as typing the number already there, must not add a step, or
      // the user would press undo and see nothing happen.
      if (now.look == before.look) {
        ASSERT_EQ(H().UndoSteps(), count) << run << ": " << what << " changed nothing, yet made a step";
        continue;
      }
      ASSERT_EQ(H().UndoSteps(), count + 1) << run << ": " << what << " is not one step";
      // A new change has to drop whatever could be redone. For the first step of a run this
      // matters most, as undoing the previous seed's steps left them there to be redone.
      ASSERT_EQ(H().RedoSteps(), 0u) << run << ": " << what;
      ExpectRenderOfTheControls(run + ": " + what);
      after.push_back(now);
      steps.push_back(what);
    }
    // Undone one by one, by Ctrl+Z and by the menu in turn.
    for (int i = length - 1; i >= 0; --i) {
      if (i % 2)
        QTest::keyClick(&F(), Qt::Key_Z, Qt::ControlModifier);
      else
        H().UndoAction->trigger();
      // Undoing step i + 1 leads to the state after the step before it. With three steps, i = 2
      // expects after[1], i = 1 expects after[0], and i = 0 expects the start.
      ExpectState(i > 0 ? after[i - 1] : start, run + ": undoing step " + std::to_string(i + 1) + ", " + steps[i]);
      ExpectRenderOfTheControls(run + ": undone " + steps[i]);
    }
    // The run began with nothing to undo, so after as many undos as there were steps the item has
    // to be disabled again.
    EXPECT_FALSE(H().UndoAction->isEnabled()) << run;
    ExpectState(start, run + ": all undone");
    // Redone one by one, by Ctrl+Shift+Z, Ctrl+Y and the menu.
    for (int i = 0; i < length; ++i) {
      if (i % 3 == 0)
        QTest::keyClick(&F(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
      else if (i % 3 == 1)
        QTest::keyClick(&F(), Qt::Key_Y, Qt::ControlModifier);
      else
        H().RedoAction->trigger();
      ExpectState(after[i], run + ": redoing step " + std::to_string(i + 1) + ", " + steps[i]);
    }
    EXPECT_FALSE(H().RedoAction->isEnabled()) << run;
    EXPECT_EQ(H().UndoSteps(), static_cast<std::size_t>(length)) << run;
    // The checks above let the run go on after a failure. Stopping here keeps the following seeds,
    // which start from this one's end, from reporting the same fault again.
    if (HasFailure()) return;
  }
}

// --- What makes one step ---------------------------------------------------------------------

TEST_F(History, ConsecutiveChangesOfOneControlJoinOneStepUntilTheGestureEnds) {
  Paste(picture_);
  struct Case {
    const char* name;
    std::function<void()> change;
    // How many steps the change has to add to the undo history; 0 means that the look ends as it
    // began.
    std::size_t steps;
  };
  const Case cases[] = {
      {"a slider's thumb dragged", [&] { DragThumb(F().TrackBar3, 40); }, 1},
      {"the thumb dragged twice", [&] { DragThumb(F().TrackBar3, 40), DragThumb(F().TrackBar3, -20); }, 2},
      {"three keys on a slider",
       [&] {
         ShowPageOf(F().TrackBar6);
         F().TrackBar6->setFocus();
         for (int i = 0; i < 3; ++i) QTest::keyClick(F().TrackBar6, Qt::Key_PageDown);
         FocusAway();
       },
       1},
      {"keys on a slider, a box, the slider again",
       [&] {
         ShowPageOf(F().TrackBar3);
         F().TrackBar3->setFocus();
         QTest::keyClick(F().TrackBar3, Qt::Key_PageUp);
         QTest::keyClick(F().TrackBar3, Qt::Key_PageUp);
         // click() does not move the focus, so the slider keeps it. What splits the keys is the
         // change of another control: two keys make one step, the box a second and the last key a
         // third.
         F().CheckBox3->click();
         QTest::keyClick(F().TrackBar3, Qt::Key_PageUp);
         FocusAway();
       },
       3},
      {"a number typed, then Return", [&] { Type(F().Edit3, QStringLiteral("17")), QTest::keyClick(F().Edit3, Qt::Key_Return); }, 1},
      {"a number typed, Return, another typed",
       [&] {
         Type(F().Edit18, QStringLiteral("3"));
         QTest::keyClick(F().Edit18, Qt::Key_Return);
         // The focus is still in the field, so only the Return before it separates this digit from
         // the first as a second step.
         QTest::keyClicks(F().Edit18, QStringLiteral("0"));
         FocusAway();
       },
       2},
      {"two fields typed one after the other", [&] { Type(F().Edit6, QStringLiteral("12")), Type(F().Edit7, QStringLiteral("9")), FocusAway(); }, 2},
      {"typed, then typed back as it was",
       [&] {
         // The field passes through "45", "4" and an empty text before it is "4" again. This
         // relies on it holding 4 when the case begins; for another starting value the expected
         // count would not be 0.
         Type(F().Edit4, QStringLiteral("45"));
         QTest::keyClick(F().Edit4, Qt::Key_Backspace);
         QTest::keyClick(F().Edit4, Qt::Key_Backspace);
         QTest::keyClicks(F().Edit4, QStringLiteral("4"));
         FocusAway();
       },
       0},
      {"a gradient dragged on the picture", [&] { DragOnPicture(F().TabSheet4, {3, 4}, {40, 30}); }, 1},
      {"a colour picked", [&] { PickColour(F().Panel5, QColor(10, 200, 30)); }, 1},
      {"the strength chosen", [&] { F().RadioGroup1->Item(2)->click(); }, 1},
      {"a bundled look", [&] { F().Presets->ExamplesMenu->actions().value(0)->trigger(); }, 1},
      {"the last look", [&] { OpenLast([] { EffectSettings s; s.glow.on = s.light.on = true; s.light.end_x = 9; return s; }()); }, 1},
      {"初期値に戻す after two changes", [&] { F().CheckBox2->click(), F().CheckBox5->click(), F().Defaults->ResetAction->trigger(); }, 3},
  };
  for (const Case& c : cases) {
    const State start = Settled();
    // The history is not emptied between cases, and the reset at the end of a case can itself add
    // a step, so each case counts from where it starts.
    const std::size_t base = H().UndoSteps();
    c.change();
    const State changed = Settled();
    EXPECT_EQ(H().UndoSteps() - base, c.steps) << c.name;
    if (c.steps == 0) {
      EXPECT_TRUE(changed.look == start.look) << c.name;
    }
    // Exactly as many undos as the case claims steps: a wrong count would stop short of the start
    // or go past it.
    for (std::size_t i = 0; i < c.steps; ++i) H().Undo();
    ExpectState(start, std::string(c.name) + ", undone");
    EXPECT_EQ(H().UndoSteps(), base) << c.name;
    for (std::size_t i = 0; i < c.steps; ++i) H().Redo();
    ExpectState(changed, std::string(c.name) + ", redone");
    // Back to the design values for the next case.
    F().Defaults->ResetAction->trigger();
  }
}

// --- The menu items ---------------------------------------------------------------------------

TEST_F(History, TheEditMenuOffersUndoAndRedoEnabledOnlyWhenThereIsAStep) {
  const QList<QAction*> items = F().Defaults->Menu->actions();
  // Guards the three indexed reads below.
  ASSERT_GE(items.size(), 3);
  EXPECT_EQ(items[0], H().UndoAction);
  EXPECT_EQ(items[1], H().RedoAction);
  EXPECT_TRUE(items[2]->isSeparator());
  EXPECT_EQ(H().UndoAction->text(), QStringLiteral("元に戻す"));
  EXPECT_EQ(H().RedoAction->text(), QStringLiteral("やり直し"));
  // The lists are compared in order, so the order of the shortcuts is tested as well as their
  // keys.
  EXPECT_EQ(H().UndoAction->shortcuts(), QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Z"))});
  EXPECT_EQ(H().RedoAction->shortcuts(),
            (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Shift+Z")), QKeySequence(QStringLiteral("Ctrl+Y"))}));

  // Drains first, so that the items' state is read once the change has fully settled.
  auto expect = [&](bool undo, bool redo, const char* when) {
    Drain(F());
    EXPECT_EQ(H().UndoAction->isEnabled(), undo) << when;
    EXPECT_EQ(H().RedoAction->isEnabled(), redo) << when;
  };
  expect(false, false, "at start");
  F().CheckBox6->click();
  expect(true, false, "after a change");
  F().TrackBar8->setValue(30);
  expect(true, false, "after a second change");
  H().UndoAction->trigger();
  expect(true, true, "one undone");
  H().UndoAction->trigger();
  expect(false, true, "all undone");
  H().UndoAction->trigger();  // nothing to undo: nothing happens
  expect(false, true, "undone once more");
  EXPECT_FALSE(F().CheckBox6->isChecked());
  H().RedoAction->trigger();
  expect(true, true, "one redone");
  EXPECT_TRUE(F().CheckBox6->isChecked());
  // A change after an undo drops what was undone.
  F().CheckBox1->click();
  expect(true, false, "a change after an undo");
  // The slider's change had been undone and was then dropped by the new one, so it stays at its
  // starting value of 100.
  EXPECT_EQ(F().TrackBar8->value(), 100);
  // Two steps remain, the first box ticked and the one just clicked, so two undos reach the start
  // and leave two steps to redo.
  H().UndoAction->trigger();
  H().UndoAction->trigger();
  expect(false, true, "back at the start");
  EXPECT_EQ(H().RedoSteps(), 2u);
  // Opening a preset, or the last look, that is the look already held is no step.
  F().Presets->Apply(ControlSettings(F()));
  // A step made here would have enabled undo and emptied the redo side, so the unchanged pair
  // shows that none was made.
  expect(false, true, "the same look applied");
}

// A line edit has an undo of its own on the same keys. Sending them to the focused field shows
// that they reach the history of the look instead, and that they work while a typed value has not
// yet been ended by Return or by leaving the field.
TEST_F(History, TheUndoKeysUndoTheLookAlsoWhileAValueFieldHasTheFocus) {
  Paste(picture_);
  F().CheckBox2->click();
  Type(F().Edit3, QStringLiteral("9"));  // the focus stays in the field
  Drain(F());
  ASSERT_EQ(H().UndoSteps(), 2u);
  ASSERT_TRUE(F().Edit3->hasFocus());
  QTest::keyClick(F().Edit3, Qt::Key_Z, Qt::ControlModifier);
  Drain(F());
  // Undo brings back the whole earlier number, and the tick made before it stays as the one step
  // left.
  EXPECT_EQ(F().Edit3->text(), QStringLiteral("4"));
  EXPECT_EQ(H().UndoSteps(), 1u);
  EXPECT_EQ(H().RedoSteps(), 1u);
  ExpectRenderOfTheControls("undone in the field");
  QTest::keyClick(F().Edit3, Qt::Key_Y, Qt::ControlModifier);
  Drain(F());
  EXPECT_EQ(F().Edit3->text(), QStringLiteral("9"));
  // Undo and redo follow each other with no drain between them, so the view has to settle on the
  // last of the two even when the first has not been rendered yet.
  QTest::keyClick(F().Edit3, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(F().Edit3, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  Drain(F());
  EXPECT_EQ(F().Edit3->text(), QStringLiteral("9"));
  EXPECT_EQ(H().UndoSteps(), 2u);
  ExpectRenderOfTheControls("redone in the field");
}

// --- Across pictures ----------------------------------------------------------------------------

TEST_F(History, OpeningOrPastingAPictureKeepsTheHistoryAndTheBoxesItUnticksAreAStep) {
  Paste(picture_);
  F().CheckBox6->click();
  F().CheckBox4->click();
  DragThumb(F().TrackBar8, -30);
  const State look = Settled();
  ASSERT_EQ(H().UndoSteps(), 3u);

  const Image second = Opaque(PatternImage(40, 30, 9));
  Paste(second);
  Drain(F());
  EXPECT_FALSE(F().CheckBox6->isChecked());  // a new picture starts with every effect off
  // The paste switches off both ticked boxes, yet this adds one step to the three before it, so a
  // single undo brings them both back.
  EXPECT_EQ(H().UndoSteps(), 4u);
  H().Undo();
  Drain(F());
  EXPECT_TRUE(LookHistory::Capture(F()) == look.look);
  EXPECT_EQ(Difference(*F().Layers.Source, second), "");  // the look back, on the new picture
  ExpectRenderOfTheControls("the look on the pasted picture");

  // A picture opened from a file, of another size.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("third.png"));
  const Image third = Opaque(PatternImage(30, 44, 2));
  document::WritePicture(third, path);
  ASSERT_TRUE(F().Files->OpenFile(path));
  Drain(F());
  // The undo above left three steps to undo and one to redo. Opening the file unticks the boxes
  // again, which is a new fourth step in place of the one that could be redone.
  EXPECT_EQ(H().UndoSteps(), 4u);
  // The first undo brings back the boxes that opening the file unticked; the second takes back the
  // drag of the slider, which returns to 100 while both boxes stay ticked.
  H().Undo();
  H().Undo();
  Drain(F());
  EXPECT_TRUE(F().CheckBox6->isChecked());
  EXPECT_TRUE(F().CheckBox4->isChecked());
  EXPECT_EQ(F().TrackBar8->value(), 100);
  EXPECT_EQ(Difference(*F().Layers.Source, third), "");
  ExpectRenderOfTheControls("two steps back on the opened picture");
}

}  // namespace

int main(int argc, char** argv) { return window_testing::RunWindowTests(argc, argv); }
