// Looks that travel, in the window: presets opened and saved through the
// menus, the last look kept at exit, the bundled looks and the command
// line that gives the look shown.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

#include "cli/render_command.h"
#include "document/preset.h"
#include "tests/window_support.h"
#include "window/file_actions.h"
#include "window/preset_actions.h"

namespace {

using document::EffectSettings;
using testing_support::Difference;
using testing_support::PatternImage;
using window_testing::AnswerTo;
using window_testing::Drain;
using window_testing::ExceptionBoxWatch;
using window_testing::Opaque;
using window_testing::Shown;

// A look in which every value differs from the design.
EffectSettings ALook() {
  EffectSettings s;
  s.bleed = {true, document::BleedStrength::kStrong};
  s.diffuse = {true, 70, 180, 3};
  s.soft_focus = {true, 2, 40};
  s.light = {true, -3, 4, 25, 18, 0x00204080, 0x00102030, 60};
  s.color_para = {false, 30, 20, 1, 2, 0x00111111, 0x00EEEEEE, 80};
  s.glow = {true, 150, 240, 6, 55};
  return s;
}

class Presets : public window_testing::WindowFixture {
 protected:
  Presets() : WindowFixture(Opaque(PatternImage(36, 28, 5))) {}
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
    // The last look is kept in this test's own folder: tests run side by
    // side in other processes keep theirs in their own.
    config_.emplace(dir_.filePath(QStringLiteral("config")));
  }
  void TearDown() override {
    WindowFixture::TearDown();
    config_.reset();
  }
  QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  window::PresetActions& P() { return *F().Presets; }

  // A menu command whose file dialog the user answers with `path`.
  void ThroughTheDialog(QAction* action, const QString& path) {
    AnswerTo<QFileDialog> pick([&](QFileDialog* dialog) {
      dialog->selectFile(path);
      static_cast<QDialog*>(dialog)->accept();
    });
    action->trigger();
    EXPECT_EQ(pick.answered, 1);
  }

  QTemporaryDir dir_;
  std::optional<window_testing::OwnConfigFolder> config_;
};

TEST_F(Presets, OpeningSetsEveryControlAndTheViewSettlesOnTheRenderOfTheLook) {
  Paste(picture_);
  const EffectSettings look = ALook();
  document::WritePreset(look, Path("look.json"));
  ThroughTheDialog(P().OpenAction, Path("look.json"));
  Drain(F());

  EXPECT_EQ(P().Settings(), look);
  EXPECT_TRUE(F().CheckBox1->isChecked());
  EXPECT_FALSE(F().CheckBox5->isChecked());
  EXPECT_EQ(F().RadioGroup1->ItemIndex(), 2);
  EXPECT_EQ(F().TrackBar2->value(), 255 - 180);  // the reversed slider
  EXPECT_EQ(F().Edit2->text(), QStringLiteral("180"));
  EXPECT_EQ(F().TrackBar8->value(), 55);
  EXPECT_EQ(F().Edit6->text(), QStringLiteral("-3"));
  EXPECT_EQ(F().Panel3->Color(), 0x00102030u);
  EXPECT_EQ(F().Edit13->text(), QStringLiteral("2"));
  EXPECT_EQ(Difference(Shown(F()), Expected(look)), "");

  // A second look over the first: the layers follow the new values.
  EffectSettings second = look;
  second.diffuse.on = false;
  second.soft_focus.radius = 5;
  second.color_para.on = true;
  P().Apply(second);
  Drain(F());
  EXPECT_EQ(Difference(Shown(F()), Expected(second)), "");
}

TEST_F(Presets, SavingWritesWhatTheControlsHoldAsTheyAreRead) {
  Paste(picture_);
  F().TrackBar1->setValue(12);
  F().CheckBox6->setChecked(true);
  F().Edit3->setText(QStringLiteral("abc"));  // no integer: read as the radius 4
  F().Edit11->setText(QString());              // read as 0
  F().Edit18->setText(QStringLiteral("-2"));
  ThroughTheDialog(P().SaveAction, Path("saved"));
  ASSERT_TRUE(QFileInfo::exists(Path("saved.json")));  // the preset's extension added
  EffectSettings expected;
  expected.diffuse.low = 12;
  expected.glow.on = true;
  expected.glow.radius = -2;
  expected.color_para.start_x = 0;
  EXPECT_EQ(document::ReadPreset(Path("saved.json")), expected);
}

