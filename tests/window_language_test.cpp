// The window's two languages: the Japanese of its design and English. The
// English window is translated throughout (its controls, menus, messages and
// the toolkit's dialogs), every text of both still fits its place in the
// design's layout, the translation files cover every text of the sources,
// and the real program takes its language from --lang or from the user's
// environment (on an Xvfb display of the test's own).
//
// With ANIMEFX_SCREENSHOTS naming a folder, the layout test also saves a
// picture of every tab and menu there, in each language, for a person to
// look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <QXmlStreamReader>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "tests/window_support.h"
#include "window/design_reset.h"
#include "window/file_actions.h"
#include "window/language.h"
#include "window/picture_view.h"

namespace window {
// Test parameters print as "ja" and "en".
void PrintTo(Language language, std::ostream* out) { *out << LanguageName(language).toStdString(); }
}  // namespace window

namespace {

using testing_support::PatternImage;
using window::Language;
using window::TForm1;
using namespace window_testing;

std::string LanguageLabel(Language language) { return window::LanguageName(language).toStdString(); }

// True when the text holds a character of Japanese writing: kana, kanji, or
// the full-width punctuation and forms that go with them.
bool HasJapanese(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) ||
        (u >= 0xFF00 && u <= 0xFFEF))
      return true;
  }
  return false;
}

// What an object is, for failure messages: its name, or its kind and its
// parent's name.
std::string Named(const QObject* object) {
  if (!object->objectName().isEmpty()) return object->objectName().toStdString();
  const QObject* parent = object->parent();
  return std::string(object->metaObject()->className()) + " in " + (parent ? Named(parent) : std::string("nothing"));
}

