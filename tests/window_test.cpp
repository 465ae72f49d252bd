/*
 * Drives the main window through its controls, menu commands, mouse handlers and timers, and
 * compares what it shows with the document's own render of the same picture and settings. The
 * Design tests read a newly made window as it was built, while the Window and Dragging tests use a
 * fixture whose timers in practice run only when drained. A typical test pastes a picture, works a
 * control, drains the timers if a blur is owed, and compares the view with the render of an
 * EffectSettings that differs from the defaults just where the test changed something. The last
 * tests start the program as a separate process.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <climits>
#include <random>

#include "document/compositor.h"
#include "document/jobs.h"
#include "tests/oracle/render_oracle.h"
#include "tests/window_support.h"

namespace {

using document::EffectSettings;
using imageops::Image;
using testing_support::Difference;
using testing_support::PatternImage;
using window::TForm1;
using namespace window_testing;

// --- Design values ------------------------------------------------------------

class Design : public ::testing::Test {
 protected:
  // Makes the window directly and not through MakeForm, which would replace the timer intervals
  // that a test below reads as 100. Events are handled after show() so that the layout is settled
  // before anything is measured.
  void SetUp() override {
    form_ = std::make_unique<TForm1>();
    form_->show();
    QCoreApplication::processEvents();
  }
  std::unique_ptr<TForm1> form_;
};

TEST_F(Design, WindowCaptionClientAreaAndAlignedControls) {
  TForm1& f = *form_;
  EXPECT_EQ(f.windowTitle(), QString::fromUtf8("アニメっぽくする試験的なプログラム"));
  EXPECT_EQ(f.objectName(), QStringLiteral("Form1"));
  EXPECT_EQ(f.centralWidget()->size(), QSize(817, 512));
  EXPECT_EQ(f.pos(), QPoint(0, 0));

  // Gives a control's place in the client area, however deeply it is nested. mapTo requires the
  // central widget to be an ancestor of w.
  auto in_client = [&](QWidget* w) { return QRect(w->mapTo(f.centralWidget(), QPoint(0, 0)), w->size()); };
  EXPECT_EQ(in_client(f.ProgressBar1), QRect(0, 495, 817, 17));
  EXPECT_EQ(in_client(f.PageControl1), QRect(527, 3, 287, 489));
  EXPECT_EQ(in_client(f.Panel1), QRect(0, 0, 524, 495));
  // This geometry is relative to the view's own parent, not to the client area. The 105 x 105 is
  // also the size of the blank picture in DraggingBeforeAPaste.
  EXPECT_EQ(f.Image2->geometry(), QRect(5, 6, 105, 105));
  EXPECT_EQ(f.ScrollBox2->palette().color(QPalette::Window), QColor(Qt::black));

  // Resizing keeps the tabs 287 wide on the right and the bar along the bottom.
  f.centralWidget()->parentWidget()->resize(1000, 700);
  // The layout follows the resize through events, and the client size is read back afterwards
  // because the window may keep part of the 1000 x 700 for its own parts.
  QCoreApplication::processEvents();
  const QSize client = f.centralWidget()->size();
  EXPECT_EQ(in_client(f.ProgressBar1), QRect(0, client.height() - 17, client.width(), 17));
  // These offsets come from the starting size: 817 - 290 = 527 on the left leaves 3 pixels on the
  // right of the 287, and 512 - 17 - 6 = 489 leaves 3 above and below.
  EXPECT_EQ(in_client(f.PageControl1), QRect(client.width() - 290, 3, 287, client.height() - 17 - 6));
  // 817 - 293 = 524, so 3 pixels stay free between the panel and the tabs, which start at 527.
  EXPECT_EQ(in_client(f.Panel1), QRect(0, 0, client.width() - 293, client.height() - 17));
}

TEST_F(Design, SixTabsWhoseCaptionsAllShowOnTwoRows) {
  TForm1& f = *form_;
  // Both arrays are in page order, since the loop uses one index for the caption, the sheet and
  // the tab's rectangle.
  const char* captions[] = {"にじみ", "ディフューズ", "ソフトフォーカス", "ライト", "色パラ", "グロー"};
  QWidget* sheets[] = {f.TabSheet1, f.TabSheet2, f.TabSheet3, f.TabSheet4, f.TabSheet5, f.TabSheet6};
  ASSERT_EQ(f.PageControl1->PageCount(), 6);
  EXPECT_EQ(f.PageControl1->ActivePage(), f.TabSheet1);
  EXPECT_GE(f.PageControl1->TabRows(), 2);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(f.PageControl1->Page(i), sheets[i]);
    const QRect tab = f.PageControl1->TabRect(i);
    EXPECT_TRUE(f.PageControl1->rect().contains(tab)) << captions[i];
    // Measured with the control's own font: a tab narrower than its caption would cut the text
    // off.
    EXPECT_GE(tab.width(), f.PageControl1->fontMetrics().horizontalAdvance(QString::fromUtf8(captions[i])))
        << captions[i];
  }
}

TEST_F(Design, EveryFieldSliderAndSwatchHasItsDesignValue) {
  TForm1& f = *form_;
  // The read-only fields are exactly those that a slider writes, and the others are typed into.
  // Read-only stops the user's typing but not setText, which later tests use on such fields.
  struct Field {
    QLineEdit* edit;
    const char* text;
    bool read_only;
  };
  const Field fields[] = {
      {f.Edit1, "40", true},    {f.Edit2, "200", true},   {f.Edit3, "4", false},   {f.Edit4, "4", false},
      {f.Edit5, "25", true},    {f.Edit6, "0", false},    {f.Edit7, "0", false},   {f.Edit8, "200", false},
      {f.Edit9, "200", false},  {f.Edit10, "75", true},   {f.Edit11, "0", false},  {f.Edit12, "0", false},
      {f.Edit13, "200", false}, {f.Edit14, "200", false}, {f.Edit15, "25", true},  {f.Edit16, "200", true},
      {f.Edit17, "255", true},  {f.Edit18, "4", false},   {f.Edit19, "100", true},
  };
  for (const auto& field : fields) {
    EXPECT_EQ(field.edit->text().toStdString(), field.text) << field.edit->objectName().toStdString();
    EXPECT_EQ(field.edit->isReadOnly(), field.read_only) << field.edit->objectName().toStdString();
    EXPECT_EQ(field.edit->height(), 21);
  }
  // Each slider agrees with its field at start (TrackBar2's field shows 255 − position).
  struct Slider {
    QSlider* slider;
    int max, position;
    QLineEdit* field;
  };
  const Slider sliders[] = {
      {f.TrackBar1, 255, 40, f.Edit1},   {f.TrackBar2, 255, 55, f.Edit2},   {f.TrackBar3, 100, 25, f.Edit5},
      {f.TrackBar4, 100, 75, f.Edit10},  {f.TrackBar5, 100, 25, f.Edit15},  {f.TrackBar6, 255, 200, f.Edit16},
      {f.TrackBar7, 255, 255, f.Edit17}, {f.TrackBar8, 100, 100, f.Edit19},
  };
  for (const auto& s : sliders) {
    const std::string name = s.slider->objectName().toStdString();
    EXPECT_EQ(s.slider->orientation(), Qt::Horizontal) << name;
    EXPECT_EQ(s.slider->minimum(), 0) << name;
    EXPECT_EQ(s.slider->maximum(), s.max) << name;
    EXPECT_EQ(s.slider->value(), s.position) << name;
    EXPECT_EQ(s.slider->singleStep(), 5) << name;
    EXPECT_EQ(s.slider->pageStep(), 5) << name;
    EXPECT_EQ(s.slider->tickInterval(), 5) << name;
    EXPECT_EQ(s.slider->tickPosition(), QSlider::TicksAbove) << name;
    // TrackBar2 runs backwards: at position 55 its field shows 255 - 55 = 200.
    const int shown = s.slider == f.TrackBar2 ? 255 - s.position : s.position;
    EXPECT_EQ(s.field->text(), QString::number(shown)) << name;
  }
  for (QCheckBox* box : {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4, f.CheckBox5, f.CheckBox6}) {
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(box->text(), QStringLiteral("有効にする"));
    EXPECT_EQ(box->geometry(), QRect(16, 35, 97, 17));
  }
  for (QPushButton* button : {f.Button1, f.Button2, f.Button3, f.Button4, f.Button5}) {
    EXPECT_EQ(button->text(), QStringLiteral("更新"));
    EXPECT_EQ(button->geometry(), QRect(192, 11, 75, 25));
  }
  EXPECT_EQ(f.RadioGroup1->title(), QStringLiteral("にじみの強さ"));
  EXPECT_EQ(f.RadioGroup1->ItemIndex(), 0);
  EXPECT_EQ(f.RadioGroup1->Item(0)->text(), QStringLiteral("弱く"));
  EXPECT_EQ(f.RadioGroup1->Item(1)->text(), QStringLiteral("普通"));
  EXPECT_EQ(f.RadioGroup1->Item(2)->text(), QStringLiteral("強く"));
  // Swatch colours keep red in the lowest byte, then green, then blue: 0x0017374F is red 0x4F =
  // 79, green 0x37 = 55 and blue 0x17 = 23.
  EXPECT_EQ(f.Panel2->Color(), 0x0017374Fu);
  EXPECT_EQ(f.Panel3->Color(), 0x00000000u);
  EXPECT_EQ(f.Panel4->Color(), 0x00000000u);
  EXPECT_EQ(f.Panel5->Color(), 0x00FFFFFFu);
  EXPECT_EQ(f.Panel2->size(), QSize(48, 22));
  EXPECT_FALSE(f.Timer1->Enabled());
  EXPECT_FALSE(f.Timer2->Enabled());
  EXPECT_EQ(f.Timer1->Interval(), 100);
  EXPECT_EQ(f.Timer2->Interval(), 100);
  EXPECT_EQ(f.ProgressBar1->value(), 0);
}

TEST_F(Design, MenuLabelsAndShortcuts) {
  TForm1& f = *form_;
  EXPECT_EQ(f.G1->title(), QStringLiteral("画像(&G)"));
  EXPECT_EQ(f.P1->text(), QStringLiteral("クリップボードから貼り付け(&P)"));
  EXPECT_EQ(f.P1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
  EXPECT_EQ(f.N1->text(), QStringLiteral("クリップボードへコピー"));
  EXPECT_EQ(f.N1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
}

TEST_F(Design, LabelTexts) {
  const std::pair<int, const char*> labels[] = {
      {1, "画像をにじませて劣化させます"},
      {2, "光の拡散を表現します"},
      {3, "最低輝度"},
      {4, "最高輝度"},
      {5, "半径"},
      {6, "やわらかなレンズ効果"},
      {7, "ぼかし半径"},
      {8, "不透明度"},
      {9, "線形グラデーションによるライト"},
      {10, "開始X座標"},
      {11, "開始Y座標"},
      {12, "終了X座標"},
      {13, "終了Y座標"},
      {14, "開始カラー"},
      {15, "終了カラー"},
      {16, "不透明度"},
      {17, "イメージ上をドラッグ＆ドロップで座標指定"},
      {18, "画面端を暗くする"},
      {26, "上イメージをドラッグ＆ドロップで座標指定"},
      {29, "発光をシミュレートします"},
      {31, "不透明度"},
      {32, "エンコード時に画質が劣化するのをエミュレートします。ジャギーで鮮明な画質ほど強くを推奨。"},
      {33, "拡散の影響を受ける輝度"},
      {34, "拡散光の強さ"},
      {35, "グローの影響を受ける輝度"},
      {36, "グロー色味の強さ"},
  };
  for (const auto& [n, text] : labels) EXPECT_EQ(form_->Label[n]->text(), QString::fromUtf8(text)) << "Label" << n;
  // The numbers left out of the table, such as 19 to 25, must have a label as well.
  for (int n = 1; n <= 36; ++n) EXPECT_NE(form_->Label[n], nullptr) << n;
}

// --- The window at work -----------------------------------------------------------

class Window : public WindowFixture {
 protected:
  // The drag tests inherit this size and depend on it: points such as (20, 20) must lie inside 30
  // x 24, and (25, -4) outside.
  Window() : WindowFixture(Opaque(PatternImage(30, 24, 1))) {}
};

TEST_F(Window, BeforeAnyPasteControlsChangeOnlyThemselves) {
  F().CheckBox2->setChecked(true);
  F().TrackBar1->setValue(77);
  F().Button3->click();
  F().CheckBox6->setChecked(true);
  EXPECT_EQ(F().Edit1->text(), QStringLiteral("77"));
  // With no layers there is nothing to blur, so neither the diffuse nor the glow controls may arm
  // a timer.
  EXPECT_FALSE(F().Timer1->Enabled());
  EXPECT_FALSE(F().Timer2->Enabled());
  EXPECT_TRUE(F().Layers.Empty());
  EXPECT_TRUE(F().Image2->Picture().isNull());
  // After a paste, those effects work, also those whose controls were touched before it.
  Paste(picture_);
  // The box was ticked before the paste, which unticked it again. That makes this a real change,
  // as setChecked sends no signal when the state stays the same.
  F().CheckBox2->setChecked(true);
  Drain(F());
  EffectSettings s;
  // The order is on, lowest, highest, radius. The 77 was set on the slider before there was a
  // picture and must still count.
  s.diffuse = {true, 77, 200, 4};
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
}

TEST_F(Window, PasteBuildsTheSetUnticksTheSixBoxesOnlyAndShowsThePicture) {
  // The first picture has another size, and the controls are moved off their starting values, so
  // that whatever the second paste replaces or keeps can be told apart.
  Paste(Opaque(PatternImage(40, 31, 9)));
  F().CheckBox1->setChecked(true);
  F().CheckBox4->setChecked(true);
  F().TrackBar3->setValue(60);
  F().Edit6->setText(QStringLiteral("12"));
  F().RadioGroup1->SetItemIndex(2);
  F().PageControl1->SetActivePage(F().TabSheet5);

  Paste(picture_);
  for (QCheckBox* box : {F().CheckBox1, F().CheckBox2, F().CheckBox3, F().CheckBox4, F().CheckBox5, F().CheckBox6})
    EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(F().Edit5->text(), QStringLiteral("60"));
  EXPECT_EQ(F().Edit6->text(), QStringLiteral("12"));
  EXPECT_EQ(F().RadioGroup1->ItemIndex(), 2);
  EXPECT_EQ(F().PageControl1->ActivePage(), F().TabSheet5);
  EXPECT_FALSE(F().Resetting);
  EXPECT_FALSE(window::PasteBusy);

  const document::LayerSet& set = F().Layers;
  // All nine images must have been made anew for the second picture, as one left from the first
  // would still be 40 x 31.
  for (const auto* image : {&set.Composite, &set.Source, &set.Luminance, &set.BleedLayer, &set.DiffuseLayer,
                            &set.SoftFocusLayer, &set.LightLayer, &set.ColorParaLayer, &set.GlowLayer}) {
    ASSERT_TRUE(*image);
    EXPECT_EQ((*image)->Width(), 30);
    EXPECT_EQ((*image)->Height(), 24);
  }
  EXPECT_EQ(Difference(*set.Source, picture_), "");
  EXPECT_EQ(Difference(*set.BleedLayer, picture_), "");  // a fresh copy, not the old bleed
  EXPECT_EQ(Difference(*set.Composite, picture_), "");
  // The view takes the size of the picture, so a point in the view is the same point in the
  // picture.
  EXPECT_EQ(F().Image2->size(), QSize(30, 24));
  EXPECT_EQ(Difference(Shown(F()), picture_), "");
}

TEST_F(Window, APasteWithTextOnTheClipboardChangesNothing) {
  Paste(picture_);
  F().CheckBox6->setChecked(true);
  Drain(F());
  // Taken with the glow applied, so a paste that reset the boxes or rendered the bare picture
  // would show as a difference.
  const Image before = Shown(F());
  QGuiApplication::clipboard()->setText(QStringLiteral("just words"));
  ExceptionBoxWatch watch;
  F().P1Click(F().P1);
  QCoreApplication::processEvents();
  EXPECT_TRUE(F().CheckBox6->isChecked());
  EXPECT_EQ(Difference(*F().Layers.Source, picture_), "");
  EXPECT_EQ(Shown(F()), before);
  EXPECT_EQ(watch.shown, 0);
  // A later paste with a picture works.
  const Image other = Opaque(PatternImage(12, 9, 3));
  Paste(other);
  EXPECT_EQ(Difference(Shown(F()), other), "");
}

TEST_F(Window, CopyPutsTheCompositeOnTheClipboard) {
  Paste(picture_);
  F().N1Click(F().N1);
  EXPECT_EQ(Difference(document::ImageFromQImage(QGuiApplication::clipboard()->image()), picture_), "");

  F().CheckBox3->setChecked(true);
  // Copied without draining: ticking soft focus must have finished both the layer and the
  // composite before it returns, unlike diffuse and glow, which leave a blur to a timer.
  F().N1Click(F().N1);
  EffectSettings s;
  s.soft_focus.on = true;
  EXPECT_EQ(Difference(document::ImageFromQImage(QGuiApplication::clipboard()->image()), Expected(s)), "");
}

TEST_F(Window, CopyBeforeAnyPasteShowsTheConversionErrorAndKeepsTheClipboard) {
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  // The watch must exist before the call. The box holds the call up until it is closed, and the
  // watch closes it from a polling timer that runs in the box's own event loop.
  ExceptionBoxWatch watch;
  // A handler called directly has no toolkit around it to catch what it throws, so Guarded stands
  // in and turns the exception into the box.
  window::Guarded([&] { F().N1Click(F().N1); });
  EXPECT_EQ(watch.shown, 1);
  EXPECT_EQ(watch.text, "nil を TClipboard に代入することはできません.");
  EXPECT_EQ(watch.title, QGuiApplication::applicationDisplayName().toStdString());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
  // The program goes on.
  Paste(picture_);
  EXPECT_EQ(Difference(Shown(F()), picture_), "");
}

// Nothing was pasted, so the copy fails as in the test before. Here no Guarded call surrounds the
// trigger, so the exception has to be caught on the toolkit's delivery path.
TEST_F(Window, ExceptionsEscapingAHandlerDeliveredByTheToolkitShowTheBox) {
  QGuiApplication::clipboard()->setText(QStringLiteral("x"));
  ExceptionBoxWatch watch;
  F().N1->trigger();  // delivered through the menu action, as Ctrl+C is
  EXPECT_EQ(watch.shown, 1);
  EXPECT_EQ(watch.text, "nil を TClipboard に代入することはできません.");
}

TEST(ExceptionText, AFullStopIsAddedAfterCharactersThatSortAfterIt) {
  // The last character decides, compared with "." (0x2E). "c" (0x63) and "/" (0x2F) sort after it
  // and gain a full stop; "!" (0x21), "%" (0x25) and "." itself do not. An empty text stays empty.
  EXPECT_EQ(window::ExceptionText(QStringLiteral("abc")), QStringLiteral("abc."));
  EXPECT_EQ(window::ExceptionText(QStringLiteral("abc.")), QStringLiteral("abc."));
  EXPECT_EQ(window::ExceptionText(QStringLiteral("stop!")), QStringLiteral("stop!"));
  EXPECT_EQ(window::ExceptionText(QStringLiteral("50%")), QStringLiteral("50%"));
  EXPECT_EQ(window::ExceptionText(QStringLiteral("a/")), QStringLiteral("a/."));
  EXPECT_EQ(window::ExceptionText(QString()), QString());
}

TEST_F(Window, APictureTooLargeToHoldIsRefusedAndThePreviousOneStays) {
  Paste(picture_);
  // One bit a pixel keeps the source small, whereas 268,468,225 pixels at the 4 bytes of a layer's
  // pixel would need slightly more than 1 GiB for each layer.
  QImage huge(16385, 16385, QImage::Format_Mono);  // a few megabytes, yet too many pixels
  huge.fill(0);
  QGuiApplication::clipboard()->setImage(huge);
  ExceptionBoxWatch watch;
  window::Guarded([&] { F().P1Click(F().P1); });
  EXPECT_EQ(watch.shown, 1);
  EXPECT_EQ(watch.text, "画像が大きすぎます (16385 x 16385)");  // ")" sorts before ".": no full stop
  // The flag has to be cleared on the way out through the exception too, not only after a paste
  // that succeeds.
  EXPECT_FALSE(window::PasteBusy);
  // An assertion that ends the test, because the next line dereferences the image.
  ASSERT_TRUE(F().Layers.Source);
  EXPECT_EQ(Difference(*F().Layers.Source, picture_), "");
  EXPECT_EQ(Difference(Shown(F()), picture_), "");
}

// Bytes of address space this process has mapped (not used under the
// address sanitizer, which reserves address space of its own).
[[maybe_unused]] long long MappedBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  // Linux gives the size in kB. From "VmSize:  123456 kB", mid(7) drops the name, trimming and
  // splitting leave 123456, and times 1024 that is 126,418,944 bytes. The result is -1 when the
  // file cannot be opened or has no such line.
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmSize:")) return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
  return -1;
}

TEST_F(Window, APasteThatRunsOutOfMemoryPartWayLeavesAnEmptySetAndThePasteFree) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves address space of its own";
#else
  // Gives the window a set and a view to lose. Unlike a picture refused for its size, a paste that
  // fails part way does not keep the previous picture.
  Paste(picture_);
  const Image big = Opaque(PatternImage(4096, 4096, 8));  // 64 MiB an image
  // Done before the limit is set, so that the test's own copies of the picture do not use up the
  // room meant for the paste.
  PutOnClipboard(big);
  auto paste_in_little_memory = [&] {
    // Room for the picture and a few layers, not for all nine.
    const long long room = MappedBytes() + 4LL * 64 * 1024 * 1024;
    struct rlimit limit;
    // Lowering the hard limit as well cannot be undone by an ordinary process, which is one reason
    // why this runs in a child.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(room);
    setrlimit(RLIMIT_AS, &limit);
    ExceptionBoxWatch watch;
    window::Guarded([&] { F().P1Click(F().P1); });
    // A failed paste must be reported exactly once and leave no half-made set, no raised busy flag
    // and no old picture in the view.
    const bool ok = watch.shown == 1 && watch.text == "メモリが不足しています." && F().Layers.Empty() &&
                    !window::PasteBusy && F().Image2->Picture().isNull();
    // The child's checks cannot report to the parent's test, so the values go to standard error,
    // which the death test prints if the exit code is wrong.
    std::fprintf(stderr, "shown=%d text=%s empty=%d busy=%d\n", watch.shown, watch.text.c_str(), F().Layers.Empty(),
                 window::PasteBusy);
    // Leaves at once, with no destructors or exit handlers, which might need memory that the limit
    // no longer grants.
    std::_Exit(ok ? 0 : 1);
  };
  // The lambda runs in a child process, so the memory limit and the exit do not touch the other
  // tests. The empty pattern accepts whatever the child printed.
  EXPECT_EXIT(paste_in_little_memory(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(Window, SlidersWriteTheirFields) {
  struct Case {
    QSlider* slider;
    int position;
    QLineEdit* field;
    const char* text;
  };
  // Each position differs from the one the slider holds at that moment, since setValue with an
  // unchanged value sends no signal and would write no field. TrackBar2 can therefore return to
  // its starting 55 only after it has been moved away.
  const Case cases[] = {
      {F().TrackBar2, 0, F().Edit2, "255"},  {F().TrackBar2, 255, F().Edit2, "0"},
      {F().TrackBar2, 55, F().Edit2, "200"}, {F().TrackBar7, 0, F().Edit17, "0"},
      {F().TrackBar1, 3, F().Edit1, "3"},    {F().TrackBar3, 99, F().Edit5, "99"},
      {F().TrackBar4, 0, F().Edit10, "0"},   {F().TrackBar5, 100, F().Edit15, "100"},
      {F().TrackBar6, 17, F().Edit16, "17"}, {F().TrackBar8, 1, F().Edit19, "1"},
  };
  for (const auto& c : cases) {
    c.slider->setValue(c.position);
    EXPECT_EQ(c.field->text().toStdString(), c.text) << c.slider->objectName().toStdString() << " at " << c.position;
  }
}

TEST_F(Window, EachEffectOnItsOwnShowsTheDocumentsRender) {
  struct Case {
    QCheckBox* box;
    // Switches on in the expected settings the same effect that the box switches on in the window.
    std::function<void(EffectSettings&)> on;
  };
  const Case cases[] = {
      {F().CheckBox1, [](EffectSettings& s) { s.bleed.on = true; }},
      {F().CheckBox2, [](EffectSettings& s) { s.diffuse.on = true; }},
      {F().CheckBox3, [](EffectSettings& s) { s.soft_focus.on = true; }},
      {F().CheckBox4, [](EffectSettings& s) { s.light.on = true; }},
      {F().CheckBox5, [](EffectSettings& s) { s.color_para.on = true; }},
      {F().CheckBox6, [](EffectSettings& s) { s.glow.on = true; }},
  };
  Paste(picture_);
  for (const auto& c : cases) {
    c.box->setChecked(true);
    Drain(F());
    EffectSettings s;
    c.on(s);
    EXPECT_EQ(Difference(Shown(F()), Expected(s)), "") << c.box->objectName().toStdString();
    // Unticking has to render at once, as nothing is drained before the comparison. It also leaves
    // the next case with its own effect alone.
    c.box->setChecked(false);
    EXPECT_EQ(Difference(Shown(F()), picture_), "") << "unticked " << c.box->objectName().toStdString();
  }
}

TEST_F(Window, TextThatIsNoIntegerReadsAsTheFieldsDefault) {
  Paste(picture_);
  F().Edit3->setText(QStringLiteral("abc"));    // diffuse radius → 4
  F().Edit11->setText(QStringLiteral("x"));     // colour-para start x → 0
  F().Edit14->setText(QString());               // colour-para end x → 0
  F().Edit19->setText(QStringLiteral("lots"));  // glow opacity → 25, not 100
  F().Edit10->setText(QStringLiteral("?"));     // light opacity → 25, not 75
  F().Edit16->setText(QStringLiteral("--"));    // glow lowest → 0
  F().Edit17->setText(QStringLiteral("high"));  // glow highest → 255
  // Ticked after the texts are set: setText alone makes the window do nothing, and it is the
  // ticking that reads the fields.
  for (QCheckBox* box : {F().CheckBox2, F().CheckBox4, F().CheckBox5, F().CheckBox6}) box->setChecked(true);
  Drain(F());
  EffectSettings s;
  s.diffuse = {true, 40, 200, 4};
  s.light.on = true;
  s.light.opacity = 25;
  s.color_para.on = true;
  s.color_para.start_x = 0;
  s.color_para.end_x = 0;
  // The order is on, lowest, highest, radius, opacity.
  s.glow = {true, 0, 255, 4, 25};
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
  // The opacities come from the fields and not from the sliders: TrackBar8 still stands at 100
  // while the unreadable Edit19 gives 25.
  EXPECT_EQ(F().CompositionSettings().glow.opacity, 25);
  EXPECT_EQ(F().CompositionSettings().light.opacity, 25);
}

TEST_F(Window, ThreeSliderMovesWithinATimerSpanGiveThreeRendersAndOneBlur) {
  // Real timers here: the deferred blur comes 100 ms after the first move.
  auto form = std::make_unique<TForm1>();
  form->show();
  PutOnClipboard(picture_);
  form->P1Click(form->P1);
  form->CheckBox2->setChecked(true);
  // The blur owed for ticking the box is let through first, so that the spy below sees only what
  // the slider moves cause. The 5000 ms bound keeps a timer that never ends from hanging the test.
  QElapsedTimer wait;
  wait.start();
  while (form->Timer2->Enabled() && wait.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

  QSignalSpy positions(form->ProgressBar1, &QProgressBar::valueChanged);
  const int height = picture_.Height();
  // Builds what the view should show between a move and its blur. RenderPicture cannot serve here
  // because it includes the blur, so the layer is rebuilt and composed by hand. The image is
  // returned by value, as the set dies with the call.
  auto unblurred = [&](int low) {
    document::LayerSet set;
    document::BuildLayers(set, picture_);
    document::RebuildDiffuse(set, low, 200);
    EffectSettings s;
    s.diffuse.on = true;
    document::Compose(set, s);
    return *set.Composite;
  };
  for (int low : {10, 20, 30}) {
    form->TrackBar1->setValue(low);
    // Each move renders at once, with the layer not yet blurred.
    EXPECT_EQ(Difference(Shown(*form), unblurred(low)), "") << low;
    // The blur is still owed after each move; had it run in between, the comparison above would
    // have met a blurred layer.
    EXPECT_TRUE(form->Timer2->Enabled());
  }
  wait.restart();
  // Both conditions are needed: the timer can already be disarmed while the blur it started is
  // still at work.
  while ((form->Timer2->Enabled() || document::BlurBusy) && wait.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Longer than the timer's 100 ms, so a second blur armed by mistake would still run and be
  // counted.
  QTest::qWait(150);
  // Pass 1 of a blur starts at position `height`: one blur ran.
  int blurs = 0;
  for (const auto& args : positions)
    if (args.at(0).toInt() == height) ++blurs;
  EXPECT_EQ(blurs, 1);
  EffectSettings s;
  // The slider's last position, 30, is the one the single blur must have used.
  s.diffuse = {true, 30, 200, 4};
  EXPECT_EQ(Difference(Shown(*form), document::RenderPicture(picture_, s)), "");
}

TEST_F(Window, ATabChangeRunsTheColourParaController) {
  Paste(picture_);
  F().CheckBox5->setChecked(true);
  F().Edit14->setText(QStringLiteral("10"));  // no change event: nothing yet
  F().Edit13->setText(QStringLiteral("5"));
  EffectSettings s;
  s.color_para.on = true;
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
  // A real click on the tab at index 2, so the page changes the way a user changes it, and with it
  // the typed coordinates are read.
  QTest::mouseClick(F().PageControl1, Qt::LeftButton, {}, F().PageControl1->TabRect(2).center());
  EXPECT_EQ(F().PageControl1->ActivePage(), F().TabSheet3);
  // Edit14 holds the end x and Edit13 the end y, against the order of their numbers.
  s.color_para.end_x = 10;
  s.color_para.end_y = 5;
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
}

TEST_F(Window, TheGlowRadiusTakesEffectOnlyAtTheNextGlowRequest) {
  Paste(picture_);
  F().CheckBox6->setChecked(true);
  Drain(F());
  F().Edit18->setText(QStringLiteral("9"));
  // Nothing should be owed after the typing, and draining proves it: the view must still match
  // radius 4.
  Drain(F());
  EffectSettings s;
  s.glow.on = true;
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
  F().Button5->click();
  Drain(F());
  s.glow.radius = 9;
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
}

TEST_F(Window, UntickingDiffuseDoesNotCancelItsDeferredBlur) {
  Paste(picture_);
  F().CheckBox2->setChecked(true);
  F().CheckBox2->setChecked(false);
  // Ticking armed the timer and unticking must leave it armed; otherwise the drain below would
  // have nothing to run and the layer would stay unblurred.
  ASSERT_TRUE(F().Timer2->Enabled());
  Drain(F());
  EXPECT_EQ(Difference(Shown(F()), picture_), "");
  // The layer was blurred all the same.
  document::LayerSet set;
  document::BuildLayers(set, picture_);
  document::RebuildDiffuse(set, 40, 200);
  document::QuietHost host({40, 200});
  document::BlurLayer(set.DiffuseLayer, 4, 40, 200, host);
  EXPECT_EQ(Difference(*F().Layers.DiffuseLayer, *set.DiffuseLayer), "");
}

TEST_F(Window, CtrlVAndCtrlCInAValueFieldRunTheMenuCommands) {
  F().activateWindow();
  // Shortcuts and focus work only in an active window, so the key presses would be lost before
  // this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
  F().Edit3->setFocus();
  F().Edit3->selectAll();
  PutOnClipboard(picture_);
  QTest::keyClick(F().Edit3, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(F().Layers.Source);
  EXPECT_EQ(Difference(*F().Layers.Source, picture_), "");
  EXPECT_EQ(F().Edit3->text(), QStringLiteral("4"));

  QGuiApplication::clipboard()->setText(QStringLiteral("words"));
  // The selected "4" and the words on the clipboard tell the outcomes apart: a copy made by the
  // field itself would leave "4", and a key that did nothing would leave "words".
  F().Edit3->selectAll();
  QTest::keyClick(F().Edit3, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Difference(document::ImageFromQImage(QGuiApplication::clipboard()->image()), picture_), "");
  EXPECT_EQ(F().Edit3->text(), QStringLiteral("4"));
}

// --- Colour swatches -------------------------------------------------------------

TEST_F(Window, TheColourDialogOpensWithTheSwatchColourAndCancelKeepsIt) {
  Paste(picture_);
  F().CheckBox4->setChecked(true);
  F().Edit9->setText(QStringLiteral("20"));  // takes effect with the swatch's request
  QColor offered;
  // Runs inside the dialog's event loop while Panel2Click waits, so the captured offered is filled
  // before that call returns. A failed assertion in here leaves the lambda only, not the test.
  ModalAnswer answer([&](QWidget* modal) {
    auto* dialog = qobject_cast<QColorDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    offered = dialog->currentColor();
    // A different colour is chosen before cancelling, to show that the choice itself is dropped.
    dialog->setCurrentColor(QColor(1, 2, 3));
    dialog->reject();
  });
  F().Panel2Click(F().Panel2);
  EXPECT_EQ(offered, QColor(79, 55, 23));
  EXPECT_EQ(F().Panel2->Color(), 0x0017374Fu);
  EffectSettings s;
  s.light.on = true;
  // The cancelled dialog still asks for the light to be made again, so the end x typed before it
  // now counts while the colour stays.
  s.light.end_x = 20;
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
}

TEST_F(Window, AConfirmedColourGoesToTheSwatchOfEachOfTheFourPanels) {
  Paste(picture_);
  F().CheckBox4->setChecked(true);
  F().CheckBox5->setChecked(true);
  struct Case {
    window::TPanel* panel;
    QColor colour;
  };
  const Case cases[] = {{F().Panel2, QColor(200, 10, 20)},
                        {F().Panel3, QColor(0, 90, 250)},
                        {F().Panel4, QColor(30, 30, 30)},
                        {F().Panel5, QColor(250, 240, 100)}};
  for (const auto& c : cases) {
    // A new answer for every case, as each one stops polling after the first dialog it meets.
    ModalAnswer answer([&](QWidget* modal) {
      auto* dialog = qobject_cast<QColorDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->setCurrentColor(c.colour);
      dialog->accept();
    });
    // Returns only after the dialog has been closed, so the swatch can be read straight away.
    QTest::mouseClick(c.panel, Qt::LeftButton);
    EXPECT_EQ(window::ToQColor(c.panel->Color()), c.colour) << c.panel->objectName().toStdString();
  }
  // Panel2 and Panel3 colour the two ends of the light, Panel4 and Panel5 those of the colour
  // para. Four different colours make a swapped pair show in the render.
  EffectSettings s;
  s.light.on = s.color_para.on = true;
  s.light.start_colour = window::FromQColor(cases[0].colour);
  s.light.end_colour = window::FromQColor(cases[1].colour);
  s.color_para.start_colour = window::FromQColor(cases[2].colour);
  s.color_para.end_colour = window::FromQColor(cases[3].colour);
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
}

// --- Gradient dragging -----------------------------------------------------------

class Dragging : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    Paste(picture_);
    // The view without any line, against which later pixels are judged. A test that ticks an
    // effect and looks at single pixels must take it again.
    shown_ = Shown(F());
  }
  // Down, Move and Up call the handlers directly with picture coordinates; the route through real
  // mouse events has its own test below.
  void Down(int x, int y) { F().Image2MouseDown(F().Image2, Qt::LeftButton, {}, x, y); }
  void Move(int x, int y) { F().Image2MouseMove(F().Image2, {}, x, y); }
  void Up(int x, int y) { F().Image2MouseUp(F().Image2, Qt::LeftButton, {}, x, y); }
  // The top byte is masked off so that colours alone are compared, here and in PictureAt.
  std::uint32_t ShownAt(int x, int y) { return F().Image2->Picture().pixel(x, y) & 0xFFFFFFu; }
  std::uint32_t PictureAt(int x, int y) { return shown_.Pixel(x, y) & 0xFFFFFFu; }
  Image shown_;
};

TEST_F(Dragging, OnTheLightTabALineFollowsTheMouseAndTheReleaseRebuildsTheLight) {
  F().PageControl1->SetActivePage(F().TabSheet4);
  F().CheckBox4->setChecked(true);
  shown_ = Shown(F());
  Down(2, 3);
  EXPECT_TRUE(F().DragLight);
  EXPECT_EQ(F().Edit6->text(), QStringLiteral("2"));
  EXPECT_EQ(F().Edit7->text(), QStringLiteral("3"));
  Move(2, 20);  // a vertical line
  // The line inverts the pixels beneath it, so 0x102030 would show as 0xEFDFCF. The mask removes
  // the top byte that the inversion sets.
  EXPECT_EQ(ShownAt(2, 10), ~PictureAt(2, 10) & 0xFFFFFFu);
  // The end fields follow every move, before the button is released: Edit9 takes x and Edit8 takes
  // y.
  EXPECT_EQ(F().Edit9->text(), QStringLiteral("2"));
  EXPECT_EQ(F().Edit8->text(), QStringLiteral("20"));
  Move(20, 3);  // the first line is gone, a horizontal one shows
  EXPECT_EQ(ShownAt(2, 10), PictureAt(2, 10));
  EXPECT_EQ(ShownAt(10, 3), ~PictureAt(10, 3) & 0xFFFFFFu);
  Up(25, -4);  // outside the picture: written as it comes
  EXPECT_FALSE(F().DragLight);
  EXPECT_EQ(F().Edit9->text(), QStringLiteral("25"));
  EXPECT_EQ(F().Edit8->text(), QStringLiteral("-4"));
  EffectSettings s;
  // The order is on, start x and y, end x and y, start colour, end colour, opacity. The colours
  // and the 75 are the starting values of Panel2, Panel3 and TrackBar4.
  s.light = {true, 2, 3, 25, -4, 0x0017374F, 0, 75};
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");  // no line left
}

TEST_F(Dragging, OnTheColourParaTabTheEndFieldsAreItsOwn) {
  F().PageControl1->SetActivePage(F().TabSheet5);
  F().CheckBox5->setChecked(true);
  Down(1, 1);
  Move(9, 9);
  Up(9, 9);
  EXPECT_EQ(F().Edit11->text(), QStringLiteral("1"));
  EXPECT_EQ(F().Edit12->text(), QStringLiteral("1"));
  EXPECT_EQ(F().Edit14->text(), QStringLiteral("9"));
  EXPECT_EQ(F().Edit13->text(), QStringLiteral("9"));
  // The light's end x keeps its starting 200, so the drag wrote to the fields of the open tab
  // alone.
  EXPECT_EQ(F().Edit9->text(), QStringLiteral("200"));
  EffectSettings s;
  s.color_para = {true, 1, 1, 9, 9, 0, 0xFFFFFF, 25};
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
}

TEST_F(Dragging, AClickWithoutAMoveWritesOnePointToBothEnds) {
  F().PageControl1->SetActivePage(F().TabSheet4);
  // There is no move between press and release, so the release itself has to write the end fields.
  Down(7, 8);
  Up(7, 8);
  EXPECT_EQ(F().Edit6->text(), QStringLiteral("7"));
  EXPECT_EQ(F().Edit7->text(), QStringLiteral("8"));
  EXPECT_EQ(F().Edit9->text(), QStringLiteral("7"));
  EXPECT_EQ(F().Edit8->text(), QStringLiteral("8"));
}

TEST_F(Dragging, OnOtherTabsNothingIsDrawnOrWritten) {
  // The four tabs that have no gradient to place.
  for (QWidget* sheet : {F().TabSheet1, F().TabSheet2, F().TabSheet3, F().TabSheet6}) {
    F().PageControl1->SetActivePage(sheet);
    Down(1, 1);
    Move(20, 20);
    Up(20, 20);
    EXPECT_FALSE(F().DragLight || F().DragColorPara);
    EXPECT_EQ(Shown(F()), shown_);
    EXPECT_EQ(F().Edit6->text(), QStringLiteral("0"));
    EXPECT_EQ(F().Edit9->text(), QStringLiteral("200"));
    EXPECT_EQ(F().Edit14->text(), QStringLiteral("200"));
  }
}

TEST_F(Dragging, ALineEndingAtMinusOneIsStillErasedByTheNextMove) {
  F().PageControl1->SetActivePage(F().TabSheet4);
  Down(10, 5);
  Move(-1, 5);  // x = −1 is a real point, not "no line"
  Move(10, 15);
  // (5, 5) and (0, 5) lie on the first line, from (10, 5) to (-1, 5). Were -1 taken to mean that
  // no line is drawn, both would stay inverted.
  EXPECT_EQ(ShownAt(5, 5), PictureAt(5, 5));
  EXPECT_EQ(ShownAt(0, 5), PictureAt(0, 5));
  // (10, 10) lies on the second line, from (10, 5) down to (10, 15).
  EXPECT_EQ(ShownAt(10, 10), ~PictureAt(10, 10) & 0xFFFFFFu);
}

TEST_F(Dragging, LeavingTheTabEndsTheDragWithoutAStrayLineOrWrite) {
  F().PageControl1->SetActivePage(F().TabSheet4);
  Down(3, 3);
  Move(3, 20);
  // The tab at index 4 is the colour para, which accepts drags too, so a drag that lived on would
  // go on writing there.
  QTest::mouseClick(F().PageControl1, Qt::LeftButton, {}, F().PageControl1->TabRect(4).center());  // to colour para
  EXPECT_FALSE(F().DragLight);
  EXPECT_EQ(Shown(F()), shown_);  // the tab change rendered: the line is gone
  // The mouse goes on as if the button were still held; with the drag over, neither the move nor
  // the release may have an effect.
  Move(20, 3);
  Up(20, 3);
  EXPECT_EQ(Shown(F()), shown_);
  // The light keeps the end point of the last move made on its own tab, (3, 20).
  EXPECT_EQ(F().Edit9->text(), QStringLiteral("3"));
  EXPECT_EQ(F().Edit8->text(), QStringLiteral("20"));
  EXPECT_EQ(F().Edit14->text(), QStringLiteral("200"));  // the release wrote nothing on the new tab
  EXPECT_EQ(F().Edit13->text(), QStringLiteral("200"));
}

TEST_F(Dragging, ARenderDuringADragRemovesTheLineAndTheNextMoveDrawsOnlyItsOwn) {
  F().PageControl1->SetActivePage(F().TabSheet4);
  Down(2, 2);
  Move(2, 20);
  // The render replaces the picture and the line with it. If the next move inverted the old line
  // once more to erase it, the line would appear again at (2, 10).
  F().Render();  // as a timer's render would
  Move(20, 2);
  EXPECT_EQ(ShownAt(2, 10), PictureAt(2, 10));  // not inverted back
  EXPECT_EQ(ShownAt(10, 2), ~PictureAt(10, 2) & 0xFFFFFFu);
}

TEST_F(Dragging, RealMouseEventsReachTheHandlersInPictureCoordinates) {
  F().PageControl1->SetActivePage(F().TabSheet4);
  // Positions are relative to the view, which is as large as the picture, so they must arrive
  // unchanged.
  QTest::mousePress(F().Image2, Qt::LeftButton, {}, QPoint(4, 6));
  QTest::mouseMove(F().Image2, QPoint(14, 16));
  QTest::mouseRelease(F().Image2, Qt::LeftButton, {}, QPoint(14, 16));
  EXPECT_EQ(F().Edit6->text(), QStringLiteral("4"));
  EXPECT_EQ(F().Edit7->text(), QStringLiteral("6"));
  EXPECT_EQ(F().Edit9->text(), QStringLiteral("14"));
  EXPECT_EQ(F().Edit8->text(), QStringLiteral("16"));
}

TEST(DraggingBeforeAPaste, DrawsOnABlankPictureOfTheViewsSize) {
  auto form = MakeForm();
  form->show();
  form->PageControl1->SetActivePage(form->TabSheet4);
  // The line runs along row 0 from (0, 0) to (50, 0), so (20, 0) is on it and (20, 1) just below
  // it keeps the white.
  form->Image2MouseDown(form->Image2, Qt::LeftButton, {}, 0, 0);
  form->Image2MouseMove(form->Image2, {}, 50, 0);
  form->Image2MouseUp(form->Image2, Qt::LeftButton, {}, 50, 0);
  EXPECT_EQ(form->Image2->Picture().size(), QSize(105, 105));
  EXPECT_EQ(form->Image2->Picture().pixel(20, 0) & 0xFFFFFFu, 0u);  // inverted white
  EXPECT_EQ(form->Image2->Picture().pixel(20, 1) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(form->Edit9->text(), QStringLiteral("50"));
}

// --- Timers ---------------------------------------------------------------------------

TEST(TTimer, ASecondArmingDoesNotRestartTheInterval) {
  int fired = 0;
  QElapsedTimer clock;
  qint64 fired_at = -1;
  // The interval is far above the 250 ms waited below, so the second arming meets a timer that is
  // still running.
  window::TTimer timer(400, [&] {
    ++fired;
    fired_at = clock.elapsed();
  });
  // The handler disarms, as the window's handlers do.
  window::TTimer* self = &timer;
  timer.SetEnabled(true);
  // Started right after the first arming, so fired_at counts from that one and not from the
  // second.
  clock.start();
  QTest::qWait(250);
  timer.SetEnabled(true);  // a second arming 250 ms in
  while (fired == 0 && clock.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (fired) self->SetEnabled(false);
  }
  self->SetEnabled(false);
  ASSERT_EQ(fired, 1);
  // The limit of 600 lies between the two outcomes, leaving 200 ms for a slow machine and still
  // staying below 650.
  EXPECT_LT(fired_at, 600);  // 400 ms from the first arming, not 650 from the second
}

// --- The program without a display -----------------------------------------------------

TEST(Program, WithoutADisplayItSaysSoInOneLineNamingRender) {
  // The empty string stands for no DISPLAY at all, the other for a display number on which no
  // server is expected to answer.
  for (const char* display : {"", ":54321"}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // RunWindowTests sets this variable to offscreen when it is empty, and the child would inherit
    // it and find a platform. WAYLAND_DISPLAY goes too, so that Qt cannot use a Wayland session
    // instead.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (*display)
      env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    else
      env.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ANIMEFX_PROGRAM), {});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Qt aborts the process when it finds no usable platform, which would count as a crash here;
    // the program has to notice first and leave with code 1.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << display;
    EXPECT_EQ(process.exitCode(), 1) << display;
    // Exactly one line break, so no message of Qt's own may stand beside the program's line.
    EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("animefx render"))) << err.toStdString();
  }
}

TEST(Program, AnUnknownOptionIsRefusedBeforeTheWindowOpens) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // With a working platform, a missing display cannot be the cause of the refusal.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(ANIMEFX_PROGRAM), {QStringLiteral("--bogus"), QStringLiteral("photo.png")});
  // Fails if the program opened its window instead, since it would then go on running past the 30
  // seconds.
  ASSERT_TRUE(process.waitForFinished(30000));
  // Code 2 is for a wrong command line, apart from the 1 given when there is no display.
  EXPECT_EQ(process.exitCode(), 2);
  EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("--bogus")));
}

}  // namespace

// The tests need their own main because the application object must exist before a window is made,
// and it must outlive the tests.
int main(int argc, char** argv) { return window_testing::RunWindowTests(argc, argv); }
