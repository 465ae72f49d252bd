// Clips in the window: a video file opened shows one frame, the frame bar
// chooses another, and ファイル → 動画を書き出す… renders the whole cut with
// the look shown. The clips are lossless (FFV1), made by make_clip.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <optional>
#include <vector>

#include "document/clip_render.h"
#include "document/picture_io.h"
#include "document/render.h"
#include "document/video_files.h"
#include "tests/window_support.h"
#include "window/clip_export.h"
#include "window/clip_view.h"
#include "window/file_actions.h"
#include "window/look_history.h"
#include "window/status_line.h"

namespace {

using document::FilePath;
using imageops::Image;
using window_testing::ControlSettings;
using window_testing::Drain;
using testing_support::Difference;
using window_testing::Shown;

// Frame numbers count from 0, so 24 frames give 0 to 23, and the bar's maximum is expected to be
// kFrames - 1.
constexpr int kFrames = 24;

// Handles events until `done` says true; false after `ms` milliseconds.
bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before the clock, so one that already holds succeeds without handling
  // an event. Given a `done` that stays false, the function is a timed pause during which the
  // window goes on working.
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // processEvents returns at once when nothing is queued; the sleep keeps the loop from
    // spinning.
    QThread::msleep(1);
  }
  return true;
}

// Gives the frames in file order. Reading that ends early just makes the vector shorter, so
// callers check its size before they index it.
std::vector<Image> DecodeAll(const QString& path) {
  std::vector<Image> frames;
  document::VideoReader reader(FilePath::FromText(path));
  Image frame;
  while (reader.Read(frame)) frames.push_back(frame);
  return frames;
}

Image PictureOf(int width, int height) {
  Image picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Opaque, with red following x, green y and blue their sum, each wrapped to a byte. At (30,
      // 20): 270 wraps to 14, 260 to 4, and 250 stays, giving 0xFF0E04FA.
      picture.SetPixel(x, y, 0xFF000000u | ((x * 9u) & 255) << 16 | ((y * 13u) & 255) << 8 | (((x + y) * 5u) & 255));
    }
  return picture;
}

class WindowClip : public window_testing::WindowFixture {
 protected:
  WindowClip() : WindowFixture(PictureOf(40, 30)) {}

  // A failed ASSERT here keeps the test body from running, so the tests can rely on the clip being
  // there.
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
    clip_ = dir_.filePath(QStringLiteral("cut.mkv"));
    QProcess make;
    make.start(QStringLiteral(ANIMEFX_MAKE_CLIP), {clip_, QString::number(kFrames)});
    // Also false when the program could not be started, so this has to hold before the exit code
    // means anything.
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    // Lossless, so that every written frame can be compared.
    F().Cuts->Encoding = [](const FilePath&) {
      document::VideoEncoding encoding;
      encoding.codec = "ffv1";
      // FFV1 keeps what it is given, but the pixel format must not lose colour either: bgr0 holds
      // 8 bits for each of blue, green and red, with no chroma subsampling.
      encoding.pix_fmt = "bgr0";
      return encoding;
    };
  }

  // The ASSERT leaves this helper alone; a test that calls it goes on after a failure.
  void OpenClip() {
    ASSERT_TRUE(F().Files->OpenFile(clip_));
    Drain(F());
  }

  // A look with effects that use the picture's every part.
  void SetLook() {
    F().Edit16->setText(QStringLiteral("40"));
    F().CheckBox6->setChecked(true);  // glow
    F().CheckBox4->setChecked(true);  // light
    F().CheckBox1->setChecked(true);  // bleed
    Drain(F());
  }

  void ChooseAndWait(int number) {
    // A slider set to the value it already has emits no valueChanged, so `number` should differ
    // from the frame shown for a choice to be made.
    F().Clips->FrameSlider->setValue(number);
    ASSERT_TRUE(WaitFor([&] { return !F().Clips->Pending(); }));
    Drain(F());
  }

  // The still render of frame `number` of the clip with the controls' look.
  Image StillRender(int number) {
    // Decodes the frame from the file again and takes the look from the controls as they stand at
    // the call, so call it once the controls are final. The expected picture does not depend on
    // what the view shows.
    return document::RenderPicture(document::ReadClipFrame(FilePath::FromText(clip_), number), ControlSettings(F()));
  }

  // Hidden and system entries count too, so a temporary file left behind shows up. QDir sorts by
  // name unless told otherwise, which the expected lists rely on.
  QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

  QTemporaryDir dir_;
  QString clip_;
};

