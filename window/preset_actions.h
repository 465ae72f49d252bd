// Looks that travel: the values of the six effects saved as preset files
// (document/preset.h), shared with `animefx render --preset`.
//
//   ファイル → 設定を開く…       sets every control from a preset file
//   ファイル → 設定を保存…       writes what the controls hold now
//   ファイル → 前回の設定を開く  the look the window held when it was last
//                                closed (kept in the user's configuration
//                                folder)
//   ファイル → 作例              the looks that come with the program
//   編集 → コマンドラインとしてコピー
//                                the `animefx render` command of the look
//                                shown, as text on the clipboard
//
// A preset file dropped on the window is opened as 設定を開く… opens it.
//
// A preset records the size of the picture the window holds when it is
// saved (none without a picture); one opened onto a picture of another size
// has its gradient points fitted to it (document::FittedTo).
//
// A preset is applied through the controls a user would touch (sliders,
// fields, swatches, the strength, the boxes), so that the effects' handlers
// run as they do for a user, and the view settles on the render of the
// preset's look. The window still starts with its design values.
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include <array>
#include <functional>

#include "document/effect_settings.h"
#include "document/effect_table.h"
#include "document/preset.h"

namespace window {

class TForm1;

// Sets the controls as a preset sets them: with every effect's box
// unticked, `write` sets the values (the handlers of the changes only ask
// for renders, which wait); then the boxes are ticked as `on` says, each
// box building its layer from the new values as a user's tick does, and
// the form renders once. Undo and redo restore a look by the same path.
void ApplyThroughControls(TForm1& form, const std::function<void()>& write,
                          const std::array<bool, document::kEffectCount>& on);

class PresetActions : public QObject {
  Q_DECLARE_TR_FUNCTIONS(PresetActions)

 public:
  // Adds the commands to the form's ファイル and 編集 menus, which must
  // exist.
  explicit PresetActions(TForm1& form);

  QAction* OpenAction;      // 設定を開く…
  QAction* SaveAction;      // 設定を保存…
  QAction* OpenLastAction;  // 前回の設定を開く
  QMenu* ExamplesMenu;      // 作例
  QAction* CopyCommandAction;  // コマンドラインとしてコピー

  // What the controls hold now, read as the effects' handlers read them
  // (text that is no integer as the value it is read as).
  document::EffectSettings Settings() const;
  // Sets every control to the settings, the effects' handlers running as
  // they would for a user, then renders once.
  void Apply(const document::EffectSettings& settings);

  // The size of the picture the window holds; none without one.
  std::optional<document::PictureSize> PictureSize() const;
  // A look's settings as they fit the picture the window holds.
  document::EffectSettings Fitted(const document::Look& look) const;

  // Reads a preset file and applies it; writes the controls' look to one.
  // Throw document::SettingError with a message fit for the user.
  void OpenFile(const QString& path);
  void SaveFile(const QString& path) const;

  // The `animefx render` command of the look shown: only the options that
  // differ from the design. Its files are the file the picture was opened
  // from and OutputFor it, quoted for the shell; INPUT.png and OUTPUT.png
  // when the picture came from no file.
  QString Command() const;
  // The output the command proposes for a picture file: NAME-anime.png
  // beside it, or the first free name after it (FileActions::FreeNameFor).
  static QString OutputFor(const QString& input);

  // Where the last look is kept: a preset in the user's configuration
  // folder.
  static QString LastLookPath();
  // The bundled looks, as resource paths, in menu order.
  static QStringList Examples();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Open();
  void Save();
  void OpenLast();
  void CopyCommand();
  QString StartFolder() const;

  TForm1& form_;
  QString folder_;  // where the last preset was opened or saved
};

}  // namespace window
