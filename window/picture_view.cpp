/*
 * Zooms and scrolls the form's picture inside its scroll box, and swaps in the untouched source
 * picture on request. Menu commands, Ctrl+wheel, resizes and newly arrived pictures each choose a
 * zoom factor and hand it to Apply, which sizes the picture, scrolls it and refreshes the zoom
 * label. The zoom itself is kept in Image2; this class adds whether the view stays fitted
 * (fitting_) and whether such a fit may enlarge (fit_at_most_100_). Paths that compute a fit first
 * check that there is a picture, as FitZoom divides by its size.
 */
#include "window/picture_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "window/compare_view.h"
#include "window/status_line.h"
#include "window/unit1.h"

namespace window {
namespace {

// Steps of the zoom: the reductions and enlargements image tools offer.
const std::vector<double> kSteps = {1.0 / 32, 1.0 / 24, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4,
                                    1.0 / 3,  1.0 / 2,  2.0 / 3,  1.0,      1.5,     2.0,     3.0,
                                    4.0,      6.0,      8.0,      12.0,     16.0,    24.0,    32.0};
constexpr double kSame = 1e-9;  // zoom factors this close are one step

// A read-only picture of Source's pixels that keeps Source alive while
// anything holds the picture.
QImage ViewOf(const document::ImagePtr& source) {
  // The copied pointer lives on the heap because QImage calls the cleanup function only when the
  // last image sharing these pixels goes, which may be long after this function returns.
  auto* hold = new document::ImagePtr(source);
  return QImage(
      source->Bits(), source->Width(), source->Height(), static_cast<qsizetype>(source->Stride()), QImage::Format_RGB32,
      [](void* held) { delete static_cast<document::ImagePtr*>(held); }, hold);
}

}  // namespace

// The zoom label is a child of the scroll box, not of the viewport, so PlaceZoomLabel can use the
// viewport's geometry directly and scrolling does not carry the label along.
PictureView::PictureView(TForm1& form) : QObject(&form), form_(form), zoom_label_(new QLabel(form.ScrollBox2)) {
  setObjectName(QStringLiteral("PictureView"));
  auto on = [this](QAction* action, void (PictureView::*command)()) {
    connect(action, &QAction::triggered, this, [this, command] { Guarded([&] { (this->*command)(); }); });
  };
  Menu = form.MainMenu1->addMenu(tr("表示(&V)"));
  Menu->setObjectName(QStringLiteral("ViewMenu"));
  FitAction = Menu->addAction(tr("全体表示"));
  FitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  on(FitAction, &PictureView::Fit);
  ActualSizeAction = Menu->addAction(tr("100%"));
  ActualSizeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
  on(ActualSizeAction, &PictureView::ActualSize);
  ZoomInAction = Menu->addAction(tr("拡大"));
  // On many keyboards "+" is Shift and "=", so the unshifted key and the shifted combination are
  // accepted too.
  ZoomInAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
                              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus)});
  on(ZoomInAction, &PictureView::ZoomIn);
  ZoomOutAction = Menu->addAction(tr("縮小"));
  ZoomOutAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  on(ZoomOutAction, &PictureView::ZoomOut);
  Menu->addSeparator();
  OriginalAction = Menu->addAction(tr("元画像を表示"));
  OriginalAction->setCheckable(true);
  // A tick in the menu takes the original over from the key: with original_by_key_ cleared, a
  // later release of `\` leaves the picture as the menu set it.
  connect(OriginalAction, &QAction::toggled, this, [this](bool on) {
    Guarded([&] {
      original_by_key_ = false;
      ShowOriginal(on);
    });
  });

  zoom_label_->setObjectName(QStringLiteral("ZoomLabel"));
  zoom_label_->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 170); color: white; padding: 2px 6px;"));
  zoom_label_->setAttribute(Qt::WA_TransparentForMouseEvents);  // drags go on under it
  zoom_label_->hide();
  zoom_label_timer_.setSingleShot(true);
  zoom_label_timer_.setInterval(1200);
  connect(&zoom_label_timer_, &QTimer::timeout, zoom_label_, &QWidget::hide);

  // The rubber band of the drag in progress, for a reduced view to draw.
  form.Image2->Band = [&form]() -> std::optional<QLine> {
    if (!form.DragLineShown) return std::nullopt;
    return QLine(form.DragStartX, form.DragStartY, form.DragLastX, form.DragLastY);
  };

  // Kept as plain addresses so that eventFilter can compare them without reaching through the
  // form, which may be half destroyed by then.
  scroll_box_ = form.ScrollBox2;
  viewport_ = form.ScrollBox2->viewport();
  form.ScrollBox2->installEventFilter(this);
  form.ScrollBox2->viewport()->installEventFilter(this);
  form.installEventFilter(this);
  if (qApp) qApp->installEventFilter(this);  // `\` wherever the focus is in the window
}