TEST_F(Presets, ABadPresetIsRefusedInTheMessageBoxAndChangesNothing) {
  Paste(picture_);
  QFile bad(Path("bad.json"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(R"({"format": "animefx-preset", "version": 1, "glow": {"on": true, "opacity": 300}})");
  bad.close();
  const EffectSettings before = P().Settings();
  std::string message;
  AnswerTo<QMessageBox> box([&](QMessageBox* shown) {
    message = shown->text().toStdString();
    shown->accept();
  });
  ThroughTheDialog(P().OpenAction, bad.fileName());
  EXPECT_EQ(box.answered, 1);
  EXPECT_EQ(QString::fromStdString(message),
            QStringLiteral("'%1': glow.opacity must be from 0 to 100, not 300.").arg(bad.fileName()));
  EXPECT_EQ(P().Settings(), before);
}

TEST_F(Presets, TheLastLookIsKeptAtExitAndTheWindowStillStartsWithItsDesignValues) {
  ASSERT_TRUE(window::PresetActions::LastLookPath().startsWith(dir_.path()));
  {
    ExceptionBoxWatch box;
    F().Presets->OpenLastAction->trigger();  // nothing kept yet: said, not an error
    EXPECT_EQ(box.shown, 1);
    EXPECT_EQ(box.text, "前回の設定はまだありません");
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.parent, &F());
    EXPECT_EQ(P().Settings(), EffectSettings{});
  }
  const EffectSettings look = ALook();
  P().Apply(look);
  F().close();
  ASSERT_TRUE(QFileInfo::exists(window::PresetActions::LastLookPath()));

  auto next = window_testing::MakeForm();
  next->show();
  EXPECT_EQ(next->Presets->Settings(), EffectSettings{});  // the design values
  {
    ExceptionBoxWatch box;  // a refusal would fail here rather than wait for an answer
    next->Presets->OpenLastAction->trigger();
    EXPECT_EQ(box.shown, 0) << box.text;
  }
  EXPECT_EQ(next->Presets->Settings(), look);
  Drain(*next);
}

// What a file says is shown as it stands, never read as markup: a key of
// the last look that is HTML is refused in a box that shows it literally.
TEST_F(Presets, TextFromAFileIsShownAsPlainTextNeverAsMarkup) {
  const QString path = window::PresetActions::LastLookPath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  const char* keys[] = {"<h1>Saved!</h1><img src=/etc/x.png>", "sv<font color=#f0f0f0>", "a &amp; b<br>c"};
  for (const char* key : keys) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(R"({"format": "animefx-preset", "version": 1, ")") + key + R"(": 1})");
    file.close();
    std::string expected;
    try {
      document::ReadPreset(path);
    } catch (const std::exception& e) {
      expected = window::ExceptionText(QString::fromStdString(e.what())).toStdString();
    }
    ASSERT_NE(expected.find(key), std::string::npos) << expected;
    ExceptionBoxWatch box;
    P().OpenLastAction->trigger();
    EXPECT_EQ(box.shown, 1);
    EXPECT_EQ(box.format, Qt::PlainText) << key;
    EXPECT_EQ(box.text, expected);
  }
}

TEST_F(Presets, TheBundledLooksAreListedAndEachSetsItsFilesLook) {
  const QStringList examples = window::PresetActions::Examples();
  ASSERT_GE(examples.size(), 3);
  const QList<QAction*> entries = P().ExamplesMenu->actions();
  ASSERT_EQ(entries.size(), examples.size());
  Paste(picture_);
  for (int i = 0; i < entries.size(); ++i) {
    QFile file(examples[i]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Made for 1920 × 1080, they fit the picture the window holds.
    const document::Look made = document::LookFromPreset(file.readAll());
    ASSERT_TRUE(made.made_for.has_value());
    const EffectSettings look = document::FittedTo(made, picture_.Width(), picture_.Height());
    EXPECT_TRUE(look.AnyOn()) << examples[i].toStdString();
    ExceptionBoxWatch box;
    entries[i]->trigger();
    EXPECT_EQ(box.shown, 0) << box.text;
    EXPECT_EQ(P().Settings(), look) << entries[i]->text().toStdString();
    Drain(F());
  }
}

// A look records the size of the picture it was saved on; opened on a
// picture of another size, by 設定を開く… or 前回の設定を開く, its gradient
// points scale with the picture. Without a recorded size, nothing changes.
TEST_F(Presets, ALooksPointsFitThePictureItIsOpenedOn) {
  EffectSettings look = ALook();
  look.color_para.on = true;
  Paste(picture_);  // 36 × 28
  ASSERT_EQ(P().PictureSize(), (document::PictureSize{36, 28}));

  document::WritePreset(look, Path("half.json"), document::PictureSize{18, 14});
  document::WritePreset(look, Path("same.json"), document::PictureSize{36, 28});
  document::WritePreset(look, Path("none.json"));
  EffectSettings doubled = look;
  doubled.light.start_x = -6, doubled.light.start_y = 8, doubled.light.end_x = 50, doubled.light.end_y = 36;
  doubled.color_para.start_x = 60, doubled.color_para.start_y = 40, doubled.color_para.end_x = 2,
  doubled.color_para.end_y = 4;
  const std::pair<const char*, EffectSettings> cases[] = {
      {"half.json", doubled}, {"same.json", look}, {"none.json", look}};
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    P().Apply(EffectSettings{});
    ThroughTheDialog(P().OpenAction, Path(name));
    EXPECT_EQ(P().Settings(), expected);
  }

  // The last look keeps the size of the picture it was made on.
  P().Apply(look);
  const QString last = window::PresetActions::LastLookPath();
  QDir().mkpath(QFileInfo(last).absolutePath());
  P().SaveFile(last);
  EXPECT_EQ(document::ReadLook(last).made_for, (document::PictureSize{36, 28}));
  Paste(Opaque(PatternImage(72, 56, 2)));
  P().OpenLastAction->trigger();
  EXPECT_EQ(P().Settings(), doubled);
}

