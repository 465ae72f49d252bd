#include "window/design_reset.h"

#include "window/control_binding.h"
#include "window/unit1.h"

namespace window {

DesignReset::DesignReset(TForm1& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("DesignReset"));
  // Every control bound to a setting.
  for (const ControlBinding& b : ControlBindings()) {
    if (b.box) boxes_.emplace_back(form.*b.box, (form.*b.box)->isChecked());
    if (b.slider) sliders_.emplace_back(form.*b.slider, (form.*b.slider)->value());
    if (b.swatch) swatches_.emplace_back(form.*b.swatch, (form.*b.swatch)->Color());
    if (b.choice) strength_ = {form.*b.choice, (form.*b.choice)->ItemIndex()};
  }
  for (QLineEdit* field : ValueFields(form)) fields_.emplace_back(field, field->text());

  Menu = new QMenu(tr("編集(&E)"), form.MainMenu1);
  Menu->setObjectName(QStringLiteral("EditMenu"));
  form.MainMenu1->insertMenu(form.G1->menuAction(), Menu);
  ResetAction = Menu->addAction(tr("初期値に戻す"));
  connect(ResetAction, &QAction::triggered, this, [this] { Guarded([this] { Reset(); }); });
  // Also from the tabs' own context menu.
  form.PageControl1->addAction(ResetAction);
  form.PageControl1->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void DesignReset::Reset() {
  // The deferred blurs belong to effects that are about to be off.
  form_.Timer1->SetEnabled(false);
  form_.Timer2->SetEnabled(false);
  {
    // The controllers that the changes run find their boxes unticked and
    // only render, which does nothing until all is set.
    imageops::BusyGuard quiet(form_.Resetting);
    for (auto& [box, ticked] : boxes_) box->setChecked(ticked);
    for (auto& [slider, position] : sliders_) slider->setValue(position);
    for (auto& [field, text] : fields_) field->setText(text);
    strength_.first->SetItemIndex(strength_.second);
    for (auto& [swatch, colour] : swatches_) swatch->SetColor(colour);
  }
  form_.Render();
}

}  // namespace window
