#include "window/progress_bar.h"

#include <QPainter>
#include <algorithm>

namespace window {

namespace {
constexpr int kFrame = 1;     // the groove's border
constexpr int kSlideMs = 40;  // the sliding block's steps
}

int TProgressBar::FilledLength() const {
  const long long span = static_cast<long long>(maximum()) - minimum();
  const int inner = std::max(0, width() - 2 * kFrame);
  if (span <= 0) return 0;
  const long long done = std::clamp<long long>(static_cast<long long>(value()) - minimum(), 0, span);
  return static_cast<int>(done * inner / span);
}

template <typename Change>
void TProgressBar::Quietly(Change change) {
  // While updates are off, QProgressBar stores and signals a change without
  // painting; the attribute is set directly so that turning updates back
  // on does not ask for a repaint either.
  setAttribute(Qt::WA_UpdatesDisabled, true);
  change();
  setAttribute(Qt::WA_UpdatesDisabled, false);
  if (FilledLength() != painted_length_) update();
}

void TProgressBar::SetPosition(int position) {
  Quietly([&] { setValue(position); });
}

void TProgressBar::SetMaximum(int maximum) {
  Quietly([&] { setMaximum(maximum); });
}

void TProgressBar::StartWork() {
  if (working_++ > 0) return;
  since_.start();
  if (slide_.interval() != kSlideMs) {  // the first work: the timer is set up
    slide_.setInterval(kSlideMs);
    connect(&slide_, &QTimer::timeout, this, [this] { update(); });
  }
  slide_.start();
  update();
}

void TProgressBar::EndWork() {
  if (working_ == 0 || --working_ > 0) return;
  slide_.stop();
  update();
}

void TProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& p = palette();
  const QRect r = rect();
  painter.fillRect(r, p.color(QPalette::Base));
  painter.setPen(p.color(QPalette::Mid));
  painter.drawRect(r.adjusted(0, 0, -1, -1));
  painted_length_ = FilledLength();
  if (working_ > 0 && painted_length_ == 0) {
    // A block a fifth of the groove long, there and back in two seconds.
    const int inner = std::max(0, r.width() - 2 * kFrame);
    const int block = std::max(1, inner / 5);
    const int travel = std::max(1, inner - block);
    const qint64 phase = since_.elapsed() % 2000;
    const int at = static_cast<int>((phase < 1000 ? phase : 2000 - phase) * travel / 1000);
    painter.fillRect(QRect(kFrame + at, kFrame, block, r.height() - 2 * kFrame), p.color(QPalette::Highlight));
    return;
  }
  if (painted_length_ > 0)
    painter.fillRect(QRect(kFrame, kFrame, painted_length_, r.height() - 2 * kFrame), p.color(QPalette::Highlight));
}

}  // namespace window