// The text a control shows, for failure messages.
std::string TextOf(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text().toStdString();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text().toStdString();
  if (const auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title().toStdString();
  return std::string();
}

struct Text {
  std::string where;
  QString text;
};

// Every text that the window shows or can show without a picture: its
// title, the texts of its controls (also those of the colour dialog it
// owns), tool tips, tab captions, and the menus of the menu bar and the
// tabs with every item.
std::vector<Text> TextsOf(TForm1& form) {
  std::vector<Text> texts;
  auto add = [&](const std::string& where, const QString& text) {
    if (!text.isEmpty()) texts.push_back({where, text});
  };
  add("the window's title", form.windowTitle());
  for (const QLabel* label : form.findChildren<QLabel*>()) add(Named(label), label->text());
  for (const QAbstractButton* button : form.findChildren<QAbstractButton*>()) add(Named(button), button->text());
  for (const QGroupBox* group : form.findChildren<QGroupBox*>()) add(Named(group), group->title());
  for (const QWidget* widget : form.findChildren<QWidget*>()) {
    add(Named(widget) + " (tool tip)", widget->toolTip());
    add(Named(widget) + " (status tip)", widget->statusTip());
  }
  for (int i = 0; i < form.PageControl1->PageCount(); ++i)
    add("tab " + std::to_string(i + 1), form.PageControl1->TabCaption(i));
  std::function<void(const QList<QAction*>&, const std::string&)> menu = [&](const QList<QAction*>& actions,
                                                                             const std::string& where) {
    for (const QAction* action : actions) {
      const std::string item = where + " > " + action->text().toStdString();
      add(item, action->text());
      add(item + " (tool tip)", action->toolTip());
      if (action->menu()) menu(action->menu()->actions(), item);
    }
  };
  menu(form.MainMenu1->actions(), "menu bar");
  menu(form.PageControl1->actions(), "tabs' menu");
  return texts;
}

// A window built in a language; Japanese again afterwards, as the other
// tests of the program expect.
class Languages : public ::testing::Test {
 protected:
  void Build(Language language) {
    ASSERT_TRUE(window::UseLanguage(language)) << LanguageLabel(language);
    form_ = MakeForm();
    form_->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    if (form_) Drain(*form_);
    form_.reset();
    window::UseLanguage(Language::kJapanese);
  }
  TForm1& F() { return *form_; }
  std::unique_ptr<TForm1> form_;
};

// --- Every text translated -----------------------------------------------------------

TEST_F(Languages, EveryJapaneseTextOfTheWindowHasItsEnglishTranslation) {
  Build(Language::kJapanese);
  const std::vector<Text> japanese = TextsOf(F());
  Build(Language::kEnglish);
  const std::vector<Text> english = TextsOf(F());
  // The same controls in the same order: the texts pair up.
  ASSERT_EQ(japanese.size(), english.size());
  int translated = 0;
  for (std::size_t i = 0; i < english.size(); ++i) {
    EXPECT_FALSE(HasJapanese(english[i].text))
        << english[i].where << " shows \"" << english[i].text.toStdString() << "\" in the English window";
    if (!HasJapanese(japanese[i].text)) continue;
    EXPECT_NE(english[i].text, japanese[i].text) << japanese[i].where;
    ++translated;
  }
  // Japanese texts were found to be translated: the design's captions,
  // labels, tabs and menus.
  EXPECT_GE(translated, 60);
}

// What the user does, and the message that the English window then gives.
TEST_F(Languages, TheEnglishWindowsMessagesAreEnglish) {
  Build(Language::kEnglish);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString photo = dir.filePath(QStringLiteral("photo.png"));
  ASSERT_TRUE(document::QImageFromImage(Opaque(PatternImage(12, 9, 3))).save(photo));

  struct Case {
    const char* name;
    std::function<void()> run;
    const char* message;
  };
  const Case cases[] = {
      {"copying without a picture", [&] { F().N1Click(F().N1); }, "Cannot assign nil to TClipboard."},
      {"saving without a picture", [&] { F().Files->SaveAs(); }, "There is no picture to save."},
      {"pasting data that is no picture", [&] { F().PasteBitmap(QImage()); }, "Unsupported clipboard data."},
      {"pasting a picture too large", [&] { F().PasteBitmap(QImage(document::kMaxSide + 1, 1, QImage::Format_RGB32)); },
       "The picture is too large (1048577 x 1)"},
      {"running out of memory", [] { throw std::bad_alloc(); }, "Out of memory."},
  };
  for (const Case& c : cases) {
    ExceptionBoxWatch box;
    window::Guarded(c.run);
    EXPECT_EQ(box.shown, 1) << c.name;
    EXPECT_EQ(box.text, c.message) << c.name;
  }

  // The file dialogs, and the question before the file opened is replaced.
  {
    QString title, name;
    AnswerTo<QFileDialog> save([&](QFileDialog* dialog) {
      title = dialog->windowTitle();
      name = QFileInfo(dialog->selectedFiles().value(0)).fileName();
      dialog->reject();
    });
    PutOnClipboard(Opaque(PatternImage(6, 5, 1)));
    F().P1Click(F().P1);
    F().Files->SaveAsAction->trigger();
    EXPECT_EQ(title, QStringLiteral("Save As"));
    EXPECT_EQ(name, QStringLiteral("untitled.png"));
  }
  {
    QString title;
    QStringList filters;
    AnswerTo<QFileDialog> open([&](QFileDialog* dialog) {
      title = dialog->windowTitle();
      filters = dialog->nameFilters();
      dialog->selectFile(photo);
      static_cast<QDialog*>(dialog)->accept();
    });
    F().Files->OpenAction->trigger();
    EXPECT_EQ(title, QStringLiteral("Open"));
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters.first().startsWith(QStringLiteral("Picture files (*."))) << filters.first().toStdString();
    EXPECT_EQ(filters.last(), QStringLiteral("All files (*)"));
  }
  ASSERT_EQ(F().Files->CurrentFile(), QFileInfo(photo).absoluteFilePath());
  std::string question;
  AnswerTo<QMessageBox> ask([&](QMessageBox* box) {
    question = box->text().toStdString();
    box->button(QMessageBox::No)->click();
  });
  F().Files->SaveAction->trigger();
  EXPECT_EQ(question, "“" + QDir::toNativeSeparators(F().Files->CurrentFile()).toStdString() +
                          "” is the original picture that was opened. Replace it with the result?");
}

