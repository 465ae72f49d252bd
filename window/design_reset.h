// Back to the design values: 初期値に戻す in the 編集 menu and in the tab
// panel's context menu sets every control bound to a setting
// (window/control_binding.h): value fields, sliders, colour swatches, the
// bleed strength and the effect boxes, to the values the window was built
// with, and renders once.
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QObject>
#include <QString>
#include <utility>
#include <vector>

#include "window/controls.h"

class QCheckBox;
class QLineEdit;
class QSlider;

namespace window {

class TForm1;

class DesignReset : public QObject {
  Q_DECLARE_TR_FUNCTIONS(DesignReset)

 public:
  // Records the form's values, which must still be its design values.
  explicit DesignReset(TForm1& form);

  QMenu* Menu;           // 編集(&E)
  QAction* ResetAction;  // 初期値に戻す

  void Reset();

 private:
  TForm1& form_;
  std::vector<std::pair<QCheckBox*, bool>> boxes_;
  std::vector<std::pair<QSlider*, int>> sliders_;
  std::vector<std::pair<QLineEdit*, QString>> fields_;
  std::vector<std::pair<TPanel*, TColor>> swatches_;
  std::pair<TRadioGroup*, int> strength_{};
};

}  // namespace window
