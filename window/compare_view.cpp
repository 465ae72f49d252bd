/*
 * Shows the original next to the result, split or side by side, and keeps a label on the visible
 * part of the original. The mode itself lives in Image2; the menu items, the divider's drag and
 * the label follow it. SetComparison changes the mode, Refresh fetches a new original when the
 * source picture has changed, and both end in PlaceLabel. An event filter on Image2 handles the
 * divider, and one on the viewport catches resizes.
 */
#include "window/compare_view.h"

#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <cmath>

#include "window/picture_view.h"
#include "window/unit1.h"

namespace window {
namespace {
constexpr int kGrip = 5;          // how near the divider, in screen pixels, a press takes it
constexpr int kLabelMargin = 6;  // the label's distance from the corner of the original
}  // namespace

CompareView::CompareView(TForm1& form)
    : QObject(&form), OriginalLabel(new QLabel(tr("元画像"), form.ScrollBox2)), form_(form) {
  setObjectName(QStringLiteral("CompareView"));
  QMenu* menu = form.View->Menu;
  menu->addSeparator();
  SplitAction = menu->addAction(tr("分割表示"));
  SplitAction->setObjectName(QStringLiteral("SplitAction"));
  SplitAction->setCheckable(true);
  SideBySideAction = menu->addAction(tr("左右に並べて表示"));
  SideBySideAction->setObjectName(QStringLiteral("SideBySideAction"));
  SideBySideAction->setCheckable(true);
  group_ = new QActionGroup(this);
  // ExclusiveOptional lets the ticked item be unticked again, which is how the menu gets back to
  // kNone.
  group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  group_->addAction(SplitAction);
  group_->addAction(SideBySideAction);
  connect(group_, &QActionGroup::triggered, this, [this] {
    Guarded([this] {
      SetComparison(SplitAction->isChecked()        ? TImage::Comparison::kSplit
                    : SideBySideAction->isChecked() ? TImage::Comparison::kSideBySide
                                                    : TImage::Comparison::kNone);
    });
  });

  OriginalLabel->setObjectName(QStringLiteral("OriginalLabel"));
  OriginalLabel->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 170); color: white; padding: 2px 6px;"));
  OriginalLabel->setAttribute(Qt::WA_TransparentForMouseEvents);  // the divider and drags go on under it
  OriginalLabel->hide();

  form.Image2->installEventFilter(this);
  form.ScrollBox2->viewport()->installEventFilter(this);
  // The label is a child of the scroll box, not of the picture, so it does not scroll along and
  // must be placed anew.
  for (QScrollBar* bar : {form.ScrollBox2->horizontalScrollBar(), form.ScrollBox2->verticalScrollBar()})
    connect(bar, &QScrollBar::valueChanged, this, [this] { PlaceLabel(); });
}

TImage::Comparison CompareView::Comparison() const { return form_.Image2->Comparing(); }

void CompareView::SetComparison(TImage::Comparison comparison) {
  {
    const QSignalBlocker quiet(group_);
    SplitAction->setChecked(comparison == TImage::Comparison::kSplit);
    SideBySideAction->setChecked(comparison == TImage::Comparison::kSideBySide);
  }
  // A drag or a split cursor from the previous mode must not carry over, as the divider may be
  // gone.
  dragging_ = false;
  form_.Image2->unsetCursor();
  form_.Image2->SetComparison(comparison, form_.View->OriginalPicture());
  original_of_ = form_.Layers.Source.get();
  // The layout comes before Refresh, because the label is placed from the picture's new geometry.
  form_.View->Relayout();  // side by side takes twice the width
  Refresh();
}

// The source's address is just compared, not followed; while it stays the same, the original
// already handed to Image2 is kept. With no comparison on, nothing is fetched, since SetComparison
// does that when one starts.
void CompareView::Refresh() {
  if (Comparison() != TImage::Comparison::kNone && form_.Layers.Source.get() != original_of_) {
    // A new picture: its own original.
    form_.Image2->SetComparison(Comparison(), form_.View->OriginalPicture());
    original_of_ = form_.Layers.Source.get();
  }
  PlaceLabel();
}

void CompareView::PlaceLabel() {
  const TImage* image = form_.Image2;
  QRect original;  // the part of Image2 that shows the original
  if (!image->Picture().isNull()) {
    // Comes first because the original then fills the whole widget, whatever the mode.
    if (image->ShowingInstead())
      original = image->rect();
    else if (Comparison() == TImage::Comparison::kSplit)
      original = QRect(0, 0, image->SplitX(), image->PaneSize().height());
    else if (Comparison() == TImage::Comparison::kSideBySide)
      original = QRect(QPoint(0, 0), image->PaneSize());
  }
  const QWidget* viewport = form_.ScrollBox2->viewport();
  // The part of the original inside the viewport. Scrolled 300 to the right with the divider at
  // 400, it spans -300 to 100, so 0 to 100 is seen; with the divider at 200 nothing is left and
  // the label hides.
  const QRect seen = QRect(image->mapTo(viewport, original.topLeft()), original.size()) & viewport->rect();
  if (original.isEmpty() || seen.isEmpty()) {
    OriginalLabel->hide();
    return;
  }
  OriginalLabel->adjustSize();
  // `seen` is in viewport coordinates while the label's parent is the scroll box, hence the
  // viewport's own offset.
  OriginalLabel->move(viewport->geometry().topLeft() + seen.topLeft() + QPoint(kLabelMargin, kLabelMargin));
  OriginalLabel->raise();
  OriginalLabel->show();
}

// Both ends count: a divider at 200 is taken from 195 to 205.
bool CompareView::NearDivider(double x) const { return std::abs(x - form_.Image2->SplitX()) <= kGrip; }

// Returning true keeps an event from the picture, which happens just for the press, moves and
// release of a divider drag. Leaving split mode, or showing the original instead, drops a drag
// under way.
bool CompareView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_.ScrollBox2->viewport()) {
    if (event->type() == QEvent::Resize) PlaceLabel();
    return false;
  }
  if (watched != form_.Image2) return false;
  TImage* image = form_.Image2;
  const bool split = Comparison() == TImage::Comparison::kSplit && !image->ShowingInstead();
  if (!split) {
    dragging_ = false;
    return false;
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !NearDivider(mouse->position().x())) return false;
      dragging_ = true;  // the divider's drag, not a gradient's
      return true;
    }
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (dragging_) {
        // The split is a fraction of the pane's width: x = 150 in a pane of 600 gives 0.25.
        image->SetSplit(mouse->position().x() / image->PaneSize().width());
        PlaceLabel();
        return true;
      }
      if (NearDivider(mouse->position().x()))
        image->setCursor(Qt::SplitHCursor);
      else
        image->unsetCursor();
      return false;
    }
    case QEvent::MouseButtonRelease:
      // A release is swallowed just when its press was, so the picture does not see half a click.
      if (!dragging_) return false;
      dragging_ = false;
      return true;
    default:
      return false;
  }
}

}  // namespace window
