/*
 * Builds the help menu, the tab-switching actions and the tool tips on an existing form, and shows
 * the key list and the About text in modal dialogs. The constructor does the wiring once, so the
 * form's menu bar, page control, picture view and tipped controls must exist before it runs. The
 * key list is gathered afresh from the menu bar's actions at each opening, so it follows later
 * changes to captions and shortcuts. Captions carry data as well as text: what follows a tab
 * counts as the key of an action that has no shortcut.
 */
#include "window/help_menu.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtGlobal>

#include "window/picture_view.h"
#include "window/unit1.h"

#ifndef ANIMEFX_VERSION
#error "ANIMEFX_VERSION names the project's version (window/CMakeLists.txt)"
#endif

namespace window {
namespace {

// A menu item's text as a list shows it: without its access key, "(&P)"
// or "&", and without the key text after a tab.
QString CommandText(QString text) {
  text = text.section(QLatin1Char('\t'), 0, 0);
  // The whole group goes, not just its ampersand: "ヘルプ(&H)" becomes "ヘルプ", where dropping only the
  // "&" would leave "ヘルプ(H)".
  text.remove(QRegularExpression(QStringLiteral("\\(&[^&]\\)")));
  // A doubled ampersand is a literal one, so it is set aside as \x01 while the single ones are
  // removed: "Cut && &Paste" ends as "Cut & Paste".
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return text.trimmed();
}

// An action's keys as the menu shows them: its shortcuts, or the key text
// after a tab in its caption for a key the window handles itself.
QString KeysOf(const QAction* action) {
  QStringList keys;
  for (const QKeySequence& key : action->shortcuts()) keys << key.toString(QKeySequence::NativeText);
  // Real shortcuts win: the caption's key text is read only when the action has none, so a key is
  // not listed twice.
  if (keys.isEmpty() && action->text().contains(QLatin1Char('\t')))
    keys << action->text().section(QLatin1Char('\t'), 1);
  return keys.join(QStringLiteral(", "));
}

// Walks the menu in order and appends to `keys`, flattening submenus into the same list. An item
// that opens a submenu contributes only its contents, and items without a key are left out.
void AddKeysOf(const QMenu* menu, std::vector<HelpMenu::Key>& keys) {
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    if (action->menu()) {
      AddKeysOf(action->menu(), keys);
      continue;
    }
    const QString key = KeysOf(action);
    if (!key.isEmpty()) keys.push_back({CommandText(action->text()), key});
  }
}

}  // namespace

HelpMenu::HelpMenu(TForm1& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("HelpMenu"));
  // Takes a member function pointer so that one lambda can wire the commands; it is captured by
  // value because the connection outlives this constructor.
  auto on = [this](QAction* action, void (HelpMenu::*command)()) {
    connect(action, &QAction::triggered, this, [this, command] { Guarded([&] { (this->*command)(); }); });
  };
  Menu = form.MainMenu1->addMenu(tr("ヘルプ(&H)"));
  Menu->setObjectName(QStringLiteral("HelpMenu"));
  KeysAction = Menu->addAction(tr("キーボード ショートカット…"));
  KeysAction->setShortcut(QKeySequence(Qt::Key_F1));
  on(KeysAction, &HelpMenu::ShowKeys);
  Menu->addSeparator();
  AboutAction = Menu->addAction(tr("animefx について…"));
  // The explicit role lets macOS move the item to the application menu without guessing from its
  // caption, which is translated.
  AboutAction->setMenuRole(QAction::AboutRole);
  on(AboutAction, &HelpMenu::ShowAbout);
  AboutQtAction = Menu->addAction(tr("Qt について…"));
  AboutQtAction->setMenuRole(QAction::AboutQtRole);
  connect(AboutQtAction, &QAction::triggered, this, [this] { QMessageBox::aboutQt(&form_, tr("Qt について")); });

  // The tab keys work wherever the focus is in the window.
  TPageControl* tabs = form.PageControl1;
  NextTabAction = new QAction(tr("次のタブ"), &form);
  NextTabAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
  connect(NextTabAction, &QAction::triggered, this, [tabs] {
    // Wraps from the last page to the first: with 3 pages, page 2 gives (2 + 1) % 3 = 0.
    Guarded([&] { tabs->ChoosePage((tabs->ActivePageIndex() + 1) % tabs->PageCount()); });
  });
  PreviousTabAction = new QAction(tr("前のタブ"), &form);
  // Qt usually reports Shift+Tab as Key_Backtab, so the combination is registered in both
  // spellings.
  PreviousTabAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                   QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
  connect(PreviousTabAction, &QAction::triggered, this, [tabs] {
    // The page count is added before subtracting because % keeps a negative sign in C++: with 3
    // pages, page 0 gives (0 + 3 - 1) % 3 = 2, not -1.
    Guarded([&] { tabs->ChoosePage((tabs->ActivePageIndex() + tabs->PageCount() - 1) % tabs->PageCount()); });
  });
  // These actions sit in no menu, so their shortcuts work only because the form itself holds them.
  form.addAction(NextTabAction);
  form.addAction(PreviousTabAction);

  // `\` is held rather than pressed: it is no shortcut of the item, but the
  // menu shows it beside it.
  QAction* original = form.View->OriginalAction;
  original->setText(original->text() + QStringLiteral("\t\\"));

  SetToolTips();
}

