/*
 * Opens a video or a folder of pictures as a clip and puts the chosen frame in place of the
 * window's picture. Both ways of opening meet in OpenWith, which reads frame 0, pastes it and
 * fills the bar. A later frame goes from Choose to a pool thread, then back on the window's thread
 * through Arrived, TryTake and Take. The counter in generation_ ties these steps together: the
 * task, Arrived and TryTake each compare the number the frame was given with the current one, and
 * drop the frame when they differ.
 */
#include "window/clip_view.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLayout>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <array>
#include <climits>

#include "document/clip_render.h"
#include "document/jobs.h"
#include "document/picture_io.h"
#include "document/video_files.h"
#include "window/control_binding.h"
#include "window/file_work.h"
#include "window/picture_view.h"
#include "window/platform.h"
#include "window/preset_actions.h"
#include "window/status_line.h"
#include "window/unit1.h"

namespace window {

using document::BusyGuard;

ClipView::ClipView(TForm1& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("ClipView"));
  pool_.setMaxThreadCount(2);  // a decode superseded ends at its next frame
  Bar = new QWidget(form.Panel1);
  Bar->setObjectName(QStringLiteral("ClipBar"));
  auto* row = new QHBoxLayout(Bar);
  row->setContentsMargins(6, 3, 6, 3);
  auto* caption = new QLabel(tr("フレーム"), Bar);
  FrameSlider = new QSlider(Qt::Horizontal, Bar);
  FrameSlider->setObjectName(QStringLiteral("FrameSlider"));
  FrameSlider->setToolTip(tr("表示する動画のフレームを選びます"));
  FrameBox = new QSpinBox(Bar);
  FrameBox->setObjectName(QStringLiteral("FrameBox"));
  FrameBox->setToolTip(tr("表示するフレームの番号 (0 から)"));
  FrameBox->setKeyboardTracking(false);  // a typed number counts once it is whole
  CountLabel = new QLabel(Bar);
  CountLabel->setObjectName(QStringLiteral("FrameCount"));
  row->addWidget(caption);
  row->addWidget(FrameSlider, 1);
  row->addWidget(FrameBox);
  row->addWidget(CountLabel);
  form.Panel1->layout()->addWidget(Bar);
  Bar->hide();

  connect(FrameSlider, &QSlider::valueChanged, this, [this](int value) { Guarded([&] { Choose(value); }); });
  connect(FrameBox, qOverload<int>(&QSpinBox::valueChanged), this,
          [this](int value) { Guarded([&] { Choose(value); }); });
}

// The bump makes a video decode stop at its next check; the wait keeps this object alive until the
// tasks, which post their results to it, have returned.
ClipView::~ClipView() {
  ++*generation_;
  pool_.waitForDone();
}

bool ClipView::IsClipName(const QString& path) { return document::IsVideoName(document::FilePath::FromText(path)); }

bool ClipView::Open(const QString& path) {
  const document::FilePath file = document::FilePath::FromText(path);
  return OpenWith(
      path,
      [file](First& first) {
        first.frames = document::CountVideoFrames(file);
        first.picture = document::ReadClipFrame(file, 0);
      },
      {});
}

bool ClipView::OpenSequence(const QString& folder) {
  std::vector<document::FilePath> frames = document::FolderFrames(document::FilePath::FromText(folder));
  if (frames.empty()) throw Exception(tr("「%1」には画像がありません").arg(QDir::toNativeSeparators(folder)));
  // Count and first path are copied out beforehand, because the same call moves the list away and
  // the order in which arguments are evaluated is not fixed.
  const auto count = static_cast<std::int64_t>(frames.size());
  const document::FilePath front = frames.front();
  return OpenWith(
      folder,
      [count, front](First& first) {
        first.frames = count;
        first.picture = document::ReadPicture(front);
      },
      std::move(frames));
}

