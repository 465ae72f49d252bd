// How the window shows its picture beyond the one-to-one view of its
// design: fit and zoom (the 表示 menu and Ctrl+wheel) and, while `\` is
// held or 元画像を表示 is ticked, the untouched picture in place of the
// result.
//
// Image2 keeps its full-size bitmap as the one picture that the compositor
// and the rubber band write into; the zoom only changes how that bitmap is
// shown and how the pointer maps onto its pixels.
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QPointF>
#include <QTimer>
#include <vector>

namespace window {

class TForm1;

class PictureView : public QObject {
  Q_DECLARE_TR_FUNCTIONS(PictureView)

 public:
  // Adds the 表示 menu to the form's menu bar and takes over the sizing of
  // Image2 in its scroll box.
  explicit PictureView(TForm1& form);

  QMenu* Menu;                // 表示(&V)
  QAction* FitAction;         // 全体表示, Ctrl+0
  QAction* ActualSizeAction;  // 100%, Ctrl+1
  QAction* ZoomInAction;      // 拡大, Ctrl++
  QAction* ZoomOutAction;     // 縮小, Ctrl+-
  QAction* OriginalAction;    // 元画像を表示, checkable

  double Zoom() const;
  // True while the picture is kept fitted into the view as it changes size.
  bool Fitting() const { return fitting_; }

  // The whole picture in the view, as large as the view allows.
  void Fit();
  // One picture pixel to one screen pixel.
  void ActualSize();
  // The next larger or smaller of Steps(), about the middle of the view.
  void ZoomIn();
  void ZoomOut();
  // Shows the picture at `zoom`, keeping the picture point under `anchor`
  // (a point of the scroll box's viewport) under it.
  void SetZoom(double zoom, QPointF anchor);
  // The zoom factors that 拡大 and 縮小 step through.
  static const std::vector<double>& Steps();
  // A zoom factor as a percentage: "25%", "6.3%" below 10 %.
  static QString ZoomText(double zoom);

  // Image2 has a new picture: at 100 % at the design's place when it fits
  // the view, fitted into the view when it is larger.
  void PictureArrived();

  // Shows Source in place of the composite, or the composite again.
  // Nothing is computed for it.
  void ShowOriginal(bool on);
  bool ShowingOriginal() const;
  // Source as a picture that shares its pixels; null without one.
  QImage OriginalPicture() const;

  // Image2 shows more or less than its picture (side by side came or
  // went): sized again at its zoom, or fitted again when it was fitted or
  // no longer fits the view.
  void Relayout();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool HasPicture() const;
  QPointF ViewCentre() const;
  double FitZoom() const;
  void Apply(double zoom, QPointF anchor);
  void StepZoom(int steps, QPointF anchor);
  void ShowZoom();
  void PlaceZoomLabel();
  bool OriginalKey(QObject* watched, QEvent* event);

  TForm1& form_;
  const QObject* scroll_box_ = nullptr;  // the form's ScrollBox2 and its viewport, as event filters see them
  const QObject* viewport_ = nullptr;
  bool fitting_ = false;
  bool fit_at_most_100_ = false;  // a fit made because a picture arrived larger than the view
  bool original_by_key_ = false;
  int wheel_ = 0;
  QLabel* zoom_label_;
  QTimer zoom_label_timer_;
};

}  // namespace window
