/*
 * Implements the window's adapted Qt widgets. The tabbed control works out its tab rectangles in
 * one layout pass, which painting and hit testing then only read, so a change of captions, width,
 * font or selection must run that pass again. The picture control paints its bitmap, a compared
 * picture or a substitute through one drawing routine; below zoom 1 it draws from cached
 * reductions keyed by counters, so whoever changes pixels must go through a call that moves the
 * right counter. Mouse positions travel the other way, from control to picture coordinates, before
 * they reach the callbacks. The smaller controls adjust single points of the stock behaviour.
 */
#include "window/controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "imageops/pixel_ops.h"
#include "imageops/reduce.h"

namespace window {

// Red sits in the lowest byte, the reverse of QRgb: 0x00FF8000 gives red 0, green 0x80 and blue
// 0xFF. The top byte is ignored, and FromQColor leaves it 0, so alpha does not survive a round
// trip.
QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | static_cast<TColor>(c.green()) << 8 | static_cast<TColor>(c.blue()) << 16;
}

// --- TPageControl -----------------------------------------------------------

namespace {
constexpr int kFrame = 2;     // the page frame's width inside the control
constexpr int kRaise = 2;     // how much higher and wider the selected tab is drawn
constexpr int kPageEdge = 8;  // room kept below a page's controls when it scrolls

// The page is a little lighter than the window and the unselected tabs a little darker. The
// selected tab is filled with the page's colour, which is what makes the two look like one
// surface.
QColor PaneColour(const QPalette& palette) { return palette.color(QPalette::Window).lighter(104); }
QColor OutlineColour(const QPalette& palette) { return palette.color(QPalette::Window).darker(140); }
QColor TabColour(const QPalette& palette) { return palette.color(QPalette::Window).darker(103); }
}  // namespace

TPageControl::TPageControl(QWidget* parent) : QWidget(parent), stack_(new QStackedWidget(this)) {
  // Focus comes by the Tab key only; a click on a tab changes the page without taking the focus
  // from another control.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
}

// The page's controls must be in place before this call, because its minimum size is taken from
// them once, here. The scroll area takes ownership of the page, and the stack of the scroll area.
// Pages, captions and stack entries are appended together, so one index serves all three.
void TPageControl::AddPage(QWidget* page, const QString& caption) {
  auto* scroller = new QScrollArea;
  scroller->setObjectName(page->objectName() + QStringLiteral("Scroller"));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setAutoFillBackground(false);
  scroller->viewport()->setAutoFillBackground(false);
  // The page never gets smaller than its controls need: below that, it
  // scrolls. (The design keeps no margin right of its widest controls.)
  const QRect used = page->childrenRect();
  // QRect::right() is the last column inside the rectangle, hence the + 1: controls that end in
  // column 279 need a page 280 wide. The scroll area resizes its widget but respects this minimum,
  // and shows scroll bars below it.
  page->setMinimumSize(used.right() + 1, used.bottom() + 1 + kPageEdge);
  scroller->setWidget(page);
  page->setAutoFillBackground(false);  // the page frame shows through (setWidget had it filled)
  pages_.push_back(page);
  captions_ << caption;
  stack_->addWidget(scroller);
  Relayout();
}