bool ClipView::OpenWith(const QString& path, std::function<void(First&)> read_first,
                        std::vector<document::FilePath> sequence) {
  if (PasteBusy) return false;
  ++*generation_;  // a frame of the clip before is no longer wanted
  const int pictures = form_.PicturesTaken;
  // Shared with the read's lambda, so the result lives as long as either side still holds it.
  auto read = std::make_shared<First>();
  std::exception_ptr error;
  const FileWork::End end = form_.Work->Run(
      FileWork::Kind::kOpen, tr("「%1」を開いています…").arg(QFileInfo(path).fileName()),
      [read, read_first = std::move(read_first)] { read_first(*read); }, [] { return false; }, error);
  if (end == FileWork::End::kCancelled) return false;
  // Tested before the error, so a read that failed after being overtaken is dropped without a
  // report.
  if (form_.PicturesTaken != pictures || PasteBusy) return false;  // a paste or another open came first
  if (error) std::rethrow_exception(error);

  const int width = read->picture.Width(), height = read->picture.Height();
  {
    BusyGuard busy(PasteBusy);
    form_.PastePicture(std::move(read->picture));  // every effect off, as an opened picture
  }
  // Set after the paste, not before: a replaced picture leads to PictureTaken, which closes the
  // previous clip and would wipe these fields.
  file_ = QFileInfo(path).absoluteFilePath();
  sequence_ = std::move(sequence);
  width_ = width;
  height_ = height;
  // Slider and box work in int, so the count is held to 1 .. INT_MAX; a count of 0 becomes 1 and
  // gives the range 0 .. 0.
  frames_ = std::clamp<std::int64_t>(read->frames, 1, INT_MAX);
  shown_ = wanted_ = 0;
  {
    // A new range can move the current value and emit valueChanged, which would call Choose in the
    // middle of opening.
    const QSignalBlocker quiet_slider(FrameSlider), quiet_box(FrameBox);
    FrameSlider->setRange(0, static_cast<int>(frames_ - 1));
    // A page is a tenth of the clip: 250 frames step by 25, while 5 frames give 0, raised to 1.
    FrameSlider->setPageStep(std::max<int>(1, static_cast<int>(frames_ / 10)));
    FrameBox->setRange(0, static_cast<int>(frames_ - 1));
  }
  ShowNumber(0);
  CountLabel->setText(tr("/ %1").arg(frames_));
  Bar->show();
  form_.Status->Refresh();
  if (Changed) Changed();
  return true;
}

// Both controls are silenced, since either one's valueChanged would lead back into Choose.
void ClipView::ShowNumber(std::int64_t number) {
  const QSignalBlocker quiet_slider(FrameSlider), quiet_box(FrameBox);
  FrameSlider->setValue(static_cast<int>(number));
  FrameBox->setValue(static_cast<int>(number));
}

// With 100 frames, 120 becomes 99. The controls are set even when the number is already wanted, so
// that slider and box agree whichever of them was moved.
void ClipView::Choose(std::int64_t number) {
  if (!IsOpen()) return;
  number = std::clamp<std::int64_t>(number, 0, frames_ - 1);
  ShowNumber(number);
  if (number == wanted_) return;
  wanted_ = number;
  waiting_.reset();
  const unsigned generation = ++*generation_;
  const document::FilePath file = document::FilePath::FromText(file_);
  auto current = generation_;
  // The task works on copies, because the window may choose, open or close while it runs; `this`
  // serves just as the receiver of the result.
  pool_.start([this, current, generation, file, number, sequence = sequence_, width = width_, height = height_] {
    imageops::Image frame;
    std::exception_ptr error;
    // An exception must not escape a pool task, so it travels to the window's thread as a value.
    try {
      if (!sequence.empty())
        frame = document::ReadSequenceFrame(sequence, number, width, height);
      else
        frame = document::ReadClipFrame(file, number, [&] { return current->load() != generation; });
    } catch (...) {
      error = std::current_exception();
    }
    if (current->load() != generation) return;  // superseded: nobody waits for it
    // Handed to the window's thread; dropped there if superseded meanwhile
    // (or if the view is gone: the destructor waits for this task first).
    QMetaObject::invokeMethod(
        this, [this, generation, number, frame = std::move(frame), error]() mutable {
          Arrived(generation, number, std::move(frame), error);
        },
        Qt::QueuedConnection);
  });
}

