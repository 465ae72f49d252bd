// Opening and saving while the window goes on working: the pictures and
// files they give, calling them off (中止, Esc), an open replaced by another
// one, and the window's event loop never held up for long while a large
// photo opens and saves.
#include <gtest/gtest.h>
#include <time.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTemporaryDir>
#include <limits>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <random>

#include "tests/picture_files_support.h"
#include "tests/window_support.h"
#include "window/file_actions.h"
#include "window/file_work.h"

namespace {

using document::EffectSettings;
using imageops::Image;
using testing_support::Difference;
using testing_support::PatternImage;
using window::TForm1;
using namespace window_testing;

// Runs `action` once, inside the event handling of the first file work
// that runs from now on.
class WhileWorkRuns {
 public:
  WhileWorkRuns(TForm1& form, std::function<void()> action) : action_(std::move(action)) {
    poll_.setInterval(1);
    QObject::connect(&poll_, &QTimer::timeout, [this, &form] {
      if (!form.Work->Running()) return;
      poll_.stop();
      ++ran;
      action_();
    });
    poll_.start();
  }
  int ran = 0;

 private:
  std::function<void()> action_;
  QTimer poll_;
};

class FileWork : public WindowFixture {
 protected:
  FileWork() : WindowFixture(Opaque(PatternImage(30, 24, 1))) {}
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
  }
  QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  QString Write(const Image& picture, const char* name) {
    const QString path = Path(name);
    document::WritePicture(picture, path);
    return path;
  }
  QStringList Entries() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }
  // A picture whose file takes a while to decode and encode: noise.
  static const Image& Slow() {
    static const Image picture = Opaque(PatternImage(3000, 2000, 7));
    return picture;
  }

  QTemporaryDir dir_;
};

TEST_F(FileWork, OpenAndSaveGiveThePicturesAndFilesOfTheCommandLine) {
  const Image picture = Opaque(PatternImage(301, 203, 3));
  for (const char* suffix : {"png", "bmp", "jpg", "tiff"}) {
    SCOPED_TRACE(suffix);
    const QString in = Write(picture, (std::string("in.") + suffix).c_str());
    ASSERT_TRUE(F().Files->OpenFile(in));
    const Image read = document::ReadPicture(in);
    ASSERT_TRUE(F().Layers.Source);
    EXPECT_EQ(Difference(*F().Layers.Source, read), "");
    EXPECT_EQ(Difference(*F().Layers.Composite, read), "");
    EXPECT_EQ(Difference(Shown(F()), read), "");
    EXPECT_EQ(F().Files->CurrentFile(), QFileInfo(in).absoluteFilePath());
    EXPECT_FALSE(window::PasteBusy);
    EXPECT_FALSE(F().Work->Running());

    F().CheckBox6->setChecked(true);
    F().CheckBox4->setChecked(true);
    Drain(F());
    const QString out = Path((std::string("out.") + suffix).c_str());
    const QString reference = Path((std::string("reference.") + suffix).c_str());
    F().Files->SaveFile(out);
    // As the command line writes it: with the metadata the input carries.
    document::PictureExtras extras;
    document::ReadPictureWithin(
        document::FilePath::FromText(in), std::numeric_limits<std::uint64_t>::max(),
        [](int, int) { return std::uint64_t{0}; }, "", extras);
    document::WritePictureKeeping(*F().Layers.Composite, reference, extras.metadata);
    EXPECT_EQ(testing_support::ReadFileBytes(out.toStdString()), testing_support::ReadFileBytes(reference.toStdString()));
    EffectSettings s = ControlSettings(F());
    EXPECT_EQ(Difference(Shown(F()), document::RenderPicture(read, s)), "");
    EXPECT_EQ(F().Files->CurrentFile(), QFileInfo(out).absoluteFilePath());
    EXPECT_FALSE(F().Unsaved->Unsaved());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(F().statusBar()->currentMessage().isEmpty());
    EXPECT_FALSE(F().Work->CancelButton->isVisible());
  }
}