QWidget* TPageControl::Page(int index) const {
  return index >= 0 && index < PageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

// The cast holds because AddPage puts nothing but scroll areas into the stack. An index out of
// range gives null, as QStackedWidget::widget does.
QScrollArea* TPageControl::PageScroller(int index) const { return static_cast<QScrollArea*>(stack_->widget(index)); }

void TPageControl::SetActivePage(QWidget* page) {
  const auto it = std::find(pages_.begin(), pages_.end(), page);
  // A widget that was never added as a page leaves the selection as it is.
  if (it == pages_.end()) return;
  stack_->setCurrentIndex(static_cast<int>(it - pages_.begin()));
  Relayout();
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

// The caption passed here has no influence on the contents height, which comes from the font and
// the style's vertical padding; one letter stands for them all.
int TPageControl::TabHeight() const { return TabSize(QStringLiteral("M")).height(); }

int TPageControl::TabRows() const { return rows_; }

QRect TPageControl::TabRect(int index) const {
  return index >= 0 && index < static_cast<int>(tab_rects_.size()) ? tab_rects_[index] : QRect();
}

QRect TPageControl::PageArea() const { return stack_->geometry(); }

// Places the tabs and the page stack from the captions, the control's width and the current stack
// index. The index must therefore be set before this runs, as SetActivePage and Select do.
void TPageControl::Relayout() {
  const int h = TabHeight();
  // kRaise is kept free at both sides because the selected tab is painted that much wider than its
  // rectangle.
  const int available = std::max(1, width() - 2 * kRaise);
  // Rows as the captions wrap, in order...
  std::vector<int> row_of;
  std::vector<int> x_of;
  int x = 0, row = 0;
  for (const QString& caption : captions_) {
    const int w = TabSize(caption).width();
    // With 200 pixels available, tabs 80, 70 and 60 wide start at 0 and 80, and the third wraps,
    // since 150 + 60 exceeds 200. Without the x > 0 test a tab wider than the control would leave
    // an empty row before it.
    if (x > 0 && x + w > available) {
      x = 0;
      ++row;
    }
    row_of.push_back(row);
    x_of.push_back(x);
    x += w;
  }
  rows_ = row + 1;
  // ...then the selected tab's row moves next to the page; the others keep their order above it.
  const int selected_row = ActivePageIndex() >= 0 && ActivePageIndex() < static_cast<int>(row_of.size())
                               ? row_of[static_cast<std::size_t>(ActivePageIndex())]
                               : rows_ - 1;
  tab_rects_.clear();
  for (std::size_t i = 0; i < row_of.size(); ++i) {
    // Only rows after the selected one move up to fill its place. With three rows and the selected
    // tab in row 0, row 0 is shown as 2, row 1 as 0 and row 2 as 1.
    const int shown_row = row_of[i] == selected_row ? rows_ - 1 : row_of[i] - (row_of[i] > selected_row ? 1 : 0);
    tab_rects_.emplace_back(kRaise + x_of[i], kRaise + shown_row * h, TabSize(captions_[static_cast<int>(i)]).width(),
                            h);
  }
  const int top = PaneTop();
  stack_->setGeometry(kFrame, top + kFrame, std::max(0, width() - 2 * kFrame),
                      std::max(0, height() - top - 2 * kFrame));
  // The minimum height includes the tab rows, so a parent layout has to hear of a changed row
  // count.
  updateGeometry();
  update();
}

// The first line of the page frame, directly below the last tab row: with kRaise 2 and two rows of
// 24 it is 50.
int TPageControl::PaneTop() const { return kRaise + rows_ * TabHeight(); }

QSize TPageControl::sizeHint() const { return QSize(287, 489); }
QSize TPageControl::minimumSizeHint() const { return QSize(100, PaneTop() + 40); }

void TPageControl::resizeEvent(QResizeEvent*) { Relayout(); }

void TPageControl::changeEvent(QEvent* event) {
  // Tab sizes are measured with the font and the style, so the stored rectangles are stale once
  // either changes.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Relayout();
  QWidget::changeEvent(event);
}

void TPageControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& pal = palette();
  const int top = PaneTop();
  const QColor outline = OutlineColour(pal);

  // The page frame.
  const QRect pane(0, top, width(), height() - top);
  painter.fillRect(pane, PaneColour(pal));
  painter.setPen(outline);
  // A one-pixel pen draws drawRect's right and bottom edges just outside the given size; without
  // the − 1 they would fall outside the control.
  painter.drawRect(pane.adjusted(0, 0, -1, -1));

  // A tab: its left, top and right edges, with cut corners; its bottom is open.
  auto outline_tab = [&](const QRect& r) {
    painter.setPen(outline);
    painter.drawLine(r.left(), r.top() + 2, r.left(), r.bottom());
    painter.drawLine(r.left() + 2, r.top(), r.right() - 2, r.top());
    painter.drawLine(r.right(), r.top() + 2, r.right(), r.bottom());
    painter.drawPoint(r.left() + 1, r.top() + 1);
    painter.drawPoint(r.right() - 1, r.top() + 1);
  };
  auto caption = [&](const QRect& r, int index) {
    painter.setPen(pal.color(QPalette::WindowText));
    painter.drawText(r, Qt::AlignCenter | Qt::TextShowMnemonic, captions_[index]);
  };
  const int active = ActivePageIndex();
  for (int i = 0; i < static_cast<int>(tab_rects_.size()); ++i) {
    // The selected tab is left for last, because it is wider than its rectangle and has to cover
    // the edges of its neighbours.
    if (i == active) continue;
    const QRect r = tab_rects_[i].adjusted(0, kRaise, 0, -1);
    painter.fillRect(r.adjusted(1, 1, -1, 0), TabColour(pal));
    outline_tab(r);
    caption(r, i);
  }
  if (active >= 0 && active < static_cast<int>(tab_rects_.size())) {
    // Taller and wider than the others, and open into the page: its fill
    // covers the frame's top line under it.
    const QRect r = tab_rects_[active].adjusted(-kRaise, 0, kRaise, top - tab_rects_[active].bottom());
    // The rectangle's bottom was moved to the frame's top line and the fill reaches down to it,
    // while its sides stay 1 pixel inside so that the tab's outline is not lost against the page.
    painter.fillRect(r.adjusted(1, 1, -1, 0), PaneColour(pal));
    outline_tab(r);
    const QRect text = tab_rects_[active];
    caption(text, active);
    if (hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = text.adjusted(3, 3, -3, -2);
      focus.backgroundColor = PaneColour(pal);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
  }
}

void TPageControl::Select(int index) {
  // Choosing the page already shown is no change, so OnChange stays silent for a second click on
  // the same tab.
  if (index < 0 || index >= PageCount() || index == ActivePageIndex()) return;
  stack_->setCurrentIndex(index);
  // The layout comes before the callback, so a handler that asks for tab rectangles or the page
  // area gets those of the new page.
  Relayout();
  if (OnChange) OnChange();
}

void TPageControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    for (int i = 0; i < static_cast<int>(tab_rects_.size()); ++i) {
      if (tab_rects_[i].contains(event->position().toPoint())) {
        Select(i);
        return;
      }
    }
  }
  QWidget::mousePressEvent(event);
}

