// The ヘルプ menu and what helps a newcomer find their way: a list of the
// window's keys (キーボード ショートカット), the About box with the version
// and the licences of the libraries, one-sentence tool tips on each tab's
// box and sliders, `\` shown beside 表示 → 元画像を表示, and the keys that
// switch tabs (Ctrl+Tab and Ctrl+PgDown to the next, Ctrl+Shift+Tab and
// Ctrl+PgUp to the one before, as the user's other programs do).
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QMenu>
#include <QObject>
#include <QString>
#include <vector>

namespace window {

class TForm1;

class HelpMenu : public QObject {
  Q_DECLARE_TR_FUNCTIONS(HelpMenu)

 public:
  // Adds the ヘルプ menu at the end of the form's menu bar, the tab keys to
  // the form, and the tool tips to its controls.
  explicit HelpMenu(TForm1& form);

  QMenu* Menu;                  // ヘルプ(&H)
  QAction* KeysAction;          // キーボード ショートカット…, F1
  QAction* AboutAction;         // animefx について…
  QAction* AboutQtAction;       // Qt について…
  QAction* NextTabAction;       // Ctrl+Tab, Ctrl+PgDown
  QAction* PreviousTabAction;   // Ctrl+Shift+Tab, Ctrl+PgUp

  // One line of the list of keys: what a key does and the key.
  struct Key {
    QString command;
    QString keys;
  };
  struct KeyGroup {
    QString heading;
    std::vector<Key> keys;
  };
  // Every key of the window, read from its menus and actions as they are
  // now, grouped by menu; then the tab keys and the mouse's ways.
  std::vector<KeyGroup> Keys() const;

  // The program's version, as the project names it.
  static QString Version();
  // The About box's text: the program, its version, and the licences of Qt
  // and of the libraries that read and write pictures.
  QString AboutText() const;

  // The menu commands: the list of keys in a dialog, the About boxes.
  void ShowKeys();
  void ShowAbout();

 private:
  void SetToolTips();

  TForm1& form_;
};

}  // namespace window
