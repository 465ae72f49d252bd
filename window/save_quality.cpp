/*
 * Puts a quality field and a lossless switch into a submenu and keeps their values in an INI file.
 * The constructor builds the controls and fills them from the file; later changes are written back
 * by Remember. Options reads the controls, not the file, so a save uses what the menu shows.
 */
#include "window/save_quality.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>
#include <QWidgetAction>

namespace window {

SaveQuality::SaveQuality(QMenu* file_menu, QAction* before, QObject* parent) : QObject(parent) {
  Menu = new QMenu(tr("保存の画質"), file_menu);
  Menu->setObjectName(QStringLiteral("SaveQualityMenu"));
  file_menu->insertMenu(before, Menu);

  auto* row = new QWidget(Menu);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 4, 8, 4);
  auto* label = new QLabel(tr("JPEG・WebP の画質:"), row);
  QualityBox = new QSpinBox(row);
  QualityBox->setObjectName(QStringLiteral("SaveQualityBox"));
  QualityBox->setRange(1, 100);
  label->setBuddy(QualityBox);
  layout->addWidget(label);
  layout->addWidget(QualityBox);
  // A menu holds actions, not plain widgets, so the row with label and field is wrapped in one.
  auto* action = new QWidgetAction(Menu);
  action->setDefaultWidget(row);
  Menu->addAction(action);
  LosslessAction = Menu->addAction(tr("WebP は可逆圧縮"));
  LosslessAction->setCheckable(true);

  const QSettings settings(SettingsFile(), QSettings::IniFormat);
  // The stored text may have been edited by hand: 250 becomes 100, and a word, which toInt reads
  // as 0, becomes 1.
  QualityBox->setValue(std::clamp(settings.value(QStringLiteral("save/quality"), document::kDefaultJpegQuality).toInt(), 1, 100));
  LosslessAction->setChecked(settings.value(QStringLiteral("save/webp-lossless"), true).toBool());
  // Connected only after the stored values are set, so restoring them does not write the file
  // again.
  connect(QualityBox, &QSpinBox::valueChanged, this, [this] { Remember(); });
  connect(LosslessAction, &QAction::toggled, this, [this] { Remember(); });
}

document::EncodeOptions SaveQuality::Options() const {
  document::EncodeOptions options;
  options.quality = QualityBox->value();
  options.lossless = LosslessAction->isChecked();
  return options;
}

QString SaveQuality::SettingsFile() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
      .filePath(QStringLiteral("save.ini"));
}

void SaveQuality::Remember() const {
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  settings.setValue(QStringLiteral("save/quality"), QualityBox->value());
  settings.setValue(QStringLiteral("save/webp-lossless"), LosslessAction->isChecked());
}

}  // namespace window
