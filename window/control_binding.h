// The designed controls of the settings: one row a value of the settings
// (document/setting_fields.h), keyed by the setting's name, naming the
// design's controls that hold it.
//
//   setting              controls
//   bleed                CheckBox1
//   bleed.strength       RadioGroup1
//   diffuse              CheckBox2
//   diffuse.low          Edit1, written by TrackBar1
//   diffuse.high         Edit2, written by TrackBar2 (at 255 − the value)
//   diffuse.radius       Edit3
//   soft-focus           CheckBox3
//   soft-focus.radius    Edit4
//   soft-focus.opacity   Edit5, written by TrackBar3
//   light                CheckBox4
//   light.start          Edit6 (X), Edit7 (Y)
//   light.end            Edit9 (X), Edit8 (Y)
//   light.start-color    Panel2
//   light.end-color      Panel3
//   light.opacity        Edit10, written by TrackBar4
//   color-para           CheckBox5; Edit11, Edit12; Edit14, Edit13; Panel4,
//                        Panel5; Edit15, written by TrackBar5
//   glow                 CheckBox6
//   glow.low             Edit16, written by TrackBar6
//   glow.high            Edit17, written by TrackBar7
//   glow.radius          Edit18
//   glow.opacity         Edit19, written by TrackBar8
//
// Besides its values each effect has its tab: its page, its controller (the
// handler of its box) and the timer of its deferred blur, if any.
//
// The window's reads of its settings, the presets' apply and save, the
// reset to the design values, the file actions and the tests all take the
// controls from here.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>
#include <array>
#include <string_view>
#include <vector>

#include "document/effect_settings.h"
#include "document/effect_table.h"
#include "document/setting_fields.h"
#include "window/controls.h"
#include "window/platform.h"

namespace window {

class TForm1;

struct ControlBinding {
  std::string_view effect;                 // the setting's name, as document::SettingName
  std::string_view key;                    // empty for the effect's switch
  QCheckBox* TForm1::*box = nullptr;       // a switch
  TRadioGroup* TForm1::*choice = nullptr;  // the bleed strength
  QLineEdit* TForm1::*field = nullptr;     // a number; X of a point
  QLineEdit* TForm1::*field_y = nullptr;   // Y of a point
  QSlider* TForm1::*slider = nullptr;      // the slider that writes the field
  bool reversed = false;                   // the slider stands at 255 − the value
  TPanel* TForm1::*swatch = nullptr;       // a colour
  int fallback = 0;                        // what a field without an integer reads as
};

// Every row, in the order of document::ForEachSetting.
const std::vector<ControlBinding>& ControlBindings();
// The row of a setting; throws std::out_of_range for a name without one.
const ControlBinding& BindingOf(std::string_view effect, std::string_view key);

// An effect's tab, by the effect's row.
struct EffectTab {
  QWidget* TForm1::*page;
  void (TForm1::*controller)(QObject*);
  TTimer* TForm1::*deferred;  // the deferred blur's timer; null without one
};
const EffectTab& TabOf(document::EffectId effect);

// The box of an effect (its switch's control).
QCheckBox* BoxOf(const TForm1& form, document::EffectId effect);
// The effects' boxes, in the order of the effect table.
std::vector<QCheckBox*> EffectBoxes(const TForm1& form);
// Every value field (Edit1 .. Edit19), in the order of the rows.
std::vector<QLineEdit*> ValueFields(const TForm1& form);

// The settings the controls hold, read as the effects' handlers read them
// (text that is no integer as the row's fallback). With `composition_only`,
// only what the compositor reads (the switches and the opacities); the
// other values keep their design values.
document::EffectSettings ReadControls(const TForm1& form, bool composition_only = false);
// Sets the controls of every value but the switches to the settings: a
// slider where a field has one, else the field; the swatches; the strength.
void WriteControls(TForm1& form, const document::EffectSettings& settings);

}  // namespace window
