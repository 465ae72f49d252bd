/*
 * Builds the main window and turns its controls into effect layers and one composed picture on the
 * screen. A changed control runs its effect's controller, which numbers the request, rebuilds the
 * layer if its inputs differ from those recorded in made_, and ends in Render. Diffuse and glow
 * work in two stages: their levels are made at once and the blur follows from a timer. Long jobs
 * pump events while they run, so handlers can be entered again in the middle of one; the busy
 * flags and request numbers exist for that, and Settle later repeats what was dropped or
 * overtaken. A new picture arrives either through PastePicture, or through HandOverLayers,
 * PreparePicture and TakePrepared in that order.
 */
#include "window/unit1.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "document/compositor.h"
#include "document/jobs.h"
#include "document/picture_error.h"
#include "document/picture_io.h"
#include "document/text_values.h"
#include "imageops/box_blur.h"
#include "window/clip_export.h"
#include "window/clip_view.h"
#include "window/compare_view.h"
#include "window/control_binding.h"
#include "window/design_reset.h"
#include "window/help_menu.h"
#include "window/look_history.h"
#include "window/file_actions.h"
#include "window/picture_view.h"
#include "window/picture_list.h"
#include "window/file_work.h"
#include "window/preset_actions.h"
#include "window/status_line.h"
#include "window/unsaved_guard.h"

namespace window {

// One flag for each handler that can be entered again while it is still running, because jobs and
// pastes pump events. A BusyGuard holds the flag for the length of a scope. They are plain
// globals, shared by all forms of the process, and Busy() gathers them so that Settle waits until
// they are all down.
bool PasteBusy = false;
bool DiffuseRenderBusy = false;
bool SoftFocusBusy = false;
bool LightBusy = false;
bool ColorParaBusy = false;
bool GlowRenderBusy = false;

// QT_TRANSLATE_NOOP only marks the text for the translation tools and leaves it in Japanese; the
// translation itself is looked up by tr(kCaption) when the controls are built.
const char* const kCaption = QT_TRANSLATE_NOOP("TForm1", "アニメっぽくする試験的なプログラム");

namespace {

using document::StrToIntDef;
using document::BusyGuard;

// The fallback is what a field counts as when its text cannot be read as a number, for instance
// while it is empty in the middle of typing.
int Read(const QLineEdit* field, int fallback) { return StrToIntDef(field->text().toStdString(), fallback); }

// The field's radius as the box blur takes it.
int BlurRadius(const QLineEdit* field) { return imageops::EffectiveRadius(Read(field, document::reading::kRadius)); }

// Setting a different text makes the line edit emit textChanged, also when it is read-only. The
// sliders rely on this: they write their field here and the field's signal then runs the effect's
// controller. Writing the text already there emits nothing.
void Write(QLineEdit* field, int value) { field->setText(QString::fromStdString(document::IntToStr(value))); }

// The pixels of a view's picture, made a 32-bit one first if it is not.
document::ViewPixels ViewOf(QImage& picture) {
  // The conversion replaces the caller's picture, not a copy. bits() then detaches the image from
  // any other QImage sharing its pixels, so writing through the result leaves those alone. The
  // result holds a bare pointer and is good only while `picture` lives and is neither replaced nor
  // detached again.
  if (picture.format() != QImage::Format_RGB32) picture = picture.convertToFormat(QImage::Format_RGB32);
  return {picture.bits(), static_cast<std::size_t>(picture.bytesPerLine()), picture.width(), picture.height(), {}};
}

// Tells the compositor, on every way out of a scope, that a layer's pixels
// may have changed.
class LayerWrite {
 public:
  // The effect's number is cast straight to a compositor step, so both enumerations have to number
  // the layers alike.
  LayerWrite(document::Compositor& composer, int effect)
      : composer_(composer), step_(static_cast<document::Compositor::Step>(effect)) {}
  // Runs after a finished, a stopped and a throwing job alike, since even a half-written layer
  // differs from the one composed before.
  ~LayerWrite() { composer_.Changed(step_); }
  LayerWrite(const LayerWrite&) = delete;
  LayerWrite& operator=(const LayerWrite&) = delete;

