// How the window's saves encode JPEG and WebP: ファイル → 保存の画質, a
// quality (1 to 100, 95 at first) and whether WebP is written without loss
// (at first it is), as `animefx render --quality` takes them. The choice
// is remembered in the user's configuration folder and used by every save,
// 名前を付けて保存 and 上書き保存 alike.
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QObject>
#include <QSpinBox>
#include <QString>

#include "document/picture_formats.h"

namespace window {

class SaveQuality : public QObject {
  Q_DECLARE_TR_FUNCTIONS(SaveQuality)

 public:
  // Adds the 保存の画質 submenu to `file_menu` before `before`.
  SaveQuality(QMenu* file_menu, QAction* before, QObject* parent);

  QMenu* Menu;              // 保存の画質
  QSpinBox* QualityBox;     // JPEG・WebP の画質
  QAction* LosslessAction;  // WebP は可逆圧縮, checkable

  // The options a save encodes with.
  document::EncodeOptions Options() const;

  // The file that remembers the choice.
  static QString SettingsFile();

 private:
  void Remember() const;
};

}  // namespace window
