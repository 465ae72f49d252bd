// The window's status line, below the progress bar: which picture the
// window holds (the file's name, or that it was pasted), its size in
// pixels and the zoom it is shown at. The title keeps the design's caption.
//
// It says what the window holds when it is told (Refresh): after a picture
// arrives or goes, a file is opened or saved, and the zoom changes.
#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QObject>
#include <QStatusBar>
#include <QString>

namespace window {

class TForm1;

class StatusLine : public QObject {
  Q_DECLARE_TR_FUNCTIONS(StatusLine)

 public:
  // Adds the status bar to the form, the window growing by its height so
  // that the design's client area keeps its size.
  explicit StatusLine(TForm1& form);

  QStatusBar* Bar;
  QLabel* NameLabel;  // the file's name, 貼り付けた画像 or 画像なし
  QLabel* SizeLabel;  // "6000 × 4000 ピクセル"; empty without a picture
  QLabel* ZoomLabel;  // "25%"; empty without a picture
  QLabel* NoticeLabel;  // what the user should know about the picture (Notice); hidden when nothing

  // Shows what the window holds now. A notice stays while the picture it
  // was given for does.
  void Refresh();

  // Tells something about the picture the window holds now ("only the
  // first of 12 frames is used"), with `detail` as its tool tip; an empty
  // text clears the notice.
  void Notice(const QString& text, const QString& detail = QString());

  // Refreshes the status line on every way out of a scope.
  class RefreshOnExit {
   public:
    explicit RefreshOnExit(StatusLine* status) : status_(status) {}
    ~RefreshOnExit() {
      if (status_) status_->Refresh();
    }
    RefreshOnExit(const RefreshOnExit&) = delete;
    RefreshOnExit& operator=(const RefreshOnExit&) = delete;

   private:
    StatusLine* status_;
  };

 private:
  TForm1& form_;
  int notice_picture_ = -1;  // the form's PicturesTaken when the notice was given
};

}  // namespace window
