// The window on a real X display (run under Xvfb), exchanging pictures with
// another program through the system clipboard: xclip.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include "tests/window_support.h"

namespace {

using imageops::Image;
using testing_support::Difference;
using window::TForm1;
using namespace window_testing;

// Runs a program to its end while this program goes on serving its events
// (xclip asks us for the clipboard's contents while it runs).
QByteArray RunServing(const QString& program, const QStringList& arguments, int* status = nullptr) {
  // The loop ends when the process is no longer running, which is also the state after a failed
  // start, or once 20 seconds have passed. Standard output is collected only after that, so the
  // caller gets it in one piece.
  QProcess process;
  process.start(program, arguments);
  QElapsedTimer clock;
  clock.start();
  while (process.state() != QProcess::NotRunning && clock.elapsed() < 20000) {
    // Both calls are needed on each turn: processEvents lets this program answer the clipboard
    // requests that xclip is waiting for, and waitForFinished lets the process advance while
    // sleeping up to 10 ms, so the loop does not spin.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    process.waitForFinished(10);
  }
  if (status) *status = process.exitCode();
  return process.readAllStandardOutput();
}

// The condition is tested before any event is served, so one that already holds returns at once.
// It may run many times within the 10 seconds and should therefore have no side effects.
bool WaitFor(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

TEST(RealClipboard, AnotherProgramsPictureIsPastedAndTheCompositeReadBackByIt) {
  QTemporaryDir dir;
  const Image picture = Opaque(testing_support::PatternImage(37, 23, 4));
  const QString file = dir.filePath(QStringLiteral("offered.png"));
  ASSERT_TRUE(document::QImageFromImage(picture).save(file));

  // Another program puts a PNG on the clipboard.
  int status = -1;
  // xclip stays in the background to serve the selection after the command itself has returned, so
  // status 0 can be seen here while the picture is still on offer.
  RunServing(QStringLiteral("xclip"),
             {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
              QStringLiteral("image/png"), QStringLiteral("-i"), file},
             &status);
  ASSERT_EQ(status, 0);
  // The change of clipboard owner reaches this program as an X event, so the new contents are
  // waited for instead of being read straight after xclip returns.
  ASSERT_TRUE(WaitFor([] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasImage();
  }));

  auto form = MakeForm();
  form->show();
  form->P1Click(form->P1);
  ASSERT_TRUE(form->Layers.Source);
  EXPECT_EQ(Difference(*form->Layers.Source, picture), "");

  form->CheckBox6->setChecked(true);
  form->CheckBox5->setChecked(true);
  Drain(*form);
  form->N1Click(form->N1);
  // The expected picture is copied before xclip runs again, because RunServing handles this
  // window's events and the comparison should not depend on what they do to the layers.
  const Image composite = Opaque(*form->Layers.Composite);

  // The other program reads our picture back.
  const QByteArray targets =
      RunServing(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                           QStringLiteral("-t"), QStringLiteral("TARGETS"), QStringLiteral("-o")});
  // TARGETS is the X selection target that lists the formats the owner offers, so this checks the
  // offer itself before the PNG is requested.
  EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
  const QByteArray png = RunServing(QStringLiteral("xclip"),
                                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                     QStringLiteral("image/png"), QStringLiteral("-o")},
                                    &status);
  ASSERT_EQ(status, 0);
  const QImage read_back = QImage::fromData(png, "PNG");
  ASSERT_FALSE(read_back.isNull());
  EXPECT_EQ(Difference(document::ImageFromQImage(read_back), composite), "");
}

TEST(RealWindow, ClosingTheWindowEndsTheLoopWithStatusZeroAndFreesThePicture) {
  auto form = std::make_unique<TForm1>();
  form->show();
  PutOnClipboard(Opaque(testing_support::PatternImage(8, 8, 1)));
  ASSERT_TRUE(WaitFor([] { return QGuiApplication::clipboard()->mimeData()->hasImage(); }));
  form->P1Click(form->P1);
  ASSERT_TRUE(form->Layers.Source);
  // The timer fires only once exec below is serving events. Closing the last window makes Qt leave
  // the loop with status 0. With the form as context object, the call is dropped if the form is
  // gone by then.
  QTimer::singleShot(50, form.get(), [&] { form->close(); });
  EXPECT_EQ(QApplication::exec(), 0);
  // The form outlives the loop because the unique_ptr still owns it, so its destroy handler is
  // called by hand and the layers can be inspected afterwards.
  form->FormDestroy(form.get());
  EXPECT_TRUE(form->Layers.Empty());
}

// The window's name as window managers read it (_NET_WM_NAME).
QString WindowManagerName(const QWidget& window) {
  QProcess xprop;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A UTF-8 locale makes xprop print a name with non-ASCII characters as text instead of as
  // escapes.
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  xprop.setProcessEnvironment(env);
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                        QStringLiteral("-notype"), QStringLiteral("_NET_WM_NAME")});
  if (!xprop.waitForFinished(10000)) return QStringLiteral("(xprop did not finish)");
  const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  // The name lies between the first and the last quote, so quotes inside it survive. For
  // _NET_WM_NAME = "ab" the quotes stand at 15 and 18, and mid(16, 2) gives ab. Without two quotes
  // the whole output is returned, which puts xprop's own message in the failure text.
  const int first = out.indexOf(QLatin1Char('"')), last = out.lastIndexOf(QLatin1Char('"'));
  return first >= 0 && last > first ? out.mid(first + 1, last - first - 1) : out;
}

TEST(RealWindow, TheWindowManagerSeesExactlyTheCaptionAlsoWhenABlurGivesUp) {
  auto form = MakeForm();
  form->show();
  ASSERT_TRUE(WaitFor([&] { return form->windowHandle() && form->windowHandle()->isExposed(); }));
  const QString caption = QString::fromUtf8(window::kCaption);
  EXPECT_TRUE(WaitFor([&] { return WindowManagerName(*form) == caption; })) << WindowManagerName(*form).toStdString();

  // A diffuse blur superseded in its event handling writes its numbers in the title.
  PutOnClipboard(Opaque(testing_support::PatternImage(12, 250, 2)));
  ASSERT_TRUE(WaitFor([] { return QGuiApplication::clipboard()->mimeData()->hasImage(); }));
  form->P1Click(form->P1);
  form->CheckBox2->setChecked(true);
  // The low bound moves from 40 to 45 while the blur is under way. The title expected below shows
  // both values of that bound, then the high bound, which stayed at 200.
  InPump(5, [&] { form->TrackBar1->setValue(45); });
  form->Timer2->Elapse();
  ASSERT_EQ(form->windowTitle(), QStringLiteral("40/45 : 200/200"));
  EXPECT_TRUE(WaitFor([&] { return WindowManagerName(*form) == QStringLiteral("40/45 : 200/200"); }))
      << WindowManagerName(*form).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  // The application object has to exist before any widget or clipboard is used, and it lives until
  // the tests have returned.
  window::TApplication app(argc, argv);
  window::SetUpApplication();  // as the program does
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
