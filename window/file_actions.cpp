/*
 * Brings pictures into a form from files, folders, drops and image data, and writes the form's
 * composite back to files. Files and folders pass through OpenPath and image data through
 * OpenBitmap, while both save commands end in SaveFile. Decoding, rebuilding and encoding run
 * through form_.Work while the window goes on handling events, so an open or a paste can begin
 * inside a call that is still waiting. The code therefore notes opens_ and form_.PicturesTaken
 * before such a wait and compares them afterwards. The same picture count ties the remembered
 * paths to the picture they belong to.
 */
#include "window/file_actions.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <map>

#include "document/jobs.h"
#include "document/picture_formats.h"
#include "document/picture_io.h"
#include "document/render.h"
#include "document/system_memory.h"
#include "document/clip_render.h"
#include "window/clip_view.h"
#include "window/control_binding.h"
#include "window/file_dialogs.h"
#include "window/save_quality.h"
#include "window/file_work.h"
#include "window/status_line.h"
#include "window/unit1.h"
#include "window/unsaved_guard.h"

namespace window {
namespace {

using document::BusyGuard;

// One filter a format, names that mean the same format together: "JPEG
// (*.jpeg *.jpg)".
QStringList FormatFilters(const QList<QByteArray>& formats) {
  // Keys are lower case, as the lookup is done on the lowered name. A format that is not listed
  // forms a group under its own name.
  static const std::map<QByteArray, QByteArray> kSameAs = {
      {"jpg", "jpeg"}, {"jfif", "jpeg"}, {"jpe", "jpeg"}, {"tif", "tiff"}, {"svgz", "svg"}};
  std::map<QByteArray, QStringList> patterns;
  for (const QByteArray& format : formats) {
    const QByteArray lower = format.toLower();
    const auto same = kSameAs.find(lower);
    // With "jpeg", "jpg" and "PNG" as input, the first two both land under "jpeg" as "*.jpeg" and
    // "*.jpg", and the third under "png" as "*.png".
    patterns[same == kSameAs.end() ? lower : same->second] << QStringLiteral("*.") + QString::fromLatin1(lower);
  }
  QStringList filters;
  for (auto& [name, list] : patterns) {
    // Names that differ only in case give the same pattern once lowered.
    list.removeDuplicates();
    filters << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(name.toUpper()), list.join(QLatin1Char(' ')));
  }
  // The common formats first.
  for (const char* first : {"BMP", "JPEG", "PNG"}) {
    // Each hit moves to the front, so the last name looked for ends up first: PNG, JPEG, BMP, then
    // the rest in the map's alphabetical order. The space after the name keeps it from matching a
    // longer name that merely begins with it.
    const auto it = std::find_if(filters.begin(), filters.end(), [&](const QString& f) {
      return f.startsWith(QLatin1String(first) + QLatin1Char(' '));
    });
    if (it != filters.end()) filters.move(static_cast<int>(it - filters.begin()), 0);
  }
  return filters;
}

// The extension a filter's first pattern names ("png" for "PNG (*.png)").
QString FirstSuffix(const QString& filter) {
  // For "JPEG (*.jpeg *.jpg)" star is 6 and the next space is at 12, so 4 characters are taken
  // from position 8: "jpeg". A filter without "*.", such as one for all files, gives an empty
  // string.
  const int star = filter.indexOf(QLatin1String("*."));
  if (star < 0) return QString();
  const int end = filter.indexOf(QRegularExpression(QStringLiteral("[ )]")), star);
  return filter.mid(star + 2, end < 0 ? -1 : end - star - 2);
}

// A picture has to be recognised by Qt's reader, whereas a clip is accepted by its name alone.
// Folders fail the isFile test, so a dropped folder is not taken.
bool IsPictureFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && (QImageReader(path).canRead() || ClipView::IsClipName(path));
}

}  // namespace

