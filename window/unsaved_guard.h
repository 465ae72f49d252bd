// Work that would be lost: before the window closes (the close button,
// ファイル → 終了) or another picture replaces the one shown (開く…, a paste,
// a drop, 次の画像, 前の画像, 最近使ったファイル), a result that has not been kept
// asks whether to save it first: 保存 saves as 上書き保存 does (a save that
// is cancelled or fails keeps everything as it is), 破棄 goes on, キャンセル
// keeps everything as it is.
//
// A result is kept once it has been saved to a file or copied to the
// clipboard (N1). What is compared is cheap: the look the controls hold
// (ReadControls) and the picture (TForm1::PicturesTaken) then and now. A
// result with every effect off is the picture as it came (the file opened,
// the picture pasted) and is never unsaved work.
#pragma once

#include <QCoreApplication>
#include <QMessageBox>
#include <QObject>
#include <functional>
#include <optional>

#include "document/effect_settings.h"

namespace window {

class TForm1;

class UnsavedGuard : public QObject {
  Q_DECLARE_TR_FUNCTIONS(UnsavedGuard)

 public:
  // Watches the form's closing; made after the form's other parts, so that
  // a close kept back here reaches none of them.
  explicit UnsavedGuard(TForm1& form);

  // True while the result differs from the one last saved or copied.
  bool Unsaved() const;
  // The result shown now has been saved or copied.
  void Kept();
  // The result of this look and picture (TForm1::PicturesTaken) has been
  // saved: a save that ran while the window went on working.
  void Kept(const document::EffectSettings& look, int picture);
  // Asks, when the result is unsaved, whether to save it: true to go on
  // (nothing unsaved, saved, or discarded), false to keep everything.
  bool MayLetGo();

  // Answers the question in place of the user (a test's windows that are
  // about other things); unset, the box is shown and the user answers.
  std::function<QMessageBox::StandardButton(QMessageBox& box)> Answer;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TForm1& form_;
  std::optional<document::EffectSettings> kept_look_;
  int kept_picture_ = -1;  // the form's PicturesTaken when the result was kept
};

}  // namespace window
