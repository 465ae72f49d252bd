/*
 * Exports the open clip as a new video, with the window thread and one pool thread working side by
 * side. ExportCut asks for a name and hands it to ExportTo, which checks it, builds the job from
 * the clip and the current controls, and starts the render on the pool. The render's callbacks
 * publish the frame count into a shared Progress and throw once the cancel flag is set. Meanwhile
 * ExportTo runs a nested event loop that polls Progress, and reads the result or error only after
 * `ended` is seen.
 */
#include "window/clip_export.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <exception>
#include <memory>

#include "document/clip_render.h"
#include "window/clip_view.h"
#include "window/control_binding.h"
#include "window/file_actions.h"
#include "window/file_dialogs.h"
#include "window/platform.h"
#include "window/status_line.h"
#include "window/unit1.h"

namespace window {
namespace {

// Thrown from the render's callbacks to stop it; RenderVideo then removes
// its temporary file as for any failure.
struct RenderCalledOff {};

// What the rendering thread and the window's share.
struct Progress {
  std::atomic<std::int64_t> done{0};
  std::int64_t written = 0;  // written before `ended`
  std::atomic<bool> ended{false};
  std::exception_ptr error;  // written before `ended`
};

// For "Matroska (*.mkv)", star is 10 and end is 15, so three characters from index 12 give "mkv".
// A filter without "*." or a closing bracket gives an empty string.
QString SuffixOf(const QString& filter) {
  const int star = filter.indexOf(QLatin1String("*."));
  const int end = filter.indexOf(QLatin1Char(')'), star);
  return star < 0 || end < 0 ? QString() : filter.mid(star + 2, end - star - 2);
}

}  // namespace

ClipExport::ClipExport(TForm1& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("ClipExport"));
  pool_.setMaxThreadCount(1);
  QMenu* menu = form.Files->Menu;
  const QList<QAction*> actions = menu->actions();
  const qsizetype save = actions.indexOf(form.Files->SaveAction);
  ExportAction = new QAction(tr("動画を書き出す…"), menu);
  ExportAction->setObjectName(QStringLiteral("ExportCutAction"));
  // If the save action is last, value() yields null and the new action is appended; if it isn't in
  // the menu, indexOf gives -1 and the new one goes first.
  menu->insertAction(actions.value(save + 1), ExportAction);
  connect(ExportAction, &QAction::triggered, this, [this] { Guarded([this] { ExportCut(); }); });
  Refresh();
}

// The task's callbacks read cancel_requested_, which is declared after pool_ and so destroyed
// before it; the wait has to happen here, while both still exist.
ClipExport::~ClipExport() { pool_.waitForDone(); }

void ClipExport::Refresh() { ExportAction->setEnabled(form_.Clips && form_.Clips->IsOpen()); }

QStringList ClipExport::Filters() {
  return {QStringLiteral("MP4 (*.mp4)"), QStringLiteral("Matroska (*.mkv)"), QStringLiteral("QuickTime (*.mov)"),
          QStringLiteral("WebM (*.webm)")};
}

void ClipExport::ExportCut() {
  if (!form_.Clips || !form_.Clips->IsOpen()) throw Exception(tr("書き出す動画がありません"));
  const QFileInfo clip(form_.Clips->File());
  // Only the last suffix is dropped: "a.b.mov" suggests "a.b-anime.mp4".
  const QString suggested =
      FileActions::FreeNameFor(clip.dir().filePath(clip.completeBaseName() + QStringLiteral("-anime.mp4")));
  QFileDialog dialog(&form_, tr("動画を書き出す"));
  SetUpFileDialog(dialog, QStringLiteral("ExportCutDialog"), QFileDialog::AcceptSave);
  dialog.setNameFilters(Filters());
  dialog.selectNameFilter(Filters().front());
  dialog.setDefaultSuffix(QStringLiteral("mp4"));
  connect(&dialog, &QFileDialog::filterSelected, &dialog,
          [&dialog](const QString& chosen) { dialog.setDefaultSuffix(SuffixOf(chosen)); });
  dialog.selectFile(suggested);
  if (const auto path = ChosenFile(dialog)) ExportTo(*path);
}

