// The effect table and the binding of the window's controls: every effect
// of the table is known to each of their consumers, the compositor, the
// render, the window's controllers and controls, the presets, the command
// line's options and help, and copy-as-command.
#include "document/effect_table.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/render_command.h"
#include "document/compositor.h"
#include "document/effects.h"
#include "document/jobs.h"
#include "document/preset.h"
#include "document/render.h"
#include "document/setting_fields.h"
#include "imageops/bleed.h"
#include "tests/settings_support.h"
#include "tests/window_support.h"
#include "window/control_binding.h"
#include "window/preset_actions.h"

namespace {

using document::EffectRow;
using document::EffectSettings;
using document::kEffects;
using document::LayerSet;
using imageops::Image;
using testing_support::Difference;
using testing_support::PatternImage;
using window::ControlBinding;
using window::TForm1;
using namespace window_testing;

// The design values with only this effect on.
EffectSettings OnlyOn(const EffectRow& row) {
  EffectSettings s;
  // row.on gives access to the effect's own switch inside the settings, so this helper needs no
  // case for each effect and a new row is covered without a change here.
  row.on(s) = true;
  return s;
}

// The switches that are on, by name.
std::vector<std::string> SwitchesOn(const EffectSettings& s) {
  std::vector<std::string> on;
  // The visitor receives one or two fields for each setting, hence the parameter pack. Going
  // through the settings list instead of the table's accessors gives the tests an independent
  // check on row.on.
  document::ForEachSetting(s, [&](const document::SettingName& name, const auto&... fields) {
    if (name.kind != document::SettingKind::kSwitch) return;
    if (document::SettingText(fields...) == "on") on.emplace_back(name.effect);
  });
  return on;
}

TEST(EffectTable, RowsStandInTheirStepsOrderUnderNamesOfTheirOwn) {
  std::set<std::string_view> names;
  std::vector<std::string_view> switches;
  const EffectSettings design;
  document::ForEachSetting(design, [&](const document::SettingName& name, const auto&...) {
    if (name.kind == document::SettingKind::kSwitch) switches.push_back(name.effect);
  });
  ASSERT_EQ(switches.size(), kEffects.size());
  for (std::size_t i = 0; i < kEffects.size(); ++i) {
    const EffectRow& row = kEffects[i];
    SCOPED_TRACE(std::string(row.name));
    // Row position and id must agree, because code indexes by id, as the percents array in the
    // next test does.
    EXPECT_EQ(static_cast<std::size_t>(row.id), i);
    EXPECT_EQ(switches[i], row.name);  // the settings list the effects in the table's order
    // The address is compared, so FindEffect has to return the table's own row and not an equal
    // copy.
    EXPECT_EQ(document::FindEffect(row.name), &row);
    // insert reports false for a name already present, which is how a duplicate is caught.
    EXPECT_TRUE(names.insert(row.name).second);
    EXPECT_EQ(row.IsBase(), i == 0);
    // The optional parts of a row come in pairs: blur arguments exactly when there is a blur, and
    // further down an opacity accessor exactly when there is a mapping. Callers may test either
    // one.
    EXPECT_EQ(row.blur == document::BlurTime::kNone, row.blur_args == nullptr);
    EXPECT_NE(row.rows, nullptr);  // the band render's recipe
    EXPECT_EQ(row.opacity_mapping == document::OpacityMapping::kNone, row.opacity == nullptr);
    // Setting a row's switch must turn on the effect of that name and no other, which catches an
    // accessor pointing at a neighbour's field.
    EXPECT_EQ(SwitchesOn(OnlyOn(row)), std::vector<std::string>{std::string(row.name)});
  }
  EXPECT_EQ(document::FindEffect("sepia"), nullptr);
}

TEST(EffectTable, TheOpacityMappingsGiveTheBlendsPercent) {
  EffectSettings s;
  s.soft_focus.opacity = 30;
  s.light.opacity = 70;
  s.color_para.opacity = 30;
  s.glow.opacity = 55;
  // Indexed by effect id. Bleed and diffuse have no opacity and give 0; the colour para gives 100
  // - 30 = 70, which only happens to equal the light's plain 70.
  const int percents[] = {0, 0, 30, 70, 70, 55};
  for (const EffectRow& row : kEffects) EXPECT_EQ(row.Percent(s), percents[row.id]) << row.name;
  s.color_para.opacity = -2147483647 - 1;  // 100 − opacity held to the int range
  // 100 minus the smallest int would be 2147483748, so the result is held at the largest int,
  // 2147483647.
  EXPECT_EQ(document::EffectOf(document::kColorPara).Percent(s), 2147483647);
  // Valid strengths run from 0 to 2; a cast value beyond them must throw and not give some number.
  EXPECT_THROW(document::BleedStrengthValue(static_cast<document::BleedStrength>(3)), std::out_of_range);
}

// The document's consumers: the compositor, the render of fixed settings
// and its memory estimate, presets and the options of copy-as-command.
TEST(EffectTable, EveryEffectIsComposedRenderedSavedAndGivenAsAnOption) {
  const Image source = PatternImage(40, 30, 9);
  LayerSet set;
  document::BuildLayers(set, source);
  document::QuietHost host;
  const EffectSettings none;
  for (const EffectRow& row : kEffects) {
    // A blur runs while the bounds are its own, as the window's controllers
    // set them.
    const document::BlurArgs blur = row.blur_args ? row.blur_args(none) : document::BlurArgs{};
    host.SetBounds({blur.low, blur.high});
    ASSERT_EQ(document::MakeLayer(set, row.id, none, host), document::JobResult::kDone) << row.name;
    // MakeLayer leaves a deferred blur undone, so it is run here to bring the layer to its final
    // state. The other layers are complete after MakeLayer.
    if (row.blur == document::BlurTime::kDeferred) {
      ASSERT_EQ(document::BlurLayer(set.*row.layer, blur.radius, blur.low, blur.high, host),
                document::JobResult::kDone);
    }
  }
  document::Compose(set, none);
  // All the layers hold finished effects by now, yet with every switch off the composite must
  // still be the plain source.
  ASSERT_EQ(Difference(*set.Composite, source), "");
  for (const EffectRow& row : kEffects) {
    SCOPED_TRACE(std::string(row.name));
    const EffectSettings s = OnlyOn(row);
    // The window's layer, composed, is the render's picture, and it shows.
    document::Compose(set, s);
    // The render starts from the source alone and uses nothing from the set, so equality ties the
    // window's route of layers and composition to the render's.
    const Image rendered = document::RenderPicture(source, s);
    EXPECT_EQ(Difference(*set.Composite, rendered), "");
    // Without this, an effect ignored by both routes would pass the comparison above.
    EXPECT_NE(Difference(rendered, source), "");
    // Only the estimate is asked for at 4096 × 4096; no picture of that size is made.
    EXPECT_GT(document::RenderMemoryNeeded(4096, 4096, s), document::RenderMemoryNeeded(4096, 4096, none));

    const std::string preset = document::PresetText(s).toStdString();
    EXPECT_NE(preset.find("\"" + std::string(row.name) + "\": {\"on\": true"), std::string::npos) << preset;
    // The round trip compares whole settings, so values that are off or at their design value must
    // come back as well.
    EXPECT_EQ(document::SettingsFromPreset(document::PresetText(s)), s);
    // Exactly one option is expected, since every other value is at its design value and needs no
    // mention.
    EXPECT_EQ(document::OptionsFor(s), std::vector<std::string>{"--" + std::string(row.name)});
  }
}

// The command line: an option and a line of help for each effect.
TEST(EffectTable, EveryEffectHasItsOptionAndItsHelp) {
  const std::string help = cli::RenderHelpText().toStdString();
  for (const EffectRow& row : kEffects) {
    SCOPED_TRACE(std::string(row.name));
    const std::string option = "--" + std::string(row.name);
    const QStringList arguments{QString::fromStdString(option), QStringLiteral("in.png"), QStringLiteral("-o"),
                                QStringLiteral("out.png")};
    EXPECT_EQ(cli::ParseRenderArguments(arguments).settings, OnlyOn(row));
    // The spaces on both sides keep a short option from matching a longer one that begins with the
    // same letters.
    const std::size_t at = help.find("  " + option + " ");
    ASSERT_NE(at, std::string::npos) << help;
    // The entry runs up to the next line that begins with two spaces and a dash. If none follows,
    // find gives npos and substr stops at the end of the text. simplified turns line breaks and
    // indentation into single spaces, so a wrapped summary still matches.
    const std::string line =
        QString::fromStdString(help.substr(at, help.find("\n  -", at + 1) - at)).simplified().toStdString();
    EXPECT_NE(line.find(QString::fromUtf8(row.summary).simplified().toStdString()), std::string::npos) << line;
  }
}

// --- The window ----------------------------------------------------------------------------

// Every value of the settings has its controls, and every designed value
// control holds one value.
TEST(ControlBinding, EverySettingHasItsControlsAndEveryControlItsSetting) {
  const auto form = MakeForm();
  std::vector<std::string> settings;
  const EffectSettings design;
  document::ForEachSetting(design, [&](const document::SettingName& name, const auto&... fields) {
    SCOPED_TRACE(std::string(name.effect) + "." + std::string(name.key));
    settings.push_back(std::string(name.effect) + "." + std::string(name.key));
    const ControlBinding& b = window::BindingOf(name.effect, name.key);
    using K = document::SettingKind;
    EXPECT_EQ(b.box != nullptr, name.kind == K::kSwitch);
    EXPECT_EQ(b.choice != nullptr, name.kind == K::kStrength);
    EXPECT_EQ(b.swatch != nullptr, name.kind == K::kColour);
    // A setting made of two fields is a point, and only then is there a second edit field for its
    // y value.
    EXPECT_EQ(b.field_y != nullptr, sizeof...(fields) == 2);
    EXPECT_EQ(b.field != nullptr, name.kind != K::kSwitch && name.kind != K::kStrength && name.kind != K::kColour);
    // On its effect's tab.
    const EffectRow* row = document::FindEffect(name.effect);
    ASSERT_NE(row, nullptr);
    // The binding and tab tables hold pointers to members of the form, so they are applied to this
    // form instance here and below.
    QWidget* page = form.get()->*window::TabOf(row->id).page;
    // The conditional guards against applying a null member pointer; controls this binding lacks
    // become nullptr and are skipped in the loop.
    for (QWidget* control : {b.box ? static_cast<QWidget*>(form.get()->*b.box) : nullptr,
                             b.choice ? static_cast<QWidget*>(form.get()->*b.choice) : nullptr,
                             b.field ? static_cast<QWidget*>(form.get()->*b.field) : nullptr,
                             b.field_y ? static_cast<QWidget*>(form.get()->*b.field_y) : nullptr,
                             b.slider ? static_cast<QWidget*>(form.get()->*b.slider) : nullptr,
                             b.swatch ? static_cast<QWidget*>(form.get()->*b.swatch) : nullptr})
      if (control) {
        EXPECT_TRUE(page->isAncestorOf(control)) << control->objectName().toStdString();
      }
  });
  std::vector<std::string> bound;
  for (const ControlBinding& b : window::ControlBindings())
    bound.push_back(std::string(b.effect) + "." + std::string(b.key));
  // Comparing the vectors checks order and completeness together: a missing, extra or misplaced
  // binding makes them differ.
  EXPECT_EQ(bound, settings);  // in the same order, none left over

  // Each designed value control is bound once.
  std::multiset<std::string> names;
  // The names go into a multiset, so a control bound twice appears twice and no longer matches the
  // designed controls, each of which is found once.
  for (const ControlBinding& b : window::ControlBindings()) {
    if (b.box) names.insert((form.get()->*b.box)->objectName().toStdString());
    if (b.choice) names.insert((form.get()->*b.choice)->objectName().toStdString());
    if (b.field) names.insert((form.get()->*b.field)->objectName().toStdString());
    if (b.field_y) names.insert((form.get()->*b.field_y)->objectName().toStdString());
    if (b.slider) names.insert((form.get()->*b.slider)->objectName().toStdString());
    if (b.swatch) names.insert((form.get()->*b.swatch)->objectName().toStdString());
  }
  std::multiset<std::string> designed;
  // The anchors make the whole object name match, and Panel[2-9] leaves out Panel1 and panels with
  // two digits. A new value control is included as soon as its name fits the pattern.
  const QRegularExpression value_control(QStringLiteral("^(Edit\\d+|TrackBar\\d+|CheckBox\\d+|Panel[2-9]|RadioGroup\\d+)$"));
  for (const QWidget* control : form->findChildren<QWidget*>(value_control)) designed.insert(control->objectName().toStdString());
  EXPECT_EQ(names, designed);
  const QRegularExpression field(QStringLiteral("^Edit\\d+$"));
  EXPECT_EQ(window::ValueFields(*form).size(), static_cast<std::size_t>(form->findChildren<QLineEdit*>(field).size()));
}

TEST(ControlBinding, WritingTheControlsThenReadingThemGivesTheSameSettings) {
  const auto form = MakeForm();
  std::mt19937 rng(17);
  for (int i = 0; i < 50; ++i) {
    const EffectSettings s = testing_support::RandomSettings(rng);
    // Apply writes the controls, which are then read back in two ways, by the form's own Settings
    // and by the test's ControlSettings, so an error shared by writing and reading is less likely
    // to cancel out.
    form->Presets->Apply(s);
    EXPECT_EQ(form->Presets->Settings(), s) << i;
    EXPECT_EQ(ControlSettings(*form), s) << i;
    // The remaining members stay at their design values, so the comparison also fails if
    // CompositionSettings picks up a value that composing does not use, such as a radius.
    EffectSettings composed;  // what the compositor reads: switches and opacities
    for (const EffectRow& row : kEffects) row.on(composed) = row.On(s);
    composed.soft_focus.opacity = s.soft_focus.opacity;
    composed.light.opacity = s.light.opacity;
    composed.color_para.opacity = s.color_para.opacity;
    composed.glow.opacity = s.glow.opacity;
    EXPECT_EQ(form->CompositionSettings(), composed) << i;
  }
}

TEST(ControlBinding, TheWindowIsBusyWhileAnyJobOrControllerRuns) {
  const auto form = MakeForm();
  // Apart from the form's own Resetting, these flags are shared by the whole process. Each is
  // raised alone and lowered again, which shows that any one of them is enough and leaves none set
  // for the tests that follow.
  bool* const flags[] = {&document::BlurBusy,        &document::BleedBusy,    &window::PasteBusy,
                         &window::DiffuseRenderBusy, &window::SoftFocusBusy,  &window::LightBusy,
                         &window::ColorParaBusy,     &window::GlowRenderBusy, &form->Resetting};
  EXPECT_FALSE(form->Busy());
  for (bool* flag : flags) {
    *flag = true;
    EXPECT_TRUE(form->Busy());
    *flag = false;
  }
  EXPECT_FALSE(form->Busy());
}

// The window's controllers: each effect's box, ticked, brings the view to the
// render of that effect.
class EffectTabs : public WindowFixture {
 protected:
  EffectTabs() : WindowFixture(Opaque(PatternImage(40, 30, 3))) {}
};

TEST_F(EffectTabs, EachEffectsBoxShowsTheRenderOfThatEffect) {
  Paste(picture_);
  Drain(F());
  for (const EffectRow& row : kEffects) {
    // The trace names the effect in every failure of this round, since the loop runs the same
    // checks for all the rows.
    SCOPED_TRACE(std::string(row.name));
    // The effect's tab is brought to the front before its box is ticked, as a user would have to
    // do.
    F().PageControl1->SetActivePage(F().*window::TabOf(row.id).page);
    QCheckBox* box = window::BoxOf(F(), row.id);
    box->setChecked(true);
    // Pending work is run to its end before the view is read, or the comparison could see the
    // picture from before the tick.
    Drain(F());
    EXPECT_EQ(F().CompositionSettings(), OnlyOn(row));
    EXPECT_EQ(Difference(Shown(F()), Opaque(Expected(OnlyOn(row)))), "");
    // The whole command is compared, so an option for any value left at its design setting would
    // fail here.
    EXPECT_EQ(F().Presets->Command().toStdString(),
              "animefx render INPUT.png -o OUTPUT.png --" + std::string(row.name));
    // The box is cleared again so that the next round starts with no effect on, which OnlyOn takes
    // for granted.
    box->setChecked(false);
    Drain(F());
  }
}

}  // namespace

int main(int argc, char** argv) { return window_testing::RunWindowTests(argc, argv); }
