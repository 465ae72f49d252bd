// Pictures from and to files, and dropped onto the window.
//
// The ファイル menu opens a picture file or a video clip (開く…) or a folder
// of numbered pictures as a clip (連番画像を開く…), writes the
// result to a file (名前を付けて保存…, 上書き保存) and ends the program (終了).
// Files are read and written as `animefx render` reads and writes them, with
// its limits and messages; a picture that comes in (opened, dropped, named
// on the command line) is then taken exactly as a paste of it, a clip shows
// its frames one at a time (clip_view.h). What fails is said in the
// window's exception box.
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

#include "document/picture_metadata.h"
#include "document/system_memory.h"

class QMimeData;

namespace window {

class TForm1;
class SaveQuality;

class FileActions : public QObject {
  Q_DECLARE_TR_FUNCTIONS(FileActions)

 public:
  // Puts the ファイル menu in front of the form's menus and lets the form
  // take drops.
  explicit FileActions(TForm1& form);

  // The memory the system has available now (document::AvailableMemory); a
  // test gives its own figure.
  std::function<std::uint64_t()> MemoryAvailable = [] { return document::AvailableMemory(); };

  QMenu* Menu;            // ファイル(&F)
  QAction* OpenAction;    // 開く…, Ctrl+O
  QAction* OpenSequenceAction;  // 連番画像を開く…: a folder of numbered pictures
  QAction* SaveAsAction;  // 名前を付けて保存…, Ctrl+Shift+S
  QAction* SaveAction;    // 上書き保存, Ctrl+S
  QAction* QuitAction;    // 終了, Ctrl+Q
  SaveQuality* Quality;   // 保存の画質: how JPEG and WebP are written

  // Reads a picture file and takes it as a paste of that picture, keeping
  // its transparency (TForm1::SetTransparency), then renders. The file is decoded, and the layers rebuilt from it, off the
  // window's thread (FileWork) while the window handles its events; the
  // call returns once the picture is taken, or dropped. A file that cannot
  // be read changes nothing; the error propagates. Refused, as a paste is,
  // while a paste runs (or an opened picture is being taken), and when the
  // user keeps an unsaved result (UnsavedGuard): false then, and false when
  // the open is called off (中止, Esc), the picture shown staying; true
  // otherwise. An open or a paste made while the file is read replaces this
  // open: its picture is dropped (true). A video file (ClipView::IsClipName)
  // opens as a clip instead: ClipView::Open shows its frame 0.
  bool OpenFile(const QString& path);
  // Opens a folder of pictures as a clip (ClipView::OpenSequence), refused
  // and replaced as OpenFile is.
  bool OpenSequenceFolder(const QString& folder);
  // Told the absolute path of each file OpenFile goes on to read (not
  // refused), and of each it has read and taken.
  std::function<void(const QString& path)> Opening;
  std::function<void(const QString& path)> Opened;
  // Takes a picture given as image data as a paste of it, then renders;
  // refused as OpenFile is.
  void OpenBitmap(const QImage& picture);
  // Writes the composite, once its blurs have run, to a file: encoded and
  // written off the window's thread (FileWork), the call returning once the
  // file is in place, with the metadata of the file it was opened from where
  // the format holds it (a pasted picture has none; when that metadata cannot
  // be written, the status line says so), the transparency of the picture
  // opened (TForm1::Transparency) where the format holds it and at the
  // quality of 保存の画質. Throws when there is nothing to write or the file
  // cannot be written. Called off (中止, Esc) before the file is whole, it
  // writes nothing and leaves a file of that name as it was; the result
  // stays unsaved. While a job runs, the save waits until it has ended.
  void SaveFile(const QString& path);

  // The menu commands: the dialogs, and 上書き保存's question before it
  // replaces the file that was opened.
  void Open();
  void OpenSequence();  // picks a folder, then OpenSequenceFolder
  void SaveAs();
  void Save();

  // The file 上書き保存 writes to: the one last opened or saved, while the
  // picture it holds is still the one in the window; empty when there is
  // none (once a paste, a drop or a failed open has replaced the picture).
  QString CurrentFile() const;
  // True while CurrentFile is the file that was opened and not yet saved to.
  bool CurrentIsOriginal() const { return current_is_original_; }
  // The file the picture in the window was read from, saved since or not;
  // empty once a paste or a drop has replaced the picture.
  QString OpenedFile() const;

  // The name 名前を付けて保存 proposes for `wanted`: that name when no file
  // has it, else the first free one of "name (2).png", "name (3).png"…
  // beside it, so that one Return in the dialog never replaces a file.
  static QString FreeNameFor(const QString& wanted);

  // The picture files named on the command line; the first is opened once
  // the window shows.
  void OpenAtStart(const QStringList& files);

  // What a drop brings that the window takes: a picture file (or a URL or
  // path naming one) or image data; nothing for anything else.
  struct Dropped {
    QString file;
    QImage bitmap;
  };
  static std::optional<Dropped> PictureIn(const QMimeData* data);

  // The file dialogs' filters: what Qt reads, and the colour formats that
  // the writer takes.
  static QStringList OpenFilters();
  static QStringList SaveFilters();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool OpenPath(const QString& path, bool sequence);
  // Runs the deferred blurs and the work jobs left owed, so that the
  // composite is the one the view settles on.
  void BringToRest();
  QString StartFolder() const;

  TForm1& form_;
  QString current_;
  int current_picture_ = -1;  // the form's PicturesTaken when current_ was opened or saved
  bool current_is_original_ = false;
  QString opened_;           // the file the picture was read from
  int opened_picture_ = -1;  // the form's PicturesTaken when opened_ was opened
  document::PictureMetadata opened_metadata_;  // what opened_ carried, written into its saves
  unsigned opens_ = 0;       // opens begun; the latest one's picture is taken
};

}  // namespace window
