#include "window/picture_list.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include "window/file_actions.h"
#include "window/unit1.h"

namespace window {
namespace {

QString Absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

// The local picture files a drop brings, in its order.
QStringList PictureFilesIn(const QMimeData* data) {
  QStringList files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (QFileInfo(path).isFile() && QImageReader(path).canRead()) files << Absolute(path);
  }
  return files;
}

}  // namespace

PictureList::PictureList(TForm1& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("PictureList"));
  QMenu* files = form.Files->Menu;
  QAction* before = form.Files->SaveAsAction;
  RecentMenu = new QMenu(tr("最近使ったファイル"), files);
  RecentMenu->setObjectName(QStringLiteral("RecentMenu"));
  NextAction = new QAction(tr("次の画像"), files);
  NextAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
  PreviousAction = new QAction(tr("前の画像"), files);
  PreviousAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
  files->insertMenu(before, RecentMenu);
  files->insertSeparator(before);
  files->insertActions(before, {NextAction, PreviousAction});
  files->insertSeparator(before);
  connect(NextAction, &QAction::triggered, this, [this] { Guarded([&] { Step(1); }); });
  connect(PreviousAction, &QAction::triggered, this, [this] { Guarded([&] { Step(-1); }); });
  connect(RecentMenu, &QMenu::aboutToShow, this, &PictureList::FillRecentMenu);
  form.Files->Opened = [this](const QString& path) { Opened(path); };
  form.Files->Opening = [this](const QString& path) {
    if (!dropped_.isEmpty() && dropped_.first() == path) SetList(dropped_);
    dropped_.clear();
  };
  UpdateActions();
  form.installEventFilter(this);
}

void PictureList::SetList(const QStringList& files) {
  list_.clear();
  for (const QString& file : files) list_ << Absolute(file);
  position_ = list_.isEmpty() ? -1 : 0;
  UpdateActions();
}

void PictureList::OpenAtStart(const QStringList& files) {
  SetList(files);
  form_.Files->OpenAtStart(files);
}

void PictureList::Step(int by) {
  const int to = position_ + by;
  // Refused, as OpenFile refuses it, while a paste runs: the place stays.
  if (PasteBusy || position_ < 0 || to < 0 || to >= list_.size()) return;
  dropped_.clear();  // a drop held back by the user is forgotten
  const int from = position_;
  position_ = to;
  UpdateActions();
  // A file that cannot be read moves the place all the same; one the user
  // chose not to open (an unsaved result kept) does not.
  if (!form_.Files->OpenFile(list_[to])) {
    position_ = from;
    UpdateActions();
  }
}

void PictureList::Opened(const QString& path) {
  if (position_ < 0 || list_.value(position_) != path) {
    const int at = static_cast<int>(list_.indexOf(path));
    if (at >= 0) {
      position_ = at;
    } else {
      list_ = QStringList{path};
      position_ = 0;
    }
    UpdateActions();
  }
  Remember(path);
}

void PictureList::UpdateActions() {
  NextAction->setEnabled(position_ >= 0 && position_ + 1 < list_.size());
  PreviousAction->setEnabled(position_ > 0);
}

// --- 最近使ったファイル ------------------------------------------------------------

QString PictureList::RecentPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
      .filePath(QStringLiteral("recent-files.json"));
}

QStringList PictureList::Recent() {
  QFile file(RecentPath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList recent;
  for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array())
    if (value.isString() && !value.toString().isEmpty() && !recent.contains(value.toString()))
      recent << value.toString();
  return recent.mid(0, kRecentCount);
}

void PictureList::Remember(const QString& path) {
  QStringList recent = Recent();
  recent.removeAll(path);
  recent.prepend(path);
  // The list is a convenience: a folder that cannot be written keeps the
  // list it has, and the picture opened stays open.
  QDir().mkpath(QFileInfo(RecentPath()).absolutePath());
  QSaveFile file(RecentPath());
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(QJsonDocument(QJsonArray::fromStringList(recent.mid(0, kRecentCount))).toJson());
  file.commit();
}

void PictureList::FillRecentMenu() {
  RecentMenu->clear();
  const QStringList recent = Recent();
  for (const QString& path : recent) {
    QString text = QDir::toNativeSeparators(path);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));  // a name's "&" is no access key
    QAction* action = RecentMenu->addAction(text);
    connect(action, &QAction::triggered, this, [this, path] { Guarded([&] { form_.Files->OpenFile(path); }); });
  }
  if (recent.isEmpty()) RecentMenu->addAction(tr("（なし）"))->setEnabled(false);
}

// --- Drops ---------------------------------------------------------------------------

// Sees a drop before FileActions takes it: when it goes on to open the
// first of several picture files, the others join the list.
bool PictureList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &form_ && event->type() == QEvent::Drop) {
    const QMimeData* data = static_cast<QDropEvent*>(event)->mimeData();
    const std::optional<FileActions::Dropped> dropped = FileActions::PictureIn(data);
    const QStringList files = data ? PictureFilesIn(data) : QStringList();
    // The list is set once the first is on its way: an open the user holds
    // back (an unsaved result kept) leaves the list as it was.
    if (dropped && !dropped->file.isEmpty() && files.value(0) == Absolute(dropped->file)) dropped_ = files;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace window