// Builds the menu in display order and connects the commands through Guarded. QuitAction goes
// straight to the form's close() instead, so quitting takes the same path as closing the window.
// It is created before Quality, which is handed it.
FileActions::FileActions(TForm1& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("FileActions"));
  auto on = [this](QAction* action, void (FileActions::*command)()) {
    connect(action, &QAction::triggered, this, [this, command] { Guarded([&] { (this->*command)(); }); });
  };
  Menu = new QMenu(tr("ファイル(&F)"), form.MainMenu1);
  Menu->setObjectName(QStringLiteral("FileMenu"));
  // value(0) is null for a menu bar without entries, and insertMenu then appends.
  form.MainMenu1->insertMenu(form.MainMenu1->actions().value(0), Menu);
  OpenAction = Menu->addAction(tr("開く…"));
  OpenAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  on(OpenAction, &FileActions::Open);
  OpenSequenceAction = Menu->addAction(tr("連番画像を開く…"));
  OpenSequenceAction->setObjectName(QStringLiteral("OpenSequenceAction"));
  on(OpenSequenceAction, &FileActions::OpenSequence);
  SaveAsAction = Menu->addAction(tr("名前を付けて保存…"));
  SaveAsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  on(SaveAsAction, &FileActions::SaveAs);
  SaveAction = Menu->addAction(tr("上書き保存"));
  SaveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  on(SaveAction, &FileActions::Save);
  Menu->addSeparator();
  QuitAction = Menu->addAction(tr("終了"));
  Quality = new SaveQuality(Menu, QuitAction, this);
  QuitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(QuitAction, &QAction::triggered, &form, &QWidget::close);

  // Drops anywhere on the window come to the form: the value fields, which
  // would take a dropped text, leave drops to it.
  form.setAcceptDrops(true);
  for (QLineEdit* field : ValueFields(form)) field->setAcceptDrops(false);
  form.installEventFilter(this);
}

// --- Opening -------------------------------------------------------------------

bool FileActions::OpenFile(const QString& path) { return OpenPath(path, false); }

bool FileActions::OpenSequenceFolder(const QString& folder) { return OpenPath(folder, true); }