 private:
  document::Compositor& composer_;
  document::Compositor::Step step_;
};

// The menu's Ctrl+V and Ctrl+C come before a value field's own use of the
// keys: a line edit claims them (ShortcutOverride) for pasting and copying
// text; taking the claim back leaves them to the menu commands.
class MenuKeysFirst : public QObject {
 public:
  using QObject::QObject;
  // Installed on the value fields by BuildControls. It handles just the question whether a field
  // claims a key as its own; the key presses themselves go on to the field.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // The keypad flag is masked out before comparing, so it does not matter; a further modifier
      // does. Ctrl+V matches, Ctrl+Shift+V is left to the field.
      const bool menu_key = (key->key() == Qt::Key_V || key->key() == Qt::Key_C) &&
                            (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
      if (menu_key) {
        // Both lines are needed: ignoring the event tells Qt that nobody claims the key, and
        // returning true keeps the line edit from seeing the event and accepting it after all.
        event->ignore();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

// A long job's link to the window: events, the progress bar, the caption
// and the luminance bounds. The job's image is the one the layer field held
// when the job started; once the field holds another, the job stops.
class TForm1::LayerJob : public document::JobHost {
 public:
  // Keeps the address of the form's layer field as well as the image in it, so that it can notice
  // the field being given another image during a pump. The field must outlive the job, which holds
  // for the members of Layers it is given here.
  LayerJob(TForm1& form, document::ImagePtr* field) : form_(form), field_(field), target_(field->get()) {}
  void PumpMessages() override { ProcessMessages(); }
  void SetProgressMax(int max) override {
    // The target is taken again when the job announces its length. A job that has put a fresh
    // image into the field by then is thus not mistaken for one whose image was released.
    target_ = field_->get();
    // A maximum of 0 would make the range empty, which QProgressBar treats as work of unknown
    // length and for which FilledLength gives 0.
    form_.ProgressBar1->SetMaximum(std::max(max, 1));
  }
  void SetProgressPosition(int position) override {
    // QProgressBar ignores a value outside its range instead of limiting it. Clamped, a position
    // of 120 with a maximum of 100 fills the bar rather than leaving it where it was.
    form_.ProgressBar1->SetPosition(std::clamp(position, 0, form_.ProgressBar1->maximum()));
  }
  void SetCaption(const std::string& caption) override { form_.setWindowTitle(QString::fromStdString(caption)); }
  // Read from the form at each call, not copied when the job starts, so a controller that sets new
  // levels during a pump changes what the running job is told.
  document::Bounds CurrentBounds() const override { return {form_.LevelLow, form_.LevelHigh}; }
  // Compares addresses only; the old image may be gone already and is not touched.
  bool TargetReleased() const override { return field_->get() != target_; }

 private:
  TForm1& form_;
  document::ImagePtr* field_;
  const imageops::Image* target_;
};

// --- Construction -----------------------------------------------------------

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("Form1"));
  // The controls get their design values before any signal is connected, so building them starts
  // no effect. The helpers made after this take the finished form and may look up its widgets.
  BuildControls();
  BindEvents();
  Defaults = new DesignReset(*this);
  Files = new FileActions(*this);
  View = new PictureView(*this);
  Compare = new CompareView(*this);
  Presets = new PresetActions(*this);
  History = new LookHistory(*this);
  Status = new StatusLine(*this);
  Work = new FileWork(*this);
  Help = new HelpMenu(*this);
  Pictures = new PictureList(*this);
  Clips = new ClipView(*this);
  Cuts = new ClipExport(*this);
  // Set after both objects exist, because the callback goes through Cuts.
  Clips->Changed = [this] { Cuts->Refresh(); };
  Unsaved = new UnsavedGuard(*this);  // last: its look at a close comes first
}

TForm1::~TForm1() {
  // The history and the compared views watch the form's widgets, which go
  // after this body has run: they go first, so that none of them is told of
  // a widget of a form that is no longer whole.
  delete History;
  History = nullptr;
  delete Compare;
  Compare = nullptr;
  FormDestroy(this);
}

// Lays out the tabs by fixed design coordinates and the client area by layouts. The lambdas below
// give each control its object name along with its place. Field texts and slider positions are set
// separately here, and no signal is connected yet to bring them into line, so the pairs have to be
// given matching values by hand.
void TForm1::BuildControls() {
  setWindowTitle(tr(kCaption));

  // The number serves twice, in the object name and as the index into Label, so it must be unique
  // and within that array. The texts come marked with QT_TR_NOOP and are translated here.
  auto label = [this](int n, QWidget* parent, const char* text, int x, int y) {
    QLabel* l = new QLabel(tr(text), parent);
    l->setObjectName(QStringLiteral("Label%1").arg(n));
    l->move(x, y);
    l->adjustSize();
    Label[n] = l;
    return l;
  };
  auto check = [](QWidget* parent, const char* name) {
    auto* c = new TCheckBox(tr("有効にする"), parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(16, 35, 97, 17);
    c->setChecked(false);
    return c;
  };
  auto button = [](QWidget* parent, const char* name) {
    auto* b = new QPushButton(tr("更新"), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(192, 11, 75, 25);
    return b;
  };
  auto group = [](QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h) {
    auto* g = new TGroupBox(tr(caption), parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(x, y, w, h);
    return g;
  };
  auto edit = [](QWidget* parent, const char* name, const char* text, int x, int y, int w, bool read_only) {
    auto* e = new QLineEdit(QString::fromUtf8(text), parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x, y, w, 21);
    e->setReadOnly(read_only);
    return e;
  };
  auto slider = [](QWidget* parent, const char* name, int x, int y, int w, int h, int max, int position) {
    auto* s = new TTrackBar(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setGeometry(x, y, w, h);
    s->setRange(0, max);
    s->setSingleStep(5);
    s->setPageStep(5);
    s->setTickInterval(5);
    s->setTickPosition(QSlider::TicksAbove);
    s->setValue(position);
    return s;
  };
  auto swatch = [](QWidget* parent, const char* name, int x, int y, TColor colour) {
    auto* p = new TPanel(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setGeometry(x, y, 48, 22);
    p->SetColor(colour);
    return p;
  };
  // Sheets are made without a parent; they get their place when AddPage hands them to PageControl1
  // near the end.
  auto sheet = [](const char* name) {
    auto* s = new QWidget;
    s->setObjectName(QString::fromLatin1(name));
    return s;
  };

  // Menu.
  MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  G1 = MainMenu1->addMenu(tr("画像(&G)"));
  G1->setObjectName(QStringLiteral("G1"));
  P1 = G1->addAction(tr("クリップボードから貼り付け(&P)"));
  P1->setObjectName(QStringLiteral("P1"));
  P1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
  N1 = G1->addAction(tr("クリップボードへコピー"));
  N1->setObjectName(QStringLiteral("N1"));
  N1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));

  // Client area: the picture on the left, the tabs on the right, the
  // progress bar along the bottom.
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  column->addLayout(row, 1);

  Panel1 = new QWidget(client);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  auto* panel_layout = new QVBoxLayout(Panel1);
  panel_layout->setContentsMargins(0, 0, 0, 0);
  ScrollBox2 = new QScrollArea(Panel1);
  ScrollBox2->setObjectName(QStringLiteral("ScrollBox2"));
  // The contents keep the size they are given, so a picture larger than the view is scrolled and
  // not squeezed into it.
  ScrollBox2->setWidgetResizable(false);
  ScrollBox2->setFrameShape(QFrame::NoFrame);
  QPalette black = ScrollBox2->palette();
  black.setColor(QPalette::Window, Qt::black);
  ScrollBox2->setPalette(black);
  ScrollBox2->setAutoFillBackground(true);
  ScrollBox2->viewport()->setPalette(black);
  ScrollBox2->viewport()->setAutoFillBackground(true);
  auto* scrolled = new QWidget;
  scrolled->setObjectName(QStringLiteral("ScrollBox2Contents"));
  scrolled->setPalette(black);
  scrolled->setAutoFillBackground(true);
  Image2 = new TImage(scrolled);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setGeometry(5, 6, 105, 105);
  // Just large enough for Image2 at its offset: 5 + 105 by 6 + 105, that is 110 by 111 pixels.
  scrolled->resize(5 + 105, 6 + 105);
  ScrollBox2->setWidget(scrolled);
  panel_layout->addWidget(ScrollBox2);
  row->addWidget(Panel1, 1);

  auto* tabs_holder = new QWidget(client);
  auto* tabs_layout = new QVBoxLayout(tabs_holder);
  tabs_layout->setContentsMargins(3, 3, 3, 3);
  PageControl1 = new TPageControl(tabs_holder);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  tabs_layout->addWidget(PageControl1);
  // The layout's margins take 3 pixels on either side, which leaves the page control 287.
  tabs_holder->setFixedWidth(287 + 6);
  row->addWidget(tabs_holder);

  ProgressBar1 = new TProgressBar(client);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setFixedHeight(17);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  column->addWidget(ProgressBar1);
  setCentralWidget(client);

  // Tab 1: bleed.
  TabSheet1 = sheet("TabSheet1");
  label(1, TabSheet1, QT_TR_NOOP("画像をにじませて劣化させます"), 16, 16);
  CheckBox1 = check(TabSheet1, "CheckBox1");
  RadioGroup1 = new TRadioGroup(tr("にじみの強さ"), {tr("弱く"), tr("普通"), tr("強く")}, TabSheet1);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1->setGeometry(16, 58, 249, 105);
  RadioGroup1->SetItemIndex(0);
  QLabel* note = label(
      32, TabSheet1,
      QT_TR_NOOP("エンコード時に画質が劣化するのをエミュレートします。ジャギーで鮮明な画質ほど強くを推奨。"), 16, 176);
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // label() has already sized this one to its text on a single line. The fixed width set here is
  // what makes the wrapping take effect.
  note->setGeometry(16, 176, 234, 225);

  // Tab 2: diffuse.
  TabSheet2 = sheet("TabSheet2");
  label(2, TabSheet2, QT_TR_NOOP("光の拡散を表現します"), 16, 16);
  CheckBox2 = check(TabSheet2, "CheckBox2");
  Button1 = button(TabSheet2, "Button1");
  GroupBox1 = group(TabSheet2, "GroupBox1", QT_TR_NOOP("輝度の調整"), 11, 59, 254, 214);
  label(33, GroupBox1, QT_TR_NOOP("拡散の影響を受ける輝度"), 16, 24);
  TrackBar1 = slider(GroupBox1, "TrackBar1", 16, 43, 225, 28, 255, 40);
  label(3, GroupBox1, QT_TR_NOOP("最低輝度"), 120, 80);
  Edit1 = edit(GroupBox1, "Edit1", "40", 184, 77, 49, true);
  label(34, GroupBox1, QT_TR_NOOP("拡散光の強さ"), 16, 110);
  // This slider runs against its field: TrackBar2Change writes 255 minus the position, so the
  // start at 55 belongs to the 200 in Edit2. A change to one start value needs the same change to
  // the other.
  TrackBar2 = slider(GroupBox1, "TrackBar2", 16, 129, 225, 32, 255, 55);
  label(4, GroupBox1, QT_TR_NOOP("最高輝度"), 120, 170);
  Edit2 = edit(GroupBox1, "Edit2", "200", 184, 167, 49, true);
  GroupBox2 = group(TabSheet2, "GroupBox2", QT_TR_NOOP("拡散距離"), 3, 279, 254, 58);
  label(5, GroupBox2, QT_TR_NOOP("半径"), 16, 24);
  Edit3 = edit(GroupBox2, "Edit3", "4", 80, 21, 49, false);

  // Tab 3: soft focus.
  TabSheet3 = sheet("TabSheet3");
  label(6, TabSheet3, QT_TR_NOOP("やわらかなレンズ効果"), 16, 16);
  CheckBox3 = check(TabSheet3, "CheckBox3");
  Button2 = button(TabSheet3, "Button2");
  GroupBox3 = group(TabSheet3, "GroupBox3", QT_TR_NOOP("オプション"), 11, 58, 254, 119);
  label(7, GroupBox3, QT_TR_NOOP("ぼかし半径"), 16, 24);
  Edit4 = edit(GroupBox3, "Edit4", "4", 80, 21, 49, false);
  label(8, GroupBox3, QT_TR_NOOP("不透明度"), 16, 51);
  TrackBar3 = slider(GroupBox3, "TrackBar3", 16, 67, 169, 28, 100, 25);
  Edit5 = edit(GroupBox3, "Edit5", "25", 191, 71, 49, true);

  // Tab 4: light.
  TabSheet4 = sheet("TabSheet4");
  label(9, TabSheet4, QT_TR_NOOP("線形グラデーションによるライト"), 16, 16);
  CheckBox4 = check(TabSheet4, "CheckBox4");
  Button3 = button(TabSheet4, "Button3");
  GroupBox4 = group(TabSheet4, "GroupBox4", QT_TR_NOOP("グラデーション設定"), 16, 58, 241, 263);
  label(10, GroupBox4, QT_TR_NOOP("開始X座標"), 16, 24);
  Edit6 = edit(GroupBox4, "Edit6", "0", 80, 21, 49, false);
  label(11, GroupBox4, QT_TR_NOOP("開始Y座標"), 16, 51);
  Edit7 = edit(GroupBox4, "Edit7", "0", 80, 48, 49, false);
  label(12, GroupBox4, QT_TR_NOOP("終了X座標"), 16, 88);
  // The end fields are numbered crosswise: Edit9 holds the end's X and Edit8 its Y. On the next
  // tab Edit14 is X and Edit13 is Y. The dragging code passes them in that order.
  Edit9 = edit(GroupBox4, "Edit9", "200", 80, 85, 49, false);
  label(13, GroupBox4, QT_TR_NOOP("終了Y座標"), 16, 115);
  Edit8 = edit(GroupBox4, "Edit8", "200", 80, 112, 49, false);
  label(14, GroupBox4, QT_TR_NOOP("開始カラー"), 16, 155);
  Panel2 = swatch(GroupBox4, "Panel2", 81, 147, 0x0017374F);
  label(15, GroupBox4, QT_TR_NOOP("終了カラー"), 16, 179);
  Panel3 = swatch(GroupBox4, "Panel3", 81, 171, 0x00000000);
  label(16, GroupBox4, QT_TR_NOOP("不透明度"), 16, 211);
  TrackBar4 = slider(GroupBox4, "TrackBar4", 70, 199, 123, 28, 100, 75);
  Edit10 = edit(GroupBox4, "Edit10", "75", 199, 208, 28, true);
  label(17, TabSheet4, QT_TR_NOOP("イメージ上をドラッグ＆ドロップで座標指定"), 32, 332);

  // Tab 5: colour para.
  TabSheet5 = sheet("TabSheet5");
  label(18, TabSheet5, QT_TR_NOOP("画面端を暗くする"), 16, 16);
  CheckBox5 = check(TabSheet5, "CheckBox5");
  Button4 = button(TabSheet5, "Button4");
  GroupBox5 = group(TabSheet5, "GroupBox5", QT_TR_NOOP("グラデーション設定"), 16, 58, 241, 244);
  label(19, GroupBox5, QT_TR_NOOP("開始X座標"), 16, 24);
  Edit11 = edit(GroupBox5, "Edit11", "0", 80, 21, 49, false);
  label(20, GroupBox5, QT_TR_NOOP("開始Y座標"), 16, 51);
  Edit12 = edit(GroupBox5, "Edit12", "0", 80, 48, 49, false);
  label(21, GroupBox5, QT_TR_NOOP("終了X座標"), 16, 88);
  Edit14 = edit(GroupBox5, "Edit14", "200", 80, 85, 49, false);
  label(22, GroupBox5, QT_TR_NOOP("終了Y座標"), 16, 115);
  Edit13 = edit(GroupBox5, "Edit13", "200", 80, 112, 49, false);
  label(23, GroupBox5, QT_TR_NOOP("開始カラー"), 16, 155);
  Panel4 = swatch(GroupBox5, "Panel4", 81, 147, 0x00000000);
  label(24, GroupBox5, QT_TR_NOOP("終了カラー"), 16, 179);
  Panel5 = swatch(GroupBox5, "Panel5", 81, 171, 0x00FFFFFF);
  label(25, GroupBox5, QT_TR_NOOP("不透明度"), 16, 211);
  TrackBar5 = slider(GroupBox5, "TrackBar5", 70, 199, 123, 28, 100, 25);
  Edit15 = edit(GroupBox5, "Edit15", "25", 199, 208, 28, true);
  label(26, TabSheet5, QT_TR_NOOP("上イメージをドラッグ＆ドロップで座標指定"), 32, 315);

  // Tab 6: glow.
  TabSheet6 = sheet("TabSheet6");
  label(29, TabSheet6, QT_TR_NOOP("発光をシミュレートします"), 16, 16);
  CheckBox6 = check(TabSheet6, "CheckBox6");
  Button5 = button(TabSheet6, "Button5");
  GroupBox6 = group(TabSheet6, "GroupBox6", QT_TR_NOOP("輝度の調整"), 11, 59, 254, 214);
  label(35, GroupBox6, QT_TR_NOOP("グローの影響を受ける輝度"), 16, 24);
  TrackBar6 = slider(GroupBox6, "TrackBar6", 16, 43, 225, 28, 255, 200);
  label(27, GroupBox6, QT_TR_NOOP("最低輝度"), 120, 80);
  Edit16 = edit(GroupBox6, "Edit16", "200", 184, 77, 49, true);
  label(36, GroupBox6, QT_TR_NOOP("グロー色味の強さ"), 16, 110);
  TrackBar7 = slider(GroupBox6, "TrackBar7", 16, 129, 225, 32, 255, 255);
  label(28, GroupBox6, QT_TR_NOOP("最高輝度"), 120, 170);
  Edit17 = edit(GroupBox6, "Edit17", "255", 184, 167, 49, true);
  GroupBox7 = group(TabSheet6, "GroupBox7", QT_TR_NOOP("拡散距離"), 11, 279, 254, 58);
  label(30, GroupBox7, QT_TR_NOOP("半径"), 16, 24);
  Edit18 = edit(GroupBox7, "Edit18", "4", 80, 21, 49, false);
  label(31, TabSheet6, QT_TR_NOOP("不透明度"), 24, 355);
  TrackBar8 = slider(TabSheet6, "TrackBar8", 78, 343, 123, 28, 100, 100);
  Edit19 = edit(TabSheet6, "Edit19", "100", 207, 352, 28, true);

  PageControl1->AddPage(TabSheet1, tr("にじみ"));
  PageControl1->AddPage(TabSheet2, tr("ディフューズ"));
  PageControl1->AddPage(TabSheet3, tr("ソフトフォーカス"));
  PageControl1->AddPage(TabSheet4, tr("ライト"));
  PageControl1->AddPage(TabSheet5, tr("色パラ"));
  PageControl1->AddPage(TabSheet6, tr("グロー"));
  PageControl1->SetActivePage(TabSheet1);

  ColorDialog1 = new QColorDialog(this);
  ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));
  ColorDialog1->setOption(QColorDialog::DontUseNativeDialog);
  Timer1 = new TTimer(
      100, [this] { Timer1Timer(Timer1); }, this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer2 = new TTimer(
      100, [this] { Timer2Timer(Timer2); }, this);
  Timer2->setObjectName(QStringLiteral("Timer2"));

  auto* menu_keys = new MenuKeysFirst(this);
  for (QLineEdit* field : ValueFields(*this)) field->installEventFilter(menu_keys);

  // The design client area: 817 × 512 at the top-left of the screen.
  client->resize(817, 512);
  // The 512 pixels include the progress bar; the menu bar comes on top of them. The status line,
  // made later by the constructor, adds its own height in the same way.
  resize(817, 512 + MainMenu1->sizeHint().height());
  move(0, 0);
}

void TForm1::BindEvents() {
  // Connects a signal to a handler of the form, drops the signal's arguments and passes the sender
  // instead. The handler runs inside Guarded, as do the callbacks set below, because an exception
  // must not travel through Qt's signal and event code.
  auto on = [this](auto* sender, auto signal, void (TForm1::*handler)(QObject*)) {
    connect(sender, signal, this, [this, sender, handler] { Guarded([&] { (this->*handler)(sender); }); });
  };
  on(P1, &QAction::triggered, &TForm1::P1Click);
  on(N1, &QAction::triggered, &TForm1::N1Click);

  on(CheckBox1, &QCheckBox::toggled, &TForm1::CheckBox1Click);
  RadioGroup1->OnClick = [this] { Guarded([this] { CheckBox1Click(RadioGroup1); }); };

  on(CheckBox2, &QCheckBox::toggled, &TForm1::CheckBox2Click);
  on(Button1, &QPushButton::clicked, &TForm1::CheckBox2Click);
  on(Edit1, &QLineEdit::textChanged, &TForm1::CheckBox2Click);
  on(Edit2, &QLineEdit::textChanged, &TForm1::CheckBox2Click);
  on(Edit3, &QLineEdit::textChanged, &TForm1::CheckBox2Click);

  on(CheckBox3, &QCheckBox::toggled, &TForm1::CheckBox3Click);
  on(Button2, &QPushButton::clicked, &TForm1::CheckBox3Click);
  on(Edit4, &QLineEdit::textChanged, &TForm1::CheckBox3Click);
  on(Edit5, &QLineEdit::textChanged, &TForm1::CheckBox3Click);

  // The coordinate fields are not connected here: a drag writes two of them at every mouse move,
  // and the light is remade once, on release. Typed coordinates are read at the next run of the
  // controller, for example from Button3. The colour para's coordinates below work alike.
  on(CheckBox4, &QCheckBox::toggled, &TForm1::CheckBox4Click);
  on(Button3, &QPushButton::clicked, &TForm1::CheckBox4Click);
  on(Edit10, &QLineEdit::textChanged, &TForm1::CheckBox4Click);

  on(CheckBox5, &QCheckBox::toggled, &TForm1::CheckBox5Click);
  on(Button4, &QPushButton::clicked, &TForm1::CheckBox5Click);
  on(Edit15, &QLineEdit::textChanged, &TForm1::CheckBox5Click);
  PageControl1->OnChange = [this] { Guarded([this] { PageControl1Change(PageControl1); }); };

  // Glow's radius field, Edit18, is not among these, while diffuse's Edit3 is. A typed glow radius
  // is therefore picked up when something else runs CheckBox6Click, such as Button5.
  on(CheckBox6, &QCheckBox::toggled, &TForm1::CheckBox6Click);
  on(Button5, &QPushButton::clicked, &TForm1::CheckBox6Click);
  on(Edit16, &QLineEdit::textChanged, &TForm1::CheckBox6Click);
  on(Edit17, &QLineEdit::textChanged, &TForm1::CheckBox6Click);
  on(Edit19, &QLineEdit::textChanged, &TForm1::CheckBox6Click);

  on(TrackBar1, &QSlider::valueChanged, &TForm1::TrackBar1Change);
  on(TrackBar2, &QSlider::valueChanged, &TForm1::TrackBar2Change);
  on(TrackBar3, &QSlider::valueChanged, &TForm1::TrackBar3Change);
  on(TrackBar4, &QSlider::valueChanged, &TForm1::TrackBar4Change);
  on(TrackBar5, &QSlider::valueChanged, &TForm1::TrackBar5Change);
  on(TrackBar6, &QSlider::valueChanged, &TForm1::TrackBar6Change);
  on(TrackBar7, &QSlider::valueChanged, &TForm1::TrackBar7Change);
  on(TrackBar8, &QSlider::valueChanged, &TForm1::TrackBar8Change);

  Panel2->OnClick = [this](TPanel* p) { Guarded([&] { Panel2Click(p); }); };
  Panel3->OnClick = [this](TPanel* p) { Guarded([&] { Panel2Click(p); }); };
  Panel4->OnClick = [this](TPanel* p) { Guarded([&] { Panel4Click(p); }); };
  Panel5->OnClick = [this](TPanel* p) { Guarded([&] { Panel4Click(p); }); };

  Image2->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
    Guarded([&] { Image2MouseDown(Image2, b, s, x, y); });
  };
  Image2->OnMouseMove = [this](Qt::KeyboardModifiers s, int x, int y) {
    Guarded([&] { Image2MouseMove(Image2, s, x, y); });
  };
  Image2->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
    Guarded([&] { Image2MouseUp(Image2, b, s, x, y); });
  };
}

// --- Layer set, paste and copy ------------------------------------------------

void TForm1::FreeLayers() {
  // The three go together: the spare picture is kept for the size just let go, and the compositor
  // must not take a later set of layers for the one it last composed.
  document::FreeLayers(Layers);
  spare_source_ = imageops::Image();
  Composer.Forget();
}

void TForm1::PasteImage() {
  // PastePicture handles pending events halfway through, so a second paste can be asked for during
  // the first; it is dropped. A clipboard without a bitmap leaves the picture as it is.
  if (PasteBusy) return;
  BusyGuard busy(PasteBusy);
  const std::optional<QImage> bitmap = clipboard::Bitmap();
  if (!bitmap) return;
  PasteBitmap(*bitmap);
}

void TForm1::PasteBitmap(const QImage& bitmap) {
  // The picture is converted before the old one is let go: a picture that
  // cannot be taken leaves the current one as it is.
  imageops::Image source;
  try {
    // The spare picture's memory is offered for the conversion. It is moved from, so spare_source_
    // must not be counted on until PastePicture fills it again.
    source = document::ImageFromQImage(bitmap, std::move(spare_source_));
  } catch (const document::PictureTooLarge& e) {
    throw Exception(tr("画像が大きすぎます (%1 x %2)").arg(e.Width()).arg(e.Height()));
  } catch (const document::PictureError&) {
    throw Exception(tr("未対応のクリップボード データです"));
  }
  PastePicture(std::move(source));
}

void TForm1::SetTransparency(const QImage& transparency) {
  Transparency = transparency;
  Image2->SetTransparency(transparency);
}

void TForm1::PastePicture(imageops::Image source) {
  // Declared first so that it is destroyed last: the status line is refreshed once everything
  // below has settled, and also when the rebuilding throws.
  const StatusLine::RefreshOnExit status(Status);
  // Cleared here since this function is given no transparency; a caller that has one must set it
  // after the picture has arrived.
  SetTransparency(QImage());
  ++PicturesTaken;  // the picture there is gone, whether or not this one arrives
  if (Clips) Clips->PictureTaken();
  // A picture of the size of the one there takes over its images' memory.
  if (Layers.Empty() || source.Width() != Layers.Source->Width() || source.Height() != Layers.Source->Height())
    FreeLayers();
  try {
    // Both records are dropped before the layers are touched, so that an exception in the
    // rebuilding cannot leave them vouching for images that were already overwritten.
    Composer.ChangedAll();
    made_ = {};
    spare_source_ = document::RebuildLayers(Layers, std::move(source));
    // Kept for the next paste only while it is no larger than a blur's
    // kept scratch picture.
    if (spare_source_.ByteCount() > kMaxSpareBytes) spare_source_ = imageops::Image();
  } catch (...) {
    // The set is empty again; the view must not go on showing a picture
    // that is gone.
    Image2->SetPicture(QImage());
    throw;
  }
  // Requests made for the old picture end here, so Settle does not owe the new one any layer.
  effects_ = {};
  made_ = {};

  ProcessMessages();

  {
    BusyGuard resetting(Resetting);  // Render does nothing while the boxes are unticked
    for (QCheckBox* box : EffectBoxes(*this)) box->setChecked(false);
  }

  const QImage& shown = Image2->Picture();
  if (shown.size() == QSize(Layers.Source->Width(), Layers.Source->Height()) &&
      shown.format() == QImage::Format_RGB32) {
    // With every effect off the composition is the picture itself: written
    // into the composite and the bitmap in one pass, the Render that
    // follows a paste finds it made.
    ComposeIntoView();
    Image2->update();
  } else {
    Image2->SetPicture(document::QImageFromImage(*Layers.Source));
  }
  View->PictureArrived();  // at 100 %, or fitted when larger than the view
  Image2->repaint();
}

TForm1::Prepared TForm1::HandOverLayers() {
  // First of the three steps that change the picture without PastePicture. Until TakePrepared, the
  // form has no layers: Render and the effect controllers find none and return, so nothing here
  // writes to images that are being worked on.
  SetTransparency(QImage());  // the one taken brings its own
  ++PicturesTaken;  // the picture there is gone, whether or not this one arrives
  if (Clips) Clips->PictureTaken();
  Prepared prepared;
  // A swap with an empty set, so the old images move out whole and their memory can serve a new
  // picture of the same size.
  std::swap(prepared.layers, Layers);
  prepared.spare = std::move(spare_source_);
  prepared.settings = CompositionSettings();
  // Composed with each effect off, as the boxes will stand once TakePrepared has unticked them.
  // The settings then agree, and the Render that follows can find the composition already made.
  for (const document::EffectRow& row : document::kEffects) row.on(prepared.settings) = false;
  Composer.Forget();
  view_written_.reset();
  return prepared;
}

void TForm1::PreparePicture(Prepared& prepared, imageops::Image source) {
  // Works on `prepared` and the new source alone and touches neither the form's layers nor its
  // widgets. If it throws, the error is meant to be passed on to TakePrepared, which empties the
  // form's view.
  document::LayerSet& set = prepared.layers;
  // For another size the old images are released before the new ones are made, so the two sets do
  // not fill memory at the same time.
  if (set.Empty() || source.Width() != set.Source->Width() || source.Height() != set.Source->Height()) {
    document::FreeLayers(set);
    prepared.spare = imageops::Image();
  }
  imageops::Image spare = document::RebuildLayers(set, std::move(source));
  prepared.spare = spare.ByteCount() > kMaxSpareBytes ? imageops::Image() : std::move(spare);
  // A composite a save still writes from is left to it.
  document::PrepareLayer(set.Composite, set.Source->Width(), set.Source->Height());
  prepared.view = QImage(set.Source->Width(), set.Source->Height(), QImage::Format_RGB32);
  // QImage reports a failed allocation by being null, not by throwing, so it is turned into an
  // exception before its pixels are used.
  if (prepared.view.isNull()) throw std::bad_alloc();
  document::ViewPixels view = ViewOf(prepared.view);
  prepared.composer.Compose(set, prepared.settings, &view, /*keep=*/true);
}

void TForm1::TakePrepared(Prepared prepared, std::exception_ptr error) {
  const StatusLine::RefreshOnExit status(Status);
  // The error is rethrown only after the layers and the view have been emptied together, so the
  // caller's message appears over a consistent window.
  if (error) {
    // The set is empty again; the view must not go on showing a picture
    // that is gone.
    FreeLayers();
    Image2->SetPicture(QImage());
    std::rethrow_exception(error);
  }
  // The layers and the compositor that composed them are taken as a pair, since the compositor's
  // knowledge of what is current refers to these images.
  Layers = std::move(prepared.layers);
  spare_source_ = std::move(prepared.spare);
  Composer = std::move(prepared.composer);
  effects_ = {};
  made_ = {};
  {
    BusyGuard resetting(Resetting);  // Render does nothing while the boxes are unticked
    for (QCheckBox* box : EffectBoxes(*this)) box->setChecked(false);
  }
  Image2->SetPicture(prepared.view);
  // Read after SetPicture, so that it counts that change too. It marks the view as holding the
  // composition, which lets ComposeIntoView skip the work next time.
  view_written_ = Image2->Changes();
  View->PictureArrived();  // at 100 %, or fitted when larger than the view
  Image2->repaint();
}

void TForm1::P1Click(QObject*) {
  // The flag is tested first so that the user is not asked about unsaved work for a paste that
  // PasteImage would drop anyway.
  if (!PasteBusy && !Unsaved->MayLetGo()) return;  // a paste replaces the picture
  BusyCursor wait;
  PasteImage();
  Render();
}

void TForm1::N1Click(QObject*) {
  // Brings the composite up to the present settings before it is copied. Without a picture there
  // is no composite, and the clipboard is given none.
  Render();
  if (!Layers.Composite) {
    clipboard::SetBitmap(nullptr);
    return;
  }
  const QImage picture = document::QImageFromImage(*Layers.Composite);
  clipboard::SetBitmap(&picture);
  // A copied result counts as kept for the guard that asks before a picture is let go.
  Unsaved->Kept();
}

void TForm1::FormDestroy(QObject*) { FreeLayers(); }

// --- Compositor ---------------------------------------------------------------

document::EffectSettings TForm1::CompositionSettings() const { return ReadControls(*this, /*composition_only=*/true); }

// True while any job, paste, render or resetting of the boxes is under way. It includes the blur
// and bleed flags of the document's own jobs, which are not set in this code.
bool TForm1::Busy() const {
  return document::BlurBusy || document::BleedBusy || PasteBusy || DiffuseRenderBusy || SoftFocusBusy || LightBusy ||
         ColorParaBusy || GlowRenderBusy || Resetting;
}

void TForm1::Render() {
  if (Resetting) return;
  if (!Layers.Composite) return;
  ComposeIntoView();
  DragLineShown = false;  // the picture is whole again
  Image2->repaint();
}

void TForm1::ComposeIntoView() {
  // A running job writes its layer between its pumps, where this may run.
  const bool steady = !document::BlurBusy && !document::BleedBusy;
  const document::EffectSettings settings = CompositionSettings();
  // A composite that a save still writes from is left to it.
  if (Layers.Composite.use_count() > 1)
    document::PrepareLayer(Layers.Composite, Layers.Composite->Width(), Layers.Composite->Height());
  // Composition is skipped when three things hold: no job is changing a layer, nothing has altered
  // the view since the last composition, and the compositor finds the layers and settings
  // unchanged. The view's change count alone would not notice a new opacity.
  if (steady && view_written_ == Image2->Changes() && Composer.Current(Layers, settings)) {
    Image2->Unchanged();
    return;
  }
  document::ViewPixels view = ViewOf(Image2->Canvas());
  // A fitted view's reduction is made in the same pass, from the rows just
  // written.
  if (QImage* reduced = Image2->ReductionToMake())
    view.reduced = {reduced->bits(), static_cast<std::size_t>(reduced->bytesPerLine()), reduced->width(),
                    reduced->height()};
  // Compose tells whether it filled the reduced picture as well; only then is the view told that
  // it need not make the reduction itself.
  if (Composer.Compose(Layers, settings, &view, steady)) Image2->ReductionMade();
  // The count is taken after the writing. While a job runs it is left empty, since the layer just
  // composed may be half done, and the next Render then has to compose again.
  view_written_ = steady ? std::optional(Image2->Changes()) : std::nullopt;
}

// --- Effect controllers ---------------------------------------------------------

void TForm1::Complete(Effect effect, unsigned request) {
  // Counts only for the latest request. If request 5 starts a job and request 6 comes in during a
  // pump, the end of job 5 changes nothing here, and Settle still finds the effect owed and runs
  // it with the newer settings.
  if (effects_[effect].requested == request) effects_[effect].completed = request;
}

void TForm1::CheckBox1Click(QObject*) {
  if (!Layers.Source) return;
  if (CheckBox1->isChecked()) {
    // The request is numbered before the settings are read and the job starts, so a later change
    // of a control gets a higher number than the one this job completes.
    Request(document::kBleed);
    const document::EffectSettings settings = ReadControls(*this);
    // Describes the layer as it will be once the job is done: the inputs it was made from, and 0
    // for the radius because bleed has none. JobController compares it with what the layer holds
    // now.
    const Made complete{Made::kComplete, document::EffectOf(document::kBleed).inputs(settings), 0};
    JobController(document::kBleed, &Layers.BleedLayer, complete,
                  [&](document::JobHost& job) { return document::MakeLayer(Layers, document::kBleed, settings, job); });
  }
  Render();
  // Asked for after each run, even a refused or stopped one: controllers may have dropped their
  // work while this job was pumping events.
  ScheduleSettle();
}

void TForm1::CheckBox2Click(QObject*) {
  if (!Layers.Source) return;
  if (CheckBox2->isChecked()) {
    Request(document::kDiffuse);
    // Kept on the form, not in locals, because the later blur and its job read the levels from
    // there.
    LevelLow = Read(Edit1, document::reading::kLowBound);
    LevelHigh = Read(Edit2, document::reading::kHighBound);
    LevelsController(document::kDiffuse, LevelLow, LevelHigh, Edit3, document::RebuildDiffuse);
    // Started even when the levels layer was still good. The blur step is what marks the request
    // complete, and it returns at once if the radius has not changed either.
    Timer2->SetEnabled(true);
  }
  // The flag covers only the drawing. A call that comes in during it still rebuilds its levels and
  // starts the timer, but leaves the drawing to the outer call.
  if (!DiffuseRenderBusy) {
    BusyGuard busy(DiffuseRenderBusy);
    Render();
  }
}

void TForm1::JobController(Effect effect, document::ImagePtr* layer, const Made& complete, const LayerJobRun& run) {
  // Taken before the job runs, since the number can rise during its pumps.
  const unsigned request = effects_[effect].requested;
  // The layer was made from these very inputs, as when a box is unticked and ticked again: the
  // request is met without any work.
  if (made_[effect] == complete) {
    Complete(effect, request);
    return;
  }
  // The record is empty while the layer is being written. A job that is refused, stopped or throws
  // leaves it so, and the next call makes the layer anew.
  made_[effect] = {};
  LayerJob job(*this, layer);
  LayerWrite write(Composer, effect);
  if (run(job) == document::JobResult::kDone) {
    Complete(effect, request);
    made_[effect] = complete;
  }
}

void TForm1::LevelsController(Effect effect, int low, int high, QLineEdit* radius_field, Rebuild rebuild) {
  const Made& made = made_[effect];
  // The two levels fill the first places and the other four stay 0. DeferredBlur takes the levels
  // back from places 0 and 1, so the order matters.
  const std::array<long long, 6> inputs{low, high};
  // The layer can stay if it has these levels and is either still unblurred or blurred for the
  // present radius. With levels 40 and 200 blurred at radius 4, a new radius of 6 fails the test:
  // the blur works in the layer itself, so it has to start from fresh levels and not from the
  // blurred ones.
  const bool held =
      made.inputs == inputs &&
      (made.state == Made::kAwaitingBlur || (made.state == Made::kComplete && made.radius == BlurRadius(radius_field)));
  if (held) return;
  made_[effect] = {};
  LayerWrite write(Composer, effect);
  rebuild(Layers, low, high);
  made_[effect] = {Made::kAwaitingBlur, inputs, 0};
}

void TForm1::DeferredBlur(TTimer* timer, QLineEdit* radius_field, document::ImagePtr* layer, Effect effect,
                          Rebuild rebuild) {
  // Switched off first, so that one tick gives one blur and the timer does not fire again while
  // the blur pumps events. A controller run during the blur may switch it on anew.
  timer->SetEnabled(false);
  const int radius = Read(radius_field, document::reading::kRadius);
  if (*layer) {
    const unsigned request = effects_[effect].requested;
    // A copy, not a reference: the record is emptied below while its old contents are still
    // needed, to rebuild the levels and to restore it after a refusal.
    const Made before = made_[effect];
    const int blur_radius = imageops::EffectiveRadius(radius);
    if (before.state == Made::kComplete && before.radius == blur_radius) {
      Complete(effect, request);  // blurred for this radius already
    } else {
      LayerWrite write(Composer, effect);
      Made made = before;
      if (made.state == Made::kComplete) {
        // Blurred for another radius: its levels layer is made again first.
        made_[effect] = {};
        // Uses the levels recorded with the layer and not LevelLow and LevelHigh, which another
        // controller may have set since; soft focus, for one, sets both to 0.
        rebuild(Layers, static_cast<int>(made.inputs[0]), static_cast<int>(made.inputs[1]));
        made.state = Made::kAwaitingBlur;
      }
      made_[effect] = {};  // changing while the job runs
      const imageops::Image* target = layer->get();
      LayerJob job(*this, layer);
      const auto outcome = document::BlurLayer(*layer, radius, LevelLow, LevelHigh, job);
      if (outcome == document::JobResult::kDone) {
        Complete(effect, request);
        // Recorded as blurred only if the levels underneath were known and the field still holds
        // the image the blur worked on. A layer replaced during a pump stays without a record and
        // is rebuilt at the next request.
        if (made.state == Made::kAwaitingBlur && layer->get() == target)
          made_[effect] = {Made::kComplete, made.inputs, blur_radius};
      } else if (outcome == document::JobResult::kRefused) {
        made_[effect] = made;  // untouched
      }
    }
  }
  Render();
  ScheduleSettle();
}

void TForm1::Timer2Timer(QObject*) {
  // Timer2 serves diffuse and Timer1 serves glow, the reverse of the tabs' order. Each is switched
  // on by its effect's controller, and the radius is read when the timer fires, so the newest text
  // counts.
  DeferredBlur(Timer2, Edit3, &Layers.DiffuseLayer, document::kDiffuse, document::RebuildDiffuse);
}

void TForm1::Timer1Timer(QObject*) {
  DeferredBlur(Timer1, Edit18, &Layers.GlowLayer, document::kGlow, document::RebuildGlow);
}

void TForm1::CheckBox3Click(QObject*) {
  if (SoftFocusBusy) {
    // Dropped while this controller's own blur runs; done again later.
    if (Layers.Source && CheckBox3->isChecked()) {
      // The new number alone is enough to keep the running job from marking the effect complete,
      // so the settle that follows runs it again.
      Request(document::kSoftFocus);
      ScheduleSettle();
    }
    return;
  }
  BusyGuard busy(SoftFocusBusy);
  if (!Layers.Source) return;
  if (CheckBox3->isChecked()) {
    Request(document::kSoftFocus);
    // The job asks for its bounds through CurrentBounds; this gives it 0 and 0 in place of the
    // levels left by the last diffuse or glow.
    LevelHigh = 0;
    LevelLow = 0;
    const document::EffectSettings settings = ReadControls(*this);
    // Holds the radius as the blur takes it, not as typed, so two texts that give the same
    // effective radius do not cause a second blur.
    const Made complete{Made::kComplete, document::EffectOf(document::kSoftFocus).inputs(settings),
                        imageops::EffectiveRadius(settings.soft_focus.radius)};
    JobController(document::kSoftFocus, &Layers.SoftFocusLayer, complete, [&](document::JobHost& job) {
      return document::MakeLayer(Layers, document::kSoftFocus, settings, job);
    });
  }
  Render();
  ScheduleSettle();
}

void TForm1::GradientController(bool& busy_flag, Effect effect) {
  QCheckBox* box = BoxOf(*this, effect);
  // Entered again during its own run: the request is noted for Settle and nothing is drawn. An
  // unticked box needs no note, as Settle passes over it.
  if (busy_flag) {
    if (Layers.Source && box->isChecked()) {
      Request(effect);
      ScheduleSettle();
    }
    return;
  }
  BusyGuard busy(busy_flag);
  if (!Layers.Source) return;
  if (box->isChecked()) {
    Request(effect);
    const document::EffectRow& row = document::EffectOf(effect);
    const document::EffectSettings settings = ReadControls(*this);
    const Made complete{Made::kComplete, row.inputs(settings), 0};
    if (made_[effect] != complete) {
      made_[effect] = {};
      LayerWrite write(Composer, effect);
      // A QuietHost takes the place of LayerJob, so making a gradient leaves the form's progress
      // bar and caption alone.
      document::QuietHost host;
      document::MakeLayer(Layers, effect, settings, host);
      made_[effect] = complete;
    }
    Complete(effect, effects_[effect].requested);
  }
  Render();
}

void TForm1::CheckBox4Click(QObject*) { GradientController(LightBusy, document::kLight); }

void TForm1::CheckBox5Click(QObject*) { GradientController(ColorParaBusy, document::kColorPara); }

void TForm1::CheckBox6Click(QObject*) {
  if (!Layers.Source) return;
  if (CheckBox6->isChecked()) {
    Request(document::kGlow);
    LevelLow = Read(Edit16, document::reading::kLowBound);
    LevelHigh = Read(Edit17, document::reading::kHighBound);
    LevelsController(document::kGlow, LevelLow, LevelHigh, Edit18, document::RebuildGlow);
    // As with diffuse, the timer is needed even for unchanged levels, because DeferredBlur
    // completes the request.
    Timer1->SetEnabled(true);
  }
  if (!GlowRenderBusy) {
    BusyGuard busy(GlowRenderBusy);
    Render();
  }
}

// --- Settling ------------------------------------------------------------------------

void TForm1::ScheduleSettle() {
  // Several requests before the next turn of the event loop share one Settle. The zero timer can
  // also fire inside a job's pump; Settle then sees that something is busy and returns, and the
  // end of that job schedules another.
  if (settle_posted_) return;
  settle_posted_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before Settle runs, so that the controllers it calls can post the next one.
    settle_posted_ = false;
    Guarded([this] { Settle(); });
  });
}

void TForm1::Settle() {
  // Only when nothing runs: the end of every job asks again.
  if (!Layers.Source || Busy()) return;
  for (const document::EffectRow& row : document::kEffects) {
    const EffectTab& tab = TabOf(row.id);
    // An effect is run again only if its box is ticked and its latest request was not completed.
    // An unticked one may stay owed, since its layer is not shown.
    if (!BoxOf(*this, row.id)->isChecked() || !Owed(row.id)) continue;
    // `deferred` names the blur timer of the effects that have one and is null for the others.
    // While that timer is on, running the controller would add a request for work that is already
    // coming.
    if (tab.deferred && (this->*tab.deferred)->Enabled()) continue;  // its blur is on the way
    (this->*tab.controller)(nullptr);
    if (document::BlurBusy || document::BleedBusy) return;  // cannot happen at rest; be safe
  }
}

// --- Sliders --------------------------------------------------------------------------

void TForm1::TrackBar1Change(QObject*) { Write(Edit1, TrackBar1->value()); }
// Inverted, so that moving the slider right lowers the upper level: position 55 gives 200 and 255
// gives 0. Glow's corresponding slider, TrackBar7, is written as it stands.
void TForm1::TrackBar2Change(QObject*) { Write(Edit2, 255 - TrackBar2->value()); }
void TForm1::TrackBar3Change(QObject*) { Write(Edit5, TrackBar3->value()); }
void TForm1::TrackBar4Change(QObject*) { Write(Edit10, TrackBar4->value()); }
void TForm1::TrackBar5Change(QObject*) { Write(Edit15, TrackBar5->value()); }
void TForm1::TrackBar6Change(QObject*) { Write(Edit16, TrackBar6->value()); }
void TForm1::TrackBar7Change(QObject*) { Write(Edit17, TrackBar7->value()); }
void TForm1::TrackBar8Change(QObject*) { Write(Edit19, TrackBar8->value()); }

// --- Colour swatches ------------------------------------------------------------------

void TForm1::SwatchClick(QObject* Sender, void (TForm1::*controller)(QObject*)) {
  // A sender that is not a swatch gives null and is ignored.
  auto* swatch = dynamic_cast<TPanel*>(Sender);
  if (!swatch) return;
  ColorDialog1->setCurrentColor(ToQColor(swatch->Color()));
  // Cancelling keeps the colour, but the controller below runs all the same; with unchanged inputs
  // it finds the gradient already made.
  if (ColorDialog1->exec() == QDialog::Accepted) swatch->SetColor(FromQColor(ColorDialog1->currentColor()));
  (this->*controller)(swatch);
  // The controller returns without drawing when it is busy, so the picture is brought up to date
  // here.
  Render();
}

void TForm1::Panel2Click(QObject* Sender) { SwatchClick(Sender, &TForm1::CheckBox4Click); }

void TForm1::Panel4Click(QObject* Sender) { SwatchClick(Sender, &TForm1::CheckBox5Click); }

// --- Gradient dragging ----------------------------------------------------------------

void TForm1::InvertLine(int x0, int y0, int x1, int y1) { Image2->InvertLine(QLine(x0, y0, x1, y1)); }

void TForm1::DrawRubberBand(QLineEdit* end_x, QLineEdit* end_y, int X, int Y) {
  // Inverting the same line a second time gives the pixels back, so the previous line is removed
  // without composing the picture. This needs exactly the end point last drawn, which is why it is
  // stored below.
  if (DragLineShown) InvertLine(DragStartX, DragStartY, DragLastX, DragLastY);
  InvertLine(DragStartX, DragStartY, X, Y);
  DragLineShown = true;
  DragLastX = X;
  DragLastY = Y;
  Write(end_x, X);
  Write(end_y, Y);
  Image2->repaint();
}

void TForm1::Image2MouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
  QLineEdit *start_x = nullptr, *start_y = nullptr;
  // The tab in front decides which gradient the drag belongs to; on the other tabs a press does
  // nothing.
  if (PageControl1->ActivePage() == TabSheet4) {
    DragLight = true;
    start_x = Edit6;
    start_y = Edit7;
  } else if (PageControl1->ActivePage() == TabSheet5) {
    DragColorPara = true;
    start_x = Edit11;
    start_y = Edit12;
  } else {
    return;
  }
  // A fresh press ends any cancellation still pending, so its own release is obeyed.
  drag_cancelled_ = false;
  DragLastX = -1;
  DragLastY = -1;
  DragLineShown = false;  // a line of an earlier press stays until the next Render
  DragStartX = X;
  Write(start_x, X);
  DragStartY = Y;
  Write(start_y, Y);
}