const std::vector<double>& PictureView::Steps() { return kSteps; }

double PictureView::Zoom() const { return form_.Image2->Zoom(); }

bool PictureView::HasPicture() const { return !form_.Image2->Picture().isNull(); }

QPointF PictureView::ViewCentre() const { return QRectF(form_.ScrollBox2->viewport()->rect()).center(); }

// The smaller of the two ratios wins, so neither side overflows: a room of 800 x 600 and a picture
// of 1600 x 900 give min(0.5, 0.667) = 0.5. The room is measured as if no scroll bars showed, so
// bars that come and go do not alter the result. There must be a picture.
double PictureView::FitZoom() const {
  const QImage& picture = form_.Image2->Picture();
  const QPoint place = form_.Image2->pos();
  // The same border on the far sides as on the near ones.
  QSize room = form_.ScrollBox2->maximumViewportSize() - QSize(2 * place.x(), 2 * place.y());
  int across = 1;  // pictures across the view: two side by side
  if (form_.Image2->Comparing() == TImage::Comparison::kSideBySide) {
    across = 2;
    room.rwidth() -= TImage::kPaneGap;
  }
  const double zoom = std::min(static_cast<double>(room.width()) / (across * picture.width()),
                               static_cast<double>(room.height()) / picture.height());
  // A view smaller than its borders would give zero or a negative factor; Apply divides by the
  // current zoom, so it has to stay positive.
  return std::max(zoom, 1.0 / 4096);
}

// Keeps the picture point under `anchor` in place. With place 10, scroll 50 and anchor 100 at zoom
// 1, that point is 140; at zoom 2 the scroll becomes 280 + 10 - 100 = 190, which puts 140 under
// 100 again. An anchor of QPointF() holds the viewport's top left corner.
void PictureView::Apply(double zoom, QPointF anchor) {
  TImage* image = form_.Image2;
  QScrollBar* h = form_.ScrollBox2->horizontalScrollBar();
  QScrollBar* v = form_.ScrollBox2->verticalScrollBar();
  const QPointF place(image->pos());
  // Worked out before SetZoom, since it needs the old zoom and the old scroll position.
  const QPointF under = (anchor + QPointF(h->value(), v->value()) - place) / image->Zoom();
  const bool changed = zoom != image->Zoom();
  image->SetZoom(zoom);
  const QSize size = image->ZoomedSize();
  image->resize(size);
  // The content is resized before the scroll bars are set: they clamp values to their range, which
  // follows the content's size.
  form_.ScrollBox2->widget()->resize(image->x() + size.width(), image->y() + size.height());
  const QPointF scroll = under * zoom + place - anchor;
  h->setValue(static_cast<int>(std::lround(scroll.x())));
  v->setValue(static_cast<int>(std::lround(scroll.y())));
  if (changed) ShowZoom();
  if (form_.Status) form_.Status->Refresh();
  if (form_.Compare) form_.Compare->Refresh();
}

void PictureView::Relayout() {
  if (!HasPicture()) return;
  const QSize room = form_.ScrollBox2->maximumViewportSize();
  const QSize border(2 * form_.Image2->x(), 2 * form_.Image2->y());
  const QSize pair = form_.Image2->ZoomedSize() + border;
  const QSize one = form_.Image2->PaneSize() + border;
  const bool pair_fits = pair.width() <= room.width() && pair.height() <= room.height();
  const bool one_fits = one.width() <= room.width() && one.height() <= room.height();
  // Takes effect only when one pane fits and the whole does not: in a room 1000 wide, a 600 wide
  // pane fits but two do not. A picture already too large for the view keeps its zoom about the
  // middle.
  if (!fitting_ && one_fits && !pair_fits) {
    // A picture that fits the view, put side by side with its original:
    // fitted, as a picture larger than the view arrives.
    fitting_ = true;
    fit_at_most_100_ = true;
  }
  if (fitting_)
    Apply(fit_at_most_100_ ? std::min(1.0, FitZoom()) : FitZoom(), QPointF());
  else
    Apply(Zoom(), ViewCentre());
}

