// How the program sets up its application object before the window opens.
#pragma once

#include <QString>

namespace window {

// The application's name (which also titles its message boxes), the
// window's font, the toolkit's standard dialogs in the window's language,
// and room for large pictures. The window's title stays exactly its
// caption: no application name is added to it.
void SetUpApplication();

// Loads the toolkit's own translation of its standard dialogs (buttons, the
// file and colour dialogs) for a language such as "ja"; false when it is
// not installed.
bool LoadToolkitTranslation(const QString& language);

}  // namespace window
