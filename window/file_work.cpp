#include "window/file_work.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

#include "window/platform.h"
#include "window/status_line.h"
#include "window/unit1.h"

namespace window {

namespace {

// What a local loop's exec returns: the work has ended, or it was called
// off; anything else is the program quitting.
constexpr int kEnded = 0x46570001;
constexpr int kCalledOff = 0x46570002;

// What the work's thread and the window's share.
struct Shared {
  std::atomic<bool> ended{false};
  std::exception_ptr error;  // written before `ended`
};

}  // namespace

struct FileWork::RunState {
  Kind kind;
  QString what;
  QEventLoop* loop;
  std::function<bool()> on_cancel;
  bool cancelled = false;
  bool wait = false;  // called off, but waited for to its end
};

FileWork::FileWork(TForm1& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("FileWork"));
  pool_.setMaxThreadCount(4);  // an open called off may still be decoding aside
  CancelButton = new QToolButton(form.statusBar());
  CancelButton->setText(tr("中止"));
  CancelButton->setObjectName(QStringLiteral("CancelFileWork"));
  CancelButton->setToolTip(tr("画像ファイルの読み込みまたは保存を中止します (Esc)"));
  CancelButton->setFocusPolicy(Qt::NoFocus);  // the keyboard stays where it is
  CancelButton->setAutoRaise(true);
  // No taller than the line's texts: the status line keeps its height, and
  // the design's client area its size.
  CancelButton->setMaximumHeight(form.Status->SizeLabel->sizeHint().height());
  CancelButton->hide();
  form.statusBar()->addPermanentWidget(CancelButton);
  connect(CancelButton, &QToolButton::clicked, this, [this] { CancelAll(); });
}

FileWork::~FileWork() {
  CancelAll();
  pool_.waitForDone();
}

FileWork::End FileWork::Run(Kind kind, const QString& what, const std::function<void()>& work,
                            const std::function<bool()>& on_cancel, std::exception_ptr& error) {
  auto shared = std::make_shared<Shared>();
  pool_.start([shared, work] {
    try {
      work();
    } catch (...) {
      shared->error = std::current_exception();
    }
    shared->ended.store(true, std::memory_order_release);
  });

  QEventLoop loop;
  RunState run{kind, what, &loop, on_cancel};
  runs_.push_back(&run);
  if (runs_.size() == 1) qApp->installEventFilter(this);
  BusyCursor busy;
  form_.ProgressBar1->StartWork();
  ShowState();
  // The work's end is looked for every few milliseconds: nothing crosses
  // from its thread into the window's but the flag.
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!shared->ended.load(std::memory_order_acquire)) return;
    poll.stop();
    loop.exit(kEnded);
  });
  poll.start();

  bool quitting = false;
  while (!shared->ended.load(std::memory_order_acquire)) {
    const int why = loop.exec();
    if (why == kEnded) break;
    if (why != kCalledOff) {
      // The program quits: no more events for this loop.
      quitting = true;
      if (!run.cancelled) CancelRun(run);
      break;
    }
    if (!run.wait) break;  // left to finish aside
  }
  if (quitting && (!run.cancelled || run.wait))
    while (!shared->ended.load(std::memory_order_acquire)) QThread::msleep(2);

  poll.stop();
  runs_.erase(std::find(runs_.begin(), runs_.end(), &run));
  if (runs_.empty()) qApp->removeEventFilter(this);
  form_.ProgressBar1->EndWork();
  ShowState();

  if (!shared->ended.load(std::memory_order_acquire)) return End::kCancelled;
  error = shared->error;
  // Called off but waited for: a write that was past calling off has ended
  // as it would have.
  if (run.cancelled && error) return End::kCancelled;
  return End::kDone;
}

void FileWork::CancelRun(RunState& run) {
  if (run.cancelled) return;
  run.cancelled = true;
  run.wait = run.on_cancel ? run.on_cancel() : false;
  run.loop->exit(kCalledOff);
}

void FileWork::Cancel(Kind kind) {
  for (RunState* run : std::vector<RunState*>(runs_))
    if (run->kind == kind) CancelRun(*run);
}

void FileWork::CancelAll() {
  for (RunState* run : std::vector<RunState*>(runs_)) CancelRun(*run);
}

void FileWork::ShowState() {
  QStatusBar* bar = form_.statusBar();
  if (runs_.empty()) {
    bar->clearMessage();
    CancelButton->hide();
    return;
  }
  bar->showMessage(runs_.back()->what);
  CancelButton->show();
}

bool FileWork::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == &form_ && !QApplication::activeModalWidget() &&
        !QApplication::activePopupWidget()) {
      CancelAll();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace window
