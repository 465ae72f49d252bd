// Controls the window is built from that the toolkit does not have in this
// shape: a page control whose tab captions wrap onto further rows, a
// picture control that reports the mouse in picture coordinates, colour
// swatches, a radio group with an index, and the check box, group box and
// slider as the window expects them to behave.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace window {

using TColor = unsigned int;  // 0x00BBGGRR

QColor ToQColor(TColor colour);
TColor FromQColor(const QColor& colour);

// Pages with a row of tabs above them; when the captions do not fit the
// width, they wrap onto further rows, so that every caption shows at once.
// As on the platform the design was made for, the row that holds the
// selected tab is the one next to the page, and the selected tab is drawn
// joined to it. A page taller or wider than the room it gets scrolls.
class TPageControl : public QWidget {
 public:
  explicit TPageControl(QWidget* parent = nullptr);

  void AddPage(QWidget* page, const QString& caption);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  QWidget* Page(int index) const;
  QWidget* ActivePage() const { return Page(ActivePageIndex()); }
  int ActivePageIndex() const { return stack_->currentIndex(); }
  // Changes the page without raising OnChange (as setting it in code does).
  void SetActivePage(QWidget* page);
  // The caption of a tab, and its rectangle in this control's coordinates.
  QString TabCaption(int index) const { return captions_.value(index); }
  QRect TabRect(int index) const;
  int TabRows() const;
  // The area the pages are shown in, inside the page frame.
  QRect PageArea() const;
  // The scroll area that holds a page.
  QScrollArea* PageScroller(int index) const;

  // Brings a page to the front as a click on its tab does, raising OnChange.
  void ChoosePage(int index) { Select(index); }
  // Raised when the user brings another page to the front.
  std::function<void()> OnChange;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Relayout();
  void Select(int index);
  int TabHeight() const;
  int PaneTop() const;
  QSize TabSize(const QString& caption) const;

  QStackedWidget* stack_;
  std::vector<QWidget*> pages_;
  QStringList captions_;
  std::vector<QRect> tab_rects_;
  int rows_ = 1;
};

// A picture shown from its top-left corner at a zoom factor; at 1 one
// picture pixel is one screen pixel. Larger factors show square blocks of
// one colour per picture pixel; smaller ones a smoothly filtered reduction.
// The mouse is reported in picture coordinates: the pixel under the
// pointer. The mouse handlers get events while a button holds the mouse,
// wherever the pointer goes.
class TImage : public QWidget {
 public:
  explicit TImage(QWidget* parent = nullptr);

  // The bitmap shown, at full size; null until a picture is given or the
  // canvas is used.
  const QImage& Picture() const { return picture_; }
  void SetPicture(const QImage& picture);
  // The bitmap to draw on: the picture, or a blank one of the control's
  // size when there is none yet. Whoever takes it may change its pixels.
  QImage& Canvas();
  // Inverts the pixels of a one-pixel line on the bitmap, each of their
  // colour bits flipped, so that the same line drawn again restores them:
  // the rubber band. A reduced view keeps the reduction it has and draws
  // the band (Band) over it itself.
  void InvertLine(const QLine& line);
  // Counts the times the picture was given, or taken for drawing on with
  // Canvas, or found already showing what was to be drawn (Unchanged);
  // rubber bands do not count.
  unsigned CanvasGeneration() const { return generation_; }
  // Counts every change of the bitmap's pixels: a picture given, Canvas
  // taken, a line inverted. Equal counts mean the same pixels.
  unsigned long long Changes() const { return changes_; }
  // A drawing that found the bitmap already holding its pixels: counts as a
  // generation, and the reduced view made of the bitmap stays.
  void Unchanged() { ++generation_; }
  // For a drawing that makes the reduced view itself while it writes the
  // bitmap (taken with Canvas): the image of the control's size to write it
  // into when the picture shows reduced, else null; then, once it is
  // written, ReductionMade.
  QImage* ReductionToMake();
  void ReductionMade();