// Shared by files and folders. Refusals come first and leave everything as it was; then the file
// is read, and only a successful read that nothing has overtaken goes on to replace the layers.
// The result is false when the open was refused or called off, and true also when something newer
// took its place. A failed read throws.
bool FileActions::OpenPath(const QString& path, bool sequence) {
  if (PasteBusy) return false;
  if (form_.Unsaved && !form_.Unsaved->MayLetGo()) return false;
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // Told only after both refusals are past, but before it is known whether the file can be read.
  if (Opening) Opening(absolute);
  // This open replaces one that is still reading: that one's picture is
  // dropped.
  const unsigned open = ++opens_;
  // The count was raised before this call, so the earlier OpenPath, still waiting in its own Run
  // further up the stack, finds opens_ changed when it resumes and does not mistake this for the
  // user's cancelling.
  form_.Work->Cancel(FileWork::Kind::kOpen);
  const int pictures = form_.PicturesTaken;
  BusyCursor wait;
  if (form_.Clips && (sequence || ClipView::IsClipName(path))) {
    // A video file or a folder of pictures: its frames are shown one at a
    // time (ClipView).
    const bool taken = sequence ? form_.Clips->OpenSequence(absolute) : form_.Clips->Open(absolute);
    if (opens_ != open) return true;  // another open took over
    if (taken) {
      form_.Status->Refresh();
      if (Opened) Opened(absolute);
      form_.Render();
    }
    // A clip that was not taken still counts as true if another picture came in meanwhile.
    return taken || form_.PicturesTaken != pictures;
  }

  // As the command line does, a picture the window has no memory for is
  // refused before it is decoded; the pictures the window holds now make
  // room for it.
  std::uint64_t budget = MemoryAvailable();
  // The current picture's need is added to the budget, less kProgramMemory, which replacing the
  // picture does not free. If 2000 MB were available, the need were 700 and kProgramMemory 100,
  // the budget would be 2600.
  if (form_.Layers.Source)
    budget += document::WindowMemoryNeeded(form_.Layers.Source->Width(), form_.Layers.Source->Height()) -
              document::kProgramMemory;
  // The picture is decoded on a thread of its own. Called off, or replaced
  // by another open or a paste meanwhile, it is dropped there.
  auto decoded = std::make_shared<imageops::Image>();
  // Shared and captured by value, not locals captured by reference: this read is not waited for
  // when called off, so its thread may still be writing here after the call has returned.
  auto extras = std::make_shared<document::PictureExtras>();
  const document::FilePath file = document::FilePath::FromText(path);
  const QString name = QFileInfo(path).fileName();
  std::exception_ptr error;
  const FileWork::End read = form_.Work->Run(
      FileWork::Kind::kOpen, tr("「%1」を開いています…").arg(name),
      [decoded, extras, file, budget] {
        *decoded = document::ReadPictureWithin(file, budget, document::WindowMemoryNeeded, "the system has available",
                                               *extras);
      },
      [] { return false; }, error);
  // The order of these checks matters. A replaced open also ends as cancelled, so replacement is
  // tested first; the error comes last, so that the failure of a read nobody awaits any more is
  // not shown.
  if (opens_ != open) return true;                          // another open took over
  if (read == FileWork::End::kCancelled) return false;      // called off: the picture stays
  if (form_.PicturesTaken != pictures) return true;         // a paste came first
  if (error) std::rethrow_exception(error);

  {
    // The layers are rebuilt from the picture, and its view composed, on
    // that thread too; the window holds no picture meanwhile.
    BusyGuard busy(PasteBusy);
    // Forgotten before the form gives its layers away. If the taking throws, current_ stays empty
    // and 上書き保存 cannot aim at the file of a picture that is gone.
    current_.clear();
    current_is_original_ = false;
    auto prepared = std::make_shared<TForm1::Prepared>(form_.HandOverLayers());
    form_.Work->Run(
        FileWork::Kind::kTake, tr("「%1」を開いています…").arg(name),
        [prepared, decoded] { TForm1::PreparePicture(*prepared, std::move(*decoded)); },
        [] { return true; },  // too late to call off: the former picture is gone
        error);
    // The error is passed along rather than rethrown here, because the form has handed over its
    // layers and must be told the outcome either way.
    form_.TakePrepared(std::move(*prepared), error);
    form_.SetTransparency(extras->transparency);
    current_ = absolute;
    // Read after TakePrepared, so that it is the count belonging to the new picture.
    current_picture_ = form_.PicturesTaken;
    current_is_original_ = true;
    opened_ = current_;
    opened_picture_ = current_picture_;
    opened_metadata_ = extras->metadata;
    form_.Status->Refresh();
    QStringList notices;
    if (extras->frames > 1) notices << tr("%1 フレームのうち最初のフレームだけを使っています").arg(extras->frames);
    if (!extras->metadata_problem.empty()) notices << tr("メタデータを読めないため、保存する画像には含まれません");
    form_.Status->Notice(notices.join(QStringLiteral(" / ")), QString::fromStdString(extras->metadata_problem));
  }
  // Outside the block above, so PasteBusy has been released before the callback and the render
  // run.
  if (Opened) Opened(current_);
  form_.Render();
  return true;
}

// Records no path: the paste moves PicturesTaken on, which makes CurrentFile and OpenedFile come
// out empty. For the same reason a file read still in progress drops its picture when it resumes.
void FileActions::OpenBitmap(const QImage& picture) {
  if (PasteBusy) return;
  if (form_.Unsaved && !form_.Unsaved->MayLetGo()) return;
  BusyCursor wait;
  {
    BusyGuard busy(PasteBusy);
    form_.PasteBitmap(picture);
  }
  form_.Render();
}

QStringList FileActions::OpenFilters() {
  QList<QByteArray> formats;
  for (const document::ReadFormat& format : document::ReadFormats()) formats << format.name;
  QStringList all;
  for (const QByteArray& format : formats) all << QStringLiteral("*.") + QString::fromLatin1(format.toLower());
  all.removeDuplicates();
  QStringList clips;
  for (const std::string& suffix : document::VideoReadSuffixes())
    clips << QStringLiteral("*.") + QString::fromStdString(suffix);
  QStringList filters;
  filters << tr("画像ファイル (%1)").arg(all.join(QLatin1Char(' ')));
  filters << tr("動画ファイル (%1)").arg(clips.join(QLatin1Char(' ')));
  filters << FormatFilters(formats);
  filters << tr("すべてのファイル (*)");
  return filters;
}

