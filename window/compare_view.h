// The original beside the result, from the 表示 menu: 分割表示 shows the
// original left of a divider and the result right of it (drag the divider
// to move it); 左右に並べて表示 shows the original on the left and the
// result on the right, at the same zoom. Nothing is computed for either:
// the original is Source itself.
//
// While the original shows (in either way, or held with `\` or ticked as
// 元画像を表示), a small label 元画像 sits on it at the top left of the
// part of the view that shows it.
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QLabel>
#include <QObject>

#include "window/controls.h"

namespace imageops {
class Image;
}

namespace window {

class TForm1;

class CompareView : public QObject {
  Q_DECLARE_TR_FUNCTIONS(CompareView)

 public:
  // Adds the two items to the form's 表示 menu, which must exist, below
  // 元画像を表示.
  explicit CompareView(TForm1& form);

  QAction* SplitAction;       // 分割表示, checkable
  QAction* SideBySideAction;  // 左右に並べて表示, checkable
  QLabel* OriginalLabel;      // 元画像

  // Shows the result alone, split or side by side with the original.
  void SetComparison(TImage::Comparison comparison);
  TImage::Comparison Comparison() const;

  // Follows what the view shows: the original of a new picture, the place
  // and the showing of the label. The view calls it as it changes.
  void Refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool NearDivider(double x) const;
  void PlaceLabel();

  TForm1& form_;
  QActionGroup* group_;
  const imageops::Image* original_of_ = nullptr;  // the Source the compared picture shows
  bool dragging_ = false;  // the divider is being dragged
};

}  // namespace window
