// Preset files and the names, texts and ranges of the effects' values.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <random>
#include <string>

#include "document/preset.h"
#include "document/setting_fields.h"
#include "tests/settings_support.h"

namespace {

using document::EffectSettings;
using document::SettingError;

// Writes settings as preset text, reads the text back and compares whole structs, so a field that
// is lost or changed on either way shows up. The fixed seed starts the same random sequence on
// each run, which lets a printed case number be found again.
TEST(Preset, WritingThenReadingGivesTheSameSettings) {
  std::mt19937 rng(20261215);
  for (int i = 0; i < 500; ++i) {
    const EffectSettings s = testing_support::RandomSettings(rng);
    const QByteArray text = document::PresetText(s);
    EXPECT_EQ(document::SettingsFromPreset(text), s) << "case " << i << ":\n" << text.toStdString();
  }
  // Untouched settings get their own round trip, since the random cases need not hit all the
  // design values at once.
  const EffectSettings design;
  EXPECT_EQ(document::SettingsFromPreset(document::PresetText(design)), design);
}

// --- Looks that fit any picture size ---------------------------------------------

document::EffectSettings WithPoints(int lx0, int ly0, int lx1, int ly1, int cx0, int cy0, int cx1, int cy1) {
  // The arguments set only the four points. The radii and the other values are fixed and not zero,
  // so a change to one of them while fitting would break the comparison. The braces fill fields in
  // the order their structs declare them, so reordering those fields changes what these numbers
  // mean.
  EffectSettings s;
  s.light = {true, lx0, ly0, lx1, ly1, 0x00112233, 0x00445566, 60};
  s.color_para = {true, cx0, cy0, cx1, cy1, 0x00778899, 0x00AABBCC, 40};
  s.diffuse.on = true;
  s.diffuse.radius = 7;
  s.glow = {true, 180, 255, 9, 70};
  return s;
}

// Fits one look to several picture sizes, first with the size given directly and then by way of a
// preset. Widths and heights have their own factors, so a picture of another shape stretches the
// points differently in x and y.
TEST(PresetSize, ThePointsOfALookScaleWithThePictureAndNothingElseChanges) {
  // The points include the last pixel of the picture, its origin and a y of -100 above it. Points
  // outside the picture are scaled like the others and not clamped.
  const EffectSettings made = WithPoints(960, -100, 1919, 1079, 0, 0, 333, 541);
  const document::PictureSize hd{1920, 1080};
  struct Case {
    const char* name;
    int width, height;
    EffectSettings expected;
  };
  // The expected looks come from WithPoints as well, so that comparing them also demands that
  // colours, radii and opacities stay as they were.
  const Case cases[] = {
      {"twice the size", 3840, 2160, WithPoints(1920, -200, 3838, 2158, 0, 0, 666, 1082)},
      {"the same size", 1920, 1080, made},
      // x by 6000/1920 = 3.125, y by 4000/1080; halves away from zero:
      // 333 · 3.125 = 1040.625, -100 · 3.7037 = -370.37, 541 · 3.7037 = 2003.7.
      {"another shape", 6000, 4000, WithPoints(3000, -370, 5997, 3996, 0, 0, 1041, 2004)},
      // 1919 / 2 = 959.5 and 1079 / 2 = 539.5 round up, -100 / 2 stays -50.
      {"half", 960, 540, WithPoints(480, -50, 960, 540, 0, 0, 167, 271)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(document::FittedTo(made, hd, c.width, c.height), c.expected);
    // The same fit through a file's text: PresetText records hd, LookFromPreset gives it back as
    // made_for, and FittedTo for a look takes the size from there instead of from an argument.
    const QByteArray text = document::PresetText(made, hd);
    const document::Look look = document::LookFromPreset(text);
    // This has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(look.made_for.has_value());
    EXPECT_EQ(*look.made_for, hd);
    EXPECT_EQ(document::FittedTo(look, c.width, c.height), c.expected);
  }
  // Negative halves round away from zero too: -3 · 1/2 = -1.5 gives -2.
  EXPECT_EQ(document::FittedTo(WithPoints(-3, 3, 0, 0, 0, 0, 0, 0), {2, 2}, 1, 1).light.start_x, -2);
  // The positive twin: 3 · 1/2 = 1.5 gives 2. The pair tells this rounding from floor(v + 0.5),
  // which would turn -1.5 into -1.
  EXPECT_EQ(document::FittedTo(WithPoints(-3, 3, 0, 0, 0, 0, 0, 0), {2, 2}, 1, 1).light.start_y, 2);
  // Points named as kept stay.
  const EffectSettings kept = document::FittedTo(made, hd, 3840, 2160, [](const document::SettingName& name) {
    // With a string_view on one side the characters are compared, where two plain char pointers
    // would be compared by address.
    return name.effect == std::string_view("light") && name.key == std::string_view("end");
  });
  // The end keeps 1919 where scaling would give 3838, while the start of the same effect still
  // goes from 960 to 1920. Keeping works for each point, not for the whole effect.
  EXPECT_EQ(kept.light.end_x, 1919);
  EXPECT_EQ(kept.light.start_x, 1920);
}

TEST(PresetSize, ALookThatRecordsNoSizeIsAppliedAsItIs) {
  const EffectSettings made = WithPoints(960, -100, 1919, 1079, 0, 0, 333, 541);
  const QByteArray text = document::PresetText(made);
  // With no size given the key is left out altogether, not written as null or zero, since a size
  // of zero would be refused on reading.
  EXPECT_EQ(text.indexOf("picture-size"), -1);
  const document::Look look = document::LookFromPreset(text);
  EXPECT_FALSE(look.made_for.has_value());
  // With made_for empty there is no ratio to scale by, so the target size has no effect and the
  // points come back unchanged.
  EXPECT_EQ(document::FittedTo(look, 3840, 2160), made);
}

TEST(PresetSize, ABadSizeIsRefusedWithItsKey) {
  // A value of the wrong shape, be it a list of one or a string, is quoted whole in the message.
  // In a list of two each number is checked by itself, so the message names only the one at fault.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"format": "animefx-preset", "version": 1, "picture-size": [1920]})",
       "picture-size takes [WIDTH, HEIGHT], not [1920]"},
      {R"({"format": "animefx-preset", "version": 1, "picture-size": [0, 1080]})",
       "picture-size must be from 1 to 1048576, not 0"},
      {R"({"format": "animefx-preset", "version": 1, "picture-size": [1920, 10.5]})",
       "picture-size: 10.5 is not a whole number"},
      {R"({"format": "animefx-preset", "version": 1, "picture-size": "1920x1080"})",
       "picture-size takes [WIDTH, HEIGHT], not '1920x1080'"},
  };
  for (const auto& [text, message] : cases) {
    try {
      document::LookFromPreset(text);
      // Reached only if nothing was thrown. The failure is recorded without ending the test, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted " << text;
    } catch (const SettingError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(PresetSize, TheBundledLooksWereMadeForFullHd) {
  for (const char* name : {"daylight.json", "evening-glow.json", "flashback.json"}) {
    SCOPED_TRACE(name);
    // ANIMEFX_PRESETS must expand to the presets' folder as a narrow string, and it is read as
    // UTF-8.
    const document::Look look = document::ReadLook(QString::fromUtf8(ANIMEFX_PRESETS) + QLatin1Char('/') + QString::fromLatin1(name));
    ASSERT_TRUE(look.made_for.has_value());
    // The parentheses around the size are needed: without them the preprocessor would take the
    // comma inside the braces as one between macro arguments.
    EXPECT_EQ(*look.made_for, (document::PictureSize{1920, 1080}));
  }
}

// Looks for pieces of the written text, which fixes the spelling of keys and values that reading
// back alone could not: a name misspelt in the same way by writer and reader would still make the
// round trip.
TEST(Preset, IsReadableJsonWithEveryValueUnderItsName) {
  EffectSettings s;
  s.bleed = {true, document::BleedStrength::kNormal};
  s.light.on = true;
  s.light.start_x = -3;
  s.light.end_y = 480;
  s.light.start_colour = 0x00112233;  // 0x00BBGGRR
  s.glow.opacity = 60;
  const std::string text = document::PresetText(s).toStdString();
  // The parts include the space after each colon, so the layout is tested too. The start colour
  // 0x00112233 holds blue 11, green 22 and red 33 and is therefore written as #332211. The
  // color-para and soft-focus objects must be there although nothing in them was set.
  for (const char* part : {"\"format\": \"animefx-preset\"", "\"version\": 1", "\"strength\": \"normal\"",
                           "\"start-color\": \"#332211\"", "\"opacity\": 60", "\"color-para\": {", "\"soft-focus\": {"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
  EXPECT_EQ(text.back(), '\n');
}

// Reading starts from the design values and replaces only what the text names. Here the glow's
// radius and the light's start stay as designed, and a preset with just its format and version
// gives the design itself.
TEST(Preset, AMissingKeyKeepsItsDesignValue) {
  const EffectSettings s = document::SettingsFromPreset(
      R"({"format": "animefx-preset", "version": 1, "glow": {"on": true, "opacity": 40}, "light": {"end": [7, -8]}})");
  EffectSettings expected;
  expected.glow.on = true;
  expected.glow.opacity = 40;
  expected.light.end_x = 7;
  expected.light.end_y = -8;
  EXPECT_EQ(s, expected);
  EXPECT_EQ(document::SettingsFromPreset(R"({"format": "animefx-preset", "version": 1})"), EffectSettings{});
}

TEST(Preset, BadPresetsAreRefusedWithAMessageNamingTheKey) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "not a preset: illegal value at offset 0"},
      {"{\"format\": \"animefx-preset\", \"version\": 1", "not a preset: invalid termination by number at offset"},
      {"[1, 2]", "not a preset: the text is no JSON object"},
      {R"({"version": 1})", "not a preset: format must be \"animefx-preset\", not missing"},
      {R"({"format": "other", "version": 1})", "not a preset: format must be \"animefx-preset\", not 'other'"},
      {R"({"format": "animefx-preset"})", "version is missing"},
      {R"({"format": "animefx-preset", "version": 2})", "version 2 is newer than this animefx reads (1)"},
      {R"({"format": "animefx-preset", "version": 0})", "version must be from 1 to 1, not 0"},
      {R"({"format": "animefx-preset", "version": "1"})", "version: '1' is not a whole number"},
      {R"({"format": "animefx-preset", "version": 1, "sparkle": {}})", "unknown key 'sparkle'"},
      {R"({"format": "animefx-preset", "version": 1, "glow": {"shine": 1}})", "unknown key 'glow.shine'"},
      {R"({"format": "animefx-preset", "version": 1, "glow": true})", "glow must be an object, not true"},
      {R"({"format": "animefx-preset", "version": 1, "glow": {"on": 1}})", "glow.on takes true or false, not 1"},
      {R"({"format": "animefx-preset", "version": 1, "glow": {"opacity": 150}})",
       "glow.opacity must be from 0 to 100, not 150"},
      {R"({"format": "animefx-preset", "version": 1, "glow": {"opacity": -1}})",
       "glow.opacity must be from 0 to 100, not -1"},
      {R"({"format": "animefx-preset", "version": 1, "diffuse": {"low": 256}})",
       "diffuse.low must be from 0 to 255, not 256"},
      {R"({"format": "animefx-preset", "version": 1, "diffuse": {"high": 2.5}})",
       "diffuse.high: 2.5 is not a whole number"},
      {R"({"format": "animefx-preset", "version": 1, "diffuse": {"radius": "4"}})",
       "diffuse.radius: '4' is not a whole number"},
      {R"({"format": "animefx-preset", "version": 1, "soft-focus": {"radius": 3000000000}})",
       "soft-focus.radius must be from -2147483648 to 2147483647, not 3000000000"},
      {R"({"format": "animefx-preset", "version": 1, "light": {"start": [1]}})", "light.start takes [X, Y], not [1]"},
      {R"({"format": "animefx-preset", "version": 1, "light": {"start": "1,2"}})",
       "light.start takes [X, Y], not '1,2'"},
      {R"({"format": "animefx-preset", "version": 1, "light": {"end": [1, null]}})",
       "light.end: null is not a whole number"},
      {R"({"format": "animefx-preset", "version": 1, "color-para": {"end-color": "#12345"}})",
       "color-para.end-color takes a colour #RRGGBB, not '#12345'"},
      {R"({"format": "animefx-preset", "version": 1, "color-para": {"start-color": 255}})",
       "color-para.start-color takes a colour #RRGGBB, not 255"},
      {R"({"format": "animefx-preset", "version": 1, "bleed": {"strength": "extreme"}})",
       "bleed.strength takes weak, normal or strong, not 'extreme'"},
      // A repeated key, at any level, is refused: the reader would keep one
      // value and skip the other unchecked.
      {R"({"format": "animefx-preset", "version": 1, "glow": {"opacity": 150, "opacity": 50}})",
       "the key 'glow.opacity' is given more than once"},
      {R"({"format": "animefx-preset", "version": 1, "glow": {"on": true}, "glow": {"on": false}})",
       "the key 'glow' is given more than once"},
      {R"({"format": "animefx-preset", "version": 1, "version": 1})", "the key 'version' is given more than once"},
      {R"({"format": "animefx-preset", "version": 1, "gl\u006fw": {}, "glow": {}})",
       "the key 'glow' is given more than once"},
      {R"({"format": "animefx-preset", "version": 1, "light": {"start": [{"a": 1, "a": 2}, 0]}})",
       "the key 'light.start.a' is given more than once"},
      // Text from the file shows its control characters as file names do,
      // and a zero byte does not cut the message short.
      {R"({"format": "animefx-preset", "version": 1, "gl\u001b[2Jow": {}})", "unknown key 'gl\\x1b[2Jow'"},
      {R"({"format": "animefx-preset", "version": 1, "bleed": {"strength": "a\u0000b\u009b"}})",
       "bleed.strength takes weak, normal or strong, not 'a\\x00b\\xc2\\x9b'"},
  };
  for (const Case& c : cases) {
    // Stays in place if nothing is thrown, so a preset that is wrongly taken shows up in the
    // comparison as "accepted".
    std::string message = "accepted";
    try {
      document::SettingsFromPreset(c.text);
    } catch (const SettingError& e) {
      message = e.what();
    }
    // Only the beginning is compared, as long as the expected text. That lets the case of the
    // cut-off object leave out the offset that follows in the message.
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << c.text;
  }
}

TEST(Preset, FilesAreWrittenWholeAndTheirErrorsNameTheFile) {
  // The folder and what is in it are removed when dir goes out of scope, also when an ASSERT
  // leaves the test early.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EffectSettings s;
  s.diffuse.on = true;
  s.diffuse.radius = 9;
  const QString path = dir.filePath(QStringLiteral("look.json"));
  document::WritePreset(s, path);
  EXPECT_EQ(document::ReadPreset(path), s);

  // Gives the text of the error that reading a file raises, or "accepted" if it raises none. The
  // text is copied into a string because the exception is gone once the handler ends.
  auto message = [](const QString& file) {
    try {
      document::ReadPreset(file);
    } catch (const SettingError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  // A result of 0 from rfind with position 0 means that the message starts with this text. The
  // path and the reason after it are left open.
  EXPECT_EQ(message(dir.filePath(QStringLiteral("none.json"))).rfind("cannot read '", 0), 0u);
  QFile bad(dir.filePath(QStringLiteral("bad.json")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(R"({"format": "animefx-preset", "version": 1, "glow": {"radius": true}})");
  // QFile buffers what is written, so the file must be closed before it is read by name, or the
  // reader could find it empty.
  bad.close();
  // The error keeps its wording for a bare text and gets the quoted file name in front.
  EXPECT_EQ(message(bad.fileName()), "'" + bad.fileName().toStdString() + "': glow.radius: true is not a whole number");

  // A file far larger than any preset is refused as a preset, with the
  // limit of presets.
  QFile large(dir.filePath(QStringLiteral("large.json")));
  ASSERT_TRUE(large.open(QIODevice::WriteOnly));
  // 2 << 20 is 2097152 bytes, shown as 2.0 MiB and twice the limit. The file holds no JSON, so a
  // message about its size shows that the size is checked before the text is parsed.
  ASSERT_TRUE(large.resize(2 << 20));
  large.close();
  EXPECT_EQ(message(large.fileName()),
            "'" + large.fileName().toStdString() + "': it is 2.0 MiB, more than a preset holds (1.0 MiB)");

  // Missing folders are not created on writing; the failure is thrown. The read after it shows
  // that the file written earlier is still whole.
  EXPECT_THROW(document::WritePreset(s, dir.filePath(QStringLiteral("no/such/folder/look.json"))), SettingError);
  EXPECT_EQ(document::ReadPreset(path), s);
}

TEST(SettingText, ValuesAreReadWithTheirRangesAndMessages) {
  using document::SettingKind;
  struct Case {
    const char* text;
    SettingKind kind;
    const char* result;  // the value, or the message
  };
  // A plus sign is taken, a leading blank is not. The number of digits does not decide: 25 digits
  // that are mostly leading zeros give 7, while a value too long for 64 bits still gets the range
  // message with its digits as typed.
  const Case cases[] = {
      {"0", SettingKind::kBound, "0"},
      {"255", SettingKind::kBound, "255"},
      {"+7", SettingKind::kPercent, "7"},
      {"256", SettingKind::kBound, "--x must be from 0 to 255, not 256"},
      {"-1", SettingKind::kPercent, "--x must be from 0 to 100, not -1"},
      {"-2147483648", SettingKind::kRadius, "-2147483648"},
      {"2147483648", SettingKind::kRadius, "--x must be from -2147483648 to 2147483647, not 2147483648"},
      {"999999999999", SettingKind::kRadius, "--x must be from -2147483648 to 2147483647, not 999999999999"},
      {"9999999999999", SettingKind::kRadius, "--x must be from -2147483648 to 2147483647, not 9999999999999"},
      {"-99999999999999999999999", SettingKind::kPercent, "--x must be from 0 to 100, not -99999999999999999999999"},
      {"0000000000000000000000007", SettingKind::kPercent, "7"},
      {"", SettingKind::kPercent, "--x: '' is not a whole number"},
      {"-", SettingKind::kPercent, "--x: '-' is not a whole number"},
      {"1.0", SettingKind::kPercent, "--x: '1.0' is not a whole number"},
      {" 5", SettingKind::kPercent, "--x: ' 5' is not a whole number"},
      {"abc", SettingKind::kBound, "--x: 'abc' is not a whole number"},
  };
  for (const Case& c : cases) {
    std::string result;
    try {
      // The number is turned back into text so that values and messages can be compared through
      // one field.
      result = std::to_string(document::IntegerFromText("--x", c.text, c.kind));
    } catch (const SettingError& e) {
      result = e.what();
    }
    EXPECT_EQ(result, c.result) << "'" << c.text << "'";
  }

  int x = 0, y = 0;
  // Blanks around the numbers of a point are allowed, unlike those before a single integer, where
  // ' 5' is refused above.
  document::PointFromText("--p", " -4 , 12", x, y);
  EXPECT_EQ(x, -4);
  EXPECT_EQ(y, 12);
  EXPECT_THROW(document::PointFromText("--p", "1,2,3", x, y), SettingError);
  EXPECT_THROW(document::PointFromText("--p", "1", x, y), SettingError);
  // Text runs red, green, blue and the value holds red in its lowest byte: 4f, 37, 17 become
  // 0x0017374F. Small letters are read, capitals are written.
  EXPECT_EQ(document::ColourFromText("--c", "#4f3717"), 0x0017374Fu);
  EXPECT_EQ(document::ColourText(0x0017374F), "#4F3717");
  EXPECT_THROW(document::ColourFromText("--c", "4F3717"), SettingError);
  EXPECT_THROW(document::ColourFromText("--c", "#4F371G"), SettingError);
  EXPECT_EQ(document::StrengthFromText("--bleed", "strong"), document::BleedStrength::kStrong);
}

TEST(SettingOptions, OnlySwitchedOnEffectsAndValuesThatDifferFromTheDesignInTabOrder) {
  using Options = std::vector<std::string>;
  // Settings as designed need no options at all, so the list is empty.
  EXPECT_EQ(document::OptionsFor(EffectSettings{}), Options{});

  EffectSettings s;
  s.glow.on = true;
  s.glow.radius = 10;
  s.bleed.on = true;
  s.diffuse.low = 10;  // diffuse is off: its value changes nothing
  s.light.on = true;
  s.light.start_x = -5;
  s.light.end_colour = 0x00FF8000;
  // The glow was set first and still comes last, so the order does not follow the assignments. The
  // bleed has its design strength and needs no value. A point is given whole even if only x
  // differs, hence -5,0. The colour 0x00FF8000 has blue FF, green 80 and red 00, which gives
  // #0080FF.
  EXPECT_EQ(document::OptionsFor(s),
            (Options{"--bleed", "--light", "--light-start=-5,0", "--light-end-color=#0080FF", "--glow",
                     "--glow-radius=10"}));

  // Starts again from the design, or the light and glow from above would appear in the second
  // list.
  s = EffectSettings{};
  s.bleed = {true, document::BleedStrength::kStrong};
  s.soft_focus = {true, 4, 60};
  s.color_para.on = true;
  s.color_para.opacity = 0;
  // Of the soft focus's 4 and 60 only the 60 becomes an option, as the 4 is the design value. An
  // opacity of 0 is listed too: what counts is the difference from the design, not whether a value
  // is zero.
  EXPECT_EQ(document::OptionsFor(s), (Options{"--bleed=strong", "--soft-focus", "--soft-focus-opacity=60",
                                              "--color-para", "--color-para-opacity=0"}));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The result must be returned, because it is not zero when a test failed and that is how the
  // caller of the program learns of it.
  return RUN_ALL_TESTS();
}