void TPageControl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Right) {
    Select((ActivePageIndex() + 1) % PageCount());
  } else if (event->key() == Qt::Key_Left) {
    // Adding the page count before subtracting keeps the remainder from going negative: from page
    // 0 of 3, (0 + 3 − 1) % 3 is 2, the last page.
    Select((ActivePageIndex() + PageCount() - 1) % PageCount());
  } else {
    QWidget::keyPressEvent(event);
  }
}

// --- TImage ------------------------------------------------------------------

TImage::TImage(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends move events only while a button is down, and OnMouseMove would miss
  // plain hovering.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// The conversion to RGB32 is what lets the area reduction take the picture later. The transparency
// is not touched here, so one set for an earlier picture stays until SetTransparency is called
// again.
void TImage::SetPicture(const QImage& picture) {
  picture_ = picture.convertToFormat(QImage::Format_RGB32);
  if (picture_.isNull()) zoom_ = 1.0;  // no picture, nothing zoomed
  ++generation_;
  ++pixels_;
  ++changes_;
  update();
}

void TImage::SetTransparency(const QImage& transparency) {
  clear_ = QImage();
  if (!transparency.isNull()) {
    const QImage argb = transparency.convertToFormat(QImage::Format_ARGB32);
    clear_ = QImage(argb.size(), QImage::Format_Alpha8);
    for (int y = 0; y < argb.height(); ++y) {
      const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
      uchar* out = clear_.scanLine(y);
      // Stores how much of the background shows: alpha 255 becomes 0, alpha 64 becomes 191. Rows
      // are addressed by scanLine because the two formats have different row lengths and padding.
      for (int x = 0; x < argb.width(); ++x) out[x] = static_cast<uchar>(255 - qAlpha(in[x]));
    }
  }
  update();
}

void TImage::PaintCheckerboard(QPainter& painter, const QRect& r) const {
  if (clear_.isNull() || r.isEmpty()) return;
  static const QImage squares = [] {
    QImage tile(16, 16, QImage::Format_RGB32);
    tile.fill(Qt::white);
    QPainter p(&tile);
    p.fillRect(0, 0, 8, 8, QColor(0xCC, 0xCC, 0xCC));
    p.fillRect(8, 8, 8, 8, QColor(0xCC, 0xCC, 0xCC));
    return tile;
  }();
  // The checkerboard where the picture lets it through: the transparent
  // parts drawn as the picture is, then the squares kept only there.
  QImage layer(r.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter on_layer(&layer);
    // Shifting the painter moves the brush pattern with it, so the squares count from the pane's
    // corner and not from the exposed rectangle's. Partial repaints then join without a visible
    // seam.
    on_layer.translate(-r.topLeft());
    on_layer.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1.0);
    on_layer.drawImage(QRectF(FromPicture(QPointF(0, 0)), FromPicture(QPointF(clear_.width(), clear_.height()))),
                       clear_);
    // SourceIn keeps the alpha already in the layer and replaces its colour, so the squares appear
    // in proportion to the transparency, and opaque parts of the picture stay untouched.
    on_layer.setCompositionMode(QPainter::CompositionMode_SourceIn);
    on_layer.fillRect(r, QBrush(squares));
  }
  painter.drawImage(r.topLeft(), layer);
}