TEST_F(Languages, TheToolkitsDialogsSpeakTheWindowsLanguage) {
  struct Case {
    Language language;
    const char* cancel;
    const char* file_types;
    const char* yes;
  };
  const Case cases[] = {
      {Language::kEnglish, "Cancel", "Files of type:", "&Yes"},
      {Language::kJapanese, "キャンセル", "ファイルの種類:", "はい(&Y)"},  // and back again
  };
  for (const Case& c : cases) {
    Build(c.language);
    const std::string language = LanguageLabel(c.language);
    auto* buttons = F().ColorDialog1->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(c.cancel)) << language;
    QFileDialog files(&F());
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    QStringList labels;
    for (const QLabel* label : files.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(QString::fromUtf8(c.file_types))) << language << ": " << labels.join('|').toStdString();
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8(c.yes)) << language;
  }
}

// Runs lupdate over the window's sources into a copy of each translation
// file: a text of the sources without a finished translation comes out
// "unfinished", a translation whose text has gone "vanished".
TEST(Translations, EveryTextOfTheSourcesHasAFinishedTranslationAndNoneIsLeftOver) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  QStringList files;
  for (QDirIterator it(QStringLiteral(ANIMEFX_TRANSLATIONS_DIR), {QStringLiteral("*.ts")}, QDir::Files); it.hasNext();)
    files << it.next();
  ASSERT_FALSE(files.isEmpty()) << "no .ts file in " << ANIMEFX_TRANSLATIONS_DIR;
  for (const QString& file : files) {
    const std::string name = QFileInfo(file).fileName().toStdString();
    const QString copy = scratch.filePath(QFileInfo(file).fileName());
    ASSERT_TRUE(QFile::copy(file, copy)) << name;
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(ANIMEFX_LUPDATE),
                  {QStringLiteral(ANIMEFX_SOURCE_DIR "/window"), QStringLiteral("-extensions"), QStringLiteral("cpp,h"),
                   QStringLiteral("-I"), QStringLiteral(ANIMEFX_SOURCE_DIR), QStringLiteral("-locations"),
                   QStringLiteral("none"), QStringLiteral("-ts"), copy});
    ASSERT_TRUE(lupdate.waitForFinished(120000)) << name;
    ASSERT_EQ(lupdate.exitCode(), 0) << name << ": " << lupdate.readAll().toStdString();

    QFile result(copy);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly)) << name;
    QXmlStreamReader xml(&result);
    QString context, source;
    while (!xml.atEnd()) {
      xml.readNext();
      if (!xml.isStartElement()) continue;
      if (xml.name() == QLatin1String("name")) {
        context = xml.readElementText();
      } else if (xml.name() == QLatin1String("source")) {
        source = xml.readElementText();
      } else if (xml.name() == QLatin1String("translation")) {
        const QString type = xml.attributes().value(QLatin1String("type")).toString();
        const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        EXPECT_TRUE(type.isEmpty() && !text.trimmed().isEmpty())
            << name << ", " << context.toStdString() << ": \"" << source.toStdString() << "\" is "
            << (type.isEmpty() ? std::string("untranslated") : type.toStdString())
            << " (cmake --build build --target update_translations, then translate it)";
      }
    }
    EXPECT_FALSE(xml.hasError()) << name << ": " << xml.errorString().toStdString();
  }
}

// --- The layout in each language -----------------------------------------------------------

class Layout : public Languages, public ::testing::WithParamInterface<Language> {};

