// Preset files: the values of the six effects as a small JSON document that
// the window and `animefx render` both read and write.
//
//   {
//     "format": "animefx-preset",
//     "version": 1,
//     "picture-size": [1920, 1080],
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
//
// "picture-size", which may be missing, is the size of the picture the look
// was made on. Applied to a picture of another size, the look's gradient
// points (light and colour para, start and end) scale with the picture
// (FittedTo); everything else, the radii included, stays as it is. A look
// that records no size is applied as it is.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "document/effect_settings.h"
#include "document/picture_files.h"
#include "document/setting_fields.h"

namespace document {

constexpr int kPresetVersion = 1;

// The size of a picture, in pixels; a preset's picture-size takes 1 to
// kMaxPresetSide a side.
struct PictureSize {
  int width = 0, height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};
constexpr int kMaxPresetSide = 1 << 20;

// A preset's content: the settings and the size of the picture they were
// made on, when it records one.
struct Look {
  EffectSettings settings;
  std::optional<PictureSize> made_for;
};

// The preset text of the settings (UTF-8 JSON, indented, ending in a
// newline), with the picture size when one is given.
QByteArray PresetText(const EffectSettings& settings, std::optional<PictureSize> made_for = std::nullopt);

// The settings a preset text gives, and its picture size. Throws SettingError.
Look LookFromPreset(const QByteArray& text);
EffectSettings SettingsFromPreset(const QByteArray& text);

// The settings made on a picture of `made_for` as they fit a picture of
// `width` × `height`: every gradient point's x is multiplied by width /
// made_for.width and its y by height / made_for.height, rounded to the
// nearest whole number (halves away from zero). Points for which `keep`
// (when given) is true stay as they are; nothing else changes.
EffectSettings FittedTo(const EffectSettings& settings, PictureSize made_for, int width, int height,
                        const std::function<bool(const SettingName&)>& keep = {});
// A look as it fits a picture of that size: its settings fitted when it
// records a size, else as they are.
EffectSettings FittedTo(const Look& look, int width, int height);

// Reads a preset file (a regular file; the name is used as given); the
// messages of SettingError name the file. Throws SettingError.
EffectSettings ReadPreset(const FilePath& path);
EffectSettings ReadPreset(const QString& path);
// The same, with the picture size the preset records.
Look ReadLook(const FilePath& path);
Look ReadLook(const QString& path);

// Writes a preset file as pictures are written (document/picture_files.h):
// through a temporary file beside it, which replaces the file only once
// complete. Throws SettingError.
void WritePreset(const EffectSettings& settings, const FilePath& path,
                 std::optional<PictureSize> made_for = std::nullopt);
void WritePreset(const EffectSettings& settings, const QString& path,
                 std::optional<PictureSize> made_for = std::nullopt);

}  // namespace document
