// The window with picture files: opening through the ファイル menu and its
// dialog, saving, drops, files named at start, the busy cursor and the
// toolkit's dialogs in Japanese.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <functional>
#include <optional>

#include "document/picture_formats.h"
#include "document/preset.h"
#include "tests/picture_files_support.h"
#include "tests/window_support.h"
#include "window/file_actions.h"
#include "window/picture_list.h"
#include "window/preset_actions.h"
#include "window/save_quality.h"

namespace {

using document::EffectSettings;
using imageops::Image;
using testing_support::Difference;
using testing_support::PatternImage;
using window::TForm1;
using namespace window_testing;

// The message of what the reader or writer of `animefx render` throws.
std::string ReaderMessage(const QString& path) {
  // The reader itself is run to get the expected text, so the tests compare the window with the
  // reader's real message and not with a copy of it that could go stale.
  try {
    document::ReadPicture(path);
  } catch (const std::exception& e) {
    return window::ExceptionText(QString::fromStdString(e.what())).toStdString();
  }
  // Reached only when nothing was thrown. A test that expects a failure can tell by this value
  // that its file was readable after all.
  return "(read)";
}

// A message box that opens, its text, and the button that answers it.
struct BoxWatch {
  // The lambda holds `this` and writes into the fields when a box opens, so a BoxWatch has to stay
  // where it was made. Make it before the call that may open a box, and read its fields
  // afterwards.
  explicit BoxWatch(QMessageBox::StandardButton press = QMessageBox::Ok)
      : answer([this, press](QMessageBox* box) {
          // Everything is copied out before the click, since the click closes the box and its
          // owner may then destroy it.
          text = box->text().toStdString();
          format = box->textFormat();
          parent = box->parentWidget();
          // button() gives null when the box was not made with that standard button. The box is
          // then accepted instead, because a modal box left open would hold up the test.
          QAbstractButton* button = box->button(press);
          if (button)
            button->click();
          else
            box->accept();
        }) {}
  // Stays empty when no box opened, so comparing it with "" also checks that nothing was said.
  std::string text;
  Qt::TextFormat format = Qt::AutoText;
  const QWidget* parent = nullptr;  // what the box is centred on
  // Declared last, so it is constructed after the fields its lambda fills and destroyed before
  // them.
  AnswerTo<QMessageBox> answer;
};

// Gives each test a window and an empty temporary folder, with helpers that write input files
// there and drive the two file dialogs as a user would. The folder and its contents go when the
// fixture is destroyed, so tests need not clean up and cannot see each other's files.
class Files : public WindowFixture {
 protected:
  // The size 30 x 24 is used again in the memory test below, which works out from it what the held
  // picture takes. Change both together.
  Files() : WindowFixture(Opaque(PatternImage(30, 24, 1))) {}
  void SetUp() override {
    WindowFixture::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to write into
    // a folder that was not created.
    ASSERT_TRUE(dir_.isValid());
  }
  // Names are taken as Latin-1, so only plain ASCII literals come out right here. A name may
  // contain folders, as in "no/such/folder/x.png"; none of them are created.
  QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  // The format follows from the suffix of `name`. EXPECT is used because the ASSERT macros return
  // without a value and so cannot stand in a function that returns one.
  QString Write(const QImage& picture, const char* name) {
    const QString path = Path(name);
    EXPECT_TRUE(picture.save(path)) << name;
    return path;
  }
  QString Write(const Image& picture, const char* name) { return Write(document::QImageFromImage(picture), name); }
  // Puts the bytes under the given name whether or not they match its suffix, which is how the
  // damaged and mislabelled files are made. The file is closed, and so flushed, when `file` goes
  // out of scope at the return.
  QString WriteBytes(const QByteArray& bytes, const char* name) {
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }
  // 開く… as a user picks the file in the dialog.
  void OpenThroughTheMenu(const QString& path) {
    // The answer has to be in place before the action is triggered: the dialog is opened and
    // answered inside trigger(), and the count is checked as soon as that returns.
    AnswerTo<QFileDialog> pick([&](QFileDialog* dialog) {
      dialog->selectFile(path);
      // QFileDialog declares accept() protected while QDialog has it public. The cast only gets
      // past the access check; the call is virtual, so QFileDialog's own accept() still runs.
      static_cast<QDialog*>(dialog)->accept();  // as its accept button does
    });
    F().Files->OpenAction->trigger();
    EXPECT_EQ(pick.answered, 1);
  }
  // 名前を付けて保存… with a name typed and, optionally, a file type chosen.
  void SaveAsThroughTheMenu(const QString& name, const QString& type = QString()) {
    AnswerTo<QFileDialog> pick([&](QFileDialog* dialog) {
      // An empty `type` leaves the dialog at the file type it opened with.
      if (!type.isEmpty()) {
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        // Matched by its beginning, since an entry goes on after the format's name with its
        // patterns; "BMP" is enough to find the BMP entry.
        const int index = types->findText(type, Qt::MatchStartsWith);
        ASSERT_GE(index, 0) << type.toStdString();
        // setCurrentIndex() does not send activated(), which Qt keeps for a user's choice. Without
        // the two signals emitted by hand below, the box would show the new type while the dialog
        // went on with the old one.
        types->setCurrentIndex(index);
        emit types->activated(index);  // as a user's choice does
        emit types->textActivated(types->itemText(index));
      }
      dialog->selectFile(name);
      static_cast<QDialog*>(dialog)->accept();  // as its accept button does
    });
    F().Files->SaveAsAction->trigger();
    EXPECT_EQ(pick.answered, 1);
  }
  // Hidden files are listed too, so a temporary file with a leading dot left behind by a save
  // would show up. Folders are not listed.
  QStringList Entries() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir dir_;
};

// --- Opening --------------------------------------------------------------------------

TEST_F(Files, OpeningAFileActsAsAPasteOfItsPicture) {
  // The window starts with another picture, two effects on and a slider moved, so the checks below
  // can tell what opening resets from what it keeps.
  Paste(Opaque(PatternImage(40, 31, 9)));
  F().CheckBox1->setChecked(true);
  F().CheckBox6->setChecked(true);
  F().TrackBar3->setValue(60);
  Drain(F());

  // Transparent pixels are laid on white, as `animefx render` reads them.
  QImage file_picture(5, 3, QImage::Format_ARGB32);
  file_picture.fill(qRgba(10, 20, 30, 255));
  // Black under zero alpha: merely dropping the alpha would give 0xFF000000, while laying it on
  // white gives 0xFFFFFFFF.
  file_picture.setPixel(1, 1, qRgba(0, 0, 0, 0));
  // Half transparent, to check the rounding. Red is (200·128 + 255·127 + 127) / 255 = 58112 / 255
  // = 227, or 0xE3; green comes to 45312 / 255 = 177, or 0xB1; blue to 32512 / 255 = 127, or 0x7F.
  file_picture.setPixel(2, 1, qRgba(200, 100, 0, 128));
  const QString path = Write(file_picture, "photo.png");
  OpenThroughTheMenu(path);

  // Opening switches off all six effects, which is why the shown picture can be compared with the
  // source itself further down.
  for (QCheckBox* box : {F().CheckBox1, F().CheckBox2, F().CheckBox3, F().CheckBox4, F().CheckBox5, F().CheckBox6})
    EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(F().Edit5->text(), QStringLiteral("60"));  // the other settings stay
  ASSERT_TRUE(F().Layers.Source);
  const Image& source = *F().Layers.Source;
  ASSERT_EQ(source.Width(), 5);
  ASSERT_EQ(source.Height(), 3);
  // The opaque pixel keeps its colour exactly: 10, 20, 30 are 0x0A, 0x14, 0x1E, below a full alpha
  // byte.
  EXPECT_EQ(source.Pixel(0, 0), 0xFF0A141Eu);
  EXPECT_EQ(source.Pixel(1, 1), 0xFFFFFFFFu);
  // (c·128 + 255·127 + 127) / 255 for c = 200, 100, 0.
  EXPECT_EQ(source.Pixel(2, 1), 0xFFE3B17Fu);
  EXPECT_EQ(Difference(*F().Layers.GlowLayer, source), "");  // the layers rebuilt from it
  EXPECT_EQ(Difference(Shown(F()), source), "");
  EXPECT_EQ(F().Image2->size(), QSize(5, 3));
  EXPECT_EQ(F().Files->CurrentFile(), QFileInfo(path).absoluteFilePath());
  // The file still holds what was opened. This is the state in which 上書き保存 asks before it writes.
  EXPECT_TRUE(F().Files->CurrentIsOriginal());
  EXPECT_FALSE(window::PasteBusy);
}

TEST_F(Files, AFileThatCannotBeOpenedChangesNothingAndTheBoxSaysWhatTheCommandLineSays) {
  // A pasted picture has no file, so CurrentFile() is empty from the start and has to be empty
  // still after every failed open.
  Paste(picture_);
  F().CheckBox6->setChecked(true);
  Drain(F());
  // Taken after Drain(), when the glow has been worked out. Taken earlier, it could differ from
  // the later views for reasons that have nothing to do with opening.
  const Image shown = Shown(F());

  QByteArray png;
  {
    // The buffer lives in a scope of its own, so it is done with `png` before the bytes are cut in
    // half below.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    document::QImageFromImage(Opaque(PatternImage(64, 64, 2))).save(&buffer, "PNG");
  }
  // A BMP header that announces 20000 × 20000 pixels and holds none.
  QByteArray huge_bmp(54, '\0');
  // Writes a number lowest byte first, as BMP stores it: 20000 is 0x4E20 and becomes 20 4E 00 00.
  auto put32 = [&](int at, quint32 v) {
    for (int i = 0; i < 4; ++i) huge_bmp[at + i] = static_cast<char>(v >> (8 * i));
  };
  huge_bmp[0] = 'B';
  huge_bmp[1] = 'M';
  // 54 is the 14-byte file header plus the 40-byte info header, so the pixels would begin exactly
  // where this file ends. At 24 bits a pixel, the announced size would take 20000 · 3 · 20000 =
  // 1,200,000,000 bytes.
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, 20000);
  put32(22, 20000);
  // These two fields are two bytes wide. Setting the low byte is enough, as the array was filled
  // with zeros.
  huge_bmp[26] = 1;
  huge_bmp[28] = 24;
  // A folder with a picture's suffix: the path exists and its name looks right, yet there is
  // nothing to read.
  QDir(dir_.path()).mkdir(QStringLiteral("folder.png"));
  const QString cases[] = {
      Path("missing.png"),
      Path("folder.png"),
      WriteBytes("just some words", "words.png"),
      WriteBytes(png.left(png.size() / 2), "damaged.png"),
      WriteBytes(huge_bmp, "huge.bmp"),
  };
  for (const QString& path : cases) {
    // Asked of the reader before the BoxWatch exists, so the expected text does not depend on
    // anything the window does.
    const std::string expected = ReaderMessage(path);
    BoxWatch box;
    window::Guarded([&] { F().Files->OpenFile(path); });
    // Events are handled once more before the checks, so that a box still waiting in the queue
    // would be opened and answered here and not in the next case.
    QCoreApplication::processEvents();
    EXPECT_EQ(box.text, expected) << path.toStdString();
    // Checks the case itself: a file that turned out to be readable would show nothing about
    // failures.
    EXPECT_NE(expected, "(read)") << path.toStdString();
    EXPECT_TRUE(F().CheckBox6->isChecked()) << path.toStdString();
    EXPECT_EQ(Difference(*F().Layers.Source, picture_), "") << path.toStdString();
    EXPECT_EQ(Shown(F()), shown) << path.toStdString();
    EXPECT_TRUE(F().Files->CurrentFile().isEmpty());
    EXPECT_FALSE(window::PasteBusy);
  }
}

