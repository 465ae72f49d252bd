/*
 * Compares the look in the controls and the picture count with the pair stored by the last Kept,
 * and asks before a differing result is let go. A close of the form runs through eventFilter into
 * MayLetGo, which opens its box only if Unsaved is true. Kept has to follow a save or copy, or the
 * question comes again.
 */
#include "window/unsaved_guard.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <algorithm>

#include "window/control_binding.h"
#include "window/file_actions.h"
#include "window/unit1.h"

namespace window {

UnsavedGuard::UnsavedGuard(TForm1& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("UnsavedGuard"));
  form.installEventFilter(this);
}

bool UnsavedGuard::Unsaved() const {
  if (!form_.Layers.Source) return false;
  const std::vector<QCheckBox*> boxes = EffectBoxes(form_);
  if (std::none_of(boxes.begin(), boxes.end(), [](const QCheckBox* box) { return box->isChecked(); })) return false;
  // Before the first Kept this is true: -1 matches no count and an empty optional equals no look.
  // Picture 3 kept, then picture 4 with the same look, is unsaved again.
  return kept_picture_ != form_.PicturesTaken || kept_look_ != ReadControls(form_);
}

void UnsavedGuard::Kept() { Kept(ReadControls(form_), form_.PicturesTaken); }

void UnsavedGuard::Kept(const document::EffectSettings& look, int picture) {
  kept_picture_ = picture;
  kept_look_ = look;
}

bool UnsavedGuard::MayLetGo() {
  if (!Unsaved()) return true;
  QMessageBox ask(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                  tr("結果はまだ保存されていません。保存しますか？"),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, &form_);
  ask.setObjectName(QStringLiteral("UnsavedBox"));
  ask.setTextFormat(Qt::PlainText);
  ask.setDefaultButton(QMessageBox::Save);
  ask.setEscapeButton(QMessageBox::Cancel);
  switch (Answer ? Answer(ask) : ask.exec()) {
    case QMessageBox::Discard:
      return true;
    case QMessageBox::Save:
      // As 上書き保存: a dialog cancelled, a question answered no or a file
      // that cannot be written leaves the result unsaved.
      Guarded([this] { form_.Files->Save(); }, &form_);
      // Judged by comparing anew, since Save's outcome is not read here.
      return !Unsaved();
    default:
      return false;
  }
}

bool UnsavedGuard::eventFilter(QObject* watched, QEvent* event) {
  // MayLetGo stands last because it can open a box: other events must not reach it.
  if (watched == &form_ && event->type() == QEvent::Close && !MayLetGo()) {
    // Kept open: nothing else hears of the close (the last look is not
    // written).
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace window