// Called off by 中止 or by Esc over the window, a save leaves no file (and
// no temporary one), a file it would have replaced as it was, and the
// result unsaved.
TEST_F(FileWork, ASaveCalledOffLeavesNoFileAndTheFileBeforeAsItWas) {
  struct Case {
    const char* name;
    bool existing;
    std::function<void(TForm1&)> call_off;
  };
  const Case cases[] = {
      {"中止, new file", false, [](TForm1& f) { f.Work->CancelButton->click(); }},
      {"中止, existing file", true, [](TForm1& f) { f.Work->CancelButton->click(); }},
      {"Esc on the picture", true, [](TForm1& f) { QTest::keyClick(f.Image2, Qt::Key_Escape); }},
      {"Esc in a value field", false, [](TForm1& f) { QTest::keyClick(f.Edit6, Qt::Key_Escape); }},
  };
  Paste(Slow());
  F().CheckBox6->setChecked(true);
  Drain(F());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& name : Entries()) QFile::remove(QDir(dir_.path()).filePath(name));
    const QString path = Path("result.png");
    QByteArray before;
    if (c.existing) {
      Write(picture_, "result.png");
      before = testing_support::ReadFileBytes(path.toStdString());
    }
    bool was_visible = false;
    WhileWorkRuns call_off(F(), [&] {
      was_visible = F().Work->CancelButton->isVisible();
      c.call_off(F());
    });
    F().Files->SaveFile(path);
    EXPECT_EQ(call_off.ran, 1);
    EXPECT_TRUE(was_visible);
    EXPECT_EQ(Entries(), c.existing ? QStringList{QStringLiteral("result.png")} : QStringList());
    if (c.existing) {
      EXPECT_EQ(testing_support::ReadFileBytes(path.toStdString()), before);
    }
    EXPECT_TRUE(F().Unsaved->Unsaved());
    EXPECT_TRUE(F().Files->CurrentFile().isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(F().Work->Running());
  }
  // Not called off, the same save writes the file.
  F().Files->SaveFile(Path("result.png"));
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("result.png")});
  EXPECT_EQ(Difference(document::ReadPicture(Path("result.png")), *F().Layers.Composite), "");
}

