// The window's view of its picture beyond the design (fit, zoom, the
// pointer in picture coordinates, before/after), the reset to the design
// values, and the controls as the design draws and drives them.
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include "imageops/reduce.h"
#include "tests/window_support.h"
#include "window/compare_view.h"
#include "window/design_reset.h"
#include "window/language.h"
#include "window/picture_view.h"

namespace {

using document::EffectSettings;
using imageops::Image;
using testing_support::Difference;
using testing_support::FilledImage;
using testing_support::PatternImage;
using window::TForm1;
using namespace window_testing;

// What Image2 shows on the screen, pixel for pixel.
Image OnScreen(TForm1& form) { return document::ImageFromQImage(form.Image2->grab().toImage()); }

// The picture point shown under a point of the scroll box's viewport.
QPointF PictureUnder(TForm1& form, QPointF at) {
  // A viewport point plus the scroll values is a point in the scrolled contents, which is the
  // frame Image2's own position is given in.
  const QPointF contents =
      at + QPointF(form.ScrollBox2->horizontalScrollBar()->value(), form.ScrollBox2->verticalScrollBar()->value());
  // Taking off Image2's place and dividing by the zoom gives picture pixels. Unscrolled, with
  // Image2 at (5, 6), viewport point (205, 156) is picture point (200, 150) at zoom 1 and (100,
  // 75) at zoom 2. The result keeps its fraction, so a caller can compare it to less than a pixel.
  return (contents - QPointF(form.Image2->pos())) / form.Image2->Zoom();
}

// Fixture for tests that need a whole form. It hands the base a 30 x 24 picture, small enough to
// be shown at 100 % without scrolling, so screen points and picture points differ only by Image2's
// place until a test zooms.
class View : public WindowFixture {
 protected:
  View() : WindowFixture(Opaque(PatternImage(30, 24, 1))) {}
  // The viewport size as it would be without scroll bars. Unlike the viewport's current size it
  // does not shrink while a bar happens to be showing, so the limits below do not depend on the
  // zoom in force.
  QSize Room() { return F().ScrollBox2->maximumViewportSize(); }
};

// --- Fit and zoom ---------------------------------------------------------------------------

TEST_F(View, APictureThatFitsArrivesAt100AtTheDesignPlaceALargerOneFitted) {
  const QSize room = Room();
  // The cases below are built on this exact size, so another room must stop the test before they
  // give misleading failures.
  ASSERT_EQ(room, QSize(524, 495));
  struct Case {
    int width, height;
    bool fitted;
  };
  // The sizes sit on both sides of the limit. The picture starts at (5, 6), so 519 + 5 = 524 and
  // 489 + 6 = 495 just fill the room, while 520 wide or 490 high is one pixel too much. The last
  // two cases are limited by width and by height in turn.
  const Case cases[] = {{30, 24, false},  {519, 489, false}, {520, 300, true},
                        {300, 490, true}, {1200, 900, true}, {260, 2000, true}};
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
    Paste(Opaque(PatternImage(c.width, c.height, 3)));
    EXPECT_EQ(F().View->Fitting(), c.fitted) << name;
    // The place and the scroll position are checked for each case because the same form takes one
    // picture after another, and nothing of the previous view may carry over.
    EXPECT_EQ(F().Image2->pos(), QPoint(5, 6)) << name;
    EXPECT_EQ(F().ScrollBox2->horizontalScrollBar()->value(), 0) << name;
    EXPECT_EQ(F().ScrollBox2->verticalScrollBar()->value(), 0) << name;
    if (!c.fitted) {
      // Exact equality is meant here: a picture that fits is at 1.0 itself, not at a fit factor
      // that happens to be close to it.
      EXPECT_EQ(F().View->Zoom(), 1.0) << name;
      EXPECT_EQ(F().Image2->size(), QSize(c.width, c.height)) << name;
      continue;
    }
    // Whole in the view, with the same border on the far sides, and as large as that allows.
    const QSize shown = F().Image2->size();
    EXPECT_LT(F().View->Zoom(), 1.0) << name;
    // A fitted picture keeps the border on both sides, so it gets 524 - 10 = 514 by 495 - 12 =
    // 483. For 1200 x 900 the width decides: 514 / 1200 is about 0.428, which gives some 514 x 385
    // on the screen.
    EXPECT_LE(shown.width(), room.width() - 10) << name;
    EXPECT_LE(shown.height(), room.height() - 12) << name;
    // One side must reach its limit, or the picture could have been shown larger. The extra pixel
    // (11 for 10, 13 for 12) leaves room for rounding the scaled size down.
    EXPECT_TRUE(shown.width() >= room.width() - 11 || shown.height() >= room.height() - 13) << name;
    EXPECT_EQ(F().ScrollBox2->horizontalScrollBar()->maximum(), 0) << name;
    EXPECT_EQ(F().ScrollBox2->verticalScrollBar()->maximum(), 0) << name;
    // Fitting is a matter of display, so the source layer must still hold the full-size pixels
    // that were pasted.
    EXPECT_EQ(Difference(*F().Layers.Source, Opaque(PatternImage(c.width, c.height, 3))), "") << name;
  }
}