bool ClipExport::ExportTo(const QString& path) {
  // Checked again because ExportTo is public and can be called without ExportCut.
  if (!form_.Clips || !form_.Clips->IsOpen()) throw Exception(tr("書き出す動画がありません"));
  const QString input = form_.Clips->File();
  const document::FilePath output = document::FilePath::FromText(path);
  if (!document::IsVideoOutputName(output))
    throw Exception(tr("「%1」には書き出せません: 動画は .mp4, .mkv, .mov, .webm のファイルに書き出します")
                        .arg(QFileInfo(path).fileName()));
  const QFileInfo target(path);
  // Canonical paths see through links and relative names. They are empty for a missing file, so
  // exists() keeps two empty paths from counting as equal.
  if (target.exists() && target.canonicalFilePath() == QFileInfo(input).canonicalFilePath())
    throw Exception(tr("開いている動画そのものには書き出せません"));

  document::VideoJob job;
  job.input = document::FilePath::FromText(input);
  // A sequence's pictures become frames at the command line's default rate.
  job.input_frames = form_.Clips->Sequence();
  if (!job.input_frames.empty()) job.frame_rate = {25, 1};
  job.output = output;
  job.encoding = Encoding ? Encoding(output) : document::VideoEncoding{};
  // Read once, here on the window's thread, and copied into the callback, so every frame gets the
  // same look.
  const document::EffectSettings look = ReadControls(form_);
  document::RenderFramesWithLook(job, [look](std::int64_t) { return look; });
  auto progress = std::make_shared<Progress>();
  cancel_requested_ = false;
  // The init-capture takes the render function set just above before job.render is replaced, so
  // the wrapper calls the earlier one and not itself.
  job.render = [this, render = job.render](const imageops::Image& source,
                                          std::int64_t number) -> const imageops::Image& {
    if (BeforeFrame) BeforeFrame(number);
    if (cancel_requested_.load()) throw RenderCalledOff();
    return render(source, number);
  };
  job.progress = [this, progress](std::int64_t done, std::int64_t) {
    progress->done.store(done);
    if (cancel_requested_.load()) throw RenderCalledOff();
  };

  const std::int64_t frames = form_.Clips->Frames();
  QProgressDialog dialog(tr("「%1」を書き出しています…").arg(target.fileName()), tr("キャンセル"), 0,
                         static_cast<int>(frames), &form_);
  dialog.setObjectName(QStringLiteral("ExportCutProgress"));
  dialog.setWindowTitle(tr("動画を書き出す"));
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(0);
  // With either left on, reaching the maximum would reset the dialog while the render may still be
  // finishing the file.
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  dialog.setValue(0);
  QEventLoop loop;
  connect(&dialog, &QProgressDialog::canceled, &loop, [&] {
    cancel_requested_ = true;
    dialog.setLabelText(tr("中止しています…"));
  });
  QTimer poll;
  poll.setInterval(20);
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (dialog.wasCanceled() && !cancel_requested_) {
      cancel_requested_ = true;
      dialog.setLabelText(tr("中止しています…"));
    }
    if (!cancel_requested_) {
      const std::int64_t done = progress->done.load();
      dialog.setValue(static_cast<int>(std::min(done, frames)));
      dialog.setLabelText(tr("「%1」を書き出しています… %2 / %3 フレーム").arg(target.fileName()).arg(done).arg(frames));
    }
    if (progress->ended.load(std::memory_order_acquire)) loop.quit();
  });
  pool_.start([job = std::move(job), progress] {
    try {
      progress->written = document::RenderVideo(job);
    } catch (...) {
      // An exception must not leave a pool task, so it is carried to the window's thread.
      progress->error = std::current_exception();
    }
    // The release store pairs with the acquire loads, making `written` and `error` visible to
    // whoever sees true.
    progress->ended.store(true, std::memory_order_release);
  });
  poll.start();
  dialog.show();
  BusyCursor busy;
  while (!progress->ended.load(std::memory_order_acquire)) {
    loop.exec();
    // The loop also returns when the application quits, with the render still running.
    if (!progress->ended.load(std::memory_order_acquire)) {
      // The program quits: the render is stopped and its temporary file
      // removed before this returns.
      cancel_requested_ = true;
      pool_.waitForDone();
    }
  }
  poll.stop();
  dialog.hide();
  if (progress->error) {
    try {
      // Anything other than RenderCalledOff passes on to the caller.
      std::rethrow_exception(progress->error);
    } catch (const RenderCalledOff&) {
      return false;
    }
  }
  form_.Status->Notice(tr("「%1」に %2 フレームを書き出しました").arg(target.fileName()).arg(progress->written));
  return true;
}

}  // namespace window