TEST_F(WindowClip, OpeningAClipShowsFrameZeroAndABarCountingItsFrames) {
  EXPECT_FALSE(F().Clips->Bar->isVisible());
  EXPECT_FALSE(F().Cuts->ExportAction->isEnabled());
  OpenClip();
  EXPECT_TRUE(F().Clips->Bar->isVisible());
  EXPECT_EQ(F().Clips->FrameSlider->maximum(), kFrames - 1);
  EXPECT_EQ(F().Clips->FrameBox->maximum(), kFrames - 1);
  EXPECT_EQ(F().Clips->FrameSlider->value(), 0);
  EXPECT_EQ(F().Clips->CountLabel->text(), QStringLiteral("/ %1").arg(kFrames));
  EXPECT_TRUE(F().Cuts->ExportAction->isEnabled());
  EXPECT_EQ(F().Status->NameLabel->text(), QStringLiteral("cut.mkv"));
  // Every effect off: the view is the frame itself.
  const Image first = document::ReadClipFrame(FilePath::FromText(clip_), 0);
  // Difference gives an empty text for equal pictures; otherwise its text appears in the failure
  // message.
  EXPECT_EQ(Difference(Shown(F()), first), "");
  EXPECT_NE(Difference(document::ReadClipFrame(FilePath::FromText(clip_), 1), first), "");  // the clip moves
}

TEST_F(WindowClip, ChoosingAFrameShowsItsStillRenderWithTheLookKept) {
  OpenClip();
  SetLook();
  const document::EffectSettings look = ControlSettings(F());
  const std::size_t steps = F().History->UndoSteps();
  EXPECT_EQ(Difference(Shown(F()), StillRender(0)), "");
  // Forward, then to the last frame, then back from 23 to 1: the frames cannot simply be read on
  // in file order.
  for (const int number : {7, kFrames - 1, 1}) {
    SCOPED_TRACE(number);
    ChooseAndWait(number);
    EXPECT_EQ(F().Clips->Frame(), number);
    EXPECT_EQ(F().Clips->FrameBox->value(), number);
    EXPECT_EQ(ControlSettings(F()), look);
    EXPECT_EQ(Difference(Shown(F()), StillRender(number)), "");
  }
  // The frame number typed chooses as the slider does.
  F().Clips->FrameBox->setValue(12);
  ASSERT_TRUE(WaitFor([&] { return !F().Clips->Pending(); }));
  Drain(F());
  EXPECT_EQ(F().Clips->FrameSlider->value(), 12);
  EXPECT_EQ(Difference(Shown(F()), StillRender(12)), "");
  // 名前を付けて保存… names the still after the clip and the frame.
  window_testing::AnswerTo<QFileDialog> save([](QFileDialog* dialog) {
    // Frame 12 is padded to five digits after the clip's base name. Rejecting the dialog
    // afterwards means that no still is written.
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("cut-00012.png"));
    dialog->reject();
  });
  F().Files->SaveAsAction->trigger();
  // The check inside the handler runs only if the dialog appears; the count proves that it did.
  EXPECT_EQ(save.answered, 1);
  // A frame changes the picture, not the look: no step to undo.
  EXPECT_EQ(F().History->UndoSteps(), steps);
  EXPECT_TRUE(F().Clips->IsOpen());
  EXPECT_EQ(F().Status->NameLabel->text(), QStringLiteral("cut.mkv"));
}