// As the command line does, the window refuses a picture it has no memory
// for before decoding it, counting the memory of the picture it holds; a
// picture that fits is opened.
TEST_F(Files, APictureTheWindowHasNoMemoryForIsRefusedBeforeItIsDecoded) {
  Paste(picture_);
  // Large enough that its need stands well above that of the 30 x 24 picture already held.
  QImage big(2048, 1024, QImage::Format_RGB32);
  big.fill(qRgb(40, 80, 120));
  const QString path = Write(big, "big.png");
  const std::uint64_t needed = document::WindowMemoryNeeded(2048, 1024);
  // Both figures from WindowMemoryNeeded() include the program's own memory. It is taken off here,
  // or it would be counted twice when `held` is set against `needed`.
  const std::uint64_t held = document::WindowMemoryNeeded(30, 24) - document::kProgramMemory;
  struct Case {
    std::uint64_t available;
    bool opened;
  };
  // The two sides of the limit, one byte apart. With needed - held - 1 available, the sum with
  // what is held is needed - 1 and the picture is refused; with needed - held it is exactly
  // enough. The refusal has to come first, since opening the big picture would change what is
  // held.
  for (const Case c : {Case{needed - held - 1, false}, Case{needed - held, true}}) {
    // Stands in for the question to the system, so the limit can be hit to the byte whatever
    // machine runs the test.
    F().Files->MemoryAvailable = [&] { return c.available; };
    BoxWatch box;
    window::Guarded([&] { F().Files->OpenFile(path); });
    QCoreApplication::processEvents();
    ASSERT_TRUE(F().Layers.Source);
    if (c.opened) {
      EXPECT_EQ(F().Layers.Source->Width(), 2048);
      EXPECT_EQ(box.text, "");
    } else {
      EXPECT_EQ(Difference(*F().Layers.Source, picture_), "");
      // The message counts the held picture's memory as available, because that picture is let go
      // when the new one takes its place. The figure named is therefore available + held, the same
      // sum the decision was made on.
      EXPECT_EQ(box.text, "'" + path.toStdString() + "' (2048 x 1024 pixels) needs about " +
                              document::ByteSizeText(needed) + " of memory, more than the " +
                              document::ByteSizeText(c.available + held) + " the system has available.");
    }
  }
}

TEST_F(Files, ThePictureFilesNamedAtStartAreOpenedAndAFailureIsShownInTheWindow) {
  const Image other = Opaque(PatternImage(17, 11, 4));
  // Two files are given but only the first becomes the picture. They differ in size and content,
  // so a mix-up would show.
  F().Files->OpenAtStart({Write(other, "first.png"), Write(picture_, "second.png")});
  Drain(F());
  ASSERT_TRUE(F().Layers.Source);
  EXPECT_EQ(Difference(*F().Layers.Source, other), "");

  // The box is the window's even while another window is active (as the
  // terminal that started the program may still be).
  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  QApplication::processEvents();
  // Without this the check of the box's parent would prove nothing: if the tested window were
  // still active, a box centred on the active window would pass as well.
  ASSERT_EQ(QApplication::activeWindow(), &elsewhere);
  BoxWatch box;
  F().Files->OpenAtStart({Path("gone.png")});
  Drain(F());
  EXPECT_EQ(box.text, ReaderMessage(Path("gone.png")));
  EXPECT_EQ(box.parent, &F());
  EXPECT_EQ(Difference(*F().Layers.Source, other), "");
}

// --- Several pictures ------------------------------------------------------------------

bool DropOn(TForm1& form, QWidget* target, const QPoint& at, QMimeData* data);

// Adds a configuration folder of its own to the fixture, so the recent files start empty and the
// ones a test stores never reach the settings of whoever runs it.
class SeveralPictures : public Files {
 protected:
  void SetUp() override {
    Files::SetUp();
    // The folder lies inside the temporary folder, so it can only be made once Files::SetUp() has
    // run.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("config")));
    config_.emplace(Path("config"));
    // Shows that the new folder is really in use. Entries from anywhere else would upset each
    // later comparison of the list.
    ASSERT_TRUE(window::PictureList::Recent().isEmpty());
  }
  void TearDown() override {
    Files::TearDown();
    // Undone in the reverse order of SetUp(): the base class tears down first, so the test's own
    // configuration is in force until the window has been dealt with.
    config_.reset();
  }
  // The shown picture and the file 上書き保存 would write are those of `path`,
  // taken as 開く… takes it.
  void ExpectOpened(const Image& picture, const QString& path, const std::string& where) {
    // ASSERT returns from this helper only; the test that called it goes on. `where` is added to
    // each message because one test calls this many times.
    ASSERT_TRUE(F().Layers.Source) << where;
    EXPECT_EQ(Difference(*F().Layers.Source, picture), "") << where;
    EXPECT_EQ(Difference(Shown(F()), picture), "") << where;
    EXPECT_EQ(F().Files->CurrentFile(), QFileInfo(path).absoluteFilePath()) << where;
    EXPECT_TRUE(F().Files->CurrentIsOriginal()) << where;
  }
  // 次の画像 and 前の画像 from the menu, or by their keys pressed where
  // `focus` has the keyboard.
  void Next(QWidget* focus = nullptr) {
    if (focus)
      QTest::keyClick(focus, Qt::Key_Right, Qt::AltModifier);
    else
      F().Pictures->NextAction->trigger();
    // Lets the work set off by the step finish, so callers can check the window at once.
    Drain(F());
  }
  void Previous(QWidget* focus = nullptr) {
    if (focus)
      QTest::keyClick(focus, Qt::Key_Left, Qt::AltModifier);
    else
      F().Pictures->PreviousAction->trigger();
    Drain(F());
  }
  // 最近使ったファイル as the menu shows it when it opens: each entry's file.
  QStringList RecentMenu() {
    // The entries are filled in when the menu is about to open. Sending the signal brings them up
    // to date without a menu on the screen.
    emit F().Pictures->RecentMenu->aboutToShow();
    QStringList files;
    // Disabled entries are left out, so a menu with no file to choose gives an empty list. A
    // single & in a menu text marks a shortcut letter, and a real one is written &&; it is turned
    // back here to get the file's name.
    for (QAction* action : F().Pictures->RecentMenu->actions())
      if (action->isEnabled()) files << QDir::fromNativeSeparators(action->text().replace(QStringLiteral("&&"), "&"));
    return files;
  }
  void OpenRecent(const QString& path) {
    emit F().Pictures->RecentMenu->aboutToShow();
    // The opposite way from RecentMenu(): the path is turned into the text of its entry, so "b &
    // c.png" is looked for as "b && c.png".
    const QString text = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).replace("&", "&&");
    for (QAction* action : F().Pictures->RecentMenu->actions())
      if (action->text() == text) {
        action->trigger();
        Drain(F());
        // Leaves the loop at once after the entry was triggered, as opening the file may change
        // the menu whose entries are being walked.
        return;
      }
    ADD_FAILURE() << path.toStdString() << " is not in 最近使ったファイル";
  }

  // Optional because it needs the path of a folder that exists only in SetUp(), and so that
  // TearDown() can end it at a chosen moment.
  std::optional<window_testing::OwnConfigFolder> config_;
};

