// Where the user is and how they find their way: the status line (the
// picture's file or that it was pasted, its size, the zoom) as pictures
// come and go and the view zooms, and the ヘルプ menu (the list of keys,
// the About box), the tool tips of each tab's box and sliders, and the
// keys that switch tabs, all through the keys and menus a user uses.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <set>

#include "document/picture_files.h"
#include "tests/window_support.h"
#include "window/file_actions.h"
#include "window/help_menu.h"
#include "window/language.h"
#include "window/picture_view.h"
#include "window/status_line.h"

// QStrings in failure messages as text.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using imageops::Image;
using testing_support::PatternImage;
using window::Language;
using window::TForm1;
using namespace window_testing;

const QString kCaption = QString::fromUtf8("アニメっぽくする試験的なプログラム");

bool HasJapanese(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
  }
  return false;
}

// --- The status line --------------------------------------------------------------------------

class StatusLine : public WindowFixture {
 protected:
  StatusLine() : WindowFixture(Opaque(PatternImage(30, 24, 1))) {}
  void SetUp() override {
    WindowFixture::SetUp();
    Activate();
  }
  QString Name() { return F().Status->NameLabel->text(); }
  QString Size() { return F().Status->SizeLabel->text(); }
  QString Zoom() { return F().Status->ZoomLabel->text(); }
  QString Write(const Image& picture, const QString& name) {
    const QString path = QDir(dir_.path()).filePath(name);
    document::WritePicture(picture, path);
    return path;
  }
  // 開く… as a user picks the file in the dialog.
  void OpenThroughTheMenu(const QString& path) {
    AnswerTo<QFileDialog> pick([&](QFileDialog* dialog) {
      dialog->selectFile(path);
      static_cast<QDialog*>(dialog)->accept();
    });
    F().Files->OpenAction->trigger();
    EXPECT_EQ(pick.answered, 1);
    Drain(F());
    Activate();
  }
  void SaveAsThroughTheMenu(const QString& path) {
    AnswerTo<QFileDialog> pick([&](QFileDialog* dialog) {
      dialog->selectFile(path);
      static_cast<QDialog*>(dialog)->accept();
    });
    F().Files->SaveAsAction->trigger();
    EXPECT_EQ(pick.answered, 1);
    Drain(F());
    Activate();
  }
  // The window active again once a dialog has closed, as it is for a user.
  void Activate() {
    F().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&F()));
  }
  void PasteWithCtrlV(const Image& picture) {
    PutOnClipboard(picture);
    QTest::keyClick(&F(), Qt::Key_V, Qt::ControlModifier);
    Drain(F());
  }
  QTemporaryDir dir_;
};

