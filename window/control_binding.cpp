/*
 * Ties each setting to the controls that hold it, through a table of member pointers built once.
 * ReadControls and WriteControls walk the settings with ForEachSetting and look up the row for
 * each, so neither names a control itself. Rows are found by position first and by name if that
 * fails. The remaining functions pick boxes, fields and tabs out of the same tables for a given
 * form.
 */
#include "window/control_binding.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "document/text_values.h"
#include "window/unit1.h"

namespace window {
namespace {

namespace reading = document::reading;

// The small lambdas each fill the members one kind of row needs and leave the other pointers null,
// which is how ValueFields and WriteControls tell what a row has.
std::vector<ControlBinding> MakeBindings() {
  using F = TForm1;
  auto name = [](document::EffectId effect) { return document::EffectOf(effect).name; };
  auto box = [](std::string_view effect, QCheckBox* F::*control) { return ControlBinding{effect, "", control}; };
  auto number = [](std::string_view effect, std::string_view key, QLineEdit* F::*field, int fallback,
                   QSlider* F::*slider = nullptr, bool reversed = false) {
    ControlBinding b{effect, key};
    b.field = field;
    b.slider = slider;
    b.reversed = reversed;
    b.fallback = fallback;
    return b;
  };
  // X and Y share one row and one fallback, as ForEachSetting hands over both halves of a point in
  // a single visit.
  auto point = [](std::string_view effect, std::string_view key, QLineEdit* F::*x, QLineEdit* F::*y) {
    ControlBinding b{effect, key};
    b.field = x;
    b.field_y = y;
    b.fallback = reading::kCoordinate;
    return b;
  };
  auto colour = [](std::string_view effect, std::string_view key, TPanel* F::*swatch) {
    ControlBinding b{effect, key};
    b.swatch = swatch;
    return b;
  };
  ControlBinding strength{name(document::kBleed), "strength"};
  strength.choice = &F::RadioGroup1;
  // Keep the rows in the order of ForEachSetting, so that RowAt finds them at once. In the two end
  // points the higher-numbered field is X; putting them in numerical order would swap the
  // coordinates.
  return {
      box(name(document::kBleed), &F::CheckBox1),
      strength,
      box(name(document::kDiffuse), &F::CheckBox2),
      number(name(document::kDiffuse), "low", &F::Edit1, reading::kLowBound, &F::TrackBar1),
      number(name(document::kDiffuse), "high", &F::Edit2, reading::kHighBound, &F::TrackBar2, true),
      number(name(document::kDiffuse), "radius", &F::Edit3, reading::kRadius),
      box(name(document::kSoftFocus), &F::CheckBox3),
      number(name(document::kSoftFocus), "radius", &F::Edit4, reading::kRadius),
      number(name(document::kSoftFocus), "opacity", &F::Edit5, reading::kOpacity, &F::TrackBar3),
      box(name(document::kLight), &F::CheckBox4),
      point(name(document::kLight), "start", &F::Edit6, &F::Edit7),
      point(name(document::kLight), "end", &F::Edit9, &F::Edit8),
      colour(name(document::kLight), "start-color", &F::Panel2),
      colour(name(document::kLight), "end-color", &F::Panel3),
      number(name(document::kLight), "opacity", &F::Edit10, reading::kOpacity, &F::TrackBar4),
      box(name(document::kColorPara), &F::CheckBox5),
      point(name(document::kColorPara), "start", &F::Edit11, &F::Edit12),
      point(name(document::kColorPara), "end", &F::Edit14, &F::Edit13),
      colour(name(document::kColorPara), "start-color", &F::Panel4),
      colour(name(document::kColorPara), "end-color", &F::Panel5),
      number(name(document::kColorPara), "opacity", &F::Edit15, reading::kOpacity, &F::TrackBar5),
      box(name(document::kGlow), &F::CheckBox6),
      number(name(document::kGlow), "low", &F::Edit16, reading::kLowBound, &F::TrackBar6),
      number(name(document::kGlow), "high", &F::Edit17, reading::kHighBound, &F::TrackBar7),
      number(name(document::kGlow), "radius", &F::Edit18, reading::kRadius),
      number(name(document::kGlow), "opacity", &F::Edit19, reading::kOpacity, &F::TrackBar8),
  };
}

// The tabs, in the order of the effect table.
const std::array<EffectTab, document::kEffectCount> kTabs = {{
    {&TForm1::TabSheet1, &TForm1::CheckBox1Click, nullptr},
    {&TForm1::TabSheet2, &TForm1::CheckBox2Click, &TForm1::Timer2},
    {&TForm1::TabSheet3, &TForm1::CheckBox3Click, nullptr},
    {&TForm1::TabSheet4, &TForm1::CheckBox4Click, nullptr},
    {&TForm1::TabSheet5, &TForm1::CheckBox5Click, nullptr},
    {&TForm1::TabSheet6, &TForm1::CheckBox6Click, &TForm1::Timer1},
}};

// Empty text or "abc" gives the fallback, so reading a half-typed field does not fail.
int Read(const QLineEdit* field, int fallback) { return document::StrToIntDef(field->text().toStdString(), fallback); }

void Write(QLineEdit* field, int value) { field->setText(QString::fromStdString(document::IntToStr(value))); }

// The row of the setting that ForEachSetting visits as the `index`-th.
const ControlBinding& RowAt(std::size_t index, const document::SettingName& name);

}  // namespace

// Built on the first call and unchanged afterwards, so references to its rows stay valid while the
// program runs.
const std::vector<ControlBinding>& ControlBindings() {
  static const std::vector<ControlBinding> bindings = MakeBindings();
  return bindings;
}

// A linear search by both names; an empty key finds the effect's switch.
const ControlBinding& BindingOf(std::string_view effect, std::string_view key) {
  for (const ControlBinding& b : ControlBindings())
    if (b.effect == effect && b.key == key) return b;
  throw std::out_of_range("no control holds " + std::string(effect) + "." + std::string(key));
}

namespace {
// The position is a shortcut and the names decide: a row out of order is still found by the
// search, and a setting with no row throws from BindingOf.
const ControlBinding& RowAt(std::size_t index, const document::SettingName& name) {
  const std::vector<ControlBinding>& bindings = ControlBindings();
  if (index < bindings.size() && bindings[index].effect == name.effect && bindings[index].key == name.key)
    return bindings[index];
  return BindingOf(name.effect, name.key);
}
}  // namespace

// The id is the index into kTabs, so id 1 gives the row of TabSheet2; an id past the end throws
// std::out_of_range.
const EffectTab& TabOf(document::EffectId effect) { return kTabs.at(static_cast<std::size_t>(effect)); }

// The row holds a member pointer, and applying it to the form yields that form's own box.
QCheckBox* BoxOf(const TForm1& form, document::EffectId effect) {
  return form.*BindingOf(document::EffectOf(effect).name, "").box;
}

std::vector<QCheckBox*> EffectBoxes(const TForm1& form) {
  std::vector<QCheckBox*> boxes;
  for (const document::EffectRow& row : document::kEffects) boxes.push_back(BoxOf(form, row.id));
  return boxes;
}

std::vector<QLineEdit*> ValueFields(const TForm1& form) {
  std::vector<QLineEdit*> fields;
  // Rows without a field are skipped, and a point adds X before Y, so light's end gives Edit9 and
  // then Edit8.
  for (const ControlBinding& b : ControlBindings())
    for (QLineEdit* TForm1::*field : {b.field, b.field_y})
      if (field) fields.push_back(form.*field);
  return fields;
}

// Values come from the fields and not from the sliders, so a reversed slider needs no conversion
// here.
document::EffectSettings ReadControls(const TForm1& form, bool composition_only) {
  document::EffectSettings s;
  std::size_t index = 0;
  document::ForEachSetting(s, [&](const document::SettingName& name, auto&... fields) {
    using K = document::SettingKind;
    // The index must advance on every visit, including those that return just below; otherwise
    // later settings would miss their position and fall back to the search.
    const ControlBinding& b = RowAt(index++, name);
    // Returning early leaves the field at the value EffectSettings was constructed with.
    if (composition_only && name.kind != K::kSwitch && name.kind != K::kPercent) return;
    if constexpr (sizeof...(fields) == 2) {
      // A parameter pack cannot be indexed, so the two coordinates are reached through an array of
      // pointers.
      int* xy[] = {&fields...};
      *xy[0] = Read(form.*b.field, b.fallback);
      *xy[1] = Read(form.*b.field_y, b.fallback);
    } else {
      // The pack holds one field here, and the fold yields a reference to it, so assigning writes
      // into `s`. The branches below are chosen at compile time because each compiles for its own
      // type alone.
      auto& field = (fields, ...);
      using T = std::decay_t<decltype(field)>;
      if constexpr (std::is_same_v<T, bool>) {
        field = (form.*b.box)->isChecked();
      } else if constexpr (std::is_same_v<T, document::BleedStrength>) {
        // The clamp keeps the cast within the three strengths: an index of -1 becomes 0.
        field = static_cast<document::BleedStrength>(std::clamp((form.*b.choice)->ItemIndex(), 0, 2));
      } else if constexpr (std::is_same_v<T, document::Colour>) {
        field = (form.*b.swatch)->Color();
      } else {
        field = Read(form.*b.field, b.fallback);
      }
    }
  });
  return s;
}

// A field with a slider is set by moving the slider, which writes the field in turn. For diffuse's
// high bound the slider runs backwards: 200 puts TrackBar2 at 255 - 200 = 55. Fields without a
// slider are written directly.
void WriteControls(TForm1& form, const document::EffectSettings& settings) {
  std::size_t index = 0;
  document::ForEachSetting(settings, [&](const document::SettingName& name, const auto&... fields) {
    // Looked up for switches too, although nothing is written for them, to keep the index in step
    // with the visits.
    const ControlBinding& b = RowAt(index++, name);
    if constexpr (sizeof...(fields) == 2) {
      const int xy[] = {fields...};
      Write(form.*b.field, xy[0]);
      Write(form.*b.field_y, xy[1]);
    } else {
      const auto& field = (fields, ...);
      using T = std::decay_t<decltype(field)>;
      if constexpr (std::is_same_v<T, bool>) {
        // the switches are the caller's
      } else if constexpr (std::is_same_v<T, document::BleedStrength>) {
        (form.*b.choice)->SetItemIndex(static_cast<int>(field));
      } else if constexpr (std::is_same_v<T, document::Colour>) {
        (form.*b.swatch)->SetColor(field);
      } else if (b.slider) {
        (form.*b.slider)->setValue(b.reversed ? 255 - field : field);
      } else {
        Write(form.*b.field, field);
      }
    }
  });
}

}  // namespace window