TEST_F(SeveralPictures, TheFilesNamedAtStartAreSteppedThroughWithNextAndPrevious) {
  const Image a = Opaque(PatternImage(17, 11, 4));
  const Image b = Opaque(PatternImage(13, 9, 5));
  const QString first = Write(a, "a.png");
  const QString second = Write(b, "b.png");
  F().Pictures->OpenAtStart({first, second});
  Drain(F());
  ExpectOpened(a, first, "at start");
  EXPECT_TRUE(F().Pictures->NextAction->isEnabled());
  EXPECT_FALSE(F().Pictures->PreviousAction->isEnabled());

  Next();
  ExpectOpened(b, second, "after 次の画像");
  EXPECT_FALSE(F().Pictures->NextAction->isEnabled());
  EXPECT_TRUE(F().Pictures->PreviousAction->isEnabled());
  Next();  // past the last: nothing happens
  ExpectOpened(b, second, "after 次の画像 at the end");

  Previous();
  ExpectOpened(a, first, "after 前の画像");
  EXPECT_FALSE(F().Pictures->PreviousAction->isEnabled());
  Previous();
  ExpectOpened(a, first, "after 前の画像 at the start");

  // While a paste runs, a step is refused as 開く… is, and the place stays.
  window::PasteBusy = true;
  Next();
  // The flag is global. It is put back before anything is checked, so a failing check cannot leave
  // the steps after it refused.
  window::PasteBusy = false;
  EXPECT_EQ(F().Pictures->Position(), 0);
  ExpectOpened(a, first, "after 次の画像 during a paste");

  // Their keys, also where a value field or the tabs (which take the arrow
  // keys) have the keyboard.
  for (QWidget* focus : std::initializer_list<QWidget*>{F().Edit6, F().PageControl1, F().TrackBar4}) {
    const std::string where = " with the keyboard at " + focus->objectName().toStdString();
    // The tabs use the arrow keys themselves. The page is noted here and compared after both
    // steps, to show that Alt with an arrow moved through the pictures and not through the pages.
    const int tab = F().PageControl1->ActivePageIndex();
    Next(focus);
    ExpectOpened(b, second, "after Alt+Right" + where);
    Previous(focus);
    ExpectOpened(a, first, "after Alt+Left" + where);
    EXPECT_EQ(F().PageControl1->ActivePageIndex(), tab) << where;
  }

  // A file opened through 開く… that is not in the list ends it.
  const Image c = Opaque(PatternImage(7, 5, 6));
  const QString third = Write(c, "c.png");
  OpenThroughTheMenu(third);
  Drain(F());
  ExpectOpened(c, third, "after 開く…");
  // With a list of neither neighbour, both steps are off; the two files named at start can no
  // longer be reached by them.
  EXPECT_FALSE(F().Pictures->NextAction->isEnabled());
  EXPECT_FALSE(F().Pictures->PreviousAction->isEnabled());
}

// A file of the list that cannot be read says what 開く… says and leaves the
// picture; the next step goes past it.
TEST_F(SeveralPictures, AFileOfTheListThatCannotBeReadIsSaidAndSteppedPast) {
  const Image a = Opaque(PatternImage(17, 11, 4));
  const Image b = Opaque(PatternImage(13, 9, 5));
  const QString first = Write(a, "a.png");
  const QString gone = Path("gone.png");
  const QString broken = WriteBytes("just some words", "words.png");
  const QString last = Write(b, "b.png");
  // The two bad files lie between the good ones, so the last can only be reached by stepping over
  // both.
  F().Pictures->OpenAtStart({first, gone, broken, last});
  Drain(F());
  ExpectOpened(a, first, "at start");
  // An effect is switched on so that a failed step has something to lose: a successful open would
  // switch it off.
  F().CheckBox6->setChecked(true);
  Drain(F());
  const Image shown = Shown(F());
  for (const QString& path : {gone, broken}) {
    BoxWatch box;
    // The place in the list moves on although the open fails: from 0 to 1 for the missing file,
    // then to 2 for the one that is not a picture. That is why one more step reaches place 3. If
    // the place stayed, each step would meet the same bad file again.
    Next();
    EXPECT_EQ(box.text, ReaderMessage(path)) << path.toStdString();
    EXPECT_EQ(Difference(*F().Layers.Source, a), "") << path.toStdString();
    EXPECT_EQ(Shown(F()), shown) << path.toStdString();
    EXPECT_TRUE(F().CheckBox6->isChecked()) << path.toStdString();
  }
  Next();
  ExpectOpened(b, last, "after the files that cannot be read");
}

TEST_F(SeveralPictures, SeveralFilesDroppedTogetherAreSteppedThrough) {
  const Image a = Opaque(PatternImage(17, 11, 4));
  const Image b = Opaque(PatternImage(13, 9, 5));
  const Image c = Opaque(PatternImage(7, 5, 6));
  const QString first = Write(a, "a.png");
  const QString words = WriteBytes("just some words", "notes.txt");
  const QString second = Write(b, "b.png");
  const QString third = Write(c, "c.png");
  QMimeData data;
  // The text file stands second, between pictures, so the list has to be built by leaving it out
  // and not by stopping at it.
  data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(words), QUrl::fromLocalFile(second),
                QUrl::fromLocalFile(third)});
  EXPECT_TRUE(DropOn(F(), F().Image2, QPoint(3, 3), &data));
  ExpectOpened(a, first, "after the drop");
  // Three of the four dropped files remain, in the order of the drop.
  EXPECT_EQ(F().Pictures->List(), QStringList({first, second, third}));
  Next();
  ExpectOpened(b, second, "after 次の画像");
  Next();
  ExpectOpened(c, third, "after 次の画像 again");
  EXPECT_FALSE(F().Pictures->NextAction->isEnabled());
  Previous();
  ExpectOpened(b, second, "after 前の画像");

  // One picture dropped is a list of one.
  QMimeData one;
  one.setUrls({QUrl::fromLocalFile(third)});
  EXPECT_TRUE(DropOn(F(), F().Image2, QPoint(3, 3), &one));
  ExpectOpened(c, third, "after a drop of one");
  EXPECT_FALSE(F().Pictures->NextAction->isEnabled());
  EXPECT_FALSE(F().Pictures->PreviousAction->isEnabled());
}