QImage& TImage::Canvas() {
  if (picture_.isNull()) {
    picture_ = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    picture_.fill(Qt::white);
  }
  // The counters move when the bitmap is handed out, before the caller has written to it. Call
  // this for each drawing: writing later through a kept reference would leave a stale reduction in
  // use. No repaint is requested here.
  ++generation_;
  ++pixels_;
  ++changes_;
  return picture_;
}

namespace {
void Invert(QImage& image, const QLine& line) {
  QPainter painter(&image);
  // Flipping bits is its own inverse: a channel of 200 becomes 55 and then 200 again. Antialiasing
  // must stay off, as partly covered pixels would be blended and not restored by a second pass.
  // Pen width 0 means one pixel.
  painter.setCompositionMode(QPainter::RasterOp_NotDestination);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(Qt::black, 0));
  painter.drawLine(line);
}
}  // namespace

void TImage::InvertLine(const QLine& line) {
  if (picture_.isNull()) Canvas();  // a blank one to draw on
  Invert(picture_, line);
  // pixels_ is deliberately left alone, so that moving the band does not force the whole reduction
  // to be made again.
  ++changes_;
}

void TImage::SetZoom(double zoom) {
  // Zero, negative and NaN factors fail the first test, which keeps the division in ToPicture
  // valid. Only a repaint follows; the control's own size is not changed here.
  if (zoom > 0 && zoom != zoom_) {
    zoom_ = zoom;
    update();
  }
}

QSize TImage::PaneSize() const {
  const QImage& shown = picture_;
  if (shown.isNull()) return size();
  // Rounds to the nearest pixel but never below 1: a picture 3 wide at zoom 0.1 is shown 1 pixel
  // wide, not 0.
  return QSize(std::max(1, static_cast<int>(std::lround(shown.width() * zoom_))),
               std::max(1, static_cast<int>(std::lround(shown.height() * zoom_))));
}

QSize TImage::ZoomedSize() const {
  const QSize pane = PaneSize();
  if (picture_.isNull() || comparison_ != Comparison::kSideBySide) return pane;
  // Two panes of 300 with the gap of 8 between them make 608, and the bitmap's pane then starts at
  // 308 (ResultX).
  return QSize(2 * pane.width() + kPaneGap, pane.height());
}

int TImage::ResultX() const {
  return comparison_ == Comparison::kSideBySide ? PaneSize().width() + kPaneGap : 0;
}

int TImage::SplitX() const { return static_cast<int>(std::lround(split_ * PaneSize().width())); }

void TImage::SetComparison(Comparison comparison, const QImage& other) {
  comparison_ = comparison;
  other_ = comparison == Comparison::kNone ? QImage() : other;
  ++other_generation_;
  // Dropping the cached image forces a new reduction and frees the memory of the old one.
  reduced_other_ = {};
  update();
}

void TImage::SetSplit(double share) {
  share = std::clamp(share, 0.0, 1.0);
  if (share == split_) return;
  split_ = share;
  update();
}

int TImage::PaneAt(double x) const {
  const int result = ResultX();
  // The gap is divided at its middle: with panes of 300 the right one starts at 308, and points
  // from 304 on belong to it. The picture coordinates of a point in the gap thus lie outside the
  // picture, and handlers must expect that.
  return result > 0 && x >= result - kPaneGap / 2.0 ? result : 0;
}

QPoint TImage::ToPicture(const QPointF& point) const {
  // Rounding down, not toward zero, keeps points left of or above the picture negative: −0.5 at
  // zoom 1 gives −1, where a plain cast would report column 0.
  return QPoint(static_cast<int>(std::floor(point.x() / zoom_)), static_cast<int>(std::floor(point.y() / zoom_)));
}

QPointF TImage::FromPicture(const QPointF& point) const { return point * zoom_; }