void ClipView::Arrived(unsigned generation, std::int64_t number, imageops::Image frame, std::exception_ptr error) {
  // Checked again here because another choice may have been made while the call sat in the event
  // queue.
  if (generation != generation_->load() || !IsOpen()) return;
  if (error) {
    // Back to the frame still in view: with 4 shown and 9 failing, the controls return to 4,
    // Pending ends, and 9 can be chosen again.
    wanted_ = shown_;
    ShowNumber(shown_);
    Guarded([&] { std::rethrow_exception(error); });
    return;
  }
  waiting_ = Waiting{generation, number, std::move(frame)};
  TryTake();
}

void ClipView::TryTake() {
  if (!waiting_) return;
  if (waiting_->generation != generation_->load() || !IsOpen()) {
    waiting_.reset();
    return;
  }
  // A job, a paste or the controls being set run inside their own event
  // handling: the frame waits until they have ended.
  if (form_.Busy()) {
    // Each retry repeats the generation check, so a frame superseded during the wait is dropped;
    // with `this` as context the timer does not outlive the view.
    QTimer::singleShot(20, this, [this] { TryTake(); });
    return;
  }
  // Emptied before Take runs, so a TryTake reached from within finds nothing and the frame is not
  // taken twice.
  Waiting taken = std::move(*waiting_);
  waiting_.reset();
  Guarded([&] { Take(taken.number, std::move(taken.frame)); });
}

void ClipView::Take(std::int64_t number, imageops::Image frame) {
  // Read before the paste, which unticks the boxes.
  std::array<bool, document::kEffectCount> on{};
  for (const document::EffectRow& row : document::kEffects) on[row.id] = BoxOf(form_, row.id)->isChecked();
  // The view stays where it is: the frames of a clip share their size.
  const bool fitting = form_.View->Fitting();
  const double zoom = form_.View->Zoom();
  const int scroll_x = form_.ScrollBox2->horizontalScrollBar()->value();
  const int scroll_y = form_.ScrollBox2->verticalScrollBar()->value();
  try {
    const BusyGuard busy(PasteBusy);
    // Tells PictureTaken that this replacement is the clip's own frame, so it does not close the
    // clip.
    const BusyGuard taking(taking_);
    form_.PastePicture(std::move(frame));
  } catch (...) {
    Close();  // the picture is gone, and the clip's frame with it
    throw;
  }
  // Moves on after a successful paste, which is what ends Pending.
  shown_ = number;
  if (fitting) {
    form_.View->Fit();
  } else {
    // Zoom comes before the scroll positions: a scroll bar clamps its value to its range, and that
    // range depends on the zoom.
    form_.View->SetZoom(zoom, QPointF());
    form_.ScrollBox2->horizontalScrollBar()->setValue(scroll_x);
    form_.ScrollBox2->verticalScrollBar()->setValue(scroll_y);
  }
  // The boxes the new picture unticked are ticked again: each effect's
  // layer is made from this frame, and the view shows its still render.
  ApplyThroughControls(form_, [] {}, on);
  form_.Status->Refresh();
}

void ClipView::PictureTaken() {
  if (!taking_) Close();
}

void ClipView::Close() {
  // A second call does nothing, so Changed is told once for each clip let go.
  if (!IsOpen()) return;
  ++*generation_;
  waiting_.reset();
  file_.clear();
  sequence_.clear();
  frames_ = 0;
  shown_ = wanted_ = -1;
  Bar->hide();
  if (Changed) Changed();
}

}  // namespace window
