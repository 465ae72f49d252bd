// Preset files: the values of the six effects as a small JSON document that
// the window and `animefx render` both read and write.
//
//   {
//     "format": "animefx-preset",
//     "version": 1,
//     "bleed":      {"on": true, "strength": "normal"},
//     "diffuse":    {"on": false, "low": 40, "high": 200, "radius": 4},
//     "soft-focus": {"on": false, "radius": 4, "opacity": 25},
//     "light":      {"on": true, "start": [0, 0], "end": [200, 200],
//                    "start-color": "#4F3717", "end-color": "#000000", "opacity": 75},
//     "color-para": {... as light ...},
//     "glow":       {"on": false, "low": 200, "high": 255, "radius": 4, "opacity": 100}
//   }
//
// Names and ranges are those of document/setting_fields.h. Reading checks
// every key and value: an unknown key, a value of the wrong type or out of
// range, another format or a newer version is refused with a message naming
// the key ("glow.opacity must be from 0 to 100, not 150"); a key that is
// missing keeps its design value.
#pragma once

#include <QByteArray>
#include <QString>

#include "document/effect_settings.h"
#include "document/picture_files.h"
#include "document/setting_fields.h"

namespace document {

constexpr int kPresetVersion = 1;

// The preset text of the settings (UTF-8 JSON, indented, ending in a newline).
QByteArray PresetText(const EffectSettings& settings);

// The settings a preset text gives. Throws SettingError.
EffectSettings SettingsFromPreset(const QByteArray& text);

// Reads a preset file (a regular file; the name is used as given); the
// messages of SettingError name the file. Throws SettingError.
EffectSettings ReadPreset(const FilePath& path);
EffectSettings ReadPreset(const QString& path);

// Writes a preset file as pictures are written (document/picture_files.h):
// through a temporary file beside it, which replaces the file only once
// complete. Throws SettingError.
void WritePreset(const EffectSettings& settings, const FilePath& path);
void WritePreset(const EffectSettings& settings, const QString& path);

}  // namespace document