TEST_F(SeveralPictures, RecentFilesHoldTheFilesOpenedNewestFirstEachOnce) {
  const Image a = Opaque(PatternImage(17, 11, 4));
  const Image b = Opaque(PatternImage(13, 9, 5));
  const Image c = Opaque(PatternImage(7, 5, 6));
  const QString first = Write(a, "a.png");
  // The & in the name checks that it is escaped in the menu; otherwise it would vanish from the
  // text as a shortcut mark.
  const QString second = Write(b, "b & c.png");
  const QString third = Write(c, "c.png");
  // With nothing opened yet, the menu offers no entry that can be chosen.
  EXPECT_EQ(RecentMenu(), QStringList());
  OpenThroughTheMenu(first);
  Drain(F());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(second)});
  EXPECT_TRUE(DropOn(F(), F().Image2, QPoint(3, 3), &data));
  F().Pictures->OpenAtStart({third});
  Drain(F());
  OpenThroughTheMenu(first);
  Drain(F());
  // Opened in the order a, b, c, a. The second opening of a moves it to the front instead of
  // adding it again, which leaves a, c, b. The four came by the dialog, a drop and the start, so
  // each of these ways is recorded.
  EXPECT_EQ(RecentMenu(), QStringList({first, third, second}));

  // Opened from the list, a file acts as opened through 開く… and comes first.
  OpenRecent(second);
  ExpectOpened(b, second, "from 最近使ったファイル");
  EXPECT_EQ(RecentMenu(), QStringList({second, first, third}));
  // A new window finds them too.
  {
    // Made while the test's configuration folder is in use, so it can know the files only from
    // what the first window stored there.
    auto other = MakeForm();
    emit other->Pictures->RecentMenu->aboutToShow();
    // ASSERT, because the next line takes the first entry and must not run on an empty list.
    ASSERT_EQ(other->Pictures->RecentMenu->actions().size(), 3);
    EXPECT_EQ(other->Pictures->RecentMenu->actions()[0]->text(),
              QDir::toNativeSeparators(second).replace("&", "&&"));
  }

  // A file gone since: the reader's message, and the picture stays.
  ASSERT_TRUE(QFile::remove(third));
  F().CheckBox6->setChecked(true);
  Drain(F());
  const Image shown = Shown(F());
  {
    BoxWatch box;
    OpenRecent(third);
    EXPECT_EQ(box.text, ReaderMessage(third));
  }
  EXPECT_EQ(Difference(*F().Layers.Source, b), "");
  EXPECT_EQ(Shown(F()), shown);
  EXPECT_TRUE(F().CheckBox6->isChecked());
  // A failed open neither moves the file to the front nor takes it out of the list.
  EXPECT_EQ(RecentMenu(), QStringList({second, first, third}));

  // Only the newest are kept.
  QStringList opened;
  // Two more files than the list keeps, so the first two of this loop have to drop out, along with
  // the three opened before it. `opened` is built newest first, which lets its front part be
  // compared with the menu directly.
  for (int i = 0; i < window::PictureList::kRecentCount + 2; ++i) {
    const std::string name = "many" + std::to_string(i) + ".png";
    opened.prepend(Write(Opaque(PatternImage(3, 3, i)), name.c_str()));
    // OpenFile() is called directly here and is recorded as well, so the recording does not depend
    // on the menu or the dialog.
    F().Files->OpenFile(opened.first());
  }
  EXPECT_EQ(RecentMenu(), opened.mid(0, window::PictureList::kRecentCount));
}

// --- Unsaved work ------------------------------------------------------------------------

// The question asked before a result not yet saved or copied is let go, as
// the user sees it; the button `press` answers it.
struct UnsavedQuestion {
  // `press` must be one of the buttons the question has. Unlike BoxWatch there is no other way
  // out: button() gives null for a button that is not there.
  explicit UnsavedQuestion(QMessageBox::StandardButton press)
      : answer([this, press](QMessageBox* box) {
          name = box->objectName();
          text = box->text().toStdString();
          format = box->textFormat();
          parent = box->parentWidget();
          // Read before the click along with the rest, as the box closes with it.
          buttons = box->standardButtons();
          box->button(press)->click();
        }) {}
  QString name;
  std::string text;
  Qt::TextFormat format = Qt::AutoText;
  const QWidget* parent = nullptr;
  QMessageBox::StandardButtons buttons;
  AnswerTo<QMessageBox> answer;
};

bool DropOn(TForm1& form, QWidget* target, const QPoint& at, QMimeData* data);  // below, with the drops

class UnsavedWork : public SeveralPictures {  // its own configuration folder: the last look
 protected:
  void SetUp() override {
    SeveralPictures::SetUp();
    // Set for the fixture's own window only. A test that makes another window and wants the box to
    // appear there has to clear that window's Answer as well.
    F().Unsaved->Answer = nullptr;  // the user answers
  }
  // Work on `form`: a pasted picture, glow on and its opacity moved.
  void Work(TForm1& form) {
    // Pasting comes first because a new picture switches the effects off; the glow set before it
    // would be lost and nothing would be unsaved.
    PutOnClipboard(picture_);
    form.P1Click(form.P1);
    form.CheckBox6->setChecked(true);
    form.TrackBar8->setValue(70);
    Drain(form);
  }
};

