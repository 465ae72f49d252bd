#include "window/look_history.h"

#include <QKeyEvent>
#include <QMenu>
#include <algorithm>

#include "document/jobs.h"
#include "window/control_binding.h"
#include "window/design_reset.h"
#include "window/preset_actions.h"
#include "window/unit1.h"

namespace window {

LookHistory::LookHistory(TForm1& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("LookHistory"));
  QMenu* edit = form.Defaults->Menu;
  QAction* first = edit->actions().value(0);
  UndoAction = new QAction(tr("元に戻す"), edit);
  UndoAction->setObjectName(QStringLiteral("UndoAction"));
  UndoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  RedoAction = new QAction(tr("やり直し"), edit);
  RedoAction->setObjectName(QStringLiteral("RedoAction"));
  RedoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  edit->insertActions(first, {UndoAction, RedoAction});
  edit->insertSeparator(first);
  connect(UndoAction, &QAction::triggered, this, [this] { Guarded([this] { Undo(); }); });
  connect(RedoAction, &QAction::triggered, this, [this] { Guarded([this] { Redo(); }); });

  record_.setSingleShot(true);
  record_.setInterval(0);
  connect(&record_, &QTimer::timeout, this, [this] {
    releasing_ = false;  // the release has been handled
    Guarded([this] { Record(); });
  });
  // The release that ends a gradient drag writes its end point: with the
  // rest of the drag, one step.
  form.Image2->installEventFilter(this);

  // Every control of the look says when it changes.
  for (const ControlBinding& b : ControlBindings()) {
    if (b.box) {
      QCheckBox* box = form.*b.box;
      connect(box, &QCheckBox::toggled, this, [this, box] { Note(box); });
    }
    if (b.choice) {
      TRadioGroup* choice = form.*b.choice;
      for (int i = 0; choice->Item(i); ++i)
        connect(choice->Item(i), &QRadioButton::toggled, this, [this, choice] { Note(choice); });
    }
    QObject* typed_into = nullptr;
    if (b.slider) {
      QSlider* slider = form.*b.slider;
      connect(slider, &QSlider::valueChanged, this, [this, slider] { Note(slider); });
      connect(slider, &QSlider::sliderReleased, this, [this, slider] { EndMerge(slider); });
      mergeable_.push_back(slider);
      slider->installEventFilter(this);
      typed_into = slider;  // its field is the slider's reading
    }
    for (QLineEdit* TForm1::*member : {b.field, b.field_y}) {
      if (!member) continue;
      QLineEdit* field = form.*member;
      QObject* source = typed_into ? typed_into : field;
      connect(field, &QLineEdit::textChanged, this, [this, source] { Note(source); });
      if (!typed_into) {
        connect(field, &QLineEdit::editingFinished, this, [this, field] { EndMerge(field); });
        mergeable_.push_back(field);
      }
      field->installEventFilter(this);
    }
    if (b.swatch) (form.*b.swatch)->OnColorChange = [this](TPanel* swatch) { Note(swatch); };
  }

  current_ = Capture(form);
  UpdateActions();
}

LookHistory::Look LookHistory::Capture(const TForm1& form) {
  Look look;
  for (const document::EffectRow& row : document::kEffects) look.boxes[row.id] = BoxOf(form, row.id)->isChecked();
  for (const ControlBinding& b : ControlBindings()) {
    if (b.choice) look.strength = (form.*b.choice)->ItemIndex();
    if (b.slider) look.sliders.push_back((form.*b.slider)->value());
    if (b.swatch) look.swatches.push_back((form.*b.swatch)->Color());
  }
  for (const QLineEdit* field : ValueFields(form)) look.fields.push_back(field->text());
  return look;
}

bool LookHistory::AtRest() const {
  return !form_.Resetting && !form_.DragLight && !form_.DragColorPara && !releasing_ && !restoring_;
}