void TForm1::Image2MouseMove(QObject*, Qt::KeyboardModifiers, int X, int Y) {
  // Goes by the flags set at the press, so moving the mouse without a drag changes nothing. The
  // end fields are passed X first, which is Edit9 before Edit8.
  if (DragLight) {
    DrawRubberBand(Edit9, Edit8, X, Y);
  } else if (DragColorPara) {
    DrawRubberBand(Edit14, Edit13, X, Y);
  }
}

void TForm1::Image2MouseUp(QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
  // Unlike a move, a release goes by the tab in front. After a press on the light tab and a switch
  // to the colour tab, it would otherwise write its point into Edit14 and Edit13 and remake the
  // wrong gradient.
  if (drag_cancelled_) {
    // The press began a drag on a tab that has since been left.
    drag_cancelled_ = false;
    return;
  }
  if (PageControl1->ActivePage() == TabSheet4) {
    DragLight = false;
    Write(Edit9, X);
    Write(Edit8, Y);
    CheckBox4Click(Sender);
    // Removes the dragged line even when the controller was busy and returned without drawing.
    Render();
  } else if (PageControl1->ActivePage() == TabSheet5) {
    DragColorPara = false;
    Write(Edit14, X);
    Write(Edit13, Y);
    CheckBox5Click(Sender);
    Render();
  }
}

void TForm1::EndDrag() {
  // Marked only when a drag was really under way; a plain change of tabs leaves the next release
  // alone.
  if (DragLight || DragColorPara) drag_cancelled_ = true;
  DragLight = false;
  DragColorPara = false;
}

void TForm1::PageControl1Change(QObject* Sender) {
  // Comes before the controller, which may draw: from here on a mouse move can no longer write
  // coordinates for the tab that was left.
  EndDrag();
  // Runs on a change to any tab, not just to the colour one. With the box ticked, it also picks up
  // coordinates typed since the gradient was last made.
  CheckBox5Click(Sender);
}

}  // namespace window