// Where a control draws its text, in its own coordinates; null when it
// shows none. Check boxes, radio buttons and labels as their size hint
// asks; a word-wrapped label at its width; a button its text and margins,
// centred; a group box its caption on the frame, 8 pixels in.
QRect TextRect(const QWidget* widget) {
  const QFontMetrics metrics = widget->fontMetrics();
  auto centred = [&](QSize size) {
    return QRect(QPoint((widget->width() - size.width()) / 2, (widget->height() - size.height()) / 2), size);
  };
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    if (label->text().isEmpty()) return QRect();
    if (label->wordWrap()) return QRect(0, 0, label->width(), label->heightForWidth(label->width()));
    return QRect(QPoint(0, 0), label->sizeHint());
  }
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
    if (button->text().isEmpty()) return QRect();
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    return centred(
        QSize(metrics.horizontalAdvance(button->text().remove(QLatin1Char('&'))) + 2 * margin, metrics.height()));
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    if (button->text().isEmpty()) return QRect();
    return QRect(0, (widget->height() - metrics.height()) / 2, button->sizeHint().width(), metrics.height());
  }
  if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
    if (group->title().isEmpty()) return QRect();
    return QRect(8, 0, metrics.horizontalAdvance(group->title().remove(QLatin1Char('&'))) + 4, metrics.height());
  }
  return QRect();
}

// The access keys of a menu's items (or the menu bar's menus) are distinct.
void ExpectDistinctAccessKeys(const QList<QAction*>& actions, const std::string& where) {
  std::set<QChar> keys;
  for (const QAction* action : actions) {
    const QString text = action->text();
    const QRegularExpressionMatch key = QRegularExpression(QStringLiteral("&([^&])")).match(text);
    if (key.hasMatch()) {
      const QChar letter = key.captured(1).at(0).toUpper();
      EXPECT_TRUE(keys.insert(letter).second) << where << ": the access key of " << text.toStdString() << " is taken";
    }
    if (action->menu()) ExpectDistinctAccessKeys(action->menu()->actions(), where + " > " + text.toStdString());
  }
}

TEST_P(Layout, EveryTextShowsWholeInItsPlaceWithoutScrolling) {
  const Language language = GetParam();
  const std::string in = " (" + LanguageLabel(language) + ")";
  Build(language);
  window::TPageControl* tabs = F().PageControl1;
  const QString shots = qEnvironmentVariable("ANIMEFX_SCREENSHOTS");

  for (int i = 0; i < tabs->PageCount(); ++i) {
    tabs->SetActivePage(tabs->Page(i));
    QCoreApplication::processEvents();
    const std::string tab = tabs->TabCaption(i).toStdString() + in;

    // The caption whole in its tab, the tab inside the control.
    const QRect tab_rect = tabs->TabRect(i);
    EXPECT_TRUE(tabs->rect().contains(tab_rect)) << tab;
    EXPECT_GE(tab_rect.width(), tabs->fontMetrics().horizontalAdvance(tabs->TabCaption(i))) << tab;
    // The page whole in the room the tabs leave at the design size.
    const QScrollArea* scroller = tabs->PageScroller(i);
    EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0) << tab;
    EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0) << tab;

    // Each text in its control, inside its parent (within a group box's
    // frame), clear of every other control beside it.
    for (QWidget* widget : tabs->Page(i)->findChildren<QWidget*>()) {
      if (!widget->isVisibleTo(tabs->Page(i))) continue;
      const QRect text = TextRect(widget);
      if (text.isNull()) continue;
      const std::string what = Named(widget) + " \"" + TextOf(widget) + "\" on " + tab;
      EXPECT_TRUE(widget->rect().contains(text)) << what << ": needs " << text.width() << " x " << text.height()
                                                 << ", has " << widget->width() << " x " << widget->height();
      QWidget* parent = widget->parentWidget();
      const QRect inside = qobject_cast<QGroupBox*>(parent) ? parent->rect().adjusted(2, 2, -2, -2) : parent->rect();
      const QRect placed = text.translated(widget->pos());
      EXPECT_TRUE(inside.contains(placed)) << what << ": runs out of " << Named(parent);
      for (const QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == widget || !other->isVisibleTo(parent)) continue;
        EXPECT_FALSE(other->geometry().intersects(placed)) << what << ": runs into " << Named(other);
      }
    }
    if (!shots.isEmpty()) {
      QDir().mkpath(shots);
      F().grab().save(
          QDir(shots).filePath(QStringLiteral("%1-tab%2.png").arg(window::LanguageName(language)).arg(i + 1)));
    }
  }

  // Every menu's title in the menu bar, none moved to its overflow button.
  for (QAction* menu : F().MainMenu1->actions()) {
    EXPECT_TRUE(F().MainMenu1->rect().contains(F().MainMenu1->actionGeometry(menu))) << menu->text().toStdString();
    if (!shots.isEmpty() && menu->menu()) {
      menu->menu()->popup(F().MainMenu1->mapToGlobal(F().MainMenu1->actionGeometry(menu).bottomLeft()));
      QCoreApplication::processEvents();
      menu->menu()->grab().save(QDir(shots).filePath(
          QStringLiteral("%1-menu-%2.png").arg(window::LanguageName(language), menu->menu()->objectName())));
      menu->menu()->hide();
    }
  }
  const auto* overflow = F().MainMenu1->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
  EXPECT_TRUE(!overflow || !overflow->isVisible()) << in;
  ExpectDistinctAccessKeys(F().MainMenu1->actions(), "menu bar" + in);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, Layout, ::testing::Values(Language::kJapanese, Language::kEnglish),
                         [](const auto& info) { return LanguageLabel(info.param); });