TEST_F(WindowClip, ALaterChoiceSupersedesOneStillBeingDecoded) {
  OpenClip();
  SetLook();
  // Asks for 1, 4, 7 and so on up to 22, with no waiting in the test between them. The final
  // choice, 5, is not among these, so a late frame from the loop would differ from the expected
  // one.
  for (int number = 1; number < kFrames; number += 3) F().Clips->FrameSlider->setValue(number);
  F().Clips->FrameSlider->setValue(5);
  ASSERT_TRUE(WaitFor([&] { return !F().Clips->Pending(); }));
  Drain(F());
  // Frames decoded for the choices before may still arrive: none is shown.
  WaitFor([] { return false; }, 200);
  Drain(F());
  EXPECT_EQ(F().Clips->Frame(), 5);
  EXPECT_EQ(F().Clips->FrameSlider->value(), 5);
  EXPECT_EQ(Difference(Shown(F()), StillRender(5)), "");
}

TEST_F(WindowClip, ExportWritesEveryFrameAsItsStillRender) {
  OpenClip();
  SetLook();
  ChooseAndWait(3);  // the frame shown has no say in the cut
  const QString out = dir_.filePath(QStringLiteral("out.mkv"));
  ASSERT_TRUE(F().Cuts->ExportTo(out));
  const std::vector<Image> written = DecodeAll(out);
  const std::vector<Image> input = DecodeAll(clip_);
  // Both sizes are asserted first because the loop below indexes both vectors up to kFrames.
  ASSERT_EQ(written.size(), static_cast<std::size_t>(kFrames));
  ASSERT_EQ(input.size(), static_cast<std::size_t>(kFrames));
  const document::EffectSettings look = ControlSettings(F());
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(Difference(written[i], document::RenderPicture(input[i], look)), "") << "frame " << i;
  // The input and the target are all that is left: the export has cleared away whatever else it
  // wrote in this folder.
  EXPECT_EQ(Files(), (QStringList{QStringLiteral("cut.mkv"), QStringLiteral("out.mkv")}));
  EXPECT_EQ(F().Clips->Frame(), 3);  // the window shows what it showed
}

TEST_F(WindowClip, CancellingTheExportLeavesNeitherTheTargetNorATemporaryFile) {
  OpenClip();
  SetLook();
  // The render waits at frame 4 until キャンセル has been pressed.
  F().Cuts->BeforeFrame = [this](std::int64_t number) {
    if (number != 4) return;
    // This wait handles no events, so it relies on being called off the window's thread, which
    // must stay free to serve the dialog. The limit of 30 seconds turns a cancel that does not
    // arrive into a failed test instead of a hang.
    QElapsedTimer clock;
    clock.start();
    while (!F().Cuts->CancelRequested() && clock.elapsed() < 30000) QThread::msleep(1);
  };
  struct Case {
    const char* name;
    QByteArray before;  // the target's bytes before; empty for none
  };
  for (const Case& c : {Case{"new.mkv", {}}, Case{"kept.mkv", "a file that stays as it was"}}) {
    SCOPED_TRACE(c.name);
    const QString out = dir_.filePath(QString::fromLatin1(c.name));
    if (!c.before.isEmpty()) {
      QFile file(out);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(c.before);
    }
    // Listed after the old target has been written, so the second case expects kept.mkv to be
    // there still, and the first expects no new name.
    const QStringList before = Files();
    // Set up before ExportTo, because the dialog opens and is answered while that call is still
    // running.
    window_testing::AnswerTo<QProgressDialog> cancel([](QProgressDialog* dialog) {
      auto* button = dialog->findChild<QPushButton*>();
      ASSERT_NE(button, nullptr);
      button->click();  // キャンセル, as a user presses it
    });
    // A cancelled export returns false, whereas a refused name or target throws, as the next test
    // shows.
    EXPECT_FALSE(F().Cuts->ExportTo(out));
    EXPECT_EQ(cancel.answered, 1);
    EXPECT_EQ(Files(), before);
    if (!c.before.isEmpty()) {
      QFile file(out);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), c.before);
    } else {
      EXPECT_FALSE(QFile::exists(out));
    }
  }
}

