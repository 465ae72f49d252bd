#include "window/controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QVBoxLayout>
#include <algorithm>

namespace window {

QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | static_cast<TColor>(c.green()) << 8 | static_cast<TColor>(c.blue()) << 16;
}

// --- TPageControl -----------------------------------------------------------

namespace {
constexpr int kFrame = 2;
}  // namespace

TPageControl::TPageControl(QWidget* parent) : QWidget(parent), stack_(new QStackedWidget(this)) {
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
}

void TPageControl::AddPage(QWidget* page, const QString& caption) {
  captions_ << caption;
  stack_->addWidget(page);
  Relayout();
}

void TPageControl::SetActivePage(QWidget* page) {
  stack_->setCurrentWidget(page);
  update();
}

QSize TPageControl::TabSize(const QString& caption) const {
  QStyleOptionTab tab;
  tab.initFrom(this);
  tab.text = caption;
  tab.shape = QTabBar::RoundedNorth;
  // As the toolkit's own tab bar measures a tab.
  const QSize contents(
      fontMetrics().horizontalAdvance(caption) + style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &tab, this),
      fontMetrics().height() + style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &tab, this));
  return style()->sizeFromContents(QStyle::CT_TabBarTab, &tab, contents, this);
}

int TPageControl::TabHeight() const { return TabSize(QStringLiteral("M")).height(); }

int TPageControl::TabRows() const { return rows_; }

QRect TPageControl::TabRect(int index) const {
  return index >= 0 && index < static_cast<int>(tab_rects_.size()) ? tab_rects_[index] : QRect();
}

void TPageControl::Relayout() {
  const int h = TabHeight();
  const int available = std::max(1, width() - 2);
  tab_rects_.clear();
  int x = 0, row = 0;
  for (const QString& caption : captions_) {
    const int w = TabSize(caption).width();
    if (x > 0 && x + w > available) {
      x = 0;
      ++row;
    }
    tab_rects_.emplace_back(1 + x, row * h, w, h);
    x += w;
  }
  rows_ = row + 1;
  const int top = rows_ * h;
  stack_->setGeometry(kFrame, top + kFrame, std::max(0, width() - 2 * kFrame),
                      std::max(0, height() - top - 2 * kFrame));
  updateGeometry();
  update();
}

QSize TPageControl::sizeHint() const { return QSize(287, 489); }
QSize TPageControl::minimumSizeHint() const { return QSize(100, rows_ * TabHeight() + 20); }

void TPageControl::resizeEvent(QResizeEvent*) { Relayout(); }

void TPageControl::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Relayout();
  QWidget::changeEvent(event);
}

void TPageControl::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  const int top = rows_ * TabHeight();
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  frame.rect = QRect(0, top, width(), height() - top);
  frame.shape = QTabBar::RoundedNorth;
  painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
  for (int i = 0; i < static_cast<int>(tab_rects_.size()); ++i) {
    QStyleOptionTab tab;
    tab.initFrom(this);
    tab.rect = tab_rects_[i];
    tab.text = captions_[i];
    tab.shape = QTabBar::RoundedNorth;
    tab.state &= ~QStyle::State_HasFocus;
    if (i == ActivePageIndex()) {
      tab.state |= QStyle::State_Selected;
      if (hasFocus()) tab.state |= QStyle::State_HasFocus;
    }
    tab.position = QStyleOptionTab::Middle;
    painter.drawControl(QStyle::CE_TabBarTab, tab);
  }
}

void TPageControl::Select(int index) {
  if (index < 0 || index >= PageCount() || index == ActivePageIndex()) return;
  stack_->setCurrentIndex(index);
  update();
  if (OnChange) OnChange();
}

void TPageControl::mousePressEvent(QMouseEvent* event) {
  for (int i = 0; i < static_cast<int>(tab_rects_.size()); ++i) {
    if (tab_rects_[i].contains(event->position().toPoint())) {
      Select(i);
      return;
    }
  }
  QWidget::mousePressEvent(event);
}

void TPageControl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Right) {
    Select((ActivePageIndex() + 1) % PageCount());
  } else if (event->key() == Qt::Key_Left) {
    Select((ActivePageIndex() + PageCount() - 1) % PageCount());
  } else {
    QWidget::keyPressEvent(event);
  }
}

// --- TImage ------------------------------------------------------------------

TImage::TImage(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TImage::SetPicture(const QImage& picture) {
  picture_ = picture.convertToFormat(QImage::Format_RGB32);
  update();
}

QImage& TImage::Canvas() {
  if (picture_.isNull()) {
    picture_ = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    picture_.fill(Qt::white);
  }
  return picture_;
}

void TImage::paintEvent(QPaintEvent* event) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  const QRect r = event->rect();
  painter.drawImage(r.topLeft(), picture_, r);
}

void TImage::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseDown) OnMouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseMove) OnMouseMove(event->modifiers(), p.x(), p.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseUp) OnMouseUp(event->button(), event->modifiers(), p.x(), p.y());
}

// --- TPanel ------------------------------------------------------------------

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setCursor(Qt::PointingHandCursor);
}

void TPanel::SetColor(TColor color) {
  color_ = color & 0x00FFFFFFu;
  update();
}

void TPanel::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(color_));
  }
  QFrame::paintEvent(event);
}

void TPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick(this);
}

// --- TRadioGroup ---------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    group_.addButton(button, i);
    layout->addWidget(button);
  }
  layout->addStretch();
  QObject::connect(&group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked && OnClick) OnClick();
  });
}

int TRadioGroup::ItemIndex() const { return group_.checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (QAbstractButton* button = group_.button(index)) button->setChecked(true);
}

QRadioButton* TRadioGroup::Item(int index) const { return static_cast<QRadioButton*>(group_.button(index)); }

}  // namespace window