// --- The real program ---------------------------------------------------------------------

// An X display of the test's own: Xvfb on a display number that it picks
// itself (so that tests running at the same time never share one), with
// no access control, ended with the test.
class OwnDisplay {
 public:
  OwnDisplay() {
    // What the server writes to its standard error (the keymap compiler's
    // warnings, for one) would fill an unread pipe and stop it.
    server_.setStandardErrorFile(QProcess::nullDevice());
    // -noreset: the server would otherwise reset each time its last client
    // leaves, and refuse a program that connects during the reset.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                   QStringLiteral("-noreset")});
    QElapsedTimer clock;
    clock.start();
    while (!server_.canReadLine() && server_.state() != QProcess::NotRunning && clock.elapsed() < 20000)
      server_.waitForReadyRead(100);
    const QString number = QString::fromLatin1(server_.readLine()).trimmed();
    if (!number.isEmpty()) name_ = QLatin1Char(':') + number;
  }
  ~OwnDisplay() {
    server_.terminate();
    if (!server_.waitForFinished(10000)) server_.kill();
    server_.waitForFinished(10000);
  }
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;
  // ":N"; empty when the server did not start.
  const QString& Name() const { return name_; }
  // The environment of this process, on this display instead of any other
  // and without the locale variables.
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys())
      if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") || name.startsWith(QLatin1String("LC_")) ||
          name == QLatin1String("QT_QPA_PLATFORM") || name == QLatin1String("XAUTHORITY") ||
          name == QLatin1String("WAYLAND_DISPLAY"))
        env.remove(name);
    env.insert(QStringLiteral("DISPLAY"), name_);
    return env;
  }

 private:
  QProcess server_;
  QString name_;
};