void TImage::ShowInstead(const QImage& other) {
  if (other.isNull() && instead_.isNull()) return;
  instead_ = other;
  ++instead_generation_;
  reduced_instead_ = {};
  update();
}

namespace {
// The picture made smaller by area averaging: each screen pixel the mean of
// the picture pixels under it.
QImage ReducedPicture(const QImage& image, QSize size) {
  if (image.format() == QImage::Format_RGB32) {
    QImage reduced(size, QImage::Format_RGB32);
    if (!reduced.isNull() &&
        imageops::ReduceArea(
            {image.constBits(), static_cast<std::size_t>(image.bytesPerLine()), image.width(), image.height()},
            {reduced.bits(), static_cast<std::size_t>(reduced.bytesPerLine()), reduced.width(), reduced.height()})) {
      // Byte 3 of a 32-bit RGB picture is 0xFF by its format, whatever the
      // picture's pixels hold there.
      for (int y = 0; y < reduced.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(reduced.scanLine(y));
        imageops::CopyOpaque(row, row, reduced.width());
      }
      return reduced;
    }
  }
  // Reached for formats other than RGB32, and when the reduced image could not be allocated or
  // ReduceArea returned false.
  return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
}  // namespace

QImage* TImage::ReductionToMake() {
  if (zoom_ >= 1.0 || picture_.isNull() || picture_.format() != QImage::Format_RGB32) return nullptr;
  Reduction& cache = reduced_picture_;
  // A buffer of the right size is used again as it is, and a new one is uninitialised, so the
  // drawing must write every pixel of it.
  if (cache.image.size() != PaneSize() || cache.image.format() != QImage::Format_RGB32)
    cache.image = QImage(PaneSize(), QImage::Format_RGB32);
  // Any key other than pixels_ marks the image as unfinished. If a paint comes before
  // ReductionMade, or the drawing is given up, Reduced makes the reduction itself.
  cache.generation = pixels_ - 1;  // not made yet
  return cache.image.isNull() ? nullptr : &cache.image;
}

void TImage::ReductionMade() { reduced_picture_.generation = pixels_; }

const QImage& TImage::Reduced(Reduction& cache, const QImage& image, unsigned generation) {
  if (cache.image.isNull() || cache.image.size() != PaneSize() || cache.generation != generation) {
    // Without the rubber band, which is drawn over the reduction.
    const std::optional<QLine> band = Band && &image == &picture_ ? Band() : std::nullopt;
    if (band) InvertLine(*band);
    cache.image = ReducedPicture(image, PaneSize());
    if (band) InvertLine(*band);
    cache.generation = generation;
  }
  return cache.image;
}

void TImage::paintEvent(QPaintEvent* event) {
  if (picture_.isNull() && instead_.isNull()) return;
  QPainter painter(this);
  const QRect r = event->rect();
  // While a substitute is shown it fills both sides of a comparison, which is why the split view
  // then has no divider.
  const bool instead = !instead_.isNull();
  // The bitmap, or what is shown instead of it.
  auto result = [&](QPoint origin, const QRect& exposed) {
    if (instead)
      DrawPicture(painter, instead_, reduced_instead_, instead_generation_, false, origin, exposed);
    else
      DrawPicture(painter, picture_, reduced_picture_, pixels_, true, origin, exposed);
  };
  auto other = [&](QPoint origin, const QRect& exposed) {
    if (instead)
      result(origin, exposed);
    else
      DrawPicture(painter, other_, reduced_other_, other_generation_, false, origin, exposed);
  };
  switch (comparison_) {
    case Comparison::kNone:
      result(QPoint(), r);
      break;
    case Comparison::kSplit: {
      const int x = SplitX();
      const QSize pane = PaneSize();
      // The other picture gets columns 0 to x − 1 and the bitmap those from x on, so no column is
      // painted twice. An empty share is skipped by DrawPicture.
      other(QPoint(), r & QRect(0, 0, x, pane.height()));
      result(QPoint(), r & QRect(x, 0, pane.width() - x, pane.height()));
      if (!instead) {
        // The divider: a dark and a light line, seen on any picture.
        painter.setPen(QColor(0, 0, 0));
        painter.drawLine(x - 1, 0, x - 1, pane.height() - 1);
        painter.setPen(QColor(255, 255, 255));
        painter.drawLine(x, 0, x, pane.height() - 1);
      }
      break;
    }
    case Comparison::kSideBySide:
      other(QPoint(), r);
      painter.fillRect(r & QRect(PaneSize().width(), 0, kPaneGap, height()), Qt::black);
      result(QPoint(ResultX(), 0), r);
      break;
  }
}

void TImage::DrawPicture(QPainter& painter, const QImage& shown, Reduction& cache, unsigned generation,
                         bool with_band, QPoint origin, const QRect& exposed) {
  if (shown.isNull()) return;
  // Cutting the exposed area down to the pane lets callers pass the whole event rectangle for
  // either side.
  const QRect area = exposed & QRect(origin, PaneSize());
  if (area.isEmpty()) return;
  const QRect r = area.translated(-origin);  // in the picture's own place
  painter.save();
  painter.translate(origin);
  // Enlarged blocks are drawn whole even when only a part of one is exposed; the clip holds back
  // the rest.
  painter.setClipRect(r);
  if (zoom_ == 1.0) {
    painter.drawImage(r.topLeft(), shown, r);
  } else if (zoom_ > 1.0) {
    // The picture pixels the exposed area shows, each a square block.
    const QPoint first = ToPicture(r.topLeft());
    // The exclusive edge is pulled back by a hair so that an edge exactly on a block boundary does
    // not take in the next pixel. At zoom 4, columns 4 to 11 end at 12, which would give picture
    // column 3; with the shift it is 2.
    const QPoint last = ToPicture(QPointF(r.right() + 1, r.bottom() + 1) - QPointF(1e-9, 1e-9));
    const QRect source = QRect(first, last).intersected(shown.rect());
    if (!source.isEmpty()) {
      const QRectF target(FromPicture(source.topLeft()),
                          FromPicture(QPointF(source.right() + 1, source.bottom() + 1)));
      painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
      painter.drawImage(target, shown, source);
    }
  } else {
    const QImage& reduced = Reduced(cache, shown, generation);
    const std::optional<QLine> band = Band && with_band ? Band() : std::nullopt;
    if (!band) {
      painter.drawImage(r.topLeft(), reduced, r);
    } else {
      // The rubber band, which the reduction does not hold, inverted between
      // the points where they show. Drawn on a copy of the exposed part, so
      // that the inversion does not depend on what the screen is made of.
      QImage part = reduced.copy(r);
      {
        QPainter on_part(&part);
        on_part.setCompositionMode(QPainter::RasterOp_NotDestination);
        on_part.setPen(QPen(Qt::black, 0));
        // The line runs between pixel centres: picture column 10 at zoom 0.5 shows at 10.5 × 0.5 =
        // 5.25, from which the offset of the copied part is taken.
        const QPointF half(0.5, 0.5);
        const QPointF offset(r.topLeft());
        on_part.drawLine(FromPicture(QPointF(band->p1()) + half) - offset,
                         FromPicture(QPointF(band->p2()) + half) - offset);
      }
      painter.drawImage(r.topLeft(), part);
    }
  }
  PaintCheckerboard(painter, r);  // over the picture, where it lets the squares through
  painter.restore();
}

void TImage::mousePressEvent(QMouseEvent* event) {
  // Remembered for the whole drag, so that coordinates run on steadily when the pointer crosses
  // into the other pane and do not jump back by a pane's width.
  pressed_pane_ = PaneAt(event->position().x());
  pressed_ = true;
  const QPoint p = PictureAt(event->position(), pressed_pane_);
  if (OnMouseDown) OnMouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = PictureAt(event->position(), pressed_ ? pressed_pane_ : PaneAt(event->position().x()));
  if (OnMouseMove) OnMouseMove(event->modifiers(), p.x(), p.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = PictureAt(event->position(), pressed_ ? pressed_pane_ : PaneAt(event->position().x()));
  // Cleared only after the position has been worked out, as the release still belongs to the pane
  // of the press.
  pressed_ = false;
  if (OnMouseUp) OnMouseUp(event->button(), event->modifiers(), p.x(), p.y());
}

// --- TCheckBox -----------------------------------------------------------------

bool TCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

// --- TGroupBox -----------------------------------------------------------------

void TGroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics = fontMetrics();
  // The frame's top line runs through the middle of the caption; the
  // caption, 8 pixels in, interrupts it.
  const int line = metrics.height() / 2;
  const QString text = title();
  QString plain = text;
  // The caption is measured without its mnemonic marks, which would otherwise widen the gap in the
  // frame.
  plain.remove(QLatin1Char('&'));
  const int gap_left = 8;
  // Without a caption both ends of the gap coincide, and the two pieces of the top line meet as
  // one.
  const int gap_right = text.isEmpty() ? gap_left : gap_left + metrics.horizontalAdvance(plain) + 4;
  const int right = width() - 1, bottom = height() - 1;

  // An etched frame: a shadow line with a light line beside it.
  auto frame = [&](int dx, int dy, const QColor& colour) {
    painter.setPen(colour);
    const int l = dx, t = line + dy, r = right - 1 + dx, b = bottom - 1 + dy;
    painter.drawLine(l, t, gap_left - 1, t);
    painter.drawLine(gap_right, t, r, t);
    painter.drawLine(l, t, l, b);
    painter.drawLine(r, t, r, b);
    painter.drawLine(l, b, r, b);
  };
  // The light frame goes first, one pixel right and down; where the two cross, the shadow line
  // drawn second stays on top.
  frame(1, 1, palette().color(QPalette::Light));
  frame(0, 0, palette().color(QPalette::Mid));

  if (!text.isEmpty()) {
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(gap_left, 0, gap_right - gap_left, metrics.height()), Qt::AlignCenter | Qt::TextShowMnemonic,
                     text);
  }
}