TEST_F(View, TheMenuKeysFitZoomStepByStepAndShowActualSize) {
  Paste(Opaque(PatternImage(1200, 900, 4)));
  const double fitted = F().View->Zoom();
  F().activateWindow();
  // Shortcuts are delivered to the active window, so the key clicks below would do nothing before
  // activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
  const auto& steps = window::PictureView::Steps();
  // The fit factor need not be one of the steps. upper_bound finds the first step strictly
  // greater, which is where zooming in from a fitted view has to land; this relies on the steps
  // being in ascending order.
  const double above = *std::upper_bound(steps.begin(), steps.end(), fitted);

  QTest::keyClick(&F(), Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_EQ(F().View->Zoom(), above);
  // Any step chosen by hand ends the fitted state, otherwise the next resize would throw the
  // chosen zoom away.
  EXPECT_FALSE(F().View->Fitting());
  QTest::keyClick(&F(), Qt::Key_Plus, Qt::ControlModifier);
  const double second = *std::upper_bound(steps.begin(), steps.end(), above);
  EXPECT_EQ(F().View->Zoom(), second);
  // One step back from the second step is the first step again, not the fit factor the zooming
  // began at.
  QTest::keyClick(&F(), Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(F().View->Zoom(), above);
  QTest::keyClick(&F(), Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(F().View->Zoom(), 1.0);
  EXPECT_EQ(F().Image2->size(), QSize(1200, 900));
  // Fitting again must restore both the factor and the fitted state, since the state decides
  // whether later resizes are followed.
  QTest::keyClick(&F(), Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(F().View->Zoom(), fitted);
  EXPECT_TRUE(F().View->Fitting());
  // The same commands in the 表示 menu.
  F().View->ZoomInAction->trigger();
  EXPECT_EQ(F().View->Zoom(), above);
  F().View->ActualSizeAction->trigger();
  EXPECT_EQ(F().View->Zoom(), 1.0);
  F().View->ZoomOutAction->trigger();
  // lower_bound lands on the step 1.0 itself, so the element before it is the next smaller step.
  // This needs a step below 1.0 in the list.
  EXPECT_EQ(F().View->Zoom(), *(std::lower_bound(steps.begin(), steps.end(), 1.0) - 1));
  F().View->FitAction->trigger();
  EXPECT_EQ(F().View->Zoom(), fitted);
  // The picture stays whole at every zoom: its pixels are only shown differently.
  EXPECT_EQ(F().Image2->Picture().size(), QSize(1200, 900));
  // Shown gives the picture at full size, so it can be compared with the source even while the
  // view is reduced.
  EXPECT_EQ(Difference(Shown(F()), *F().Layers.Source), "");
}

TEST_F(View, CtrlWheelZoomsAboutThePointerAndThePlainWheelScrolls) {
  Paste(Opaque(PatternImage(1200, 900, 4)));
  // Starting from 1.0 puts the zoom on a step. The loop looks the current zoom up in the step list
  // by exact value, which would fail from a fitted zoom.
  F().View->ActualSize();
  QWidget* viewport = F().ScrollBox2->viewport();
  struct Case {
    QPointF at;
    int delta;
  };
  // A wheel notch is 120, so the deltas stand for 1, 2, -1 and -3 steps. The cases build on each
  // other: counted from 100 %, the zoom goes to +1, +3, +2 and finally -1 steps.
  const Case cases[] = {{{200, 150}, 120}, {{40, 300}, 240}, {{450, 60}, -120}, {{120, 420}, -360}};
  for (const Case& c : cases) {
    const double before = F().View->Zoom();
    // Taken before the event, because the zoom changes both the scale and the scroll values this
    // point is worked out from.
    const QPointF under = PictureUnder(F(), c.at);
    QWheelEvent wheel(c.at, viewport->mapToGlobal(c.at), QPoint(), QPoint(0, c.delta), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    // sendEvent returns after the event has been handled, so the new zoom can be read at once.
    QCoreApplication::sendEvent(viewport, &wheel);
    const auto& steps = window::PictureView::Steps();
    const auto at = std::find(steps.begin(), steps.end(), before);
    ASSERT_NE(at, steps.end());
    // The quotient is signed, so a delta of -360 looks three places back in the list. The deltas
    // are chosen so that this stays inside it.
    EXPECT_EQ(F().View->Zoom(), *(at + c.delta / 120)) << c.delta;
    // Unless the view is at an edge, the point stays under the pointer (to a screen pixel).
    const QPointF now = PictureUnder(F(), c.at);
    // A bar at 0 cannot scroll further back, so the view may be unable to put the point back under
    // the pointer. Such cases check the zoom alone.
    const bool at_edge =
        F().ScrollBox2->horizontalScrollBar()->value() == 0 || F().ScrollBox2->verticalScrollBar()->value() == 0;
    if (!at_edge) {
      // Scroll bars hold whole pixels. One screen pixel is 1 / zoom picture pixels, for example
      // 0.5 at zoom 2, so the tolerance shrinks as the zoom grows.
      EXPECT_NEAR(now.x(), under.x(), 1.0 / F().View->Zoom()) << c.delta;
      EXPECT_NEAR(now.y(), under.y(), 1.0 / F().View->Zoom()) << c.delta;
    }
  }
  const double zoom = F().View->Zoom();
  QWheelEvent plain(QPointF(100, 100), viewport->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(viewport, &plain);
  // The event is the same kind as above but without Ctrl, so the modifier alone decides whether
  // the wheel zooms.
  EXPECT_EQ(F().View->Zoom(), zoom);
}

TEST_F(View, TheViewGrowsWithTheWindowAndAFittedPictureFollowsIt) {
  Paste(Opaque(PatternImage(1200, 900, 4)));
  const double small = F().View->Zoom();
  F().resize(1200, 900);
  // Lets the resize and the layout it causes take effect before the new zoom is read.
  QCoreApplication::processEvents();
  const double large = F().View->Zoom();
  EXPECT_GT(large, small);
  EXPECT_LE(F().Image2->width(), Room().width() - 10);
  EXPECT_LE(F().Image2->height(), Room().height() - 12);
  EXPECT_EQ(F().ScrollBox2->horizontalScrollBar()->maximum(), 0);

  // A picture fitted on arrival is never enlarged beyond 100 % by a larger window...
  F().resize(817, 512 + F().MainMenu1->height());
  // 600 x 520 has to be too large for the view at this window size but to fit easily in the one
  // that follows. That is what brings the limit of 1.0 into play.
  Paste(Opaque(PatternImage(600, 520, 5)));
  ASSERT_TRUE(F().View->Fitting());
  F().resize(1400, 1000);
  QCoreApplication::processEvents();
  EXPECT_EQ(F().View->Zoom(), 1.0);
  // ...while 全体表示 fills the view, and a zoom chosen by hand stays as it is.
  F().View->Fit();
  // An explicit Fit also enlarges, unlike the fit made on arrival, so the two kinds of fitting
  // must be kept apart when the window is resized.
  EXPECT_GT(F().View->Zoom(), 1.0);
  F().View->ActualSize();
  F().resize(900, 700);
  QCoreApplication::processEvents();
  // ActualSize ended the fitted state, so the resize leaves the zoom alone although it was above
  // 1.0 a moment ago.
  EXPECT_EQ(F().View->Zoom(), 1.0);
}

TEST_F(View, ZoomedOutThePictureIsSmoothedZoomedInItsPixelsAreSquares) {
  Image board(64, 48);
  // A chequerboard of single black and white pixels shows up the scaling method best: picking
  // single pixels gives pure black or white, averaging gives grey.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) board.SetPixel(x, y, ((x + y) & 1) ? 0xFFFFFFFFu : 0xFF000000u);
  Paste(board);
  F().View->SetZoom(0.5, QPointF());
  const Image reduced = OnScreen(F());
  ASSERT_EQ(reduced.Width(), 32);
  for (int y = 0; y < reduced.Height(); ++y)
    for (int x = 0; x < reduced.Width(); ++x)
      for (int shift : {0, 8, 16}) {
        // Each 2 x 2 block has two black and two white pixels, so its mean is about 127. The wide
        // range allows for rounding and for the filter's details, yet excludes 0 and 255.
        const int level = static_cast<int>(reduced.Pixel(x, y) >> shift & 0xFF);
        ASSERT_TRUE(level > 96 && level < 160) << x << "," << y << ": " << level;  // grey, not black or white
      }
  for (const double zoom : {2.0, 3.0}) {
    F().View->SetZoom(zoom, QPointF());
    const Image enlarged = OnScreen(F());
    // The zooms are whole numbers, so each picture pixel must become a k x k square. Integer
    // division finds it: at zoom 3, screen columns 3, 4 and 5 all show picture column 1.
    const int k = static_cast<int>(zoom);
    ASSERT_EQ(enlarged.Width(), 64 * k);
    for (int y = 0; y < enlarged.Height(); ++y)
      for (int x = 0; x < enlarged.Width(); ++x)
        ASSERT_EQ(enlarged.Pixel(x, y), board.Pixel(x / k, y / k)) << zoom << " at " << x << "," << y;
  }
}

// A fitted view shows, after every render, the reduction of the picture
// the render wrote: made in the render's own pass, or at the paint.
TEST_F(View, AFittedViewShowsTheReductionOfWhatEachRenderWrote) {
  // Random pixels make a stale or shifted reduction visible, where a smooth picture might hide it.
  // At 0.5 the view is 150 x 100.
  Paste(Opaque(testing_support::RandomImage(300, 200, 5)));
  F().View->SetZoom(0.5, QPointF());
  // Reduces the full-size picture independently and compares it with the screen, then compares
  // that picture with the composite. Together they tie the screen to the latest render, whichever
  // way the reduction was made.
  auto expect_reduction = [&](const char* when) {
    const Image shown = OnScreen(F());
    ASSERT_EQ(shown.Width(), 150) << when;
    Image expected(shown.Width(), shown.Height());
    const Image picture = Shown(F());
    ASSERT_TRUE(imageops::ReduceArea({picture.Bits(), picture.Stride(), picture.Width(), picture.Height()},
                                     {expected.Bits(), expected.Stride(), expected.Width(), expected.Height()}));
    EXPECT_EQ(Difference(shown, expected), "") << when;
    EXPECT_EQ(Difference(picture, Opaque(*F().Layers.Composite)), "") << when;
  };
  F().CheckBox6->setChecked(true);
  // The comparison needs the finished render, so each change is drained before it is checked.
  Drain(F());
  expect_reduction("glow on");
  F().TrackBar8->setValue(40);
  Drain(F());
  expect_reduction("glow opacity");
  F().CheckBox4->setChecked(true);
  Drain(F());
  expect_reduction("light on");
  // With no setting changed the view must still show the right reduction, so a shortcut for
  // unchanged composites may not leave the reduced image out of date.
  F().Render();
  expect_reduction("nothing changed");
}

// --- Dragging at any zoom --------------------------------------------------------------------

TEST_F(View, DragsWriteThePixelUnderThePointerAtAnyZoom) {
  Paste(Opaque(PatternImage(200, 160, 6)));
  F().PageControl1->SetActivePage(F().TabSheet4);
  struct Case {
    double zoom;
    QPoint press, release;  // on Image2, in screen pixels
    int x0, y0, x1, y1;     // the fields: Edit6, Edit7, Edit9, Edit8
  };
  // The expected fields are the screen point divided by the zoom and rounded down. At zoom 2, (9,
  // 7) is (4.5, 3.5) and gives 4, 3. Rounding is towards minus infinity: at zoom 3, (-1, -4) gives
  // -1, -2, where truncation would give 0, -1. Points outside the picture are not clamped: at 1.5,
  // x 301 gives 200, one past the last column.
  const Case cases[] = {
      {1.0, {4, 6}, {14, 16}, 4, 6, 14, 16},     {2.0, {9, 7}, {41, 3}, 4, 3, 20, 1},
      {3.0, {10, 10}, {-1, -4}, 3, 3, -1, -2},   {0.5, {10, 7}, {33, 1}, 20, 14, 66, 2},
      {0.25, {3, 3}, {10, 40}, 12, 12, 40, 160}, {1.5, {2, 5}, {301, 239}, 1, 3, 200, 159},
  };
  for (const Case& c : cases) {
    F().View->SetZoom(c.zoom, QPointF());
    // The zoom must be taken exactly as given, not moved to a step or a limit, or the expected
    // numbers would not apply.
    ASSERT_EQ(F().View->Zoom(), c.zoom);
    QTest::mousePress(F().Image2, Qt::LeftButton, {}, c.press);
    QTest::mouseMove(F().Image2, c.release);
    QTest::mouseRelease(F().Image2, Qt::LeftButton, {}, c.release);
    // Edit9 is read before Edit8 because Edit9 holds the x of the release and Edit8 its y.
    const int fields[] = {F().Edit6->text().toInt(), F().Edit7->text().toInt(), F().Edit9->text().toInt(),
                          F().Edit8->text().toInt()};
    EXPECT_EQ(fields[0], c.x0) << c.zoom;
    EXPECT_EQ(fields[1], c.y0) << c.zoom;
    EXPECT_EQ(fields[2], c.x1) << c.zoom;
    EXPECT_EQ(fields[3], c.y1) << c.zoom;
  }
}

// True when two pixels differ by at most `slack` in each colour channel.
bool Near(std::uint32_t a, std::uint32_t b, int slack = 2) {
  // Alpha is left out. The channels are turned into signed ints before subtracting, as an unsigned
  // difference would wrap for a < b. The small default slack absorbs rounding from scaling.
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > slack) return false;
  return true;
}

TEST_F(View, TheRubberBandJoinsThePointsWhereTheyShow) {
  const std::uint32_t colour = 0xFFC8285Au;  // far from its inverse in every channel
  // The complement also clears the alpha byte, so it is set again: 0xFFC8285A becomes 0xFF37D7A5.
  // The channels differ by 145, 175 and 75, so no pixel can be Near both colours.
  const std::uint32_t inverse = ~colour | 0xFF000000u;
  Paste(FilledImage(400, 300, colour));
  F().PageControl1->SetActivePage(F().TabSheet4);
  // At 0.25 the 400 x 300 picture covers just 100 x 75 on the screen, so the points tested below,
  // up to x 95 and y 40, are inside it at each zoom.
  for (const double zoom : {0.5, 0.25, 2.0}) {
    F().View->SetZoom(zoom, QPointF());
    // A horizontal line on the screen from (10, 30) to (90, 30).
    QTest::mousePress(F().Image2, Qt::LeftButton, {}, QPoint(10, 30));
    // The button is still down here, so the screen is read while the band is showing.
    QTest::mouseMove(F().Image2, QPoint(90, 30));
    const Image shown = OnScreen(F());
    // The columns are kept a little inside the ends at 10 and 90, where rounding to picture pixels
    // may shorten the line.
    for (int x : {14, 50, 86}) {
      bool inverted = false;
      // The row may be off by one after mapping to the picture and back. The colour may not: a
      // line one picture pixel thick averaged down at 0.5 would come out halfway between the two
      // colours and fail.
      for (int y = 29; y <= 31; ++y) inverted = inverted || Near(shown.Pixel(x, y), inverse);
      EXPECT_TRUE(inverted) << zoom << " at x " << x;
      // Ten rows below the line the picture must be untouched, which shows that a line was
      // inverted and not an area.
      EXPECT_TRUE(Near(shown.Pixel(x, 40), colour)) << zoom << " at x " << x;
    }
    // Five pixels past the pointer the band must have ended.
    EXPECT_TRUE(Near(shown.Pixel(95, 30), colour)) << zoom;
    QTest::mouseRelease(F().Image2, Qt::LeftButton, {}, QPoint(90, 30));
    const Image after = OnScreen(F());  // the release renders: the band is gone
    EXPECT_TRUE(Near(after.Pixel(50, 30), colour)) << zoom;
  }
}

// A Render whose composite is already made and shown draws nothing again,
// but whatever has been drawn on the picture since (a rubber band, any
// writer of the canvas) is always painted over.
TEST_F(View, ARenderWithNothingChangedStillPaintsOverWhatWasDrawnOnThePicture) {
  Paste(picture_);
  F().CheckBox6->setChecked(true);
  Drain(F());
  const Image composite = Opaque(*F().Layers.Composite);
  // Sets the starting point: the composite is made and already shown, so the next Render finds
  // nothing changed.
  ASSERT_EQ(Difference(Shown(F()), composite), "");

  const unsigned renders = F().Image2->CanvasGeneration();
  F().Render();
  EXPECT_EQ(Difference(Shown(F()), composite), "");
  // The counter goes up by exactly one even when the composite is reused, so other tests can use
  // it to count renders.
  EXPECT_EQ(F().Image2->CanvasGeneration(), renders + 1);

  F().Image2->InvertLine(QLine(0, 0, 20, 10));  // as a drag draws its line
  // Makes sure the line really altered the picture. Without this the check after Render would pass
  // even if nothing had been painted over.
  ASSERT_NE(Difference(Shown(F()), composite), "");
  F().Render();
  EXPECT_EQ(Difference(Shown(F()), composite), "") << "after a rubber band";

  // Writes straight to the canvas, past the form's own drawing calls. Render must notice this as
  // well before it decides that what is shown is still good.
  F().Image2->Canvas().fill(Qt::black);
  F().Render();
  EXPECT_EQ(Difference(Shown(F()), composite), "") << "after a write to the canvas";

  // Replaces the whole picture with the source, so the composite has to be put back although none
  // of its inputs changed.
  F().Image2->SetPicture(document::QImageFromImage(*F().Layers.Source));
  F().Render();
  EXPECT_EQ(Difference(Shown(F()), composite), "") << "after another picture was given";
}

// --- Before and after -------------------------------------------------------------------------

TEST_F(View, HoldingBackslashShowsExactlySourceAndReleasingExactlyTheComposite) {
  Paste(picture_);
  F().CheckBox6->setChecked(true);
  F().CheckBox4->setChecked(true);
  Drain(F());
  const Image composite = *F().Layers.Composite;
  // The effects must change the picture, or showing the source could not be told from showing the
  // composite.
  ASSERT_NE(Difference(composite, picture_), "");
  ASSERT_EQ(Difference(OnScreen(F()), composite), "");
  // Kept to prove at the end that switching back and forth caused no render.
  const unsigned renders = F().Image2->CanvasGeneration();

  F().Edit6->setFocus();  // wherever the focus is in the window
  QTest::keyPress(F().Edit6, Qt::Key_Backslash);
  EXPECT_EQ(Difference(OnScreen(F()), picture_), "");
  EXPECT_TRUE(F().View->OriginalAction->isChecked());
  // The key's repeats while it is held change nothing.
  for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
    // The last argument marks the event as an automatic repeat. The release is sent first because
    // taking it for a real one would end the original view while the key is still held.
    QKeyEvent repeat(type, Qt::Key_Backslash, Qt::NoModifier, QStringLiteral("\\"), true);
    QCoreApplication::sendEvent(F().Edit6, &repeat);
  }
  EXPECT_EQ(Difference(OnScreen(F()), picture_), "");
  QTest::keyRelease(F().Edit6, Qt::Key_Backslash);
  EXPECT_EQ(Difference(OnScreen(F()), composite), "");
  EXPECT_FALSE(F().View->OriginalAction->isChecked());
  EXPECT_EQ(F().Edit6->text(), QStringLiteral("0"));  // the key went to no field

  // The menu's 元画像を表示 stays on until it is unticked.
  F().View->OriginalAction->trigger();
  // The command toggles, so one trigger shows the source without any key being held and a second
  // brings the composite back.
  EXPECT_EQ(Difference(OnScreen(F()), picture_), "");
  F().View->OriginalAction->trigger();
  EXPECT_EQ(Difference(OnScreen(F()), composite), "");

  // Nothing was rendered or recomputed for it.
  EXPECT_EQ(F().Image2->CanvasGeneration(), renders);
  EXPECT_EQ(Difference(*F().Layers.Composite, composite), "");
  // A running timer would mean that work had been put off until later, which the render counter
  // alone would not reveal.
  EXPECT_FALSE(F().Timer1->Enabled() || F().Timer2->Enabled());
}

TEST_F(View, TheOriginalShowsAtTheZoomOfTheView) {
  Paste(Opaque(PatternImage(64, 48, 7)));
  F().CheckBox5->setChecked(true);
  F().View->SetZoom(2.0, QPointF());
  F().View->ShowOriginal(true);
  const Image shown = OnScreen(F());
  // Samples every fifth row and third column. At zoom 2 the halved coordinates name the source
  // pixel, so both even and odd screen positions are covered.
  for (int y = 0; y < shown.Height(); y += 5)
    for (int x = 0; x < shown.Width(); x += 3) ASSERT_EQ(shown.Pixel(x, y), F().Layers.Source->Pixel(x / 2, y / 2));
  F().View->ShowOriginal(false);
  EXPECT_EQ(OnScreen(F()).Pixel(10, 10), F().Layers.Composite->Pixel(5, 5));
}

// --- Comparing: split and side by side ---------------------------------------------------------

class Compare : public View {
 protected:
  // Prepares a picture with two effects on and keeps copies of source and composite. Tests compare
  // with these copies, so a test that changes an effect must refresh composite_ itself.
  void SetUp() override {
    View::SetUp();
    Paste(Opaque(PatternImage(120, 80, 7)));
    F().CheckBox6->setChecked(true);
    F().CheckBox4->setChecked(true);
    Drain(F());
    source_ = *F().Layers.Source;
    // Made opaque because the column checks compare whole pixels, alpha included, with what is
    // grabbed from the screen.
    composite_ = Opaque(*F().Layers.Composite);
    ASSERT_NE(Difference(composite_, source_), "");
  }
  // Every pixel of the picture's columns [from, to) shown at `at` on the
  // screen is the picture's.
  void ExpectColumns(const Image& shown, const Image& picture, int from, int to, int at, const std::string& when) {
    // The column range counts in the picture while `at` moves it on the screen, so the same check
    // serves the split (0) and a right-hand pane. A failed ASSERT leaves this helper but not the
    // test that called it.
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = from; x < to; ++x)
        ASSERT_EQ(shown.Pixel(at + x, y), picture.Pixel(x, y)) << when << " at " << x << "," << y;
  }
  // The label shows, and over the part of the view at [left, right) of Image2.
  void ExpectLabelOver(int left, int right, const std::string& when) {
    const QLabel* label = F().Compare->OriginalLabel;
    EXPECT_TRUE(label->isVisible()) << when;
    EXPECT_EQ(label->text(), QStringLiteral("元画像")) << when;
    // The label is placed in the scroll box, so its position is mapped to Image2 before being
    // compared with the panes. The range applies to the label's left edge.
    const QPoint at = F().Image2->mapFrom(F().ScrollBox2, label->pos());
    EXPECT_GE(at.x(), left) << when;
    EXPECT_LT(at.x(), right) << when;
    EXPECT_GE(at.y(), 0) << when;
  }
  Image source_, composite_;
};

TEST_F(Compare, SplitShowsTheOriginalLeftOfTheDividerWhichADragMoves) {
  ASSERT_TRUE(F().View->Menu->actions().contains(F().Compare->SplitAction));
  EXPECT_EQ(F().Compare->SplitAction->text(), QStringLiteral("分割表示"));
  EXPECT_FALSE(F().Compare->OriginalLabel->isVisible());
  F().PageControl1->SetActivePage(F().TabSheet4);
  // Saved to show later that dragging the divider did not write the gradient's fields.
  const QString fields[] = {F().Edit6->text(), F().Edit7->text(), F().Edit9->text(), F().Edit8->text()};

  F().Compare->SplitAction->trigger();
  ASSERT_EQ(F().Image2->Comparing(), window::TImage::Comparison::kSplit);
  Image shown = OnScreen(F());
  ASSERT_EQ(shown.Width(), 120);
  // The divider of a 120-pixel view starts at 60. Columns 59 and 60 are left out of both checks
  // because the divider itself may cover them.
  ExpectColumns(shown, source_, 0, 59, 0, "original, left of the middle");
  ExpectColumns(shown, composite_, 61, 120, 0, "result, right of the middle");
  ExpectLabelOver(0, 60, "split in the middle");

  // The divider dragged right, then left past where it began.
  QTest::mousePress(F().Image2, Qt::LeftButton, {}, QPoint(61, 40));
  // The press was one pixel beside the divider and still took hold of it. The move also changes y,
  // which must not matter for an upright divider.
  QTest::mouseMove(F().Image2, QPoint(95, 30));
  shown = OnScreen(F());
  ExpectColumns(shown, source_, 0, 94, 0, "dragged to 95");
  ExpectColumns(shown, composite_, 96, 120, 0, "dragged to 95");
  QTest::mouseMove(F().Image2, QPoint(30, 50));
  QTest::mouseRelease(F().Image2, Qt::LeftButton, {}, QPoint(30, 50));
  shown = OnScreen(F());
  ExpectColumns(shown, source_, 0, 29, 0, "dropped at 30");
  ExpectColumns(shown, composite_, 31, 120, 0, "dropped at 30");
  // The label has to follow the divider, so its limit is now 30 and no longer 60.
  ExpectLabelOver(0, 30, "dropped at 30");
  // It was no gradient's drag; a press away from the divider is one.
  EXPECT_EQ(F().Edit6->text(), fields[0]);
  EXPECT_EQ(F().Edit7->text(), fields[1]);
  EXPECT_EQ(F().Edit9->text(), fields[2]);
  EXPECT_EQ(F().Edit8->text(), fields[3]);
  // 50 pixels from the divider at 30, the same gesture must be taken as a gradient's drag and
  // write its start (80, 10) and end (100, 70).
  QTest::mousePress(F().Image2, Qt::LeftButton, {}, QPoint(80, 10));
  QTest::mouseMove(F().Image2, QPoint(100, 70));
  QTest::mouseRelease(F().Image2, Qt::LeftButton, {}, QPoint(100, 70));
  EXPECT_EQ(F().Edit6->text(), QStringLiteral("80"));
  EXPECT_EQ(F().Edit8->text(), QStringLiteral("70"));
  Drain(F());
  // The new gradient changed the composite, so the copy from SetUp no longer applies.
  composite_ = Opaque(*F().Layers.Composite);
  ExpectColumns(OnScreen(F()), composite_, 31, 120, 0, "the new gradient's result");

  // Holding `\` shows the original whole, and says so.
  QTest::keyPress(&F(), Qt::Key_Backslash);
  ExpectColumns(OnScreen(F()), source_, 0, 120, 0, "\\ held");
  ExpectLabelOver(0, 10, "\\ held");
  QTest::keyRelease(&F(), Qt::Key_Backslash);
  // The release must bring back the split with the divider where it was dropped, not in the
  // middle.
  ExpectColumns(OnScreen(F()), source_, 0, 29, 0, "\\ released");
  ExpectColumns(OnScreen(F()), composite_, 31, 120, 0, "\\ released");

  // Unticked: the result alone, without the label.
  F().Compare->SplitAction->trigger();
  EXPECT_EQ(F().Image2->Comparing(), window::TImage::Comparison::kNone);
  EXPECT_EQ(Difference(OnScreen(F()), composite_), "");
  EXPECT_FALSE(F().Compare->OriginalLabel->isVisible());
}

TEST_F(Compare, SideBySideShowsTheOriginalOnTheLeftAndTheResultOnTheRightAndDragsMapOnTheResult) {
  EXPECT_EQ(F().Compare->SideBySideAction->text(), QStringLiteral("左右に並べて表示"));
  F().Compare->SplitAction->trigger();
  F().Compare->SideBySideAction->trigger();  // the one instead of the other
  // The two comparisons exclude each other, so ticking one has to untick the other's action.
  EXPECT_FALSE(F().Compare->SplitAction->isChecked());
  ASSERT_EQ(F().Image2->Comparing(), window::TImage::Comparison::kSideBySide);
  // Where the right pane begins: one picture width plus the gap. Adding it to a picture column
  // gives that column's place in the result.
  const int right = 120 + window::TImage::kPaneGap;
  Image shown = OnScreen(F());
  ASSERT_EQ(shown.Width(), right + 120);
  ASSERT_EQ(shown.Height(), 80);
  ExpectColumns(shown, source_, 0, 120, 0, "the left pane");
  ExpectColumns(shown, composite_, 0, 120, right, "the right pane");
  // The mask drops alpha, as the gap is compared by colour alone.
  for (int x = 120; x < right; ++x) EXPECT_EQ(shown.Pixel(x, 40) & 0xFFFFFFu, 0u) << "the gap at " << x;
  ExpectLabelOver(0, 120, "side by side");

  // A gradient dragged on the result is placed on the picture's pixels.
  F().PageControl1->SetActivePage(F().TabSheet4);
  QTest::mousePress(F().Image2, Qt::LeftButton, {}, QPoint(right + 10, 5));
  QTest::mouseMove(F().Image2, QPoint(right + 50, 60));
  QTest::mouseRelease(F().Image2, Qt::LeftButton, {}, QPoint(right + 50, 60));
  // The press was at right + 10, so the field must hold 10: the pane's offset is taken off before
  // the point becomes a picture coordinate.
  EXPECT_EQ(F().Edit6->text(), QStringLiteral("10"));
  EXPECT_EQ(F().Edit7->text(), QStringLiteral("5"));
  EXPECT_EQ(F().Edit9->text(), QStringLiteral("50"));
  EXPECT_EQ(F().Edit8->text(), QStringLiteral("60"));
  Drain(F());
  ExpectColumns(OnScreen(F()), Opaque(*F().Layers.Composite), 0, 120, right, "the dragged gradient");

  // A picture larger than the view arrives fitted, both panes whole in it.
  Paste(Opaque(PatternImage(1200, 900, 4)));
  EXPECT_TRUE(F().View->Fitting());
  EXPECT_LE(F().Image2->width(), Room().width() - 10);
  EXPECT_LE(F().Image2->height(), Room().height() - 12);
  EXPECT_EQ(F().ScrollBox2->horizontalScrollBar()->maximum(), 0);
  // PaneSize is the size of one pane as shown, so the widget holds two of them and a gap that is
  // not scaled with the zoom.
  EXPECT_EQ(F().Image2->width(), 2 * F().Image2->PaneSize().width() + window::TImage::kPaneGap);
  ExpectLabelOver(0, F().Image2->PaneSize().width(), "fitted side by side");
  F().View->ActualSize();  // at 100 % the view scrolls; the label stays on what shows of the original
  // At 100 % the left pane alone is 1200 wide, more than the view. Scrolled fully right, nothing
  // of the original is visible and the label has to go.
  F().ScrollBox2->horizontalScrollBar()->setValue(F().ScrollBox2->horizontalScrollBar()->maximum());
  EXPECT_FALSE(F().Compare->OriginalLabel->isVisible());
  F().ScrollBox2->horizontalScrollBar()->setValue(0);
  EXPECT_TRUE(F().Compare->OriginalLabel->isVisible());

  F().Compare->SideBySideAction->trigger();
  EXPECT_EQ(F().Image2->Comparing(), window::TImage::Comparison::kNone);
  EXPECT_EQ(F().Image2->width(), 1200);

  // A picture shown whole at 100 % that would not fit twice is fitted
  // when side by side comes, and back at 100 % when it goes.
  Paste(Opaque(PatternImage(360, 300, 4)));
  // One picture of 360 fits in the view's 524, but two with a gap need over 720. That makes the
  // next step switch to fitting.
  ASSERT_EQ(F().View->Zoom(), 1.0);
  F().Compare->SideBySideAction->trigger();
  EXPECT_LT(F().View->Zoom(), 1.0);
  EXPECT_LE(F().Image2->width(), Room().width() - 10);
  EXPECT_EQ(F().ScrollBox2->horizontalScrollBar()->maximum(), 0);
  F().Compare->SideBySideAction->trigger();
  // The fitted zoom was brought on by the second pane, so it must not outlast it.
  EXPECT_EQ(F().View->Zoom(), 1.0);
}

TEST_F(Compare, TheLabelSaysOriginalInEnglish) {
  // The language has to be chosen before the form is made, so that the form's texts are built in
  // English.
  ASSERT_TRUE(window::UseLanguage(window::Language::kEnglish));
  auto english = MakeForm();
  english->resize(F().size());
  english->show();
  PutOnClipboard(composite_);
  // The second form gets its picture by way of the clipboard and its own handler, because Paste
  // acts on the fixture's form.
  english->P1Click(english->P1);
  english->Compare->SplitAction->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(english->Compare->OriginalLabel->text(), QStringLiteral("Original"));
  EXPECT_TRUE(english->Compare->OriginalLabel->isVisible());
  EXPECT_EQ(english->Compare->SplitAction->text(), QStringLiteral("Split View"));
  EXPECT_EQ(english->Compare->SideBySideAction->text(), QStringLiteral("Side by Side"));
  // With ANIMEFX_SCREENSHOTS naming a folder, the compared views in both
  // languages are saved there for a person to look at.
  const QString shots = qEnvironmentVariable("ANIMEFX_SCREENSHOTS");
  // With the variable unset or empty the string is empty, and an ordinary run writes no files.
  if (!shots.isEmpty()) {
    QDir().mkpath(shots);
    for (TForm1* form : {&F(), english.get()}) {
      const QString language = form == &F() ? QStringLiteral("ja") : QStringLiteral("en");
      // The fixture's form gets its own picture and effects here, as the English one already has a
      // picture.
      if (form == &F()) {
        Paste(Opaque(PatternImage(360, 300, 7)));
        F().CheckBox6->setChecked(true);
        F().CheckBox5->setChecked(true);
        Drain(F());
      }
      form->Compare->SetComparison(window::TImage::Comparison::kSplit);
      QCoreApplication::processEvents();
      form->grab().save(QDir(shots).filePath(language + QStringLiteral("-compare-split.png")));
      form->Compare->SetComparison(window::TImage::Comparison::kSideBySide);
      QCoreApplication::processEvents();
      form->grab().save(QDir(shots).filePath(language + QStringLiteral("-compare-side-by-side.png")));
    }
  }
  // Pending work of the second form is finished before the form is destroyed.
  Drain(*english);
  english.reset();
  // The language outlives this form, so it is set back for later tests, which expect Japanese
  // texts.
  window::UseLanguage(window::Language::kJapanese);
}

// --- Back to the design values ------------------------------------------------------------------

TEST_F(View, ResetGivesEveryControlItsDesignValueAndRendersOnce) {
  Paste(picture_);
  // A second form that nobody touches serves as the reference for the design values, so most of
  // them need not be repeated here.
  const auto design = MakeForm();
  for (QCheckBox* box : {F().CheckBox1, F().CheckBox2, F().CheckBox3, F().CheckBox4, F().CheckBox5, F().CheckBox6})
    box->setChecked(true);
  int position = 3;
  // The sliders get 10, 17, 24 and so on up to 59. Different values make it show if one slider is
  // reset from another's value.
  for (QSlider* slider : {F().TrackBar1, F().TrackBar2, F().TrackBar3, F().TrackBar4, F().TrackBar5, F().TrackBar6,
                          F().TrackBar7, F().TrackBar8})
    slider->setValue(position += 7);
  for (QLineEdit* field : {F().Edit3, F().Edit4, F().Edit6, F().Edit7, F().Edit8, F().Edit9, F().Edit11, F().Edit12,
                           F().Edit13, F().Edit14, F().Edit18})
    field->setText(QStringLiteral("7"));
  for (window::TPanel* swatch : {F().Panel2, F().Panel3, F().Panel4, F().Panel5}) swatch->SetColor(0x123456);
  F().RadioGroup1->SetItemIndex(2);
  Drain(F());
  F().CheckBox2->setChecked(false);
  // Switching off and on again arms Timer2. The reset has to cancel it, or the blur would run
  // later on settings that are no longer there.
  F().CheckBox2->setChecked(true);  // a diffuse blur armed, not run
  ASSERT_TRUE(F().Timer2->Enabled());

  // From the tabs' context menu, which holds the same command as 編集.
  ASSERT_TRUE(F().PageControl1->actions().contains(F().Defaults->ResetAction));
  ASSERT_TRUE(F().Defaults->Menu->actions().contains(F().Defaults->ResetAction));
  EXPECT_EQ(F().Defaults->ResetAction->text(), QStringLiteral("初期値に戻す"));
  const unsigned renders = F().Image2->CanvasGeneration();
  F().Defaults->ResetAction->trigger();
  // Many controls change at once and each has a handler. The count shows that those changes
  // together led to a single render.
  EXPECT_EQ(F().Image2->CanvasGeneration(), renders + 1);

  const TForm1& d = *design;
  const std::pair<QCheckBox*, QCheckBox*> boxes[] = {{F().CheckBox1, d.CheckBox1}, {F().CheckBox2, d.CheckBox2},
                                                     {F().CheckBox3, d.CheckBox3}, {F().CheckBox4, d.CheckBox4},
                                                     {F().CheckBox5, d.CheckBox5}, {F().CheckBox6, d.CheckBox6}};
  for (const auto& [mine, theirs] : boxes) EXPECT_EQ(mine->isChecked(), theirs->isChecked());
  const std::pair<QSlider*, QSlider*> sliders[] = {{F().TrackBar1, d.TrackBar1}, {F().TrackBar2, d.TrackBar2},
                                                   {F().TrackBar3, d.TrackBar3}, {F().TrackBar4, d.TrackBar4},
                                                   {F().TrackBar5, d.TrackBar5}, {F().TrackBar6, d.TrackBar6},
                                                   {F().TrackBar7, d.TrackBar7}, {F().TrackBar8, d.TrackBar8}};
  for (const auto& [mine, theirs] : sliders)
    EXPECT_EQ(mine->value(), theirs->value()) << mine->objectName().toStdString();
  // The pattern takes in every field named Edit and a number, including those not written above,
  // and passes over line edits with other names.
  for (QLineEdit* field : F().findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^Edit\\d+$")))) {
    const auto* theirs = d.findChild<QLineEdit*>(field->objectName());
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(field->text(), theirs->text()) << field->objectName().toStdString();
  }
  // Some values are written out, so the test would also notice if a new form itself no longer came
  // up with them.
  EXPECT_EQ(F().Panel2->Color(), 0x0017374Fu);
  EXPECT_EQ(F().Panel3->Color(), d.Panel3->Color());
  EXPECT_EQ(F().Panel4->Color(), d.Panel4->Color());
  EXPECT_EQ(F().Panel5->Color(), 0x00FFFFFFu);
  EXPECT_EQ(F().RadioGroup1->ItemIndex(), 0);
  EXPECT_EQ(F().Edit2->text(), QStringLiteral("200"));
  EXPECT_FALSE(F().Timer1->Enabled() || F().Timer2->Enabled());
  // The flag must be down again afterwards, so the controls' handlers are not left in the state
  // meant for the reset.
  EXPECT_FALSE(F().Resetting);
  EXPECT_EQ(Difference(Shown(F()), picture_), "");  // every effect off
}

// --- The controls as the design draws and drives them ------------------------------------------------

TEST_F(View, AClickBesideASlidersThumbMovesItOnePageStepWhileItsHandlerRunsAJob) {
  Paste(Opaque(PatternImage(12, 250, 2)));  // the blur handles events at rows 0, 100 and 200
  F().PageControl1->SetActivePage(F().TabSheet3);
  F().CheckBox3->setChecked(true);
  Drain(F());
  QSlider* slider = F().TrackBar3;
  ASSERT_EQ(slider->value(), 25);
  // Eight pixels from the right end is well past the thumb at its starting value of 25, so the
  // press lands on the groove and asks for a page step.
  const QPoint beside(slider->width() - 8, slider->height() / 2);  // far right of the thumb, on the groove
  // The button comes up while the change's blur is still running.
  InPump(1, [&] { QTest::mouseRelease(slider, Qt::LeftButton, {}, beside); });
  // The value change starts the blur inside this call. The blur handles events as it works, so the
  // release set up above arrives before the press has returned, the order in which a slider could
  // miss it and keep repeating.
  QTest::mousePress(slider, Qt::LeftButton, {}, beside);
  QTest::qWait(1500);  // a repeat left running would move on after 500 ms, then every 50
  // One page step of 5 from 25. A larger value would mean that the repeat was never stopped.
  EXPECT_EQ(slider->value(), 30);
  EXPECT_EQ(F().Edit5->text(), QStringLiteral("30"));
  EXPECT_FALSE(slider->isSliderDown());
  // And the slider goes on working: a plain click moves one more step.
  QTest::mouseClick(slider, Qt::LeftButton, {}, beside);
  QTest::qWait(100);
  EXPECT_EQ(slider->value(), 35);
}

TEST_F(View, TheCheckBoxesAnswerAClickAnywhereInTheirDesignWidth) {
  QCheckBox* const boxes[] = {F().CheckBox1, F().CheckBox2, F().CheckBox3, F().CheckBox4, F().CheckBox5, F().CheckBox6};
  for (int i = 0; i < 6; ++i) {
    F().PageControl1->SetActivePage(F().PageControl1->Page(i));
    // The box is 97 wide, so the click at x 93 is inside it but far from the caption. A plain
    // QCheckBox answers on its indicator and text, not on empty space to their right.
    EXPECT_EQ(boxes[i]->geometry(), QRect(16, 35, 97, 17));
    QTest::mouseClick(boxes[i], Qt::LeftButton, {}, QPoint(93, 8));  // right of the caption
    EXPECT_TRUE(boxes[i]->isChecked()) << i;
  }
}

TEST_F(View, ASmallerWindowLetsEveryTabPageScrollToItsLowestControl) {
  for (int i = 0; i < F().PageControl1->PageCount(); ++i) {
    const QScrollArea* scroller = F().PageControl1->PageScroller(i);
    F().PageControl1->SetActivePage(F().PageControl1->Page(i));
    // The page's layout must settle after it is activated, or the scroll ranges read next could be
    // old ones.
    QCoreApplication::processEvents();
    EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0) << "design size, page " << i;
    EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0) << "design size, page " << i;
  }
  F().resize(600, 380);
  QCoreApplication::processEvents();
  for (int i = 0; i < F().PageControl1->PageCount(); ++i) {
    F().PageControl1->SetActivePage(F().PageControl1->Page(i));
    QCoreApplication::processEvents();
    const QScrollArea* scroller = F().PageControl1->PageScroller(i);
    // QRect's bottom is the last row inside, so adding 1 gives the height needed to show the
    // lowest control completely.
    const int lowest = F().PageControl1->Page(i)->childrenRect().bottom() + 1;
    // The largest scroll value plus the visible height is the lowest row that can be reached, so
    // it must cover the lowest control.
    EXPECT_GE(scroller->verticalScrollBar()->maximum() + scroller->viewport()->height(), lowest) << "page " << i;
    EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0) << "page " << i;
  }
}

