// Several pictures at hand.
//
//   ファイル → 次の画像 (Alt+Right), 前の画像 (Alt+Left)
//       step through the picture files named together on the command line
//       or dropped together on the window; the first of them is opened,
//       the others wait here.
//   ファイル → 最近使ったファイル
//       the picture files opened lately, newest first, each once (kept in
//       the user's configuration folder, read afresh whenever the menu
//       opens).
//
// Each of them opens its file exactly as 開く… does (FileActions::OpenFile):
// the same reader, limits and messages; a file that cannot be read changes
// nothing but the place in the list, so that the next step goes past it.
// Opening a file that is not in the list makes it the list's only picture.
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QStringList>

namespace window {

class TForm1;

class PictureList : public QObject {
  Q_DECLARE_TR_FUNCTIONS(PictureList)

 public:
  // Adds the commands to the form's ファイル menu, which must exist, below
  // 開く…, and watches the drops on the form.
  explicit PictureList(TForm1& form);

  QAction* NextAction;      // 次の画像, Alt+Right
  QAction* PreviousAction;  // 前の画像, Alt+Left
  QMenu* RecentMenu;        // 最近使ったファイル

  // How many files 最近使ったファイル keeps.
  static constexpr int kRecentCount = 10;

  // The picture files named on the command line: they become the list, and
  // the first is opened once the window shows.
  void OpenAtStart(const QStringList& files);

  // The list (absolute paths) and the place in it of the picture shown or
  // last tried; -1 while the list is empty.
  QStringList List() const { return list_; }
  int Position() const { return position_; }

  // The files 最近使ったファイル offers, newest first; and where they are
  // kept.
  static QStringList Recent();
  static QString RecentPath();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetList(const QStringList& files);
  void Step(int by);
  void Opened(const QString& path);
  void Remember(const QString& path);
  void UpdateActions();
  void FillRecentMenu();

  TForm1& form_;
  QStringList list_;
  int position_ = -1;
  QStringList dropped_;  // the picture files of a drop whose first is on its way
};

}  // namespace window