void HelpMenu::SetToolTips() {
  // QT_TR_NOOP only marks a literal for extraction; the lookup happens in the tr() call in the
  // loop below, so the texts must stay literals there.
  struct Tip {
    QWidget* control;
    const char* text;
  };
  const Tip tips[] = {
      {form_.CheckBox1, QT_TR_NOOP("色をわずかににじませて、映像の圧縮で劣化したような画質にします。")},
      {form_.CheckBox2, QT_TR_NOOP("明るい部分の光を周りにぼんやりと広げます。")},
      {form_.CheckBox3, QT_TR_NOOP("ぼかした画像を重ねて、ソフトフォーカスのレンズのようなやわらかさを加えます。")},
      {form_.CheckBox4, QT_TR_NOOP("二つの色の線形グラデーションを光として画像に重ねます。")},
      {form_.CheckBox5, QT_TR_NOOP("二つの色の線形グラデーションを重ねて、画面の端を暗く色付けします。")},
      {form_.CheckBox6, QT_TR_NOOP("明るい部分を光らせて、周りをその色で照らします。")},
      {form_.TrackBar1, QT_TR_NOOP("これより暗い部分の光は拡散しません。")},
      {form_.TrackBar2, QT_TR_NOOP("この明るさ以上の部分が最も強く拡散するので、下げるほど拡散光が強くなります。")},
      {form_.TrackBar3, QT_TR_NOOP("ぼかした画像を重ねる濃さです。")},
      {form_.TrackBar4, QT_TR_NOOP("光のグラデーションを重ねる濃さです。")},
      {form_.TrackBar5, QT_TR_NOOP("端を暗くするグラデーションを重ねる濃さです。")},
      {form_.TrackBar6, QT_TR_NOOP("これより暗い部分は光りません。")},
      {form_.TrackBar7, QT_TR_NOOP("この明るさ以上の部分が最も強く光るので、下げるほどグローの色味が強くなります。")},
      {form_.TrackBar8, QT_TR_NOOP("グローを重ねる濃さです。")},
  };
  for (const Tip& tip : tips) tip.control->setToolTip(tr(tip.text));
}