TEST_F(StatusLine, SaysWhichPictureItsSizeAndZoomAsPicturesComeAndTheViewZooms) {
  EXPECT_EQ(Name(), QString::fromUtf8("画像なし"));
  EXPECT_EQ(Size(), QString());
  EXPECT_EQ(Zoom(), QString());

  PasteWithCtrlV(Opaque(PatternImage(30, 24, 1)));
  EXPECT_EQ(Name(), QString::fromUtf8("貼り付けた画像"));
  EXPECT_EQ(Size(), QString::fromUtf8("30 × 24 ピクセル"));
  EXPECT_EQ(Zoom(), QStringLiteral("100%"));

  // An opened picture larger than the view arrives fitted, below 100 %.
  OpenThroughTheMenu(Write(Opaque(PatternImage(1200, 900, 2)), QString::fromUtf8("夕景 1.png")));
  EXPECT_EQ(Name(), QString::fromUtf8("夕景 1.png"));
  EXPECT_EQ(Size(), QString::fromUtf8("1200 × 900 ピクセル"));
  EXPECT_EQ(Zoom(), window::PictureView::ZoomText(F().Image2->Zoom()));
  EXPECT_LT(F().Image2->Zoom(), 1.0);
  EXPECT_NE(Zoom(), QStringLiteral("100%"));

  // The zoom keys step through the zooms and the line follows each.
  struct Step {
    Qt::Key key;
    const char* zoom;
  };
  const Step steps[] = {{Qt::Key_1, "100%"}, {Qt::Key_Plus, "150%"}, {Qt::Key_Plus, "200%"},
                        {Qt::Key_Minus, "150%"}, {Qt::Key_Minus, "100%"}, {Qt::Key_Minus, "67%"}};
  for (const Step& step : steps) {
    QTest::keyClick(&F(), step.key, Qt::ControlModifier);
    EXPECT_EQ(Zoom(), QString::fromLatin1(step.zoom)) << step.zoom;
  }

  // Saved under another name, the window holds that file.
  SaveAsThroughTheMenu(QDir(dir_.path()).filePath(QStringLiteral("result.png")));
  EXPECT_EQ(Name(), QStringLiteral("result.png"));
  EXPECT_EQ(Size(), QString::fromUtf8("1200 × 900 ピクセル"));

  // A file that cannot be read changes nothing.
  QFile broken(QDir(dir_.path()).filePath(QStringLiteral("broken.png")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("\x89PNG\r\n\x1a\n not a picture");
  broken.close();
  {
    AnswerTo<QMessageBox> box([](QMessageBox* message) { message->accept(); });
    OpenThroughTheMenu(broken.fileName());
    EXPECT_EQ(box.answered, 1);
  }
  EXPECT_EQ(Name(), QStringLiteral("result.png"));

  // A paste replaces the file's picture: the window holds no file.
  PasteWithCtrlV(Opaque(PatternImage(40, 20, 3)));
  EXPECT_EQ(Name(), QString::fromUtf8("貼り付けた画像"));
  EXPECT_EQ(Size(), QString::fromUtf8("40 × 20 ピクセル"));
  EXPECT_EQ(Zoom(), QStringLiteral("100%"));

  // Throughout, the title is the design's caption.
  EXPECT_EQ(F().windowTitle(), kCaption);
}

TEST_F(StatusLine, AFileNameShowsAsPlainTextOnOneLine) {
  struct Case {
    QString file;
    QString shown;
  };
  const Case cases[] = {
      {QStringLiteral("<b>bold<i>.png"), QStringLiteral("<b>bold<i>.png")},
      {QStringLiteral("two\nlines.png"), QStringLiteral("two\\x0alines.png")},
      {QStringLiteral("tab\there.png"), QStringLiteral("tab\\x09here.png")},
  };
  for (const Case& c : cases) {
    OpenThroughTheMenu(Write(Opaque(PatternImage(20, 10, 4)), c.file));
    EXPECT_EQ(Name(), c.shown) << c.file.toStdString();
    EXPECT_EQ(F().Status->NameLabel->textFormat(), Qt::PlainText);
    EXPECT_FALSE(Name().contains(QLatin1Char('\n')));
  }
}

TEST_F(StatusLine, SitsBelowTheProgressBarWithoutTakingFromTheDesignOrWideningTheWindow) {
  QStatusBar* bar = F().Status->Bar;
  ASSERT_EQ(F().statusBar(), bar);
  EXPECT_TRUE(bar->isVisible());
  // The design's client area keeps its size, the progress bar its place at its bottom.
  EXPECT_EQ(F().centralWidget()->size(), QSize(817, 512));
  const QRect bar_rect = F().ProgressBar1->geometry().translated(F().ProgressBar1->parentWidget()->pos());
  EXPECT_EQ(bar_rect.bottom(), F().centralWidget()->geometry().bottom());
  EXPECT_GT(bar->geometry().top(), F().centralWidget()->geometry().bottom());

  // A long name gives way: the window keeps its width and can still be made narrower.
  const int width = F().width();
  const int narrowest = F().layout()->totalMinimumSize().width();
  OpenThroughTheMenu(Write(Opaque(PatternImage(20, 10, 5)), QString(150, QLatin1Char('n')) + ".png"));
  QCoreApplication::processEvents();
  EXPECT_EQ(Name(), QString(150, QLatin1Char('n')) + ".png");
  EXPECT_EQ(F().width(), width);
  EXPECT_EQ(F().layout()->totalMinimumSize().width(), narrowest);
  EXPECT_LE(F().minimumWidth(), narrowest);
  EXPECT_LE(F().Status->NameLabel->width(), width);
}

// --- Help ---------------------------------------------------------------------------------------

// A window built in a language; Japanese again afterwards.
class Help : public ::testing::Test {
 protected:
  void Build(Language language) {
    ASSERT_TRUE(window::UseLanguage(language));
    form_ = MakeForm();
    form_->show();
    QCoreApplication::processEvents();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  void TearDown() override {
    if (form_) Drain(*form_);
    form_.reset();
    window::UseLanguage(Language::kJapanese);
  }
  TForm1& F() { return *form_; }
  std::unique_ptr<TForm1> form_;
};

TEST_F(Help, CtrlTabAndCtrlPgDownGoToTheNextTabShiftAndPgUpBackWhereverTheFocusIs) {
  Build(Language::kJapanese);
  window::TPageControl* tabs = F().PageControl1;
  int changes = 0;
  const auto handler = tabs->OnChange;
  tabs->OnChange = [&] {
    ++changes;
    handler();  // the design's handler runs as for a click on a tab
  };
  struct Press {
    QWidget* to;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int page;
  };
  const Press presses[] = {
      {&F(), Qt::Key_Tab, Qt::ControlModifier, 1},
      {&F(), Qt::Key_PageDown, Qt::ControlModifier, 2},
      {F().Edit4, Qt::Key_Tab, Qt::ControlModifier, 3},  // from a value field of the soft-focus tab
      {F().Edit6, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
      {&F(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 1},
      {&F(), Qt::Key_PageUp, Qt::ControlModifier, 0},
      {&F(), Qt::Key_PageUp, Qt::ControlModifier, 5},  // round to the last
      {F().Edit18, Qt::Key_PageDown, Qt::ControlModifier, 0},  // and on to the first
  };
  int expected_changes = 0;
  for (const Press& press : presses) {
    if (press.to != &F()) press.to->setFocus();
    QTest::keyClick(press.to, press.key, press.modifiers);
    Drain(F());
    EXPECT_EQ(tabs->ActivePageIndex(), press.page) << "to page " << press.page;
    EXPECT_EQ(changes, ++expected_changes) << "to page " << press.page;
  }
}

TEST_F(Help, TheKeysDialogListsEveryKeyOfTheMenusAndTheWindowsOwn) {
  Build(Language::kJapanese);
  struct Row {
    QString heading, command, keys;
  };
  std::vector<Row> rows;
  AnswerTo<QDialog> answer([&](QDialog* dialog) {
    auto* list = dialog->findChild<QTreeWidget*>();
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* group = list->topLevelItem(i);
      for (int k = 0; k < group->childCount(); ++k)
        rows.push_back({group->text(0), group->child(k)->text(0), group->child(k)->text(1)});
    }
    dialog->reject();
  });
  QTest::keyClick(&F(), Qt::Key_F1);
  ASSERT_EQ(answer.answered, 1);
  auto has = [&](const char* command, const char* keys) {
    for (const Row& row : rows)
      if (row.command == QString::fromUtf8(command) && row.keys == QString::fromUtf8(keys)) return true;
    return false;
  };
  struct Expected {
    const char *command, *keys;
  };
  const Expected expected[] = {
      {"開く…", "Ctrl+O"},
      {"名前を付けて保存…", "Ctrl+Shift+S"},
      {"上書き保存", "Ctrl+S"},
      {"クリップボードから貼り付け", "Ctrl+V"},
      {"クリップボードへコピー", "Ctrl+C"},
      {"全体表示", "Ctrl+0"},
      {"100%", "Ctrl+1"},
      {"元画像を表示", "\\"},
      {"次のタブ", "Ctrl+Tab, Ctrl+PgDown"},
      {"キーボード ショートカット…", "F1"},
      {"元画像を表示 (押している間)", "\\"},
      {"ポインターの位置を中心に拡大・縮小", "Ctrl+ホイール"},
      {"元に戻す", "Ctrl+Z"},
      {"やり直し", "Ctrl+Shift+Z, Ctrl+Y"},
      {"分割表示の境目を動かす", "境目をドラッグ"},
  };
  for (const Expected& e : expected) EXPECT_TRUE(has(e.command, e.keys)) << e.command << " " << e.keys;
  // Every item of the menus that has a key is in the list with it.
  std::function<void(const QMenu*)> walk = [&](const QMenu* menu) {
    for (const QAction* action : menu->actions()) {
      if (action->menu()) walk(action->menu());
      for (const QKeySequence& key : action->shortcuts()) {
        bool listed = false;
        for (const Row& row : rows)
          listed = listed || row.keys.split(QStringLiteral(", ")).contains(key.toString(QKeySequence::NativeText));
        EXPECT_TRUE(listed) << action->text().toStdString() << " " << key.toString().toStdString();
      }
    }
  };
  for (const QAction* menu : F().MainMenu1->actions())
    if (menu->menu()) walk(menu->menu());
}

TEST_F(Help, ShowOriginalShowsItsHeldKeyWithoutTakingItAsAShortcut) {
  Build(Language::kJapanese);
  const QAction* original = F().View->OriginalAction;
  EXPECT_EQ(original->text(), QString::fromUtf8("元画像を表示\t\\"));
  EXPECT_TRUE(original->shortcut().isEmpty());  // held, `\` shows the original only while it is down
  EXPECT_EQ(F().MainMenu1->actions().last()->menu(), F().Help->Menu);
  EXPECT_EQ(F().Help->Menu->title(), QString::fromUtf8("ヘルプ(&H)"));
}

class HelpInEachLanguage : public Help, public ::testing::WithParamInterface<Language> {};

TEST_P(HelpInEachLanguage, TheAboutBoxNamesTheVersionAndTheLicencesAsPlainText) {
  Build(GetParam());
  QString text, title;
  Qt::TextFormat format = Qt::AutoText;
  AnswerTo<QMessageBox> answer([&](QMessageBox* box) {
    text = box->text();
    title = box->windowTitle();
    format = box->textFormat();
    box->accept();
  });
  F().Help->AboutAction->trigger();
  ASSERT_EQ(answer.answered, 1);
  EXPECT_TRUE(text.startsWith(QStringLiteral("animefx " ANIMEFX_PROJECT_VERSION "\n"))) << text.toStdString();
  EXPECT_EQ(format, Qt::PlainText);
  for (const char* named : {"LGPL", QT_VERSION_STR, "libjpeg-turbo", "libpng", "libtiff", "libwebp", "zlib"})
    EXPECT_TRUE(text.contains(QString::fromLatin1(named))) << named;
  EXPECT_EQ(HasJapanese(text + title), GetParam() == Language::kJapanese) << text.toStdString();
}

TEST_P(HelpInEachLanguage, EachTabsBoxAndSliderSaysInOneSentenceWhatItDoes) {
  Build(GetParam());
  const bool english = GetParam() == Language::kEnglish;
  const QWidget* controls[] = {F().CheckBox1, F().CheckBox2, F().CheckBox3, F().CheckBox4, F().CheckBox5,
                               F().CheckBox6, F().TrackBar1, F().TrackBar2, F().TrackBar3, F().TrackBar4,
                               F().TrackBar5, F().TrackBar6, F().TrackBar7, F().TrackBar8};
  std::set<QString> tips;
  for (const QWidget* control : controls) {
    const QString tip = control->toolTip();
    const std::string name = control->objectName().toStdString();
    EXPECT_FALSE(tip.isEmpty()) << name;
    EXPECT_EQ(HasJapanese(tip), !english) << name << ": " << tip.toStdString();
    // One sentence: one full stop, at its end.
    const QChar stop = english ? QLatin1Char('.') : QChar(0x3002);
    EXPECT_TRUE(tip.endsWith(stop)) << name << ": " << tip.toStdString();
    EXPECT_EQ(tip.count(stop), 1) << name << ": " << tip.toStdString();
    EXPECT_TRUE(tips.insert(tip).second) << name << " says what another says: " << tip.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, HelpInEachLanguage,
                         ::testing::Values(Language::kJapanese, Language::kEnglish),
                         [](const auto& info) { return window::LanguageName(info.param).toStdString(); });

}  // namespace

int main(int argc, char** argv) { return window_testing::RunWindowTests(argc, argv); }
