// Controls the window is built from that the toolkit does not have in this
// shape: a page control whose tab captions wrap onto further rows, a
// picture view that shows its bitmap unscaled and reports the mouse in
// picture coordinates, colour swatches and a radio group with an index.
#pragma once

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

namespace window {

using TColor = unsigned int;  // 0x00BBGGRR

QColor ToQColor(TColor colour);
TColor FromQColor(const QColor& colour);

// Pages with a row of tabs above them; when the captions do not fit the
// width, they wrap onto further rows, so that every caption shows at once.
class TPageControl : public QWidget {
 public:
  explicit TPageControl(QWidget* parent = nullptr);

  void AddPage(QWidget* page, const QString& caption);
  int PageCount() const { return static_cast<int>(captions_.size()); }
  QWidget* Page(int index) const { return stack_->widget(index); }
  QWidget* ActivePage() const { return stack_->currentWidget(); }
  int ActivePageIndex() const { return stack_->currentIndex(); }
  // Changes the page without raising OnChange (as setting it in code does).
  void SetActivePage(QWidget* page);
  // The rectangle of a tab, in this control's coordinates.
  QRect TabRect(int index) const;
  int TabRows() const;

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
  QSize TabSize(const QString& caption) const;

  QStackedWidget* stack_;
  QStringList captions_;
  std::vector<QRect> tab_rects_;
  int rows_ = 1;
};

// A picture shown unscaled from its top-left corner; one picture pixel is
// one screen pixel, so its mouse coordinates are picture coordinates. The
// mouse handlers get events while a button holds the mouse, wherever the
// pointer goes.
class TImage : public QWidget {
 public:
  explicit TImage(QWidget* parent = nullptr);

  // The bitmap shown; null until a picture is given or the canvas is used.
  const QImage& Picture() const { return picture_; }
  void SetPicture(const QImage& picture);
  // The bitmap to draw on: the picture, or a blank one of the control's
  // size when there is none yet.
  QImage& Canvas();

  std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseDown;
  std::function<void(Qt::KeyboardModifiers, int, int)> OnMouseMove;
  std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
};

// A flat panel that shows a colour and reports clicks.
class TPanel : public QFrame {
 public:
  explicit TPanel(QWidget* parent = nullptr);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  std::function<void(TPanel*)> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TColor color_ = 0;
};

// A group box of radio buttons with the index of the chosen one. OnClick is
// raised when another item is chosen.
class TRadioGroup : public QGroupBox {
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
