// Reading and writing picture files while the window goes on working.
//
// A picture file is decoded, and a result encoded and written, on a thread
// of its own; the window's thread meanwhile handles its events in a local
// event loop, so that it repaints and its controls answer. While such work
// runs the busy cursor shows, the progress bar's block slides, the status
// line says what runs, and 中止 beside it (or Esc over the window) calls the
// work off. The work touches no widget: it gets what it needs before it
// starts and hands its result over once it has ended.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QToolButton>
#include <QString>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <vector>

namespace window {

class TForm1;

class FileWork : public QObject {
  Q_DECLARE_TR_FUNCTIONS(FileWork)

 public:
  // Puts 中止 in the form's status line (hidden until work runs); made after
  // the status line.
  explicit FileWork(TForm1& form);
  // Waits for work still running aside (an open called off finishes its
  // decoding there, its result dropped).
  ~FileWork() override;

  QToolButton* CancelButton;  // 中止, shown while work runs

  enum class Kind { kOpen, kSave, kTake };
  enum class End { kDone, kCancelled };

  // Runs `work` on a thread of its own, `what` shown in the status line, and
  // returns once it has ended (kDone; what it threw is put in `error`), or
  // once it has been called off (kCancelled): by Cancel, 中止, Esc, or the
  // program quitting. Called off, `on_cancel` runs on the window's thread at
  // once and says whether the work must still be waited for (a write that
  // takes its temporary file away); if not, the work finishes aside and
  // must own everything it touches. Runs nest: one started while another
  // waits returns first.
  End Run(Kind kind, const QString& what, const std::function<void()>& work, const std::function<bool()>& on_cancel,
          std::exception_ptr& error);

  // Calls off the runs of one kind, or every run.
  void Cancel(Kind kind);
  void CancelAll();
  bool Running() const { return !runs_.empty(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct RunState;
  void CancelRun(RunState& run);
  void ShowState();

  TForm1& form_;
  QThreadPool pool_;
  std::vector<RunState*> runs_;  // innermost last
};

}  // namespace window
