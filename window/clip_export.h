// ファイル → 動画を書き出す…: the whole cut of the clip open, every frame
// given the still render of the look the controls hold, written to a new
// video file (mp4, mkv, mov or webm).
//
// The frames are rendered and encoded on a thread of their own while a
// progress dialog counts them; キャンセル there stops the render, and no
// file is left behind, neither the target nor the temporary one it is
// written through. A file of that name is replaced only once the new one is
// whole.
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <functional>

#include "document/video_files.h"

namespace window {

class TForm1;

class ClipExport : public QObject {
  Q_DECLARE_TR_FUNCTIONS(ClipExport)

 public:
  // Puts 動画を書き出す… into the ファイル menu, after 上書き保存; it is
  // enabled only while a clip is open (TForm1::Clips).
  explicit ClipExport(TForm1& form);
  ~ClipExport() override;

  QAction* ExportAction;  // 動画を書き出す…

  // The encoding a file gets: the container's usual one unless set (tests
  // choose a lossless one).
  std::function<document::VideoEncoding(const document::FilePath& output)> Encoding;
  // Called on the rendering thread before each frame is rendered; for tests.
  std::function<void(std::int64_t number)> BeforeFrame;

  // Renders the cut into `path`, returning once the file is written (true)
  // or the render was cancelled (false; nothing written). Throws when no
  // clip is open, the name is no video file animefx writes, it names the
  // clip itself, or the render fails.
  bool ExportTo(const QString& path);
  // True once キャンセル has been pressed in the running export's dialog;
  // read on any thread.
  bool CancelRequested() const { return cancel_requested_.load(); }

  // The menu command: asks for the name, then exports.
  void ExportCut();
  // The dialog's filters, one a container.
  static QStringList Filters();

  // Enables the menu item as the clip is open or not.
  void Refresh();

 private:
  TForm1& form_;
  QThreadPool pool_;
  std::atomic<bool> cancel_requested_{false};
};

}  // namespace window
