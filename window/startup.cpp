#include "window/startup.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include "document/picture_io.h"

namespace window {
namespace {
QPointer<QTranslator> g_toolkit;  // the toolkit's translation, while one is installed
}  // namespace

bool LoadToolkitTranslation(const QString& language) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  UnloadToolkitTranslation();
  QCoreApplication::installTranslator(translator);
  g_toolkit = translator;
  return true;
}

void UnloadToolkitTranslation() {
  if (!g_toolkit) return;
  QCoreApplication::removeTranslator(g_toolkit);
  delete g_toolkit;
}

void SetUpApplication() { SetUpApplication(Language::kJapanese); }

void SetUpApplication(Language language) {
  QCoreApplication::setApplicationName(QStringLiteral("animefx"));
  // The window's font: Tahoma, 11 pixels; where Tahoma is missing, a font
  // with the Japanese characters stands in.
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                    QStringLiteral("Noto Sans CJK JP"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  QApplication::setFont(font);
  UseLanguage(language);
  document::AllowLargePictures();
}

}  // namespace window