TEST(Tabs, TheSelectedTabIsOnTheRowNextToThePageAndJoinedToItWithNothingElseDrawn) {
  window::TPageControl tabs;
  const char* captions[] = {"にじみ", "ディフューズ", "ソフトフォーカス", "ライト", "色パラ", "グロー"};
  for (const char* caption : captions) tabs.AddPage(new QWidget, QString::fromUtf8(caption));
  // Narrow enough that the six captions need two rows, as asserted below. With a single row the
  // test would say nothing about rows changing places.
  tabs.resize(287, 300);
  tabs.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(tabs.TabRows(), 2);
  for (int i = 0; i < tabs.PageCount(); ++i) {
    tabs.SetActivePage(tabs.Page(i));
    int last_row_bottom = 0;
    // The row next to the page is the one whose tabs reach lowest. It is worked out again for each
    // selection because the tabs may have moved.
    for (int j = 0; j < tabs.PageCount(); ++j) last_row_bottom = std::max(last_row_bottom, tabs.TabRect(j).bottom());
    const QRect tab = tabs.TabRect(i);
    EXPECT_EQ(tab.bottom(), last_row_bottom) << captions[i];
    const QImage shot = tabs.grab().toImage();
    const QRect page = tabs.PageArea();
    // The pages are empty widgets, so the centre pixel gives the page's plain background to
    // compare with.
    const QRgb fill = shot.pixel(page.center());
    const int line = last_row_bottom + 1;  // the page frame's top line
    // Below the selected tab the frame line must be missing, so tab and page run together. The
    // tab's own side edges are left out.
    for (int x = tab.left() + 1; x < tab.right(); ++x)
      ASSERT_EQ(shot.pixel(x, line), fill) << captions[i] << " x " << x;
    // A point on the same line beside the tab, where the frame must be drawn: 5 pixels to the
    // left, or 6 to the right when the tab starts too near the left edge.
    const int outside = tab.left() > 8 ? tab.left() - 5 : tab.right() + 6;
    EXPECT_NE(shot.pixel(outside, line), fill) << captions[i];
    for (int y = page.top(); y <= page.bottom(); ++y)
      for (int x = page.left(); x <= page.right(); ++x)
        ASSERT_EQ(shot.pixel(x, y), fill) << captions[i] << " at " << x << "," << y;
  }
}