// Uses current_ itself rather than CurrentFile(), so after a paste the dialogs still begin in the
// folder last used. The home folder serves when there is no pictures folder.
QString FileActions::StartFolder() const {
  if (!current_.isEmpty()) return QFileInfo(current_).absolutePath();
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  return QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

void FileActions::Open() {
  QFileDialog dialog(&form_, tr("開く"), StartFolder());
  SetUpFileDialog(dialog, QStringLiteral("OpenDialog"), QFileDialog::AcceptOpen);
  dialog.setNameFilters(OpenFilters());
  if (const auto path = ChosenFile(dialog)) OpenFile(*path);
}

void FileActions::OpenSequence() {
  const QString folder = QFileDialog::getExistingDirectory(&form_, tr("連番画像を開く"), StartFolder(),
                                                          QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (!folder.isEmpty()) OpenSequenceFolder(folder);
}

// Names after the first are ignored. The zero timer fires once the event loop runs, and the name
// is copied because the list may be gone by then.
void FileActions::OpenAtStart(const QStringList& files) {
  if (files.isEmpty()) return;
  // The window may not be active yet: a failure is shown over it all the same.
  QTimer::singleShot(0, this, [this, file = files.first()] { Guarded([&] { OpenFile(file); }, &form_); });
}

// --- Saving ----------------------------------------------------------------------

QStringList FileActions::SaveFilters() {
  // WriteFormatFor judges a file name, so each format Qt can write is tried as the extension of a
  // made-up one.
  QList<QByteArray> writable;
  for (const QByteArray& format : QImageWriter::supportedImageFormats())
    if (!document::WriteFormatFor(QStringLiteral("picture.") + QString::fromLatin1(format)).isEmpty())
      writable << format;
  return FormatFilters(writable);
}

// Does one step a round and then looks at everything afresh, since a step may start a timer or
// leave new work. The limit of 1000 rounds keeps a state that does not settle from hanging the
// save; the method then returns with work possibly still owed.
void FileActions::BringToRest() {
  const std::vector<QCheckBox*> boxes = EffectBoxes(form_);
  for (int round = 0; round < 1000; ++round) {
    if (form_.Timer2->Enabled()) {
      form_.Timer2->Elapse();
      continue;
    }
    if (form_.Timer1->Enabled()) {
      form_.Timer1->Elapse();
      continue;
    }
    // Only ticked effects count; work owed by an unticked one does not hold up the save.
    bool owed = false;
    for (const document::EffectRow& row : document::kEffects)
      owed = owed || (boxes[row.id]->isChecked() && form_.Owed(row.id));
    if (!owed) return;
    ProcessMessages();  // the window redoes what a job dropped once it is idle
  }
}

// Settles the composite, takes a snapshot of all that the file depends on, writes it on another
// thread, and only then updates what the window remembers. A path with an unsupported extension
// throws before any writing starts.
void FileActions::SaveFile(const QString& path) {
  // PasteBusy is tested as well because the layers are away while a picture is being taken: a
  // missing composite then means "wait", not "nothing to save". The retry comes back here every 50
  // ms until the form is free.
  if (form_.Busy() && (form_.Layers.Composite || PasteBusy)) {
    // Asked for from inside a job's event handling, or while an opened
    // picture is being taken: the composite is not whole yet. Write it once
    // the job has ended.
    QTimer::singleShot(50, this, [this, path] { Guarded([&] { SaveFile(path); }); });
    return;
  }
  if (!form_.Layers.Composite) throw Exception(tr("保存する画像がありません"));
  BusyCursor wait;
  BringToRest();
  form_.Render();
  // Tested again because BringToRest handles events, and the picture may have changed during them.
  if (!form_.Layers.Composite) throw Exception(tr("保存する画像がありません"));
  // The composite is encoded and written on a thread of its own; the window
  // composes into another one meanwhile, should the look change.
  const document::ImagePtr composite = form_.Layers.Composite;
  // Noted together with the composite. Events handled during the write can alter the controls or
  // the picture, and Unsaved must be told what was written, not what is shown by then.
  const document::EffectSettings look = ReadControls(form_);
  const int picture = form_.PicturesTaken;
  const document::FilePath file = document::FilePath::FromText(path);
  const QByteArray suffix = file.Suffix();
  if (!document::FindWriteFormat(suffix))
    throw document::PictureError("cannot write " + file.Quoted() +
                                 ": its extension names no colour picture format animefx writes");
  const document::EncodeOptions options = Quality->Options();
  // opened_metadata_ outlives its picture, so it is used only while OpenedFile says that the
  // picture is still the one read. A pasted picture gets empty metadata.
  const document::PictureMetadata metadata = OpenedFile().isEmpty() ? document::PictureMetadata() : opened_metadata_;
  const QImage transparency = form_.Transparency;
  auto cancel = std::make_shared<document::WriteCancel>();
  auto problem = std::make_shared<std::string>();
  std::exception_ptr error;
  const FileWork::End end = form_.Work->Run(
      FileWork::Kind::kSave, tr("「%1」に保存しています…").arg(QFileInfo(path).fileName()),
      [composite, file, suffix, options, metadata, transparency, cancel, problem] {
        *problem = document::WritePictureKeeping(*composite, file, suffix, options, metadata, transparency, cancel.get());
      },
      [cancel] {
        cancel->Cancel();
        return true;  // waited for: the temporary file goes before the save ends
      },
      error);
  if (end == FileWork::End::kCancelled) return;  // no file written; the result stays unsaved
  if (error) std::rethrow_exception(error);
  if (form_.Unsaved) form_.Unsaved->Kept(look, picture);
  // If another picture came in during the write, the path is not recorded, since it would be tied
  // to the wrong picture. opened_ is left alone in either case, so later saves of the same picture
  // still carry its metadata.
  if (form_.PicturesTaken == picture) {
    current_ = QFileInfo(path).absoluteFilePath();
    current_picture_ = picture;
    current_is_original_ = false;
  }
  form_.Status->Refresh();
  if (!problem->empty())
    form_.Status->Notice(tr("メタデータを書き込めなかったため、メタデータなしで保存しました"),
                         QString::fromStdString(*problem));
}

// The path is not cleared when a picture is replaced; it just stops matching. If it was opened at
// count 3 and a paste has made the count 4, the result is empty.
QString FileActions::OpenedFile() const {
  return form_.PicturesTaken == opened_picture_ ? opened_ : QString();
}

QString FileActions::CurrentFile() const {
  return form_.PicturesTaken == current_picture_ ? current_ : QString();
}

QString FileActions::FreeNameFor(const QString& wanted) {
  const QFileInfo info(wanted);
  // exists() follows links and is false for one whose target is missing, so links are tested
  // separately to keep their names from being proposed.
  if (!info.exists() && !info.isSymLink()) return wanted;
  const QString suffix = info.suffix();
  // Only the last extension is split off: "a.tar.gz" gives the stem "a.tar" and then "a.tar
  // (2).gz". If "photo.png" and "photo (2).png" are taken, the result is "photo (3).png".
  const QString stem = suffix.isEmpty() ? info.fileName() : info.fileName().chopped(suffix.size() + 1);
  for (int n = 2;; ++n) {
    const QString name = QStringLiteral("%1 (%2)").arg(stem).arg(n) + (suffix.isEmpty() ? QString() : "." + suffix);
    const QFileInfo candidate(info.dir(), name);
    if (!candidate.exists() && !candidate.isSymLink()) return candidate.filePath();
  }
}

void FileActions::SaveAs() {
  if (!form_.Layers.Composite) throw Exception(tr("保存する画像がありません"));
  const QStringList filters = SaveFilters();
  const QString current = CurrentFile();
  QString wanted = current.isEmpty() ? QDir(StartFolder()).filePath(tr("無題.png")) : current;
  if (current.isEmpty() && form_.Clips && form_.Clips->IsOpen()) {
    // A frame of a clip: named after the clip and the frame's number.
    const QFileInfo clip(form_.Clips->File());
    // Frame 42 of "walk.v2.mp4" becomes "walk.v2-00042.png"; the padding to five digits makes the
    // files sort in frame order.
    wanted = clip.dir().filePath(
        QStringLiteral("%1-%2.png").arg(clip.completeBaseName()).arg(form_.Clips->Frame(), 5, 10, QLatin1Char('0')));
  }
  const QString suggested = FreeNameFor(wanted);
  QString filter = filters.value(0);
  const QString suffix = QFileInfo(suggested).suffix().toLower();
  // The character after the pattern is part of the test, so "*.tif" does not match inside
  // "*.tiff". A suffix that no filter holds leaves the first filter chosen.
  for (const QString& f : filters)
    if (f.contains(QStringLiteral("*.") + suffix + QLatin1Char(' ')) ||
        f.contains(QStringLiteral("*.") + suffix + QLatin1Char(')')))
      filter = f;

  QFileDialog dialog(&form_, tr("名前を付けて保存"));
  SetUpFileDialog(dialog, QStringLiteral("SaveDialog"), QFileDialog::AcceptSave);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filter);
  dialog.setDefaultSuffix(FirstSuffix(filter));
  // Keeps the extension added to a name typed without one in step with the filter picked in the
  // dialog.
  connect(&dialog, &QFileDialog::filterSelected, &dialog,
          [&dialog](const QString& chosen) { dialog.setDefaultSuffix(FirstSuffix(chosen)); });
  dialog.selectFile(suggested);
  if (const auto path = ChosenFile(dialog)) SaveFile(*path);
}

void FileActions::Save() {
  const QString current = CurrentFile();
  // Also covers a file that could be opened but whose format cannot be written.
  if (current.isEmpty() || document::WriteFormatFor(current).isEmpty()) {
    SaveAs();
    return;
  }
  if (!form_.Layers.Composite) throw Exception(tr("保存する画像がありません"));
  // The flag alone says nothing about which picture it belongs to; it can be relied on here
  // because an outdated path has already led to SaveAs above. The first successful save clears it,
  // so the question is not asked again for that picture.
  if (current_is_original_) {
    QMessageBox ask(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                    tr("「%1」は開いた元の画像です。結果で上書きしますか？").arg(QDir::toNativeSeparators(current)),
                    QMessageBox::Yes | QMessageBox::No, &form_);
    ask.setObjectName(QStringLiteral("ReplaceOriginalBox"));
    ask.setTextFormat(Qt::PlainText);  // the name is a file's, never markup
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes) return;
  }
  SaveFile(current);
}