TEST_F(UnsavedWork, ClosingWithAnUnsavedResultAsksToSaveDiscardOrCancel) {
  // What the file dialog does in a case: it is not expected at all, it is accepted with a name, or
  // it is cancelled.
  enum class Dialog { kNone, kName, kCancelled };
  struct Case {
    const char* name;
    QMessageBox::StandardButton press;
    bool through_menu;  // ファイル → 終了 rather than the window's close button
    Dialog dialog;      // the file dialog of a save
    bool closes;
  };
  // The cases cover both ways of closing and each button. The last one matters most: a save that
  // the user cancels in the file dialog has saved nothing, so the window must stay open.
  const Case cases[] = {
      {"cancel", QMessageBox::Cancel, false, Dialog::kNone, false},
      {"cancel-quit", QMessageBox::Cancel, true, Dialog::kNone, false},
      {"discard", QMessageBox::Discard, false, Dialog::kNone, true},
      {"discard-quit", QMessageBox::Discard, true, Dialog::kNone, true},
      {"save", QMessageBox::Save, false, Dialog::kName, true},
      {"save-quit", QMessageBox::Save, true, Dialog::kName, true},
      {"save-cancelled", QMessageBox::Save, false, Dialog::kCancelled, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = MakeForm();
    form->Unsaved->Answer = nullptr;
    form->show();
    Work(*form);
    // Kept from before the close, to check afterwards that neither the question nor a refused
    // close touched the controls.
    const EffectSettings look = ControlSettings(*form);
    const int picture = form->PicturesTaken;
    // A window closed in an earlier case has left this file behind. Without removing it, the check
    // that a refused close writes none would fail.
    QFile::remove(window::PresetActions::LastLookPath());
    const QString result = Path(c.name) + QStringLiteral(".png");

    UnsavedQuestion ask(c.press);
    // Filled only where a dialog is expected.
    std::optional<AnswerTo<QFileDialog>> pick;
    if (c.dialog != Dialog::kNone)
      pick.emplace([&](QFileDialog* dialog) {
        // The name is chosen even when the dialog is then rejected, so the check that the file
        // does not exist shows that cancelling wrote nothing, not that there was no name.
        dialog->selectFile(result);
        if (c.dialog == Dialog::kName)
          static_cast<QDialog*>(dialog)->accept();
        else
          static_cast<QDialog*>(dialog)->reject();
      });
    if (c.through_menu)
      form->Files->QuitAction->trigger();
    else
      form->close();

    EXPECT_EQ(ask.answer.answered, 1);
    EXPECT_EQ(ask.name, QStringLiteral("UnsavedBox"));
    EXPECT_EQ(ask.text, "結果はまだ保存されていません。保存しますか？");
    EXPECT_EQ(ask.format, Qt::PlainText);
    EXPECT_EQ(ask.parent, form.get());
    EXPECT_EQ(ask.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (pick) {
      EXPECT_EQ(pick->answered, 1);
    }
    EXPECT_EQ(form->isVisible(), !c.closes);
    // The look and the picture stay; the last look is kept only by a close.
    EXPECT_EQ(ControlSettings(*form), look);
    EXPECT_EQ(form->PicturesTaken, picture);
    EXPECT_EQ(QFileInfo::exists(window::PresetActions::LastLookPath()), c.closes);
    // ASSERT, so that the picture is not read from a missing file in the next lines.
    ASSERT_EQ(QFileInfo::exists(result), c.dialog == Dialog::kName);
    if (c.dialog == Dialog::kName) {
      // The saved file is compared with the source rendered afresh with the look, not with what
      // the window shows, so an error common to display and save would be noticed.
      EXPECT_EQ(Difference(document::ReadPicture(result), document::RenderPicture(*form->Layers.Source, look)), "");
    }
    // Cancelling must not count as having saved. A second close therefore asks again, and Discard
    // then closes the window so that the case ends with none left open.
    if (!c.closes) {
      // Still unsaved: asked again.
      UnsavedQuestion again(QMessageBox::Discard);
      form->close();
      EXPECT_EQ(again.answer.answered, 1);
      EXPECT_FALSE(form->isVisible());
    }
  }
}

TEST_F(UnsavedWork, AResultSavedCopiedOrWithEveryEffectOffClosesWithoutAQuestion) {
  const QString file = Write(picture_, "photo.png");
  struct Case {
    const char* name;
    std::function<void(TForm1&)> before;
  };
  // Each case ends with nothing to lose, for one of two reasons: with every effect off the result
  // is just the picture itself, or the result has already been written or copied.
  const Case cases[] = {
      {"pasted, nothing changed", [&](TForm1& form) {
         PutOnClipboard(picture_);
         form.P1Click(form.P1);
         form.TrackBar8->setValue(70);  // a value, every effect off
       }},
      {"opened, nothing changed", [&](TForm1& form) { form.Files->OpenFile(file); }},
      {"effects switched on and off again", [&](TForm1& form) {
         // Work() leaves only the glow on, so switching this one box off leaves no effect on,
         // though the slider stays moved.
         Work(form);
         form.CheckBox6->setChecked(false);
       }},
      {"copied", [&](TForm1& form) {
         Work(form);
         form.N1Click(form.N1);
       }},
      {"saved", [&](TForm1& form) {
         Work(form);
         form.Files->SaveFile(Path("saved.png"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = MakeForm();
    form->Unsaved->Answer = nullptr;
    form->show();
    c.before(*form);
    Drain(*form);
    EXPECT_FALSE(form->Unsaved->Unsaved());
    // None is expected. If the question did come, Cancel would keep the window open, and the
    // checks on close(), the count and the visibility would all report it.
    UnsavedQuestion none(QMessageBox::Cancel);
    EXPECT_TRUE(form->close());
    QCoreApplication::processEvents();
    EXPECT_EQ(none.answer.answered, 0);
    EXPECT_FALSE(form->isVisible());
  }
}

TEST_F(UnsavedWork, ALookChangedOrAnotherPictureAfterASaveOrACopyIsUnsavedAgain) {
  struct Case {
    const char* name;
    std::function<void(TForm1&)> keep;
    std::function<void(TForm1&)> change;
  };
  const auto save = [&](TForm1& form) { form.Files->SaveFile(Path("saved.png")); };
  const auto copy = [](TForm1& form) { form.N1Click(form.N1); };
  // Work() sets this slider to 70, so 30 is a real change of the look.
  const auto slider = [](TForm1& form) { form.TrackBar8->setValue(30); };
  const auto box = [](TForm1& form) { form.CheckBox4->setChecked(true); };
  const auto paste = [&](TForm1& form) {
    PutOnClipboard(picture_);
    form.P1Click(form.P1);
    // A pasted picture alone has every effect off and is nothing unsaved. Switching the glow on
    // makes a new result that was never saved or copied.
    form.CheckBox6->setChecked(true);
  };
  const Case cases[] = {
      {"saved, slider", save, slider}, {"saved, box", save, box}, {"copied, slider", copy, slider},
      {"copied, paste", copy, paste},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = MakeForm();
    form->show();
    Work(*form);
    c.keep(*form);
    // Checked between the two steps, so the final state is known to come from the change and not
    // from a save or copy that did not count.
    EXPECT_FALSE(form->Unsaved->Unsaved());
    c.change(*form);
    Drain(*form);
    EXPECT_TRUE(form->Unsaved->Unsaved());
    form->Unsaved->Answer = nullptr;
    UnsavedQuestion ask(QMessageBox::Cancel);
    // close() returns false when the window refuses to close, which is what Cancel must bring
    // about.
    EXPECT_FALSE(form->close());
    EXPECT_EQ(ask.answer.answered, 1);
    EXPECT_TRUE(form->isVisible());
  }
}

TEST_F(UnsavedWork, OpeningOrPastingAnotherPictureOverAnUnsavedResultAsksTheSame) {
  const Image a = Opaque(PatternImage(17, 11, 4));
  const Image b = Opaque(PatternImage(13, 9, 5));
  const QString first = Write(a, "a.png");
  const QString second = Write(b, "b.png");
  F().Pictures->OpenAtStart({first, second});
  Drain(F());
  ExpectOpened(a, first, "at start");
  // One step there and one back put b.png among the recent files, which the case that opens it
  // from that menu needs. No effect is on yet, so neither step asks.
  Next();  // both among the recent files; nothing changed, nothing asked
  Previous();
  ExpectOpened(a, first, "back");
  F().CheckBox6->setChecked(true);
  Drain(F());
  const EffectSettings look = ControlSettings(F());
  const Image shown = Shown(F());

  // Cancel keeps the picture, its look, its result and the place in the list.
  const std::function<void()> opens[] = {
      [&] { Next(); },
      [&] {
        PutOnClipboard(picture_);
        F().P1Click(F().P1);
        Drain(F());
      },
      [&] { OpenThroughTheMenu(second); },
      [&] { OpenRecent(second); },
      [&] {
        QMimeData data;
        // Dropped in the opposite order from the list in use. Had the refused drop replaced the
        // list all the same, the comparison of List() below would show it.
        data.setUrls({QUrl::fromLocalFile(second), QUrl::fromLocalFile(first)});
        EXPECT_TRUE(DropOn(F(), F().Image2, QPoint(2, 2), &data));
      },
  };
  // The ways of replacing the picture run one after the other on the same window. This works only
  // because each is cancelled and leaves everything as it was, which is checked after every one.
  for (std::size_t i = 0; i < std::size(opens); ++i) {
    SCOPED_TRACE(i);
    UnsavedQuestion ask(QMessageBox::Cancel);
    opens[i]();
    EXPECT_EQ(ask.answer.answered, 1);
    EXPECT_EQ(ask.parent, &F());
    EXPECT_EQ(Difference(*F().Layers.Source, a), "");
    EXPECT_EQ(Difference(Shown(F()), shown), "");
    EXPECT_EQ(ControlSettings(F()), look);
    EXPECT_EQ(F().Files->CurrentFile(), QFileInfo(first).absoluteFilePath());
    EXPECT_EQ(F().Pictures->Position(), 0);
    // The list and the place in it are kept as well as the picture; otherwise the next step would
    // start from the wrong file.
    EXPECT_EQ(F().Pictures->List(), QStringList({QFileInfo(first).absoluteFilePath(), QFileInfo(second).absoluteFilePath()}));
  }
  // Discard opens the other picture.
  UnsavedQuestion ask(QMessageBox::Discard);
  Next();
  EXPECT_EQ(ask.answer.answered, 1);
  ExpectOpened(b, second, "discarded");
  EXPECT_EQ(F().Pictures->Position(), 1);
  // Save writes the result first (上書き保存 over the opened file is asked
  // as ever), then opens.
  F().CheckBox6->setChecked(true);
  Drain(F());
  EffectSettings glow;
  glow.glow.on = true;
  // Worked out while b is still the window's picture, because the step below replaces it.
  const Image result = Expected(glow);
  UnsavedQuestion save(QMessageBox::Save);
  // Two different boxes open inside one step: first the question about the unsaved result, then
  // the one about replacing the opened file. The timer runs in the boxes' own event loops and
  // answers only the second, known by its object name.
  QTimer replace;  // 上書き保存's own question, answered yes
  int replaced = 0;
  replace.setInterval(5);
  QObject::connect(&replace, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->objectName() != QStringLiteral("ReplaceOriginalBox")) return;
    // Counted before the click, which closes the box, so one box is counted once however often the
    // timer fires.
    ++replaced;
    box->button(QMessageBox::Yes)->click();
  });
  replace.start();
  Previous();
  replace.stop();
  EXPECT_EQ(save.answer.answered, 1);
  EXPECT_EQ(replaced, 1);
  // The file of the picture that was left holds its result, and the picture that was stepped to is
  // the one now shown. Had the save come after the opening, it would have written to the wrong
  // file.
  EXPECT_EQ(Difference(document::ReadPicture(second), result), "");
  ExpectOpened(a, first, "saved");
  EXPECT_EQ(F().Pictures->Position(), 0);
}

// --- Saving -----------------------------------------------------------------------------

TEST_F(Files, SavingWritesTheCompositeOnceItsDeferredBlursHaveRun) {
  Paste(picture_);
  F().CheckBox2->setChecked(true);  // both blurs only armed, not run
  F().CheckBox6->setChecked(true);
  F().CheckBox4->setChecked(true);
  // Both blurs must still be waiting at this point. If they had already run, the test would say
  // nothing about a save finishing them first.
  ASSERT_TRUE(F().Timer1->Enabled() && F().Timer2->Enabled());
  SaveAsThroughTheMenu(Path("result.png"));

  EffectSettings s;
  s.diffuse.on = s.glow.on = s.light.on = true;
  EXPECT_EQ(Difference(document::ReadPicture(Path("result.png")), Expected(s)), "");
  EXPECT_EQ(Difference(Shown(F()), Expected(s)), "");
  // The window now belongs to the new file, which holds a result; a later 上書き保存 writes there
  // without asking.
  EXPECT_EQ(F().Files->CurrentFile(), Path("result.png"));
  EXPECT_FALSE(F().Files->CurrentIsOriginal());
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("result.png")});  // no temporary file left
}

// An opened picture's transparency is saved where the format holds it and
// shown on a checkerboard; a paste is laid onto white as before.
TEST_F(Files, TransparencyOfAnOpenedPictureIsSavedAndShownOnACheckerboard) {
  QImage input(40, 32, QImage::Format_ARGB32);
  // Three bands by row: opaque above 16, fully transparent from 16 to 23, and from 24 down an
  // alpha rising with x. The largest values are 39 · 6 = 234 and 31 · 8 = 248, so nothing runs
  // over a byte.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 40; ++x)
      input.setPixel(x, y, qRgba(200, x * 6, y * 8, y < 16 ? 255 : y < 24 ? 0 : x * 6));
  const QString path = Write(input, "alpha.png");
  ASSERT_TRUE(F().Files->OpenFile(path));
  Drain(F());
  F().Files->SaveFile(Path("same.png"));
  // The comparison takes in the whole pixel, so the colours lying under fully transparent pixels
  // have to survive too.
  EXPECT_EQ(QImage(Path("same.png")).convertToFormat(QImage::Format_ARGB32), input);
  // The BMP is expected without transparency. It has to hold the same picture on white that the
  // reader makes of the PNG.
  F().Files->SaveFile(Path("flat.bmp"));
  EXPECT_EQ(Difference(document::ReadPicture(Path("flat.bmp")), document::ReadPicture(path)), "");

  // At zoom 1 a point of the grabbed view is the same point of the picture, which the pixel checks
  // below rely on.
  ASSERT_EQ(F().Image2->Zoom(), 1.0);
  const QImage view = F().Image2->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(view.pixel(3, 5), input.pixel(3, 5) | 0xFF000000u);  // opaque: the picture
  // The two points lie on one row, eight pixels apart, and fall on squares of different shade.
  EXPECT_EQ(view.pixel(3, 17), qRgb(0xCC, 0xCC, 0xCC));             // transparent: the squares
  EXPECT_EQ(view.pixel(11, 17), qRgb(255, 255, 255));
  // Translucent: the squares through the picture, as much as its alpha
  // lets them (alpha 66 over a grey square).
  const QRgb flat = document::QImageFromImage(document::ReadPicture(path)).pixel(11, 25);
  // At x = 11 the alpha is 11 · 6 = 66. Red 200 laid on white gives 241, and over the grey square
  // (204 · 189 + 241 · 66) / 255 = 213. The colour blended is the one already on white, not the
  // 200 of the file. The tolerance of 2 allows for rounding while drawing.
  auto through = [](int c) { return (0xCC * (255 - 66) + c * 66) / 255; };
  const QRgb seen = view.pixel(11, 25);
  EXPECT_NEAR(qRed(seen), through(qRed(flat)), 2);
  EXPECT_NEAR(qGreen(seen), through(qGreen(flat)), 2);
  EXPECT_NEAR(qBlue(seen), through(qBlue(flat)), 2);

  Paste(picture_);
  // The paste has to drop the transparency of the picture before it, or the next save would give
  // the pasted picture someone else's alpha.
  EXPECT_TRUE(F().Transparency.isNull());
  F().Files->SaveFile(Path("pasted.png"));
  EXPECT_FALSE(QImage(Path("pasted.png")).hasAlphaChannel());
}

// 保存の画質: the quality and lossless WebP reach the encoders of every
// save, and are remembered.
TEST_F(Files, SavesEncodeJpegAndWebpAtTheQualityOfTheMenu) {
  window::SaveQuality& quality = *F().Files->Quality;
  // The settings are remembered beyond this window, and this fixture has no configuration folder
  // of its own. A destructor puts them back even if the test is left early.
  struct Restore {
    window::SaveQuality& quality;
    ~Restore() {
      quality.QualityBox->setValue(document::kDefaultJpegQuality);
      quality.LosslessAction->setChecked(true);
    }
  } restore{quality};
  Paste(picture_);
  // Encodes the same picture directly with Qt at a given quality. Comparing whole files by their
  // bytes shows which quality a save used, where a comparison of pixels could miss a small
  // difference.
  auto encoded = [&](const char* format, int q) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(q);
    EXPECT_TRUE(writer.write(document::QImageFromImage(picture_)));
    return bytes;
  };
  auto saved = [&](const char* name) {
    F().Files->SaveFile(Path(name));
    return testing_support::ReadFileBytes(Path(name).toStdString());
  };
  quality.QualityBox->setValue(40);
  quality.LosslessAction->setChecked(true);
  EXPECT_EQ(saved("q40.jpg"), encoded("jpg", 40));
  // Lossless WebP is what Qt writes at quality 100. The 40 in the menu is therefore ignored for
  // WebP while the lossless entry is checked, and used once it is not.
  EXPECT_EQ(saved("lossless.webp"), encoded("webp", 100));
  quality.LosslessAction->setChecked(false);
  EXPECT_EQ(saved("q40.webp"), encoded("webp", 40));
  QMenu menu;
  // A second object that was given no values, so the 40 and the unchecked entry can only come from
  // what the first one stored.
  const window::SaveQuality remembered(&menu, nullptr, nullptr);
  EXPECT_EQ(remembered.QualityBox->value(), 40);
  EXPECT_FALSE(remembered.LosslessAction->isChecked());
}

TEST_F(Files, TheChosenFileTypeGivesANameWithoutExtensionItsSuffix) {
  Paste(picture_);
  SaveAsThroughTheMenu(Path("shot"), QStringLiteral("BMP"));
  // Exactly one file: the suffix was added to the name and no "shot" without it was written.
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("shot.bmp")});
  EXPECT_EQ(Difference(document::ReadPicture(Path("shot.bmp")), picture_), "");
}