// --- TTrackBar -----------------------------------------------------------------

void TTrackBar::mousePressEvent(QMouseEvent* event) {
  // A click beside the thumb moves it one page step and, while the button
  // stays down, repeats. The step's change handler may handle events, and
  // with them the release, before the slider has set the repeat going:
  // then nothing would stop it. Stop it here once the press is handled.
  in_press_ = true;
  // Forgets a release noted during an earlier press.
  released_in_press_ = false;
  QSlider::mousePressEvent(event);
  in_press_ = false;
  if (released_in_press_) {
    setRepeatAction(SliderNoAction);
    // What the slider did not take in the middle of its press, it takes now.
    QMouseEvent release(QEvent::MouseButtonRelease, event->position(), event->scenePosition(), event->globalPosition(),
                        event->button(), Qt::NoButton, event->modifiers());
    // Goes straight to QSlider because this release is made up from the press event and only has
    // to finish the slider's own state.
    QSlider::mouseReleaseEvent(&release);
    if (isSliderDown()) setSliderDown(false);
  }
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* event) {
  if (in_press_) released_in_press_ = true;
  QSlider::mouseReleaseEvent(event);
}

// --- TPanel ------------------------------------------------------------------

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setCursor(Qt::PointingHandCursor);
}

void TPanel::SetColor(TColor color) {
  const TColor before = color_;
  // The unused top byte is cleared before the comparison, so two values that differ only there
  // count as the same colour. The new colour is stored before the callback runs, so a handler
  // reads it through Color().
  color_ = color & 0x00FFFFFFu;
  update();
  if (color_ != before && OnColorChange) OnColorChange(this);
}

