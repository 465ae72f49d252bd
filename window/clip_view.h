// Clips in the window: a video file, or a folder of numbered pictures (a
// frame sequence, each frame a picture file), opened shows one frame at a
// time.
//
// Under the picture a bar with a slider and a frame number chooses the
// frame. The frame chosen is decoded on a thread of its own (a video is
// read from its start up to it, a sequence reads that one picture), and a
// later choice supersedes one still being decoded; the frame then takes
// the place of the source picture as a paste does, while the look the
// controls hold stays, so the view shows the still render of that frame. Opening a clip shows frame 0 with every
// effect off, as opening a picture does. Once another picture is opened,
// pasted or dropped, the clip is let go and the bar hides.
#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QObject>
#include <QSlider>
#include <QSpinBox>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "document/picture_files.h"
#include "imageops/image.h"

namespace window {

class TForm1;

class ClipView : public QObject {
  Q_DECLARE_TR_FUNCTIONS(ClipView)

 public:
  // Puts the frame bar, hidden, under the form's picture.
  explicit ClipView(TForm1& form);
  // Lets a frame still being decoded end aside, its result dropped.
  ~ClipView() override;

  QWidget* Bar;           // shown while a clip is open
  QSlider* FrameSlider;   // 0 .. frames − 1
  QSpinBox* FrameBox;     // the same number, typed
  QLabel* CountLabel;     // "/ frames"

  // Whether the window opens `path` as a clip: a video file by its name.
  static bool IsClipName(const QString& path);

  // Reads the clip's frame count and frame 0 off the window's thread (as
  // FileWork runs an open, 中止 calling it off) and shows frame 0 as an
  // opened picture, every effect off. False when called off or when a
  // paste or another open came first; throws when the file cannot be read,
  // changing nothing.
  bool Open(const QString& path);

  // Opens a folder of pictures as a clip, its frames the folder's pictures
  // in natural order (document::FolderFrames, as the command line takes
  // a folder), and shows frame 0 as Open does. Throws, changing nothing,
  // when the folder holds no pictures or frame 0 cannot be read; a frame
  // chosen later that is not frame 0's size is refused as the command line
  // refuses it.
  bool OpenSequence(const QString& folder);

  bool IsOpen() const { return !file_.isEmpty(); }
  QString File() const { return file_; }  // the clip (or folder) open, absolute; empty when none
  // The picture files of the sequence open; empty for a video file.
  const std::vector<document::FilePath>& Sequence() const { return sequence_; }
  std::int64_t Frames() const { return frames_; }
  std::int64_t Frame() const { return shown_; }  // the frame the view holds
  // True while a chosen frame has not been shown yet.
  bool Pending() const { return wanted_ != shown_; }

  // Chooses a frame, as the slider does: decoded aside, then shown.
  void Choose(std::int64_t number);

  // Told by the form each time a picture replaces the one it holds.
  void PictureTaken();
  // Told when a clip opens or is let go.
  std::function<void()> Changed;

 private:
  struct First {
    std::int64_t frames = 0;
    imageops::Image picture;
  };
  // Reads the frame count and frame 0 off the window's thread, then shows
  // the clip; `sequence` is kept for the frames chosen later.
  bool OpenWith(const QString& path, std::function<void(First&)> read, std::vector<document::FilePath> sequence);
  void Close();
  void ShowNumber(std::int64_t number);
  void Arrived(unsigned generation, std::int64_t number, imageops::Image frame, std::exception_ptr error);
  void TryTake();
  void Take(std::int64_t number, imageops::Image frame);

  TForm1& form_;
  QString file_;
  std::vector<document::FilePath> sequence_;
  int width_ = 0, height_ = 0;  // frame 0's size
  std::int64_t frames_ = 0;
  std::int64_t shown_ = -1;
  std::int64_t wanted_ = -1;
  bool taking_ = false;  // a frame of this clip is replacing the picture
  // Bumped by every choice and every clip: a decode of another is dropped.
  std::shared_ptr<std::atomic<unsigned>> generation_ = std::make_shared<std::atomic<unsigned>>(0);
  struct Waiting {
    unsigned generation;
    std::int64_t number;
    imageops::Image frame;
  };
  std::optional<Waiting> waiting_;  // decoded while the window was busy
  QThreadPool pool_;
};

}  // namespace window
