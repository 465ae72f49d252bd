/*
 * Prepares a Qt file dialog and runs it modally, yielding at most one path.
 */
#include "window/file_dialogs.h"

namespace window {

void SetUpFileDialog(QFileDialog& dialog, const QString& object_name, QFileDialog::AcceptMode mode) {
  dialog.setObjectName(object_name);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(mode);
  if (mode == QFileDialog::AcceptOpen) dialog.setFileMode(QFileDialog::ExistingFile);
}

std::optional<QString> ChosenFile(QFileDialog& dialog) {
  // exec blocks until the dialog closes; the emptiness check guards the first() below.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

}  // namespace window