void TPanel::paintEvent(QPaintEvent* event) {
  {
    // The painter must be closed before QFrame paints its border, since a widget takes one active
    // painter at a time; hence the inner scope.
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(color_));
  }
  QFrame::paintEvent(event);
}

void TPanel::mouseReleaseEvent(QMouseEvent* event) {
  // Dragging off the panel before letting go cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick(this);
}

// --- TRadioGroup ---------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : TGroupBox(caption, parent) {
  // The items share the room inside the frame in equal rows.
  auto* layout = new QVBoxLayout(this);
  // The top margin of one text height keeps the first item clear of the caption.
  layout->setContentsMargins(8, fontMetrics().height(), 8, 4);
  layout->setSpacing(0);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    // The button's id is its position in the list, which is what ItemIndex and SetItemIndex rely
    // on.
    group_.addButton(button, i);
    layout->addWidget(button, 1);
  }
  QObject::connect(&group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    // A change of choice toggles two buttons, the old one off and the new one on; testing checked
    // gives one call per change. SetItemIndex raises it too when it picks another item.
    if (checked && OnClick) OnClick();
  });
}

// Gives −1 while no item is chosen.
int TRadioGroup::ItemIndex() const { return group_.checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  // An index without a button is ignored, so −1 does not clear the choice.
  if (QAbstractButton* button = group_.button(index)) button->setChecked(true);
}

QRadioButton* TRadioGroup::Item(int index) const { return static_cast<QRadioButton*>(group_.button(index)); }

}  // namespace window
