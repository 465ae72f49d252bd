#include "window/language.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "window/startup.h"

namespace window {
namespace {

Language g_current = Language::kJapanese;
QPointer<QTranslator> g_installed;  // the window's translation, while one is installed

void RemoveWindowTranslation() {
  if (!g_installed) return;
  QCoreApplication::removeTranslator(g_installed);
  delete g_installed;
}

}  // namespace

std::optional<Language> LanguageNamed(const QString& name) {
  if (name.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0) return Language::kJapanese;
  if (name.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) return Language::kEnglish;
  return std::nullopt;
}

QString LanguageName(Language language) {
  return language == Language::kEnglish ? QStringLiteral("en") : QStringLiteral("ja");
}

Language LanguageFor(const QString& locale_name, const QStringList& ui_languages) {
  if (locale_name == QLatin1String("C") || locale_name == QLatin1String("POSIX")) return Language::kJapanese;
  for (const QString& tag : ui_languages) {
    // The primary language subtag: "en" of "en-US", "en_GB" or "en".
    const QString primary = tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    if (const std::optional<Language> language = LanguageNamed(primary)) return *language;
  }
  return Language::kJapanese;
}

Language SystemLanguage() {
  const QLocale system = QLocale::system();
  return LanguageFor(system.name(), system.uiLanguages());
}

bool UseLanguage(Language language) {
  RemoveWindowTranslation();
  g_current = language;
  if (language == Language::kJapanese) return LoadToolkitTranslation(QStringLiteral("ja"));

  // The toolkit's source texts are English; its English file only adds the
  // plural forms. Without it, no other language's file may stay installed.
  if (!LoadToolkitTranslation(QStringLiteral("en"))) UnloadToolkitTranslation();
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("animefx_") + LanguageName(language), QStringLiteral(":/i18n"))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  g_installed = translator;
  return true;
}

Language CurrentLanguage() { return g_current; }

}  // namespace window