TEST(GroupBoxes, TheCaptionSitsOnTheFramesTopLine) {
  window::TGroupBox box(QStringLiteral("輝度の調整"));
  box.resize(200, 100);
  box.show();
  QCoreApplication::processEvents();
  const QImage shot = box.grab().toImage();
  const int line = box.fontMetrics().height() / 2;
  // Column 150 is right of the caption and row 2 above the frame's line, so this pixel is plain
  // background.
  const QRgb background = shot.pixel(150, 2);
  // Right of the caption the frame's top line runs through the caption's middle...
  int top = -1;
  // Goes down the column to the first pixel that differs. If none does, top stays -1 and the
  // comparison fails.
  for (int y = 0; y < 40 && top < 0; ++y)
    if (shot.pixel(150, y) != background) top = y;
  EXPECT_EQ(top, line);
  // ...and the caption itself crosses it, above and below.
  bool above = false, below = false;
  for (int y = 0; y < box.fontMetrics().height(); ++y)
    for (int x = 10; x < 60; ++x) {
      if (shot.pixel(x, y) == background) continue;
      above = above || y < line;
      // Row line + 1 counts for neither side, so a frame line two pixels thick cannot pass for the
      // caption's lower half.
      below = below || y > line + 1;
    }
  EXPECT_TRUE(above);
  EXPECT_TRUE(below);
}

}  // namespace

// The widgets need a Qt application, which the stock gtest main does not create, so the run goes
// through the shared window test runner.
int main(int argc, char** argv) { return window_testing::RunWindowTests(argc, argv); }