// Called off, an open leaves the picture, its look and its file as they
// were; a step through the list goes back to where it was.
TEST_F(FileWork, AnOpenCalledOffKeepsThePictureShownBefore) {
  const QString before = Write(picture_, "before.png");
  const QString slow = Write(Slow(), "slow.png");
  for (const bool by_key : {false, true}) {
    SCOPED_TRACE(by_key ? "Esc" : "中止");
    ASSERT_TRUE(F().Files->OpenFile(before));
    F().CheckBox6->setChecked(true);
    F().TrackBar8->setValue(70);
    Drain(F());
    const EffectSettings look = ControlSettings(F());
    const Image shown = Shown(F());
    const int pictures = F().PicturesTaken;
    WhileWorkRuns call_off(F(), [&] {
      if (by_key)
        QTest::keyClick(F().TabSheet1, Qt::Key_Escape);
      else
        F().Work->CancelButton->click();
    });
    EXPECT_FALSE(F().Files->OpenFile(slow));
    EXPECT_EQ(call_off.ran, 1);
    Drain(F());
    EXPECT_EQ(Difference(*F().Layers.Source, picture_), "");
    EXPECT_EQ(Difference(Shown(F()), shown), "");
    EXPECT_EQ(ControlSettings(F()), look);
    EXPECT_EQ(F().PicturesTaken, pictures);
    EXPECT_EQ(F().Files->CurrentFile(), QFileInfo(before).absoluteFilePath());
    EXPECT_FALSE(window::PasteBusy);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
}

// An open, or a paste, while an open reads its file replaces it: the first
// one's picture is dropped, whenever its reading ends.
TEST_F(FileWork, AnOpenOrAPasteWhileAnOpenRunsReplacesIt) {
  const Image other = Opaque(PatternImage(41, 17, 5));
  const QString slow = Write(Slow(), "slow.png");
  const QString second = Write(other, "second.png");
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    QString file;  // the file held afterwards
  };
  const Case cases[] = {
      {"open", [&] { F().Files->OpenFile(second); }, QFileInfo(second).absoluteFilePath()},
      {"paste", [&] { Paste(other); }, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Paste(picture_);
    Drain(F());
    WhileWorkRuns meanwhile(F(), c.meanwhile);
    EXPECT_TRUE(F().Files->OpenFile(slow));
    EXPECT_EQ(meanwhile.ran, 1);
    // The first reading may still go on aside; nothing takes its picture.
    QTest::qWait(200);
    Drain(F());
    ASSERT_TRUE(F().Layers.Source);
    EXPECT_EQ(Difference(*F().Layers.Source, other), "");
    EXPECT_EQ(Difference(Shown(F()), other), "");
    EXPECT_EQ(F().Files->CurrentFile(), c.file);
    EXPECT_FALSE(window::PasteBusy);
    EXPECT_FALSE(F().Work->Running());
  }
}

// The longest time the window's event loop went without serving a timer,
// in wall-clock time and in the window thread's own CPU time. The CPU time
// is what the thread spent on its own work, which a loaded machine's other
// programs do not lengthen.
class EventLoopGaps {
 public:
  EventLoopGaps() {
    tick_.setInterval(2);
    QObject::connect(&tick_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    wall_.start();
    cpu_ = ThreadCpuMs();
    tick_.start();
  }
  void Stop() {
    Tick();
    tick_.stop();
  }
  double longest_wall_ms = 0, longest_cpu_ms = 0;

 private:
  static double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  }
  void Tick() {
    const double cpu = ThreadCpuMs();
    longest_wall_ms = std::max(longest_wall_ms, wall_.nsecsElapsed() / 1e6);
    longest_cpu_ms = std::max(longest_cpu_ms, cpu - cpu_);
    wall_.restart();
    cpu_ = cpu;
  }
  QTimer tick_;
  QElapsedTimer wall_;
  double cpu_ = 0;
};

// While a 6000 × 4000 photo opens and its result is saved, the window's
// thread serves a timer (and a repaint) within 50 ms of its own time
// throughout; the reading and writing themselves take seconds.
TEST_F(FileWork, TheWindowAnswersWhileALargePhotoOpensAndSaves) {
  constexpr int kWidth = 6000, kHeight = 4000;
  Image photo(kWidth, kHeight);
  std::mt19937 rng(11);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      photo.SetPixel(x, y, 0xFF000000u | ((x / 7 + y / 5) & 0xFF) | (((x * y) >> 9) & 0xFF) << 8 | (rng() % 8) << 16);
  const QString path = Write(photo, "photo.jpg");
  Paste(picture_);
  Drain(F());

  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"open", [&] { ASSERT_TRUE(F().Files->OpenFile(path)); }},
      {"save", [&] { F().Files->SaveFile(Path("result.png")); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    int repaints = 0;
    QTimer repaint;  // the view asked to repaint all along
    repaint.setInterval(10);
    QObject::connect(&repaint, &QTimer::timeout, [&] {
      F().ProgressBar1->repaint();
      ++repaints;
    });
    EventLoopGaps gaps;
    QElapsedTimer took;
    took.start();
    gaps.Start();
    repaint.start();
    QCoreApplication::processEvents();
    step.run();
    QCoreApplication::processEvents();
    gaps.Stop();
    repaint.stop();
    std::printf("%s: %lld ms; longest gap of the event loop %.1f ms (%.1f ms of the window thread's time)\n",
                step.name, static_cast<long long>(took.elapsed()), gaps.longest_wall_ms, gaps.longest_cpu_ms);
    EXPECT_LE(gaps.longest_cpu_ms, 50.0);
    // A window thread that sat waiting for the work would spend no time of
    // its own meanwhile: the wall-clock gaps stay far below the seconds the
    // work takes, with room for a busy machine's scheduling.
    EXPECT_LT(gaps.longest_wall_ms, 1000.0);
    EXPECT_GT(repaints, 0);
  }
  ASSERT_TRUE(F().Layers.Source);
  EXPECT_EQ(F().Layers.Source->Width(), kWidth);
  EXPECT_EQ(Difference(document::ReadPicture(Path("result.png")), document::ReadPicture(path)), "");
}

}  // namespace

int main(int argc, char** argv) { return window_testing::RunWindowTests(argc, argv); }
