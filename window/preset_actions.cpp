/*
 * Connects preset files with the form's controls through menu commands, dropped files and the
 * closing of the window. Loading reads a look, fits it to the open picture and sends it through
 * Apply to ApplyThroughControls, which sets the controls and renders once. Saving goes the other
 * way: Settings reads the controls and SaveFile writes them with the picture's size. The same
 * Settings also feed the command line that is copied as text. User commands run inside Guarded, so
 * a failed read or write ends in the exception box; folder_ carries the last used folder from one
 * file dialog to the next.
 */
#include "window/preset_actions.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <map>

#include "document/preset.h"
#include "document/setting_fields.h"
#include "window/control_binding.h"
#include "window/design_reset.h"
#include "window/file_dialogs.h"
#include "window/file_actions.h"
#include "window/unit1.h"

namespace window {
namespace {

QString PresetFilter() { return PresetActions::tr("設定ファイル (*.json)"); }

// The menu titles of the bundled looks, by file name.
QString ExampleTitle(const QString& path) {
  // The table holds source texts that are only marked for translation; tr translates them at the
  // return, with the translator installed at that moment. ":/presets/daylight.json" is looked up
  // as "daylight", and a name the table lacks is shown as it is.
  static const std::map<QString, const char*> titles = {
      {QStringLiteral("evening-glow"), QT_TRANSLATE_NOOP("PresetActions", "夕暮れの輝き")},
      {QStringLiteral("daylight"), QT_TRANSLATE_NOOP("PresetActions", "真昼の光")},
      {QStringLiteral("flashback"), QT_TRANSLATE_NOOP("PresetActions", "回想シーン")},
  };
  const QString name = QFileInfo(path).completeBaseName();
  const auto it = titles.find(name);
  return it == titles.end() ? name : PresetActions::tr(it->second);
}

// A word for the shell: the text in single quotes, each ' in it as '\''.
QString ShellQuoted(const QString& text) {
  QString quoted = text;
  // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and opens
  // them again: it's.png becomes 'it'\''s.png'.
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The preset file a drop brings: a local file (or a URL or path naming one,
// as text) whose name ends in .json.
QString LookIn(const QMimeData* data) {
  if (!data) return QString();
  QString path;
  const QList<QUrl> urls = data->urls();
  // URLs take precedence over text, and only the first one counts. If it is not local, the path
  // stays empty and the text is not tried.
  if (!urls.isEmpty()) {
    if (urls.first().isLocalFile()) path = urls.first().toLocalFile();
  } else if (data->hasText()) {
    const QString text = data->text().trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    const QUrl url(text);
    // A relative path is dropped, since it would depend on the program's working directory.
    path = url.isLocalFile() ? url.toLocalFile() : QDir::isAbsolutePath(text) ? text : QString();
  }
  const QFileInfo info(path);
  // The file must exist and be no folder; LOOK.JSON passes as well. An empty result tells
  // eventFilter to leave the drop to others.
  return !path.isEmpty() && info.isFile() && info.suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0
             ? path
             : QString();
}

}  // namespace

PresetActions::PresetActions(TForm1& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("PresetActions"));
  // Every command connected through this helper runs in Guarded, so Open, Save and the others may
  // simply throw.
  auto on = [this](QAction* action, void (PresetActions::*command)()) {
    connect(action, &QAction::triggered, this, [this, command] { Guarded([&] { (this->*command)(); }); });
  };

  // In the ファイル menu, between the picture commands and 終了.
  QMenu* files = form.Files->Menu;
  // Everything is inserted before this same action, so the order of the calls below is the order
  // in the menu.
  QAction* before = form.Files->QuitAction;
  OpenAction = new QAction(tr("設定を開く…"), files);
  SaveAction = new QAction(tr("設定を保存…"), files);
  OpenLastAction = new QAction(tr("前回の設定を開く"), files);
  ExamplesMenu = new QMenu(tr("作例"), files);
  ExamplesMenu->setObjectName(QStringLiteral("ExamplesMenu"));
  files->insertSeparator(before);
  files->insertActions(before, {OpenAction, SaveAction, OpenLastAction});
  files->insertMenu(before, ExamplesMenu);
  files->insertSeparator(before);
  on(OpenAction, &PresetActions::Open);
  on(SaveAction, &PresetActions::Save);
  on(OpenLastAction, &PresetActions::OpenLast);
  for (const QString& example : Examples()) {
    QAction* action = ExamplesMenu->addAction(ExampleTitle(example));
    // The path is captured by value because the loop variable is gone when the action is
    // triggered.
    connect(action, &QAction::triggered, this, [this, example] { Guarded([&] { OpenFile(example); }); });
  }

  CopyCommandAction = form.Defaults->Menu->addAction(tr("コマンドラインとしてコピー"));
  on(CopyCommandAction, &PresetActions::CopyCommand);

  form.installEventFilter(this);
}

document::EffectSettings PresetActions::Settings() const { return ReadControls(form_); }

void ApplyThroughControls(TForm1& f, const std::function<void()>& write,
                          const std::array<bool, document::kEffectCount>& on) {
  const std::vector<QCheckBox*> boxes = EffectBoxes(f);
  {
    // With the boxes unticked first, the value changes only ask for
    // renders, which wait until everything is set; ticking a box then
    // builds its layer from the new values.
    document::BusyGuard quiet(f.Resetting);
    for (QCheckBox* box : boxes) box->setChecked(false);
    write();
    // Boxes are indexed by effect id, so EffectBoxes must return them in id order.
    for (const document::EffectRow& row : document::kEffects) boxes[row.id]->setChecked(on[row.id]);
  }
  // Runs after the guard's scope has closed, when values and boxes are all in place.
  f.Render();
}

void PresetActions::Apply(const document::EffectSettings& s) {
  std::array<bool, document::kEffectCount> on{};
  for (const document::EffectRow& row : document::kEffects) on[row.id] = row.On(s);
  // Capturing by reference is enough here: the lambda is called before ApplyThroughControls
  // returns.
  ApplyThroughControls(form_, [&] { WriteControls(form_, s); }, on);
}

void PresetActions::OpenFile(const QString& path) {
  if (path.startsWith(QLatin1Char(':'))) {  // a bundled look, built into the program
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Exception(file.errorString());
    // folder_ is left as it was, since a resource path is no place for a file dialog to start.
    Apply(Fitted(document::LookFromPreset(file.readAll())));
    return;
  }
  Apply(Fitted(document::ReadLook(path)));
  // Reached only when reading and applying did not throw, so a file that fails leaves the start
  // folder unchanged.
  folder_ = QFileInfo(path).absolutePath();
}

// Leaves folder_ alone; Save sets it itself, and the look written at closing must not move the
// dialogs to the configuration folder.
void PresetActions::SaveFile(const QString& path) const { document::WritePreset(Settings(), path, PictureSize()); }

std::optional<document::PictureSize> PresetActions::PictureSize() const {
  if (!form_.Layers.Source) return std::nullopt;
  return document::PictureSize{form_.Layers.Source->Width(), form_.Layers.Source->Height()};
}

document::EffectSettings PresetActions::Fitted(const document::Look& look) const {
  const std::optional<document::PictureSize> size = PictureSize();
  // Without a picture there is nothing to fit to, so the look's values are taken unchanged.
  return size ? document::FittedTo(look, size->width, size->height) : look.settings;
}

QString PresetActions::OutputFor(const QString& input) {
  const QFileInfo info(input);
  // Only the last suffix is cut: "a.b.png" gives "a.b-anime.png" in the same folder, if that name
  // is free.
  return FileActions::FreeNameFor(info.dir().filePath(info.completeBaseName() + QStringLiteral("-anime.png")));
}

QString PresetActions::Command() const {
  // The placeholders stay unquoted; only real paths go through ShellQuoted. For "/p/a b.png" the
  // command starts with animefx render '/p/a b.png' -o '/p/a b-anime.png', if that output name is
  // free.
  QString input = QStringLiteral("INPUT.png");
  QString output = QStringLiteral("OUTPUT.png");
  const QString opened = form_.Files->OpenedFile();
  if (!opened.isEmpty()) {
    input = ShellQuoted(opened);
    output = ShellQuoted(OutputFor(opened));
  }
  QStringList words{QStringLiteral("animefx"), QStringLiteral("render"), input, QStringLiteral("-o"), output};
  for (const std::string& option : document::OptionsFor(Settings())) words << QString::fromStdString(option);
  return words.join(QLatin1Char(' '));
}

QString PresetActions::LastLookPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
      .filePath(QStringLiteral("last-look.json"));
}

QStringList PresetActions::Examples() {
  QStringList paths;
  const QDir folder(QStringLiteral(":/presets"));
  // entryList gives bare file names, so the folder is put back in front of each.
  for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
    paths << folder.filePath(name);
  return paths;
}

QString PresetActions::StartFolder() const {
  if (!folder_.isEmpty()) return folder_;
  return QDir::homePath();
}

void PresetActions::Open() {
  QFileDialog dialog(&form_, tr("設定を開く"), StartFolder());
  SetUpFileDialog(dialog, QStringLiteral("OpenPresetDialog"), QFileDialog::AcceptOpen);
  dialog.setNameFilters({PresetFilter(), tr("すべてのファイル (*)")});
  if (const auto path = ChosenFile(dialog)) OpenFile(*path);
}

void PresetActions::Save() {
  QFileDialog dialog(&form_, tr("設定を保存"), StartFolder());
  SetUpFileDialog(dialog, QStringLiteral("SavePresetDialog"), QFileDialog::AcceptSave);
  dialog.setNameFilters({PresetFilter()});
  // A name typed without a suffix gets one: "look" is saved as "look.json".
  dialog.setDefaultSuffix(QStringLiteral("json"));
  dialog.selectFile(QDir(StartFolder()).filePath(tr("設定.json")));
  const auto path = ChosenFile(dialog);
  if (!path) return;
  SaveFile(*path);
  folder_ = QFileInfo(*path).absolutePath();
}

void PresetActions::OpenLast() {
  const QString path = LastLookPath();
  if (!QFileInfo::exists(path)) {
    // Nothing went wrong: the window has not been closed with a look yet.
    QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                    tr("前回の設定はまだありません"), QMessageBox::Ok, &form_);
    box.setObjectName(QStringLiteral("NoLastLookBox"));
    box.exec();
    return;
  }
  // Does not go through OpenFile, which would make the configuration folder the start folder of
  // the dialogs.
  Apply(Fitted(document::ReadLook(path)));
}