  // The zoom factor; the control's size is the picture's size times it.
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);
  QSize ZoomedSize() const;
  // The picture pixel under a point of this control, and where a picture
  // point (pixel centres at .5) shows.
  QPoint ToPicture(const QPointF& point) const;
  QPointF FromPicture(const QPointF& point) const;

  // The transparency of the picture (ARGB32 of its size; null for an
  // opaque one): the bitmap, which shows the picture laid onto white, is
  // shown with its transparent parts on a grey and white checkerboard of
  // 8-pixel squares on the screen, whatever the zoom.
  void SetTransparency(const QImage& transparency);

  // Shows another picture of the same size in place of the bitmap (which
  // stays as it is), or the bitmap again when given a null picture.
  void ShowInstead(const QImage& other);
  bool ShowingInstead() const { return !instead_.isNull(); }

  // The bitmap beside another picture of its size (the original), to
  // compare: split, the other left of a divider and the bitmap right of it;
  // or side by side, the other on the left and the bitmap on the right,
  // kPaneGap screen pixels apart. A picture shown instead (ShowInstead)
  // takes the place of both.
  enum class Comparison { kNone, kSplit, kSideBySide };
  void SetComparison(Comparison comparison, const QImage& other);
  Comparison Comparing() const { return comparison_; }
  static constexpr int kPaneGap = 8;
  // Where the divider stands, as a share of the picture's width (0 to 1),
  // and its x in this control: the first column of the bitmap's side.
  void SetSplit(double share);
  double Split() const { return split_; }
  int SplitX() const;
  // The picture's size as shown (one pane when side by side), and where
  // the bitmap's pane begins: 0 unless side by side.
  QSize PaneSize() const;
  int ResultX() const;

  // The rubber-band line on the bitmap, in picture coordinates, if there is
  // one; a reduced view leaves it out of its reduction, where it would
  // fade, and draws it over it.
  std::function<std::optional<QLine>()> Band;

  std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseDown;
  std::function<void(Qt::KeyboardModifiers, int, int)> OnMouseMove;
  std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Lays the checkerboard over the exposed rectangle `r` where the picture
  // is transparent.
  void PaintCheckerboard(QPainter& painter, const QRect& r) const;
  QImage clear_;  // Alpha8: 255 − the picture's alpha; null when opaque
  // A smooth reduction of `image` to this control's size, made again only
  // when the image's generation or the size has changed since the last one.
  struct Reduction {
    QImage image;
    unsigned generation = 0;
  };
  const QImage& Reduced(Reduction& cache, const QImage& image, unsigned generation);
  // Draws a picture (its reduction from `cache` below 100 %) with its
  // top-left corner at `origin`, inside `exposed`.
  void DrawPicture(QPainter& painter, const QImage& shown, Reduction& cache, unsigned generation, bool with_band,
                   QPoint origin, const QRect& exposed);
  // The x where the pane under a point begins.
  int PaneAt(double x) const;
  QPoint PictureAt(const QPointF& point, int pane) const { return ToPicture(point - QPointF(pane, 0)); }

  QImage picture_;
  QImage instead_;
  QImage other_;  // the picture compared with the bitmap
  Comparison comparison_ = Comparison::kNone;
  double split_ = 0.5;
  unsigned other_generation_ = 0;
  Reduction reduced_other_;
  int pressed_pane_ = 0;  // the pane a press began in, for the whole of its drag
  bool pressed_ = false;
  double zoom_ = 1.0;
  unsigned generation_ = 0;
  unsigned pixels_ = 0;  // the bitmap's pixels given or taken: the reduction's key
  unsigned long long changes_ = 0;
  unsigned instead_generation_ = 0;
  Reduction reduced_picture_;
  Reduction reduced_instead_;
};

// A check box that, like the platform's, answers a click anywhere in its
// bounds, not only on its mark and caption.
class TCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  bool hitButton(const QPoint& pos) const override;
};

// A group box whose caption sits on its frame's top line, as the
// platform's does, so the design's child positions keep their distance
// from the frame.
class TGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A slider whose click beside the thumb moves it by exactly one page step,
// also when the handler of the change runs a job that handles events (and
// so the button's release) before the click's own handling has finished.
class TTrackBar : public QSlider {
 public:
  using QSlider::QSlider;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool in_press_ = false;
  bool released_in_press_ = false;
};

// A flat panel that shows a colour and reports clicks.
class TPanel : public QFrame {
 public:
  explicit TPanel(QWidget* parent = nullptr);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  std::function<void(TPanel*)> OnClick;
  // Raised when SetColor changes the colour, whoever sets it.
  std::function<void(TPanel*)> OnColorChange;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TColor color_ = 0;
};

// A group box of radio buttons with the index of the chosen one. OnClick is
// raised when another item is chosen.
class TRadioGroup : public TGroupBox {
 public:
  TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);
  int ItemIndex() const;
  void SetItemIndex(int index);
  QRadioButton* Item(int index) const;
  std::function<void()> OnClick;

 private:
  QButtonGroup group_;
};

}  // namespace window