TEST_F(Files, OverwritingTheOpenedOriginalIsAskedFirstAndOnlyOnce) {
  const QString path = Write(picture_, "original.png");
  window::Guarded([&] { F().Files->OpenFile(path); });
  F().CheckBox6->setChecked(true);
  // The file's bytes before any save. Comparing bytes shows that No left the file alone, where
  // equal pixels could also come from a rewritten file.
  const QByteArray before = [&] {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  {
    BoxWatch ask(QMessageBox::No);
    F().Files->SaveAction->trigger();
    EXPECT_NE(ask.text.find("original.png"), std::string::npos) << ask.text;
  }
  QFile kept(path);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), before);
  // Closed before the next save, which replaces the file at this path.
  kept.close();
  {
    BoxWatch ask(QMessageBox::Yes);
    F().Files->SaveAction->trigger();
    EXPECT_FALSE(ask.text.empty());
  }
  EffectSettings s;
  s.glow.on = true;
  EXPECT_EQ(Difference(document::ReadPicture(path), Expected(s)), "");
  // The file now holds a result, not the original: no question again.
  F().CheckBox6->setChecked(false);
  BoxWatch none;
  F().Files->SaveAction->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(none.answer.answered, 0);
  EXPECT_EQ(Difference(document::ReadPicture(path), picture_), "");
}

// File names and messages are shown as they stand, never read as markup:
// the question before replacing a file in a folder whose name is HTML, and
// the message of a file that cannot be opened there.
TEST_F(Files, NamesInTheBoxesAreShownAsPlainTextNeverAsMarkup) {
  // Neither name contains a slash, as a closing tag would, because it would split the name into
  // two folders.
  for (const char* folder : {"sv<font color=#f0f0f0>", "<h1>done<img src=x.png>"}) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QString::fromUtf8(folder)));
    const QString path = Write(picture_, (std::string(folder) + "/original.png").c_str());
    window::Guarded([&] { F().Files->OpenFile(path); });
    ASSERT_EQ(F().Files->CurrentFile(), QFileInfo(path).absoluteFilePath());
    {
      BoxWatch ask(QMessageBox::No);
      F().Files->SaveAction->trigger();
      // Checks the format as well as the text: under automatic detection the text would be stored
      // unchanged and still be drawn as markup.
      EXPECT_EQ(ask.format, Qt::PlainText) << folder;
      EXPECT_NE(ask.text.find(std::string(folder) + "/original.png"), std::string::npos) << ask.text;
    }
    // In the same folder, so the reader's message also carries the markup of the folder's name.
    const QString missing = QFileInfo(path).absolutePath() + QStringLiteral("/gone.png");
    BoxWatch box;
    window::Guarded([&] { F().Files->OpenFile(missing); });
    EXPECT_EQ(box.format, Qt::PlainText) << folder;
    EXPECT_EQ(box.text, ReaderMessage(missing));
  }
}

TEST_F(Files, SaveWithoutAFileYetAsksForAName) {
  Paste(picture_);
  AnswerTo<QFileDialog> dialog([&](QFileDialog* d) {
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    d->reject();
  });
  F().Files->SaveAction->trigger();
  EXPECT_EQ(dialog.answered, 1);
  EXPECT_TRUE(Entries().isEmpty());
}

// Once a paste, a dropped picture or another open replaces the picture of a
// file, the window holds no file: 上書き保存 asks for a name as
// 名前を付けて保存… does. The name proposed is never one a file has, so one
// Return in the dialog writes a new file.
using window::FileActions;

