// How the program sets up its application object before the window opens.
#pragma once

#include <QString>

#include "window/language.h"

namespace window {

// The application's name (which also titles its message boxes), the
// window's font, the window's texts and the toolkit's standard dialogs in
// `language`, and room for large pictures. The window's title stays exactly
// its caption: no application name is added to it. Without a language, the
// window keeps the Japanese of its design.
void SetUpApplication(Language language);
void SetUpApplication();

// Loads the toolkit's own translation of its standard dialogs (buttons, the
// file and colour dialogs) for a language such as "ja", in place of the one
// loaded before; false when it is not installed (the one loaded before then
// stays).
bool LoadToolkitTranslation(const QString& language);
// Removes the toolkit's translation: its dialogs speak its own English.
void UnloadToolkitTranslation();

}  // namespace window