// --- Drag and drop -----------------------------------------------------------------

std::optional<FileActions::Dropped> FileActions::PictureIn(const QMimeData* data) {
  // Sources are tried from the most to the least informative: local file URLs, then text naming a
  // file, then bare image data, which brings neither a path nor metadata. The first usable one
  // wins, so further files in the same drop are ignored.
  if (!data) return std::nullopt;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && IsPictureFile(url.toLocalFile())) return Dropped{url.toLocalFile(), QImage()};
  if (data->hasText()) {
    // Only the first line counts. The second trim removes the carriage return left when lines end
    // in "\r\n".
    const QString text = data->text().trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    const QUrl url(text);
    // A relative path gives an empty string and is passed over.
    const QString path = url.isLocalFile() ? url.toLocalFile() : QDir::isAbsolutePath(text) ? text : QString();
    if (!path.isEmpty() && IsPictureFile(path)) return Dropped{path, QImage()};
  }
  if (data->hasImage()) {
    const QImage picture = qvariant_cast<QImage>(data->imageData());
    if (!picture.isNull()) return Dropped{QString(), picture};
  }
  return std::nullopt;
}

bool FileActions::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &form_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Serves both cases, as QDragEnterEvent derives from QDragMoveEvent.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (PictureIn(drag->mimeData())) {
        // Copy is set whatever the source proposes, since after a move the source may delete its
        // own file.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      // The result is held by value, because the mime data is not to be used after the event,
      // while the taking happens later.
      const std::optional<Dropped> dropped = PictureIn(drop->mimeData());
      if (!dropped) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // Taken once the drop has ended, so that the program it came from is
      // not kept waiting while a large picture is read.
      QTimer::singleShot(0, this, [this, taken = *dropped] {
        Guarded([&] {
          // An empty file name marks a drop that came as image data.
          if (taken.file.isEmpty())
            OpenBitmap(taken.bitmap);
          else
            OpenFile(taken.file);
        });
      });
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace window