// Runs an X tool to its end on the display with LC_ALL=C.UTF-8 (xprop then
// prints names as UTF-8); its standard output.
QString Output(const OwnDisplay& display, const QString& program, const QStringList& arguments) {
  QProcess process;
  QProcessEnvironment env = display.Environment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  process.setProcessEnvironment(env);
  process.start(program, arguments);
  if (!process.waitForFinished(10000)) return QString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The name (_NET_WM_NAME) of the top-level window of a process on the
// display, once it has one; empty before.
QString WindowNameOf(const OwnDisplay& display, qint64 pid) {
  static const QRegularExpression kWindow(QStringLiteral("^\\s+(0x[0-9a-f]+) "), QRegularExpression::MultilineOption);
  static const QRegularExpression kName(QStringLiteral("_NET_WM_NAME = \"(.*)\"$"),
                                        QRegularExpression::MultilineOption);
  const QString windows =
      Output(display, QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
  for (auto it = kWindow.globalMatch(windows); it.hasNext();) {
    const QString properties = Output(display, QStringLiteral("xprop"),
                                      {QStringLiteral("-id"), it.next().captured(1), QStringLiteral("-notype"),
                                       QStringLiteral("_NET_WM_PID"), QStringLiteral("_NET_WM_NAME")});
    if (!properties.contains(QStringLiteral("_NET_WM_PID = %1\n").arg(pid))) continue;
    const QRegularExpressionMatch name = kName.match(properties);
    if (name.hasMatch()) return name.captured(1);
  }
  return QString();
}

// Starts the real program on the display in a user's environment (the
// locale variables given, no others), reads the title of its window, and
// ends it.
QString TitleShownBy(const OwnDisplay& display, const QStringList& settings, const QStringList& arguments) {
  QProcessEnvironment env = display.Environment();
  for (const QString& setting : settings) env.insert(setting.section('=', 0, 0), setting.section('=', 1));
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(ANIMEFX_PROGRAM), arguments);
  if (!program.waitForStarted(10000)) return QStringLiteral("(did not start)");
  QString title;
  QElapsedTimer clock;
  clock.start();
  while (title.isEmpty() && program.state() == QProcess::Running && clock.elapsed() < 30000) {
    title = WindowNameOf(display, program.processId());
    if (title.isEmpty()) program.waitForFinished(100);
  }
  if (program.state() == QProcess::Running) {
    program.terminate();
    if (!program.waitForFinished(10000)) program.kill();
    program.waitForFinished(10000);
  } else if (title.isEmpty()) {
    title = QStringLiteral("(ended: %1)").arg(QString::fromLocal8Bit(program.readAllStandardError()));
  }
  return title;
}

TEST(RealProgram, TakesTheLanguageOfLangElseOfTheUsersEnvironment) {
  const OwnDisplay display;
  ASSERT_FALSE(display.Name().isEmpty()) << "Xvfb did not start";
  const QString japanese = QString::fromUtf8(window::kCaption);
  window::UseLanguage(Language::kEnglish);
  const QString english = TForm1::tr(window::kCaption);
  window::UseLanguage(Language::kJapanese);
  ASSERT_NE(english, japanese);

  struct Case {
    QStringList settings;
    QStringList arguments;
    bool in_english;
  };
  const Case cases[] = {
      {{"LANG=en_US.UTF-8"}, {}, true},
      {{"LANG=en_GB.UTF-8"}, {}, true},
      {{"LANG=ja_JP.UTF-8"}, {}, false},
      {{"LANG=C.UTF-8"}, {}, false},
      {{}, {}, false},  // no locale set: the C locale
      {{"LANG=fr_FR.UTF-8"}, {}, false},
      {{"LANGUAGE=fr:en", "LANG=fr_FR.UTF-8"}, {}, true},  // English before Japanese in the list
      {{"LANGUAGE=ja:en", "LANG=en_US.UTF-8"}, {}, false},
      {{"LANGUAGE=en", "LANG=C"}, {}, false},  // the list counts for nothing under the C locale
      {{"LC_ALL=en_US.UTF-8", "LANG=ja_JP.UTF-8"}, {}, true},
      {{"LC_MESSAGES=ja_JP.UTF-8", "LANG=en_US.UTF-8"}, {}, false},
      {{"LANG=en_US.UTF-8"}, {"--lang=ja"}, false},
      {{"LANG=ja_JP.UTF-8"}, {"--lang", "en"}, true},
      {{"LANG=C"}, {"--lang=EN"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TitleShownBy(display, c.settings, c.arguments).toStdString(),
              (c.in_english ? english : japanese).toStdString())
        << c.settings.join(' ').toStdString() << " animefx " << c.arguments.join(' ').toStdString();
  }
}

TEST(ProgramArguments, LangTakesJaOrEnAndTheHelpSaysSo) {
  struct Case {
    QStringList arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"--lang=de"}, "animefx: unknown language 'de' for --lang: ja or en"},
      {{"--lang="}, "animefx: unknown language '' for --lang: ja or en"},
      {{"--lang", "english"}, "animefx: unknown language 'english' for --lang: ja or en"},
      {{"photo.png", "--lang"}, "animefx: option '--lang' needs a value: ja or en"},
      // What the user typed reaches the terminal with its control characters shown.
      {{"--lang=\x1b[2J"}, "animefx: unknown language '\\x1b[2J' for --lang: ja or en"},
      {{"--\x1b]0;x\x07"}, "animefx: unknown option '--\\x1b]0;x\\x07'"},
  };
  for (const Case& c : cases) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ANIMEFX_PROGRAM), c.arguments);
    ASSERT_TRUE(program.waitForFinished(30000)) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(program.exitCode(), 2) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardError()).section('\n', 0, 0).toStdString(), c.message);
  }
  QProcess help;
  help.start(QStringLiteral(ANIMEFX_PROGRAM), {QStringLiteral("--help")});
  ASSERT_TRUE(help.waitForFinished(30000));
  const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\n  --lang <LANG> +Language of the window: ja or en"))))
      << text.toStdString();

  // Into a full disk, the help and the version are failures.
  for (const char* option : {"--help", "--version"}) {
    QProcess full;
    full.setStandardOutputFile(QStringLiteral("/dev/full"));
    full.start(QStringLiteral(ANIMEFX_PROGRAM), {QString::fromLatin1(option)});
    ASSERT_TRUE(full.waitForFinished(30000)) << option;
    EXPECT_EQ(full.exitCode(), 1) << option;
    EXPECT_EQ(QString::fromLocal8Bit(full.readAllStandardError()).toStdString(),
              std::string("animefx: cannot write the ") + (option[2] == 'h' ? "help" : "version") +
                  " to standard output: No space left on device\n");
  }
}