std::vector<HelpMenu::KeyGroup> HelpMenu::Keys() const {
  std::vector<KeyGroup> groups;
  for (const QAction* item : form_.MainMenu1->actions()) {
    if (!item->menu()) continue;
    KeyGroup group{CommandText(item->text()), {}};
    AddKeysOf(item->menu(), group.keys);
    // A menu whose items have no keys gets no heading.
    if (!group.keys.empty()) groups.push_back(std::move(group));
  }
  KeyGroup tabs{tr("タブ"), {}};
  // The walk over the menu bar cannot find these two, so they are added by hand.
  for (const QAction* action : {NextTabAction, PreviousTabAction})
    tabs.keys.push_back({CommandText(action->text()), KeysOf(action)});
  groups.push_back(std::move(tabs));
  // Mouse gestures and the held key are not actions with shortcuts, so these lines are fixed text
  // and must be changed along with the behaviour they describe.
  groups.push_back({tr("画像の上で"),
                    {{tr("元画像を表示 (押している間)"), QStringLiteral("\\")},
                     {tr("ポインターの位置を中心に拡大・縮小"), tr("Ctrl+ホイール")},
                     {tr("ライトと色パラのグラデーションの始点と終点を指定"), tr("ドラッグ")},
                     {tr("分割表示の境目を動かす"), tr("境目をドラッグ")}}});
  return groups;
}

void HelpMenu::ShowKeys() {
  QDialog dialog(&form_);
  dialog.setObjectName(QStringLiteral("KeysDialog"));
  dialog.setWindowTitle(tr("キーボード ショートカット"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* list = new QTreeWidget(&dialog);
  list->setObjectName(QStringLiteral("KeysList"));
  list->setColumnCount(2);
  list->setHeaderLabels({tr("操作"), tr("キー")});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFocusPolicy(Qt::NoFocus);
  for (const KeyGroup& group : Keys()) {
    auto* heading = new QTreeWidgetItem(list, {group.heading});
    QFont bold = heading->font(0);
    bold.setBold(true);
    heading->setFont(0, bold);
    // Takes effect only on an item already in a tree, which passing `list` to its constructor
    // ensures.
    heading->setFirstColumnSpanned(true);
    for (const Key& key : group.keys) new QTreeWidgetItem(heading, {key.command, key.keys});
  }
  // Must follow the filling; the headings have no expand arrows, so collapsed groups would hide
  // their keys.
  list->expandAll();
  list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  list->header()->setStretchLastSection(true);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  // The Close button has the reject role, so pressing it emits rejected, not accepted.
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(560, 600);
  dialog.exec();
}

// The macro must expand to a string literal, as QStringLiteral builds its data at compile time.
QString HelpMenu::Version() { return QStringLiteral(ANIMEFX_VERSION); }

QString HelpMenu::AboutText() const {
  QStringList lines;
  lines << QStringLiteral("animefx %1").arg(Version());
  lines << tr("写真などの静止画に、アニメの完成画面のような見た目を与えます。");
  lines << QString();
  // The first number is the Qt compiled against, the second the one loaded at run time; they can
  // differ with a shared Qt.
  lines << tr("Qt %1 (動作中は %2) を GNU LGPL バージョン 3 の下で使っています。")
               .arg(QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()));
  lines << tr("画像の読み書きには、Qt のプラグインを通じて次のライブラリを使っています:");
  // The libraries of the formats that animefx takes, with their licences.
  lines << QStringLiteral("  Qt SVG — LGPL-3.0-only");
  lines << QStringLiteral("  libjpeg-turbo — IJG, BSD-3-Clause, Zlib");
  lines << QStringLiteral("  libpng — libpng-2.0");
  lines << QStringLiteral("  zlib — Zlib");
  lines << QStringLiteral("  libtiff — libtiff");
  lines << QStringLiteral("  libwebp — BSD-3-Clause");
  lines << QStringLiteral("  libmng — libmng");
  lines << QString();
  lines << tr("それぞれのライセンスの全文は、/usr/share/doc/ にあるパッケージごとの copyright ファイルにあります。");
  return lines.join(QLatin1Char('\n'));
}

void HelpMenu::ShowAbout() {
  QMessageBox box(&form_);
  box.setObjectName(QStringLiteral("AboutBox"));
  box.setWindowTitle(tr("animefx について"));
  const QIcon icon = QApplication::windowIcon();
  // Without an application icon the box falls back to the standard information symbol.
  if (icon.isNull())
    box.setIcon(QMessageBox::Information);
  else
    box.setIconPixmap(icon.pixmap(64, 64));
  // Plain text keeps the line breaks and two-space indents of AboutText, and nothing in it is
  // taken for markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(AboutText());
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

}  // namespace window