TEST_F(Files, APastedPictureIsNeverSavedOverTheFileOpenedBeforeIt) {
  const Image other = Opaque(PatternImage(12, 9, 6));
  struct Case {
    const char* name;
    std::function<void()> replace;
  };
  const Case cases[] = {
      {"paste", [&] { Paste(other); }},
      {"dropped image data", [&] { F().Files->OpenBitmap(document::QImageFromImage(other)); }},
  };
  for (const Case& c : cases) {
    // Both ways a window comes to hold a file: by opening it, which makes it an original, and by
    // saving to it, after which 上書き保存 no longer asks. In the second case only forgetting the file
    // keeps the new picture from being written over it.
    for (bool saved_first : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (saved_first ? ", after a save" : ", after an open"));
      const QString path = Write(picture_, "photo.png");
      window::Guarded([&] { F().Files->OpenFile(path); });
      if (saved_first) SaveAsThroughTheMenu(path + QStringLiteral(".bmp"));
      const QString held = F().Files->CurrentFile();
      ASSERT_FALSE(held.isEmpty());
      // The content that must be unchanged after the pasted picture has been saved.
      const QByteArray before = testing_support::ReadFileBytes(held.toStdString());
      {
        // 名前を付けて保存… of the file held proposes a free name beside it.
        AnswerTo<QFileDialog> dialog([&](QFileDialog* d) {
          EXPECT_EQ(d->selectedFiles().value(0), FileActions::FreeNameFor(held));
          d->reject();
        });
        F().Files->SaveAsAction->trigger();
        EXPECT_EQ(dialog.answered, 1);
        EXPECT_NE(FileActions::FreeNameFor(held), held);
      }
      c.replace();
      Drain(F());
      EXPECT_TRUE(F().Files->CurrentFile().isEmpty());

      // 上書き保存 opens the save dialog; one Return there writes a new file.
      QString proposed;
      AnswerTo<QFileDialog> dialog([&](QFileDialog* d) {
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        // The dialog would itself ask before replacing a file. That none of its questions is seen
        // below thus means the proposed name was free.
        EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
        proposed = d->selectedFiles().value(0);
        // Return is pressed on the dialog as it opened, with nothing typed, so the file written is
        // the one proposed.
        QTest::keyClick(d, Qt::Key_Return);
      });
      BoxWatch no_question(QMessageBox::No);
      F().Files->SaveAction->trigger();
      Drain(F());
      EXPECT_EQ(dialog.answered, 1);
      EXPECT_EQ(no_question.answer.answered, 0) << no_question.text;
      EXPECT_FALSE(QFileInfo::exists(held) && proposed == held) << proposed.toStdString();
      EXPECT_EQ(testing_support::ReadFileBytes(held.toStdString()), before);
      EXPECT_EQ(Difference(document::ReadPicture(proposed), other), "") << proposed.toStdString();
      EXPECT_EQ(F().Files->CurrentFile(), proposed);
      // Empties the folder for the next round; a numbered file left over would change which names
      // are free.
      for (const QString& name : Entries()) QFile::remove(QDir(dir_.path()).filePath(name));
    }
  }
}

TEST(FreeNameFor, AnExistingNameIsNumberedUntilItIsFree) {
  QTemporaryDir dir;
  auto path = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
  // Only the first name has its (2) taken as well, so one case has to count past a used number.
  for (const char* name : {"a.png", "a (2).png", "無題.png", "noext"}) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // The number goes before the suffix, starting at 2: a.png finds "a (2).png" taken and becomes "a
  // (3).png". Without a suffix it goes at the end, and a name not in use comes back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"new.png", "new.png"}, {"a.png", "a (3).png"}, {"無題.png", "無題 (2).png"}, {"noext", "noext (2)"},
      {"x.tar.gz", "x.tar.gz"},
  };
  for (const auto& [wanted, proposed] : cases)
    EXPECT_EQ(FileActions::FreeNameFor(path(wanted)), path(proposed)) << wanted;
}

TEST_F(Files, WhatCannotBeSavedIsSaidAndLeavesNoFile) {
  struct Case {
    const char* name;
    bool with_picture;
  };
  // A format that is not written, a folder that does not exist, and a window with no picture.
  const Case cases[] = {{"grey.pgm", true}, {"no/such/folder/x.png", true}, {"nothing.png", false}};
  for (const Case& c : cases) {
    if (c.with_picture) Paste(picture_);
    const QString path = Path(c.name);
    std::string expected = "保存する画像がありません.";
    if (c.with_picture) {
      // The writer is tried first on the same path, and its message is what the window has to
      // show. Should it succeed, "(written)" would match no box and the case would fail.
      try {
        document::WritePicture(*F().Layers.Composite, path);
        expected = "(written)";
      } catch (const std::exception& e) {
        expected = window::ExceptionText(QString::fromStdString(e.what())).toStdString();
      }
    }
    BoxWatch box;
    window::Guarded([&] { F().Files->SaveFile(path); });
    QCoreApplication::processEvents();
    EXPECT_EQ(box.text, expected) << c.name;
    EXPECT_TRUE(Entries().isEmpty()) << c.name;
    if (!c.with_picture) continue;
    // Only a new window has no picture, which the last case needs, so the window is replaced after
    // each case that pasted one.
    form_ = MakeForm();  // the next case starts without a picture
    form_->show();
  }
}

TEST_F(Files, ASaveAskedForInsideABlurWaitsForItsEnd) {
  Paste(Opaque(PatternImage(12, 250, 2)));  // the blur handles events at rows 0, 100 and 200 of each pass
  // Set up before the blur starts: the save is asked for from within its event handling, when the
  // layers are only partly worked out. Writing at once would store an unfinished picture.
  InPump(2, [&] { window::Guarded([&] { F().Files->SaveFile(Path("during.png")); }); });
  F().CheckBox3->setChecked(true);  // the soft focus blur runs here
  // The save comes at a time of its own, so the file is waited for, at most 500 · 20 ms, or ten
  // seconds.
  for (int i = 0; i < 500 && !QFileInfo::exists(Path("during.png")); ++i) QTest::qWait(20);
  EffectSettings s;
  s.soft_focus.on = true;
  EXPECT_EQ(Difference(document::ReadPicture(Path("during.png")), Expected(s)), "");
}

// --- Drops --------------------------------------------------------------------------------

