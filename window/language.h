// The language the window speaks.
//
// The window's texts are written in Japanese, as designed: they are the
// source texts of Qt's translation system (each goes through tr() or
// QCoreApplication::translate with the name of its class as the context),
// and Japanese is shown when no translation is installed. English comes
// from window/translations/animefx_en.ts, which lrelease turns into a .qm
// file that the program carries as the resource :/i18n/animefx_en.qm.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace window {

enum class Language { kJapanese, kEnglish };

// The language of a --lang value: "ja" or "en" (any case); nothing for any
// other name.
std::optional<Language> LanguageNamed(const QString& name);
// "ja" or "en".
QString LanguageName(Language language);

// The language for a system locale, given as its name ("C" for the C and
// POSIX locales) and its interface languages, most wanted first (BCP 47
// tags, as QLocale::uiLanguages gives them): the first of those that is
// Japanese or English. The C locale, and languages that include neither,
// keep the Japanese of the design. (As with gettext, the list of languages
// counts for nothing under the C locale.)
Language LanguageFor(const QString& locale_name, const QStringList& ui_languages);

// The language for the user's environment (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG), as QLocale::system() reads it.
Language SystemLanguage();

// Installs the translations of `language`: the window's own texts and the
// toolkit's standard dialogs. Texts are looked up as widgets are built, so
// a window built before the call keeps its texts. False when a translation
// could not be loaded (the window then shows its Japanese texts and the
// toolkit its own English).
bool UseLanguage(Language language);

// The language last installed by UseLanguage (Japanese before any call).
Language CurrentLanguage();

}  // namespace window
