// The window's file dialogs: Qt's own dialog rather than the desktop's, so
// that it speaks the window's language with Qt's translations; each has an
// object name by which it can be found while it is open.
#pragma once

#include <QFileDialog>
#include <QString>
#include <optional>

namespace window {

// Makes `dialog` one of the window's: opening asks for an existing file.
void SetUpFileDialog(QFileDialog& dialog, const QString& object_name, QFileDialog::AcceptMode mode);

// Runs the dialog: the file chosen, or nothing when it was cancelled.
std::optional<QString> ChosenFile(QFileDialog& dialog);

}  // namespace window