// Drags `data` over the window to a point of `target` and drops it there, as
// the window system hands a drop to the window. Returns whether the window
// took it.
bool DropOn(TForm1& form, QWidget* target, const QPoint& at, QMimeData* data) {
  // The events go to the window handle and not to the widget, so Qt finds the widget under the
  // point itself, as with a real drag. Sent straight to a widget, they would not show whether a
  // field takes the drop for itself.
  QWindow* window = form.windowHandle();
  const QPoint point = target->mapTo(&form, at);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(point, actions, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  QDragMoveEvent move(point, actions, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &move);
  bool taken = false;
  // A drop follows only if the move was accepted. Otherwise the drag leaves the window, which ends
  // it and lets the next call start afresh.
  if (move.isAccepted()) {
    QDropEvent drop(point, actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    taken = drop.isAccepted();
  } else {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window, &leave);
  }
  // The opening set off by the drop is finished here, so callers can check its outcome at once.
  Drain(form);
  return taken;
}

TEST_F(Files, APictureFileItsUrlOrImageDataDroppedAnywhereOnTheWindowIsOpened) {
  const Image other = Opaque(PatternImage(19, 13, 6));
  const QString path = Write(other, "dropped.png");
  const std::function<void(QMimeData*)> kinds[] = {
      [&](QMimeData* d) { d->setUrls({QUrl::fromLocalFile(path)}); },
      [&](QMimeData* d) { d->setText(QUrl::fromLocalFile(path).toString()); },
      [&](QMimeData* d) { d->setText(path + QLatin1Char('\n')); },
      [&](QMimeData* d) { d->setImageData(document::QImageFromImage(other)); },
  };
  F().PageControl1->SetActivePage(F().TabSheet4);
  QWidget* const places[] = {F().Image2, F().Edit6, F().PageControl1, F().ProgressBar1, F().TrackBar4};
  int kind = 0;
  for (const auto& fill : kinds) {
    for (QWidget* place : places) {
      // Each round starts again from another picture with the glow on, so what a previous drop
      // opened cannot make this one pass.
      Paste(picture_);
      F().CheckBox6->setChecked(true);
      QMimeData data;
      fill(&data);
      const std::string where = "kind " + std::to_string(kind) + " on " + place->objectName().toStdString();
      EXPECT_TRUE(DropOn(F(), place, QPoint(3, 3), &data)) << where;
      ASSERT_TRUE(F().Layers.Source) << where;
      EXPECT_EQ(Difference(*F().Layers.Source, other), "") << where;
      EXPECT_FALSE(F().CheckBox6->isChecked()) << where;
      EXPECT_EQ(Difference(Shown(F()), other), "") << where;
      // The field still shows its own value: a path dropped as text on it was opened, not typed
      // in.
      EXPECT_EQ(F().Edit6->text(), QStringLiteral("0")) << where;
    }
    ++kind;
  }
}

TEST_F(Files, DroppingAnythingElseDoesNothingAndSaysNothing) {
  Paste(picture_);
  const QString words = WriteBytes("not a picture", "notes.txt");
  QDir(dir_.path()).mkdir(QStringLiteral("pictures"));
  const std::function<void(QMimeData*)> kinds[] = {
      [&](QMimeData* d) { d->setText(QStringLiteral("hello")); },
      [&](QMimeData* d) { d->setUrls({QUrl::fromLocalFile(words)}); },
      [&](QMimeData* d) { d->setUrls({QUrl::fromLocalFile(Path("gone.png"))}); },
      [&](QMimeData* d) { d->setUrls({QUrl::fromLocalFile(Path("pictures"))}); },
      [&](QMimeData* d) { d->setUrls({QUrl(QStringLiteral("https://example.invalid/a.png"))}); },
      [&](QMimeData* d) { d->setData(QStringLiteral("application/octet-stream"), "xyz"); },
  };
  F().PageControl1->SetActivePage(F().TabSheet4);
  int kind = 0;
  for (const auto& fill : kinds) {
    for (QWidget* place : {static_cast<QWidget*>(F().Image2), static_cast<QWidget*>(F().Edit6)}) {
      QMimeData data;
      fill(&data);
      // Refusing a drop has to be silent; this would catch and count a message box.
      BoxWatch box;
      const std::string where = "kind " + std::to_string(kind) + " on " + place->objectName().toStdString();
      EXPECT_FALSE(DropOn(F(), place, QPoint(3, 3), &data)) << where;
      EXPECT_EQ(box.answer.answered, 0) << where;
      EXPECT_EQ(Difference(*F().Layers.Source, picture_), "") << where;
      EXPECT_EQ(F().Edit6->text(), QStringLiteral("0")) << where;  // not even text into the field
    }
    ++kind;
  }
}

// A preset file (a look) dropped on the window sets the controls as
// 設定を開く… does; the picture stays. A bad one is refused in the message
// box and changes nothing.
TEST_F(Files, ALookDroppedOnTheWindowIsOpened) {
  Paste(picture_);
  EffectSettings look;
  look.bleed = {true, document::BleedStrength::kNormal};
  look.light = {true, -3, 4, 25, 18, 0x00204080, 0x00102030, 60};
  look.glow = {true, 150, 240, 6, 55};
  // The suffix is in capitals, so a look has to be recognised whatever the case of its letters.
  const QString path = Path("dropped look.JSON");
  document::WritePreset(look, path);
  // Readable JSON with the right format and version, but with text where the radius should be a
  // number. It gets as far as the settings before it is refused.
  const QString bad = WriteBytes(R"({"format": "animefx-preset", "version": 1, "glow": {"radius": "x"}})", "bad.json");
  const std::function<void(QMimeData*)> kinds[] = {
      [&](QMimeData* d) { d->setUrls({QUrl::fromLocalFile(path)}); },
      [&](QMimeData* d) { d->setText(QUrl::fromLocalFile(path).toString()); },
      [&](QMimeData* d) { d->setText(path + QLatin1Char('\n')); },
  };
  F().PageControl1->SetActivePage(F().TabSheet4);
  int kind = 0;
  for (const auto& fill : kinds) {
    for (QWidget* place : {static_cast<QWidget*>(F().Image2), static_cast<QWidget*>(F().Edit6)}) {
      // Puts the controls back to the defaults, so the look found afterwards must come from this
      // drop.
      F().Presets->Apply(EffectSettings{});
      Drain(F());
      QMimeData data;
      fill(&data);
      const std::string where = "kind " + std::to_string(kind) + " on " + place->objectName().toStdString();
      BoxWatch box;
      EXPECT_TRUE(DropOn(F(), place, QPoint(3, 3), &data)) << where;
      EXPECT_EQ(box.answer.answered, 0) << where << ": " << box.text;
      EXPECT_EQ(ControlSettings(F()), look) << where;
      // The -3 is the light's first value in the look; a path inserted as text would show here
      // instead.
      EXPECT_EQ(F().Edit6->text(), QStringLiteral("-3")) << where;
      EXPECT_TRUE(F().CheckBox6->isChecked()) << where;
      EXPECT_EQ(Difference(*F().Layers.Source, picture_), "") << where;
      EXPECT_EQ(Difference(Shown(F()), Expected(look)), "") << where;
    }
    ++kind;
  }
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(bad)});
  BoxWatch box;
  // The drop is taken even though the file is bad, since that only comes out on reading. The user
  // then gets a message that names the faulty entry.
  EXPECT_TRUE(DropOn(F(), F().Image2, QPoint(3, 3), &data));
  EXPECT_EQ(box.answer.answered, 1);
  EXPECT_NE(box.text.find("glow.radius"), std::string::npos) << box.text;
  EXPECT_EQ(ControlSettings(F()), look);
}

// --- Busy cursor ----------------------------------------------------------------------------

TEST_F(Files, PasteOpenAndSaveShowTheBusyCursorWhileTheyRun) {
  // The tall picture is what makes the blurs handle events while they run, which gives the test a
  // moment to look at the cursor.
  const Image jobs = Opaque(PatternImage(12, 250, 2));
  const QString path = Write(jobs, "busy.png");
  struct Case {
    const char* name;
    std::function<void()> prepare, run;
  };
  const Case cases[] = {
      {"paste", [&] { PutOnClipboard(jobs); }, [&] { F().P1Click(F().P1); }},
      {"open", [] {}, [&] { F().Files->OpenFile(path); }},
      // The save first runs the armed glow blur, which handles events.
      {"save",
       [&] {
         Paste(jobs);
         F().CheckBox6->setChecked(true);
       },
       [&] { F().Files->SaveFile(Path("busy-out.png")); }},
  };
  for (const Case& c : cases) {
    c.prepare();
    // Stays empty if the work never handled events, which then fails the comparison as well.
    std::optional<Qt::CursorShape> during;
    InPump(1, [&] {
      const QCursor* cursor = QGuiApplication::overrideCursor();
      during = cursor ? cursor->shape() : Qt::ArrowCursor;
    });
    window::Guarded(c.run);
    EXPECT_EQ(during, Qt::WaitCursor) << c.name;
    // The cursor must also be taken back. One override too many would leave the whole program
    // looking busy.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.name;
  }
  EXPECT_TRUE(QFileInfo::exists(Path("busy-out.png")));
}

// --- The toolkit's dialogs ---------------------------------------------------------------------

TEST_F(Files, TheStandardDialogsSpeakJapanese) {
  auto* buttons = F().ColorDialog1->findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
  QFileDialog files(&F());
  // A native dialog would bring its labels from the system; only Qt's own has label widgets to
  // find and goes through Qt's translations.
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.setAcceptMode(QFileDialog::AcceptSave);
  QStringList labels;
  for (const QLabel* label : files.findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("ファイルの種類:"))) << labels.join(QLatin1Char('|')).toStdString();
  // Never shown: the buttons get their texts when the box is made.
  QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
}

TEST_F(Files, TheMenusAreInPlaceWithTheirShortcuts) {
  const QList<QAction*> bar = F().MainMenu1->actions();
  ASSERT_GE(bar.size(), 4);
  EXPECT_EQ(bar[0]->text(), QStringLiteral("ファイル(&F)"));
  EXPECT_LT(bar.indexOf(F().Files->Menu->menuAction()), bar.indexOf(F().G1->menuAction()));
  struct Item {
    QAction* action;
    const char* text;
    QKeySequence keys;
  };
  const Item items[] = {
      {F().Files->OpenAction, "開く…", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {F().Pictures->NextAction, "次の画像", QKeySequence(Qt::ALT | Qt::Key_Right)},
      {F().Pictures->PreviousAction, "前の画像", QKeySequence(Qt::ALT | Qt::Key_Left)},
      {F().Files->SaveAsAction, "名前を付けて保存…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
      {F().Files->SaveAction, "上書き保存", QKeySequence(Qt::CTRL | Qt::Key_S)},
      {F().Files->QuitAction, "終了", QKeySequence(Qt::CTRL | Qt::Key_Q)},
  };
  for (const Item& item : items) {
    EXPECT_EQ(item.action->text(), QString::fromUtf8(item.text));
    EXPECT_EQ(item.action->shortcut(), item.keys) << item.text;
  }
  // The filters: every format animefx reads, and none other, to open; colour
  // formats only to save.
  const QStringList open = window::FileActions::OpenFilters();
  QStringList read;
  // The expected filter is built from the reader's own list of formats, so a format added there
  // but not to the dialog fails here.
  for (const document::ReadFormat& format : document::ReadFormats())
    read << QStringLiteral("*.") + QString::fromLatin1(format.name);
  EXPECT_EQ(open.first(), QStringLiteral("画像ファイル (%1)").arg(read.join(QLatin1Char(' '))));
  const QStringList save = window::FileActions::SaveFilters();
  EXPECT_TRUE(save.first().startsWith(QStringLiteral("PNG"))) << save.join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(save.join(QLatin1Char(' ')).contains(QStringLiteral("*.pgm")));
  // 終了 closes the window.
  F().Files->QuitAction->trigger();
  EXPECT_FALSE(F().isVisible());
}

}  // namespace

// Widgets need a QApplication before the first of them is made, so the tests start through this
// runner and not through the main that gtest provides.
int main(int argc, char** argv) { return window_testing::RunWindowTests(argc, argv); }