TEST_F(WindowClip, ExportRefusesNamesItCannotWriteAndTheClipItself) {
  OpenClip();
  // The first is a picture's name, not a video's; the second is the very file the frames are read
  // from, which writing would destroy.
  for (const QString& name : {QStringLiteral("still.png"), QStringLiteral("cut.mkv")}) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_THROW(F().Cuts->ExportTo(dir_.filePath(name)), std::exception);
  }
  // Through the menu, a failure shows in the window's box as plain text.
  F().Cuts->Encoding = [](const FilePath&) {
    document::VideoEncoding encoding;
    // An encoder name that can be found again in the message, which ties the box to this failure.
    encoding.codec = "no-such-encoder";
    return encoding;
  };
  std::string text;
  // Starts as something other than the expected PlainText, so the check below passes only if the
  // box set it.
  Qt::TextFormat format = Qt::AutoText;
  window_testing::AnswerTo<QMessageBox> box([&](QMessageBox* shown) {
    text = shown->text().toStdString();
    format = shown->textFormat();
    shown->accept();
  });
  window_testing::AnswerTo<QFileDialog> name([&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->objectName(), QStringLiteral("ExportCutDialog"));
    dialog->selectFile(dir_.filePath(QStringLiteral("bad.mkv")));
    // QFileDialog declares accept() protected; through QDialog it is public, and the virtual call
    // still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
  });
  F().Cuts->ExportAction->trigger();
  EXPECT_EQ(name.answered, 1);
  EXPECT_EQ(box.answered, 1);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_NE(text.find("no-such-encoder"), std::string::npos) << text;
  // Neither the refused names above nor the failed encoder has left a file.
  EXPECT_EQ(Files(), QStringList{QStringLiteral("cut.mkv")});
}

