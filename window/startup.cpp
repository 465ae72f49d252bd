#include "window/startup.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include "document/picture_io.h"

namespace window {

bool LoadToolkitTranslation(const QString& language) {
  static QPointer<QTranslator> installed;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}

void SetUpApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("animefx"));
  // The window's font: Tahoma, 11 pixels; where Tahoma is missing, a font
  // with the Japanese characters stands in.
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                    QStringLiteral("Noto Sans CJK JP"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  QApplication::setFont(font);
  LoadToolkitTranslation(QStringLiteral("ja"));
  document::AllowLargePictures();
}

}  // namespace window