QImage PictureView::OriginalPicture() const {
  const document::ImagePtr& source = form_.Layers.Source;
  return source ? ViewOf(source) : QImage();
}

// Written as !(zoom > 0), the test turns away NaN as well as zero and negatives. The lower limit
// drops below 1/32 when a huge picture needs less than that to fit, so its fitted size stays
// reachable.
void PictureView::SetZoom(double zoom, QPointF anchor) {
  if (!HasPicture() || !(zoom > 0)) return;
  fitting_ = false;
  Apply(std::clamp(zoom, std::min(kSteps.front(), FitZoom()), kSteps.back()), anchor);
}

// A zoom between two steps goes to its neighbour: from 0.4, one step up gives 1/2 and one down
// 1/3. The kSame margin keeps a zoom already on a step from finding itself again through rounding.
// Past either end of the table the zoom stays as it is.
void PictureView::StepZoom(int steps, QPointF anchor) {
  if (!HasPicture()) return;
  double zoom = Zoom();
  for (; steps > 0; --steps) {
    const auto next = std::find_if(kSteps.begin(), kSteps.end(), [&](double s) { return s > zoom * (1 + kSame); });
    if (next != kSteps.end()) zoom = *next;
  }
  for (; steps < 0; ++steps) {
    const auto next = std::find_if(kSteps.rbegin(), kSteps.rend(), [&](double s) { return s < zoom * (1 - kSame); });
    if (next != kSteps.rend()) zoom = *next;
  }
  fitting_ = false;
  Apply(zoom, anchor);
}

// Unlike the fit of an arriving picture, this one may enlarge: with fit_at_most_100_ off, a small
// picture grows to fill the view, and goes on doing so when the window is resized.
void PictureView::Fit() {
  if (!HasPicture()) return;
  fitting_ = true;
  fit_at_most_100_ = false;
  Apply(FitZoom(), QPointF());
  form_.ScrollBox2->horizontalScrollBar()->setValue(0);
  form_.ScrollBox2->verticalScrollBar()->setValue(0);
}

void PictureView::ActualSize() {
  if (!HasPicture()) return;
  fitting_ = false;
  Apply(1.0, ViewCentre());
}

void PictureView::ZoomIn() { StepZoom(1, ViewCentre()); }

void PictureView::ZoomOut() { StepZoom(-1, ViewCentre()); }

void PictureView::PictureArrived() {
  // Part of a wheel notch turned over the previous picture does not count towards this one.
  wheel_ = 0;
  fitting_ = false;
  if (!HasPicture()) return;
  const QSize room = form_.ScrollBox2->maximumViewportSize();
  const QPoint place = form_.Image2->pos();
  const double zoom = form_.Image2->Zoom();
  // Image2 is set to 100 % just to measure it, then put back, so that Apply still sees the old
  // zoom when it decides whether the label needs showing.
  form_.Image2->SetZoom(1.0);
  const QSize whole = form_.Image2->ZoomedSize();  // at 100 %, two pictures side by side
  form_.Image2->SetZoom(zoom);
  // Counts the near border only, while FitZoom leaves one on both sides. With a room 800 wide and
  // a border of 8, a picture 790 wide takes 798 and stays at 100 %, though FitZoom would reduce it
  // to 784 / 790.
  const bool fits = place.x() + whole.width() <= room.width() && place.y() + whole.height() <= room.height();
  if (fits) {
    Apply(1.0, QPointF());
  } else {
    fitting_ = true;
    fit_at_most_100_ = true;
    Apply(std::min(1.0, FitZoom()), QPointF());
  }
  form_.ScrollBox2->horizontalScrollBar()->setValue(0);
  form_.ScrollBox2->verticalScrollBar()->setValue(0);
  // Image2 still holds the view made from the former source, so it is made anew; without a source
  // this switches back to the result and clears the tick.
  if (ShowingOriginal()) ShowOriginal(true);  // the new picture's original
}