TEST_F(WindowClip, AStillOpenedOrPastedAfterwardsHidesTheBar) {
  const QString still = dir_.filePath(QStringLiteral("still.png"));
  document::WritePicture(picture_, FilePath::FromText(still), "png");
  struct Case {
    const char* name;
    std::function<void()> take;
  };
  const Case cases[] = {{"opened", [&] { ASSERT_TRUE(F().Files->OpenFile(still)); }},
                        {"pasted", [&] { Paste(picture_); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an open clip again, since the case before it ended with a still.
    OpenClip();
    ChooseAndWait(2);
    ASSERT_TRUE(F().Clips->Bar->isVisible());
    c.take();
    Drain(F());
    EXPECT_FALSE(F().Clips->IsOpen());
    EXPECT_FALSE(F().Clips->Bar->isVisible());
    EXPECT_FALSE(F().Cuts->ExportAction->isEnabled());
    EXPECT_EQ(Difference(Shown(F()), picture_), "");
    // A frame chosen before arrives no more.
    F().Clips->Choose(5);
    // There is no event to wait for when nothing should happen, so the view gets 100 ms in which a
    // stray frame could arrive.
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(Difference(Shown(F()), picture_), "");
  }
}

TEST_F(WindowClip, AFileThatIsNoClipChangesNothing) {
  Paste(picture_);
  Drain(F());
  const QString bad = dir_.filePath(QStringLiteral("notes.mp4"));
  {
    // The enclosing block destroys the QFile, which closes it and flushes the bytes before the
    // window opens the path.
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video at all");
  }
  EXPECT_THROW(F().Files->OpenFile(bad), std::exception);
  EXPECT_FALSE(F().Clips->Bar->isVisible());
  EXPECT_EQ(Difference(Shown(F()), picture_), "");
  // The open dialog offers clips beside pictures.
  const QStringList filters = window::FileActions::OpenFilters();
  // Exactly one filter may mention *.mkv; the failure message lists them all.
  EXPECT_TRUE(filters.filter(QStringLiteral("*.mkv")).size() == 1) << filters.join(QLatin1Char('|')).toStdString();
  for (const std::string& suffix : document::VideoReadSuffixes())
    EXPECT_TRUE(document::IsVideoName(FilePath::FromText(QStringLiteral("a.") + QString::fromStdString(suffix))))
        << suffix;
}

// A folder of numbered pictures opened as a clip: 1.png, 2.png and 10.png,
// which natural order puts in that order, and a file that is no picture.
class WindowSequence : public WindowClip {
 protected:
  void SetUp() override {
    WindowClip::SetUp();
    folder_ = dir_.filePath(QStringLiteral("frames"));
    ASSERT_TRUE(QDir().mkpath(folder_));
    for (const QString& name : {QStringLiteral("1.png"), QStringLiteral("2.png"), QStringLiteral("10.png")}) {
      // Each frame its own: shifted by its number.
      Image frame = PictureOf(40, 30);
      const int n = QFileInfo(name).completeBaseName().toInt();
      // Row n is painted over in a green of n * 20: for 10.png, row 10 becomes 0xFF00C800. A new
      // number must stay below the height of 30, and at 12 or less for the product to fit in a
      // byte.
      for (int x = 0; x < 40; ++x) frame.SetPixel(x, n, 0xFF000000u | (n * 20u) << 8);
      document::WritePicture(frame, FilePath::FromText(FrameFile(name)), "png");
    }
    QFile notes(FrameFile(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("no picture");
  }

  QString FrameFile(const QString& name) const { return QDir(folder_).filePath(name); }
  Image Frame(const QString& name) const { return document::ReadPicture(FilePath::FromText(FrameFile(name))); }

  QString folder_;
};

TEST_F(WindowSequence, TheMenuOpensAFolderAsAClipOfItsPicturesInNaturalOrder) {
  window_testing::AnswerTo<QFileDialog> choose([&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->selectFile(folder_);
    static_cast<QDialog*>(dialog)->accept();
  });
  F().Files->OpenSequenceAction->trigger();
  Drain(F());
  EXPECT_EQ(choose.answered, 1);
  ASSERT_TRUE(F().Clips->IsOpen());
  // Four files are in the folder; notes.txt is not counted.
  EXPECT_EQ(F().Clips->Frames(), 3);
  EXPECT_EQ(F().Clips->FrameSlider->maximum(), 2);
  EXPECT_EQ(F().Clips->CountLabel->text(), QStringLiteral("/ 3"));
  EXPECT_TRUE(F().Cuts->ExportAction->isEnabled());
  EXPECT_EQ(F().Status->NameLabel->text(), QStringLiteral("frames"));
  // Every effect off: the view is 1.png itself.
  EXPECT_EQ(Difference(Shown(F()), Frame(QStringLiteral("1.png"))), "");
  // If these two were equal, the checks below could not tell natural order from alphabetical
  // order, which puts 10.png before 2.png.
  ASSERT_NE(Difference(Frame(QStringLiteral("2.png")), Frame(QStringLiteral("10.png"))), "");

  SetLook();
  const document::EffectSettings look = ControlSettings(F());
  // The slider stands at 0, so going 2, 1, 0 makes each step a real change.
  const struct {
    int number;
    const char* file;
  } cases[] = {{2, "10.png"}, {1, "2.png"}, {0, "1.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ChooseAndWait(c.number);
    EXPECT_EQ(F().Clips->Frame(), c.number);
    EXPECT_EQ(ControlSettings(F()), look);
    EXPECT_EQ(Difference(Shown(F()), document::RenderPicture(Frame(QString::fromLatin1(c.file)), look)), "");
  }
}

TEST_F(WindowSequence, ExportWritesEachPictureAsItsStillRender) {
  ASSERT_TRUE(F().Files->OpenSequenceFolder(folder_));
  Drain(F());
  SetLook();
  ChooseAndWait(1);
  const QString out = dir_.filePath(QStringLiteral("out.mkv"));
  ASSERT_TRUE(F().Cuts->ExportTo(out));
  const std::vector<Image> written = DecodeAll(out);
  ASSERT_EQ(written.size(), 3u);
  const document::EffectSettings look = ControlSettings(F());
  // The order expected in the export: frame 2 is 10.png, though plain text order would make it
  // frame 1.
  const QString names[] = {QStringLiteral("1.png"), QStringLiteral("2.png"), QStringLiteral("10.png")};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Difference(written[i], document::RenderPicture(Frame(names[i]), look)), "") << "frame " << i;
  EXPECT_EQ(F().Clips->Frame(), 1);
}

TEST_F(WindowSequence, AFolderWithoutPicturesIsRefusedWithNothingChanged) {
  Paste(picture_);
  Drain(F());
  const QString empty = dir_.filePath(QStringLiteral("empty"));
  ASSERT_TRUE(QDir().mkpath(empty));
  QFile notes(QDir(empty).filePath(QStringLiteral("notes.txt")));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  // Opening for writing has created the file, so the folder holds an empty text file but no
  // picture.
  notes.close();
  std::string text;
  Qt::TextFormat format = Qt::AutoText;
  window_testing::AnswerTo<QMessageBox> box([&](QMessageBox* shown) {
    text = shown->text().toStdString();
    format = shown->textFormat();
    shown->accept();
  });
  window_testing::AnswerTo<QFileDialog> choose([&](QFileDialog* dialog) {
    dialog->selectFile(empty);
    static_cast<QDialog*>(dialog)->accept();
  });
  F().Files->OpenSequenceAction->trigger();
  Drain(F());
  EXPECT_EQ(choose.answered, 1);
  EXPECT_EQ(box.answered, 1);
  EXPECT_EQ(format, Qt::PlainText);
  // The message has to contain the name of the folder chosen.
  EXPECT_NE(text.find("empty"), std::string::npos) << text;
  EXPECT_FALSE(F().Clips->IsOpen());
  EXPECT_FALSE(F().Clips->Bar->isVisible());
  EXPECT_FALSE(F().Cuts->ExportAction->isEnabled());
  EXPECT_EQ(Difference(Shown(F()), picture_), "");
}

TEST_F(WindowSequence, AFrameOfAnotherSizeIsRefusedAsTheCommandLineRefusesIt) {
  // Replaces the 40 × 30 picture of the same name before the folder is opened.
  document::WritePicture(PictureOf(20, 10), FilePath::FromText(FrameFile(QStringLiteral("2.png"))), "png");
  // Opening still succeeds with the odd picture inside; the refusal comes when that frame is
  // chosen.
  ASSERT_TRUE(F().Files->OpenSequenceFolder(folder_));
  Drain(F());
  window_testing::ExceptionBoxWatch box;
  F().Clips->FrameSlider->setValue(1);
  ASSERT_TRUE(WaitFor([&] { return box.shown == 1; }));
  Drain(F());
  // Frame 1 is 20 × 10 where 40 × 30 is expected. Building the text with the document's own
  // function keeps the test valid if the wording changes.
  const std::string expected = document::FrameSizeMismatch(FilePath::FromText(FrameFile(QStringLiteral("2.png"))), 1,
                                                            20, 10, 40, 30);
  EXPECT_NE(box.text.find(expected), std::string::npos) << box.text;
  EXPECT_EQ(box.format, Qt::PlainText);
  // The slider had moved to 1, so it must be set back to agree with the frame still shown.
  EXPECT_EQ(F().Clips->Frame(), 0);
  EXPECT_EQ(F().Clips->FrameSlider->value(), 0);
  EXPECT_EQ(Difference(Shown(F()), Frame(QStringLiteral("1.png"))), "");
}

}  // namespace

int main(int argc, char** argv) { return window_testing::RunWindowTests(argc, argv); }
