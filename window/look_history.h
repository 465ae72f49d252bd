// Undo and redo of the look: 編集 → 元に戻す (Ctrl+Z) and やり直し
// (Ctrl+Shift+Z, Ctrl+Y).
//
// The look is what the controls bound to the settings hold
// (window/control_binding.h): the six boxes, the bleed strength, the
// sliders, the text of every value field as it stands (also text that is no
// number) and the four swatches. Each change of them is one step: a box, the
// strength, a swatch, 初期値に戻す, a preset opened, a gradient dragged on
// the picture (from the press to the release), the boxes a new picture
// unticks. Changes of one slider or one typed field follow each other into
// the same step until another control changes, the focus leaves it, the
// mouse presses it again, a slider's drag ends or Return is pressed in the
// field, as in photo editors.
//
// A change is recorded when its control says so, if the controls are at
// rest; while they are being set all at once (a preset, 初期値に戻す, a new
// picture's boxes) or a gradient is dragged, it is recorded once they are
// at rest again, so that such a command makes a single step. Undo and redo
// set the controls by the path a preset takes (ApplyThroughControls), so
// that the view settles on the render of the look restored. The history
// belongs to the window, not to a picture: it stays as pictures are opened
// or pasted.
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstddef>
#include <vector>

#include "document/effect_table.h"
#include "window/controls.h"

namespace window {

class TForm1;

class LookHistory : public QObject {
  Q_DECLARE_TR_FUNCTIONS(LookHistory)

 public:
  // Puts 元に戻す and やり直し at the top of the form's 編集 menu, which
  // must exist, and starts with the look the controls hold now.
  explicit LookHistory(TForm1& form);

  QAction* UndoAction;  // 元に戻す, Ctrl+Z
  QAction* RedoAction;  // やり直し, Ctrl+Shift+Z, Ctrl+Y

  // Every control of a look, as it stands.
  struct Look {
    std::array<bool, document::kEffectCount> boxes{};
    int strength = 0;
    std::vector<int> sliders;
    std::vector<QString> fields;
    std::vector<TColor> swatches;
    friend bool operator==(const Look&, const Look&) = default;
  };
  static Look Capture(const TForm1& form);

  // Back to the look before the last step, and forward again. Nothing
  // happens while the controls are being set or a gradient is dragged.
  void Undo();
  void Redo();
  std::size_t UndoSteps() const { return undo_.size(); }
  std::size_t RedoSteps() const { return redo_.size(); }

  // The most steps kept; the oldest go first.
  static constexpr std::size_t kLimit = 500;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A control changed; `source` is the control a user touched (a slider
  // for the field it writes).
  void Note(QObject* source);
  // Records what changed since the last step, unless the controls are not
  // at rest.
  void Record();
  bool AtRest() const;
  // Ends the step that changes of `source` would join.
  void EndMerge(QObject* source);
  void Restore(const Look& look);
  void UpdateActions();

  TForm1& form_;
  Look current_;  // the look at the end of the last step
  std::vector<Look> undo_;  // the looks before each step, oldest first
  std::vector<Look> redo_;  // the looks undone, the last undone at the back
  QObject* pending_ = nullptr;  // the source of the changes not yet recorded; this when several
  QObject* merging_ = nullptr;  // the control whose further changes join the last step
  std::vector<QObject*> mergeable_;  // the sliders and the value fields a user types in
  bool restoring_ = false;
  bool releasing_ = false;  // a gradient drag's release is being handled
  QTimer record_;  // records once the event that made a change has been handled
};

}  // namespace window