// 1/24 gives "4.2%" and 2/3 gives "67%": the decimal keeps the small steps apart.
QString PictureView::ZoomText(double zoom) {
  const double percent = zoom * 100;
  return percent < 10 ? QString::number(percent, 'f', 1) + QLatin1Char('%')
                      : QString::number(std::lround(percent)) + QLatin1Char('%');
}

void PictureView::ShowZoom() {
  zoom_label_->setText(ZoomText(Zoom()));
  // Sized before it is placed, because PlaceZoomLabel measures up from the bottom by the label's
  // height.
  zoom_label_->adjustSize();
  PlaceZoomLabel();
  zoom_label_->raise();
  zoom_label_->show();
  // Starting a running timer restarts it, so during a series of steps the label stays until 1.2
  // seconds after the last.
  zoom_label_timer_.start();
}

// Asked for without a source, it shows the result and leaves the action unticked, so the tick
// agrees with what is on screen.
void PictureView::ShowOriginal(bool on) {
  const document::ImagePtr& source = form_.Layers.Source;
  const bool shown = on && source;
  form_.Image2->ShowInstead(shown ? ViewOf(source) : QImage());
  if (!shown) original_by_key_ = false;
  // Without the blocker, setChecked would emit toggled, whose handler calls ShowOriginal again and
  // clears original_by_key_.
  const QSignalBlocker quiet(OriginalAction);
  OriginalAction->setChecked(shown);
  if (form_.Compare) form_.Compare->Refresh();  // its label says the original shows
}

void PictureView::PlaceZoomLabel() {
  const QRect viewport = form_.ScrollBox2->viewport()->geometry();
  // QRect::bottom() is top + height - 1, hence the + 1. In a viewport 400 high starting at 0, a
  // label 20 high lands at 399 + 1 - 20 - 8 = 372, leaving 8 pixels below it.
  zoom_label_->move(viewport.left() + 8, viewport.bottom() + 1 - zoom_label_->height() - 8);
}

bool PictureView::ShowingOriginal() const { return form_.Image2->ShowingInstead(); }

// Returns true to swallow the key. The filter sits on the whole application, so keys meant for
// other windows, or combined with Ctrl, Alt or Meta, are let through.
bool PictureView::OriginalKey(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Backslash && key->key() != Qt::Key_yen) return false;
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != &form_) return false;
  // Repeats of a held key are swallowed without effect; their releases would otherwise make the
  // picture flicker between original and result.
  if (key->isAutoRepeat()) return true;
  Guarded([&] {
    if (event->type() == QEvent::KeyPress) {
      if (!ShowingOriginal()) {
        ShowOriginal(true);
        // Read back rather than set to true, as there may be no source to show. If the menu had
        // already put the original up, this is not reached and the release leaves it up.
        original_by_key_ = ShowingOriginal();
      }
    } else if (original_by_key_) {
      ShowOriginal(false);
    }
  });
  return true;
}

bool PictureView::eventFilter(QObject* watched, QEvent* event) {
  // Seen for every object of the program, also while the form is being
  // destroyed: the form's members are looked at only for the events this
  // view handles, which come only while it is whole.
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return OriginalKey(watched, event);
    case QEvent::Resize:
      // The scroll box's own resize drives the fit, not the viewport's, which also changes when
      // scroll bars appear or vanish.
      if (watched == scroll_box_ && fitting_ && HasPicture()) {
        Apply(fit_at_most_100_ ? std::min(1.0, FitZoom()) : FitZoom(), QPointF());
      } else if (watched == viewport_) {
        PlaceZoomLabel();  // the scroll bars came or went
      }
      return false;
    case QEvent::Wheel:
      if (watched == viewport_) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
          // Qt reports 120 for one notch, and finer devices send less. Turns of 50, 50 and 50 add
          // up to 150: one step, with 30 carried over. Division truncates towards zero, so -130
          // likewise gives one step down and keeps -10.
          wheel_ += wheel->angleDelta().y();
          const int steps = wheel_ / 120;
          wheel_ -= steps * 120;
          if (steps) Guarded([&] { StepZoom(steps, wheel->position()); });
          // Swallowed even when no full step has gathered, so the view does not scroll while Ctrl
          // is held.
          return true;
        }
      }
      return false;
    case QEvent::WindowDeactivate:
      if (watched == &form_ && original_by_key_) ShowOriginal(false);  // the release of `\` goes elsewhere
      return false;
    default:
      return false;
  }
}

}  // namespace window