// Settings → the command's text → the command line reads it → the same
// look; and the command run by a shell gives the pixels the window shows:
// on INPUT.png for a pasted picture, on the file itself for an opened one,
// whose name the shell gets back exactly however it is spelt.
TEST_F(Presets, TheCopiedCommandGivesThePixelsTheWindowShows) {
  struct Case {
    const char* name;
    const char* file;       // the picture's file; none: pasted
    const char* in_words;   // how the command names the picture (%1: the folder)
    const char* out_words;  // and the output
    const char* output;     // the file the command writes
  };
  const Case cases[] = {
      {"pasted", nullptr, "INPUT.png", "OUTPUT.png", "OUTPUT.png"},
      {"opened", "it's a photo $HOME `x`.png", "'%1/it'\\''s a photo $HOME `x`.png'",
       "'%1/it'\\''s a photo $HOME `x`-anime.png'", "it's a photo $HOME `x`-anime.png"},
      {"opened, the output name taken", "photo 2.jpg", "'%1/photo 2.jpg'", "'%1/photo 2-anime (2).png'",
       "photo 2-anime (2).png"},
  };
  QFile taken(Path("photo 2-anime.png"));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();
  EffectSettings look = ALook();
  look.color_para.on = true;
  for (const Case& c : cases) {
    if (c.file) {
      document::WritePicture(Opaque(PatternImage(29, 21, 8)), Path(c.file));
      ThroughTheDialog(F().Files->OpenAction, Path(c.file));
    } else {
      Paste(picture_);
      document::WritePicture(*F().Layers.Source, Path("INPUT.png"));
    }
    P().Apply(look);
    Drain(F());
    P().CopyCommandAction->trigger();
    const QString command = QGuiApplication::clipboard()->text();
    const QString files = QStringLiteral("animefx render %1 -o %2 ")
                              .arg(QString::fromUtf8(c.in_words).arg(dir_.path()),
                                   QString::fromUtf8(c.out_words).arg(dir_.path()));
    ASSERT_TRUE(command.startsWith(files + QStringLiteral("--bleed=strong --diffuse "))) << command.toStdString();
    const QStringList options = command.mid(files.size()).split(QLatin1Char(' '));
    EXPECT_EQ(cli::ParseRenderArguments(QStringList{QStringLiteral("in.png"), QStringLiteral("-o"),
                                                    QStringLiteral("out.png")} + options)
                  .settings,
              look)
        << c.name;

    QString line = command;
    line.replace(QStringLiteral("animefx "), QStringLiteral("'" ANIMEFX_PROGRAM "' "));
    QProcess shell;
    shell.setWorkingDirectory(dir_.path());
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    ASSERT_TRUE(shell.waitForFinished(60000));
    ASSERT_EQ(shell.exitCode(), 0) << c.name << ": " << shell.readAllStandardError().toStdString();
    EXPECT_EQ(Difference(document::ReadPicture(Path(c.output)), Shown(F())), "") << c.name;
  }

  // The design look needs no option at all; a picture pasted over the
  // opened one is no longer that file.
  P().Apply(EffectSettings{});
  Paste(picture_);
  P().CopyCommandAction->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("animefx render INPUT.png -o OUTPUT.png"));
}

}  // namespace

int main(int argc, char** argv) { return window_testing::RunWindowTests(argc, argv); }
