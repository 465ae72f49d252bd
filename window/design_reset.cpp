#include "window/design_reset.h"

#include "window/unit1.h"

namespace window {

DesignReset::DesignReset(TForm1& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("DesignReset"));
  for (QCheckBox* box :
       {form.CheckBox1, form.CheckBox2, form.CheckBox3, form.CheckBox4, form.CheckBox5, form.CheckBox6})
    boxes_.emplace_back(box, box->isChecked());
  for (QSlider* slider : {form.TrackBar1, form.TrackBar2, form.TrackBar3, form.TrackBar4, form.TrackBar5,
                          form.TrackBar6, form.TrackBar7, form.TrackBar8})
    sliders_.emplace_back(slider, slider->value());
  for (QLineEdit* field : {form.Edit1, form.Edit2, form.Edit3, form.Edit4, form.Edit5, form.Edit6, form.Edit7,
                           form.Edit8, form.Edit9, form.Edit10, form.Edit11, form.Edit12, form.Edit13, form.Edit14,
                           form.Edit15, form.Edit16, form.Edit17, form.Edit18, form.Edit19})
    fields_.emplace_back(field, field->text());
  for (TPanel* swatch : {form.Panel2, form.Panel3, form.Panel4, form.Panel5})
    swatches_.emplace_back(swatch, swatch->Color());
  strength_ = form.RadioGroup1->ItemIndex();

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
    document::BusyGuard quiet(form_.Resetting);
    for (auto& [box, ticked] : boxes_) box->setChecked(ticked);
    for (auto& [slider, position] : sliders_) slider->setValue(position);
    for (auto& [field, text] : fields_) field->setText(text);
    form_.RadioGroup1->SetItemIndex(strength_);
    for (auto& [swatch, colour] : swatches_) swatch->SetColor(colour);
  }
  form_.Render();
}

}  // namespace window