void PresetActions::CopyCommand() { QGuiApplication::clipboard()->setText(Command()); }

bool PresetActions::eventFilter(QObject* watched, QEvent* event) {
  // A preset file dropped on the window is opened as 設定を開く… opens it;
  // every other drop is left to the picture files (FileActions, whose
  // filter, installed before this one, runs after it).
  if (watched == &form_ && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
    auto* drag = static_cast<QDragMoveEvent*>(event);
    if (!LookIn(drag->mimeData()).isEmpty()) {
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
      // Returning true ends the event here; neither later filters nor the form see it.
      return true;
    }
  }
  if (watched == &form_ && event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    const QString path = LookIn(drop->mimeData());
    if (!path.isEmpty()) {
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // The file is opened from the event loop after the drop has been answered, so an error box
      // does not open in the middle of the drop. `path` is copied because the drop's data may be
      // gone by then.
      QTimer::singleShot(0, this, [this, path] { Guarded([&] { OpenFile(path); }); });
      return true;
    }
  }
  if (watched == &form_ && event->type() == QEvent::Close) {
    // The look the window holds is kept for 前回の設定を開く. Failing to
    // keep it must not keep the window from closing.
    const QString path = LastLookPath();
    try {
      // The configuration folder may not exist yet, so it is made before the file is written.
      QDir().mkpath(QFileInfo(path).absolutePath());
      SaveFile(path);
    } catch (const std::exception& e) {
      qWarning("animefx: the last look could not be kept: %s", e.what());
    }
  }
  // A close event also arrives here after the look is written, so the form still handles it as
  // usual.
  return QObject::eventFilter(watched, event);
}

}  // namespace window