TEST(LanguageChoice, TheFirstOfJapaneseOrEnglishAmongTheUsersLanguagesUnlessTheLocaleIsC) {
  struct Case {
    const char* locale;
    QStringList languages;
    Language expected;
  };
  const Case cases[] = {
      {"en_US", {"en-US", "en-Latn-US", "en"}, Language::kEnglish},
      {"en_AU", {"en-AU"}, Language::kEnglish},
      {"ja_JP", {"ja-JP", "ja-Jpan-JP", "ja"}, Language::kJapanese},
      {"C", {"C"}, Language::kJapanese},
      {"C", {"en", "en-Latn-US", "en-US"}, Language::kJapanese},
      {"POSIX", {"en"}, Language::kJapanese},
      {"de_DE", {"de-DE", "de-Latn-DE", "de"}, Language::kJapanese},
      {"fr_FR", {"fr", "fr-FR", "en", "en-US"}, Language::kEnglish},
      {"fr_FR", {"fr", "ja", "en"}, Language::kJapanese},
      {"en_US", {"ja", "en"}, Language::kJapanese},
      {"en_US", {"en_US"}, Language::kEnglish},  // underscores as some environments write them
      {"fr_FR", {}, Language::kJapanese},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window::LanguageFor(QString::fromLatin1(c.locale), c.languages), c.expected)
        << c.locale << " " << c.languages.join(',').toStdString();

  const std::pair<const char*, std::optional<Language>> names[] = {
      {"ja", Language::kJapanese}, {"en", Language::kEnglish}, {"EN", Language::kEnglish}, {"", std::nullopt},
      {"de", std::nullopt},        {"english", std::nullopt},  {"en_US", std::nullopt},
  };
  for (const auto& [name, language] : names)
    EXPECT_EQ(window::LanguageNamed(QString::fromLatin1(name)), language) << name;
}

}  // namespace

int main(int argc, char** argv) { return window_testing::RunWindowTests(argc, argv); }