void LookHistory::Note(QObject* source) {
  if (restoring_) return;
  pending_ = !pending_ || pending_ == source ? source : this;
  if (AtRest()) {
    Record();
  } else {
    UndoAction->setEnabled(true);  // a step to undo is on its way
    if (!record_.isActive()) record_.start(0);
  }
}

void LookHistory::Record() {
  if (!AtRest()) {
    // Once the controls are set (the event loop runs then only inside a
    // job's pumps), or once the drag ends.
    const bool dragging = form_.DragLight || form_.DragColorPara;
    record_.start(dragging ? 30 : 0);
    return;
  }
  record_.stop();
  QObject* source = pending_ ? pending_ : this;
  pending_ = nullptr;
  Look now = Capture(form_);
  if (now == current_) {
    UpdateActions();
    return;
  }
  if (merging_ && source == merging_) {
    current_ = std::move(now);
    if (!undo_.empty() && undo_.back() == current_) {
      // Changed back to where the step began: no step at all.
      undo_.pop_back();
      merging_ = nullptr;
    }
  } else {
    undo_.push_back(std::move(current_));
    if (undo_.size() > kLimit) undo_.erase(undo_.begin());
    redo_.clear();
    current_ = std::move(now);
    const bool joins = std::find(mergeable_.begin(), mergeable_.end(), source) != mergeable_.end();
    merging_ = joins ? source : nullptr;
  }
  UpdateActions();
}

void LookHistory::EndMerge(QObject* source) {
  if (merging_ != source) return;
  if (AtRest()) Record();  // what the control changed so far still joins its step
  merging_ = nullptr;
}

void LookHistory::Undo() {
  if (!AtRest()) return;
  Record();
  merging_ = nullptr;
  if (undo_.empty()) return;
  redo_.push_back(current_);
  const Look before = std::move(undo_.back());
  undo_.pop_back();
  Restore(before);
}

void LookHistory::Redo() {
  if (!AtRest()) return;
  Record();
  merging_ = nullptr;
  if (redo_.empty()) return;
  undo_.push_back(current_);
  const Look after = std::move(redo_.back());
  redo_.pop_back();
  Restore(after);
}

void LookHistory::Restore(const Look& look) {
  {
    document::BusyGuard restoring(restoring_);
    ApplyThroughControls(
        form_,
        [&] {
          std::size_t slider = 0, swatch = 0;
          for (const ControlBinding& b : ControlBindings()) {
            if (b.choice) (form_.*b.choice)->SetItemIndex(look.strength);
            if (b.slider) (form_.*b.slider)->setValue(look.sliders.at(slider++));
            if (b.swatch) (form_.*b.swatch)->SetColor(look.swatches.at(swatch++));
          }
          // The fields after the sliders: each as it stood, also text that
          // is no number.
          const std::vector<QLineEdit*> fields = ValueFields(form_);
          for (std::size_t i = 0; i < fields.size(); ++i) fields[i]->setText(look.fields.at(i));
        },
        look.boxes);
  }
  pending_ = nullptr;
  current_ = Capture(form_);
  UpdateActions();
}

void LookHistory::UpdateActions() {
  UndoAction->setEnabled(!undo_.empty());
  RedoAction->setEnabled(!redo_.empty());
}

bool LookHistory::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_.Image2) {
    if (event->type() == QEvent::MouseButtonRelease && (form_.DragLight || form_.DragColorPara)) {
      releasing_ = true;
      record_.start(0);
    }
    return false;
  }
  switch (event->type()) {
    case QEvent::ShortcutOverride: {
      // A value field would take the undo keys for its own text; the
      // look's undo, which holds what was typed too, comes first.
      const auto* key = static_cast<QKeyEvent*>(event);
      const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
      if (UndoAction->shortcuts().contains(pressed) || RedoAction->shortcuts().contains(pressed)) {
        event->ignore();
        return true;
      }
      return false;
    }
    case QEvent::FocusOut:
    case QEvent::MouseButtonPress:
      EndMerge(watched);  // the next change is a step of its own
      return false;
    default:
      return false;
  }
}

}  // namespace window
