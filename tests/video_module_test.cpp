// The video module (document/video_module.h): loaded from its place under
// the program's prefix the first time a clip is involved and never before,
// refused when it belongs to another build, errors crossing it both ways;
// and the real programs: stills without FFmpeg, a clear failure without
// the module. This program links no FFmpeg of its own.
#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "document/picture_error.h"
#include "document/picture_io.h"
#include "document/video_files.h"
#include "document/video_module.h"
#include "tests/test_support.h"

namespace {

using document::FilePath;
using imageops::Image;

// Whether a shared object whose path contains `name` is loaded.
bool Loaded(const std::string& name) {
  struct Search {
    const std::string& name;
    bool found = false;
  } search{name};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name && std::string(info->dlpi_name).find(s->name) != std::string::npos) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

FilePath PathIn(const QTemporaryDir& dir, const char* name) { return FilePath::FromText(dir.filePath(name)); }

// Writes `count` numbered pictures f1.png, f2.png, ... into `dir`.
std::vector<FilePath> WriteFrames(const QTemporaryDir& dir, int count) {
  std::vector<FilePath> frames;
  for (int i = 1; i <= count; ++i) {
    frames.push_back(FilePath::FromText(dir.filePath(QStringLiteral("f%1.png").arg(i))));
    document::WritePicture(testing_support::Opaque(testing_support::PatternImage(32, 24, i)), frames.back());
  }
  return frames;
}

// Runs first (the tests run in the order they are written): nothing has
// touched a clip yet in this process.
TEST(VideoModule, IsLoadedTheFirstTimeAClipIsInvolvedAndNotBefore) {
  const std::string module = document::video_module::ModulePath();
  ASSERT_FALSE(Loaded("libavcodec")) << "this test program must not link FFmpeg";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Stills, and the names of clips, need no FFmpeg.
  const std::vector<FilePath> frames = WriteFrames(dir, 2);
  EXPECT_EQ(document::ReadPicture(frames[0]).Width(), 32);
  EXPECT_TRUE(document::IsVideoName(PathIn(dir, "a.mkv")));
  EXPECT_TRUE(document::IsFramePattern(PathIn(dir, "f%d.png")));
  EXPECT_EQ(document::PatternName(PathIn(dir, "f%03d.png"), 7), PathIn(dir, "f007.png"));
  EXPECT_FALSE(Loaded(module));
  EXPECT_FALSE(Loaded("libavcodec"));

  const std::vector<std::string> encoders = document::VideoEncoderNames();
  EXPECT_NE(std::find(encoders.begin(), encoders.end(), "ffv1"), encoders.end());
  EXPECT_TRUE(Loaded(module));
  EXPECT_TRUE(Loaded("libavcodec"));
}

TEST(VideoModule, LivesUnderTheProgramsPrefixAsInstalled) {
  // This program is in the build tree's tests/, as the installed one is in
  // bin/: the module is where it is built.
  EXPECT_EQ(document::video_module::ModulePath(),
            QFileInfo(QStringLiteral(ANIMEFX_VIDEO_MODULE_FILE)).canonicalFilePath().toStdString());
}

TEST(VideoModule, RefusesACallerOfAnotherBuild) {
  void* module = dlopen(ANIMEFX_VIDEO_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto entry = reinterpret_cast<document::video_module::Entry>(dlsym(module, document::video_module::kEntryName));
  ASSERT_NE(entry, nullptr);
  using Handshake = document::video_module::Handshake;
  const Handshake own = document::video_module::OwnHandshake();
  EXPECT_NE(entry(&own), nullptr);
  EXPECT_EQ(entry(nullptr), nullptr);
  struct Case {
    const char* what;
    void (*change)(Handshake&);
  };
  const Case cases[] = {
      {"another interface", [](Handshake& h) { ++h.interface_version; }},
      {"another table of operations", [](Handshake& h) { h.operations += 8; }},
      {"another VideoJob", [](Handshake& h) { h.job += 8; }},
      {"another VideoEncoding", [](Handshake& h) { h.encoding -= 8; }},
      {"another FilePath", [](Handshake& h) { h.file_path += 8; }},
      {"another Image", [](Handshake& h) { h.image += 8; }},
  };
  for (const Case& c : cases) {
    Handshake other = own;
    c.change(other);
    EXPECT_EQ(entry(&other), nullptr) << c.what;
  }
  // The module stays loaded, as it does in a program: unloading it would
  // unload FFmpeg's libraries, whose memory of their own would then show as
  // leaked.
}

TEST(VideoModule, ErrorsCrossItBothWays) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // From the module: its failure is the program's PictureError.
  try {
    document::VideoReader reader(PathIn(dir, "missing.mkv"));
    ADD_FAILURE() << "a missing clip opened";
  } catch (const document::PictureError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot read '" + dir.filePath("missing.mkv").toStdString() + "': ", 0), 0u)
        << e.what();
  }
  // From the program's render, through the module, back to the program;
  // the clip's temporary file (the program's ReplaceFile) is gone after.
  document::VideoJob job;
  job.input_frames = WriteFrames(dir, 3);
  job.output = PathIn(dir, "out.mkv");
  job.encoding.codec = "ffv1";
  job.render = [](const Image& source, std::int64_t number) -> const Image& {
    if (number == 1) throw document::PictureError("frame 1 refused");
    return source;
  };
  try {
    document::RenderVideo(job);
    ADD_FAILURE() << "the render went on";
  } catch (const document::PictureError& e) {
    EXPECT_STREQ(e.what(), "frame 1 refused");
  }
  const QStringList left = QDir(dir.path()).entryList({QStringLiteral("*out*")}, QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST(VideoModule, AClipRoundTripsThroughIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  document::VideoJob job;
  job.input_frames = WriteFrames(dir, 3);
  job.frame_rate = {10, 1};
  job.output = PathIn(dir, "out.mkv");
  job.encoding.codec = "ffv1";
  job.encoding.pix_fmt = "bgr0";
  job.render = [](const Image& source, std::int64_t) -> const Image& { return source; };
  ASSERT_EQ(document::RenderVideo(job), 3);
  EXPECT_EQ(document::CountVideoFrames(job.output), 3);
  document::VideoReader reader(job.output);
  EXPECT_EQ(reader.Width(), 32);
  EXPECT_EQ(reader.Height(), 24);
  EXPECT_EQ(reader.AnnouncedFrames(), 3);
  Image frame;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(reader.Read(frame));
    EXPECT_EQ(reader.FrameNumber(), i);
    const document::TimeStamp time = reader.Time();
    EXPECT_EQ(time.value * time.num * 10, static_cast<std::int64_t>(i) * time.den);  // i/10 s
    EXPECT_EQ(testing_support::Difference(frame, document::ReadPicture(job.input_frames[static_cast<std::size_t>(i)])),
              "");
  }
  EXPECT_FALSE(reader.Read(frame));
}

// --- The real programs ---------------------------------------------------------

struct Ran {
  int status = -1;
  std::string err;
};

Ran RunProgram(const QString& program, const QStringList& args, const QStringList& extra_environment = {}) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const QString& entry : extra_environment)
    environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
  process.setProcessEnvironment(environment);
  process.start(program, args);
  process.waitForFinished(120000);
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardError().toStdString()};
}

class VideoModuleProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    frames_ = WriteFrames(dir_, 2);
  }
  QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

  QTemporaryDir dir_;
  std::vector<FilePath> frames_;
};

TEST_F(VideoModuleProgram, StillsAndItsOwnTextsLoadNoFfmpeg) {
  const QString program = QStringLiteral(ANIMEFX_PROGRAM);
  const QStringList stills[] = {
      {"render", "--version"},
      {"render", "--help"},
      {"render", Path("f1.png"), "-o", Path("still.jpg"), "--glow", "--bleed"},
  };
  for (const QStringList& args : stills) {
    const Ran ran = RunProgram(program, args, {"LD_DEBUG=files"});
    EXPECT_EQ(ran.status, 0) << args.join(' ').toStdString();
    // The loader's log names every library it loads (Qt's among them).
    EXPECT_NE(ran.err.find("libQt6Core"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find("libavcodec"), std::string::npos) << args.join(' ').toStdString();
    EXPECT_EQ(ran.err.find("libanimefx-video"), std::string::npos) << args.join(' ').toStdString();
  }
  const Ran clip = RunProgram(program, {"render", Path("f%d.png"), "-o", Path("clip.mkv"), "--video-codec=ffv1"},
                       {"LD_DEBUG=files"});
  EXPECT_EQ(clip.status, 0);
  EXPECT_NE(clip.err.find("libanimefx-video"), std::string::npos);
  EXPECT_NE(clip.err.find("libavcodec"), std::string::npos);
}

TEST_F(VideoModuleProgram, TheHelperInLibexecFindsItToo) {
  ASSERT_EQ(RunProgram(QStringLiteral(ANIMEFX_PROGRAM), {"render", Path("f%d.png"), "-o", Path("clip.mkv"), "--quiet"}).status,
            0);
  QProcess frames;
  frames.start(QStringLiteral(ANIMEFX_VIDEO_FRAMES), {Path("clip.mkv")});
  ASSERT_TRUE(frames.waitForFinished(60000));
  EXPECT_EQ(frames.exitCode(), 0) << frames.readAllStandardError().toStdString();
  EXPECT_EQ(frames.readAllStandardOutput().toStdString(), "2\n");
}

TEST_F(VideoModuleProgram, WithoutTheModuleAClipFailsInOneLineAndStillsWork) {
  // The program alone in a prefix of its own, with no lib/animefx/.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("bin")));
  const QString program = Path("bin/animefx");
  ASSERT_TRUE(QFile::copy(QStringLiteral(ANIMEFX_PROGRAM), program));
  const std::string missing = QDir(dir_.path()).canonicalPath().toStdString() + "/" ANIMEFX_VIDEO_MODULE_IN_PREFIX;
  const std::string why =
      "video support is not installed: " + missing + ": cannot open shared object file: No such file or directory\n";
  struct Case {
    QStringList args;
    std::string err;
  };
  const Case cases[] = {
      {{"render", Path("f%d.png"), "-o", Path("clip.mp4")}, "animefx render: " + why},
      {{"render", Path("clip.mkv"), "-o", Path("frame%d.png")}, "animefx render: " + why},
      {{"join", Path("a.mkv"), Path("b.mkv"), "-o", Path("whole.mkv")}, "animefx join: " + why},
  };
  for (const Case& c : cases) {
    const Ran ran = RunProgram(program, c.args);
    EXPECT_EQ(ran.status, 1) << c.args.join(' ').toStdString();
    EXPECT_EQ(ran.err, c.err);
  }
  EXPECT_EQ(RunProgram(program, {"render", Path("f1.png"), "-o", Path("still.png"), "--glow"}).status, 0);
  EXPECT_TRUE(QFile::exists(Path("still.png")));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
