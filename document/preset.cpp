/*
 * Turns effect settings into preset JSON and back, and fits a look's points to a picture of
 * another size. Writing, reading and the table of known keys are all driven by ForEachSetting,
 * which passes each setting's name with its one or two fields, so they share one list of names.
 * Reading goes from the file's bytes through the JSON parse, a scan of the raw text for repeated
 * keys, the format and version checks and the check of key names, and only then to the values; the
 * first fault ends it with a SettingError. Writing builds the whole text in memory before the
 * target file is touched.
 */
#include "document/preset.h"

#include <sys/stat.h>

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "document/picture_error.h"

namespace document {
namespace {

constexpr const char* kFormat = "animefx-preset";
constexpr const char* kPictureSize = "picture-size";

// Rounds x · to / from to the nearest whole number, halves away from zero,
// within the range of int.
int Scaled(int x, int to, int from) {
  // Adding half the divisor before a truncating division rounds halves up, so it is done on the
  // magnitude and the sign is put back after: x = -5, to = 1, from = 2 gives (10 + 2) / 4 = 3,
  // hence -3. 64 bits hold the sum even for the largest int operands. `from` must be above zero.
  const std::int64_t magnitude = (2 * std::abs(static_cast<std::int64_t>(x)) * to + from) / (2 * static_cast<std::int64_t>(from));
  const std::int64_t value = x < 0 ? -magnitude : magnitude;
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

[[noreturn]] void Refuse(const std::string& message) { throw SettingError(message); }

QString Key(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Text from the file as messages show it: whole, even with a zero byte in
// it, and with control characters as \xHH, as file names are shown.
std::string Shown(const QString& text) { return DisplayName(text.toUtf8()); }

// A switch has an empty key, which the file spells "on", so messages name it as in "glow.on".
std::string KeyPath(const SettingName& name) {
  return std::string(name.effect) + "." + (name.key.empty() ? std::string("on") : std::string(name.key));
}

// A JSON value as one line of text; in messages a string shows in single
// quotes, in presets as JSON writes it.
std::string JsonText(const QJsonValue& value, bool as_json = false) {
  if (value.isString() && !as_json) {
    std::string quoted(1, '\'');
    quoted += Shown(value.toString());
    quoted += '\'';
    return quoted;
  }
  // QJsonDocument takes only an array or an object at the top, so the value is wrapped in an array
  // of one: 150 becomes "[150]", and cutting the first and last byte leaves "150".
  QJsonArray holder{value};
  QByteArray text = QJsonDocument(holder).toJson(QJsonDocument::Compact);
  return text.mid(1, text.size() - 2).toStdString();  // without the brackets
}

// A JSON number that is a whole number within the range of its kind.
int Whole(const std::string& what, const QJsonValue& value, SettingKind kind) {
  const double d = value.toDouble();
  if (!value.isDouble() || std::floor(d) != d) Refuse(what + ": " + JsonText(value) + " is not a whole number");
  const SettingRange range = RangeOf(kind);
  // The range is checked on the double, before the cast: converting a double that int cannot hold
  // is undefined.
  if (d < static_cast<double>(range.min) || d > static_cast<double>(range.max))
    Refuse(OutOfRangeMessage(what, kind, JsonText(value)));
  return static_cast<int>(d);
}

// Picks the JSON form by the number and type of the fields: two make an [X, Y] array, a single one
// goes by its exact type. The fold over the comma just names the only field of the pack.
QJsonValue ValueOf(const SettingName& name, const auto&... fields) {
  if constexpr (sizeof...(fields) == 2) {
    return QJsonArray{fields...};
  } else {
    const auto& field = (fields, ...);
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, bool>) {
      return field;
    } else if constexpr (std::is_same_v<T, BleedStrength>) {
      return Key(StrengthText(field));
    } else if constexpr (std::is_same_v<T, Colour>) {
      return Key(ColourText(field));
    } else {
      (void)name;
      return field;
    }
  }
}

// Reads one value into its field; `what` names it in messages.
void ReadValue(const std::string& what, const SettingName& name, const QJsonValue& value, auto&... fields) {
  // The inverse of ValueOf: the same choice by number and type of fields, so a type added to one
  // needs its branch in the other. Fields are written as they are read; when Y is refused, X has
  // already been stored, so the caller must discard the settings on a throw.
  if constexpr (sizeof...(fields) == 2) {
    const QJsonArray xy = value.toArray();
    if (!value.isArray() || xy.size() != 2) Refuse(what + " takes [X, Y], not " + JsonText(value));
    int* targets[] = {&fields...};
    for (int i = 0; i < 2; ++i) *targets[i] = Whole(what, xy[i], name.kind);
  } else {
    auto& field = (fields, ...);
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, bool>) {
      if (!value.isBool()) Refuse(what + " takes true or false, not " + JsonText(value));
      field = value.toBool();
    } else if constexpr (std::is_same_v<T, BleedStrength>) {
      if (!value.isString()) Refuse(what + " takes weak, normal or strong, not " + JsonText(value));
      field = StrengthFromText(what, Shown(value.toString()));  // a valid value shows as itself
    } else if constexpr (std::is_same_v<T, Colour>) {
      if (!value.isString()) Refuse(what + " takes a colour #RRGGBB, not " + JsonText(value));
      field = ColourFromText(what, Shown(value.toString()));
    } else {
      field = Whole(what, value, name.kind);
    }
  }
}

// The first key that an object of the (valid) JSON text holds twice, as a
// dotted path ("glow.opacity"); empty when there is none. The JSON reader
// keeps one value of a repeated key and drops the other unchecked.
QString RepeatedKey(const QByteArray& text) {
  struct Level {
    bool object;
    std::set<QString> keys;
    QString key;  // the key whose value is being read, in an object
  };
  // The objects and arrays open at the current byte, outermost first. Each object has its own key
  // set, so "radius" may stand in several sections.
  std::vector<Level> levels;
  auto path = [&](const QString& last) {
    QStringList parts;
    // Outer levels contribute the key whose value is being read. The innermost is left out because
    // its `key` is still the one before; the repeated key is added as `last`. For a second
    // "opacity" inside "glow" this gives "glow" and then "opacity".
    for (const Level& level : levels)
      if (level.object && !level.key.isNull() && &level != &levels.back()) parts << level.key;
    parts << last;
    return parts.join(QLatin1Char('.'));
  };
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '{' || c == '[') {
      levels.push_back({c == '{', {}, {}});
    } else if (c == '}' || c == ']') {
      if (!levels.empty()) levels.pop_back();
    } else if (c == '"') {
      const qsizetype start = i;
      // Steps to the closing quote, skipping the character after each backslash so that \" does
      // not end the string. Brackets and colons inside strings are thereby passed over too.
      for (++i; i < n && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      qsizetype after = i + 1;
      while (after < n && (text[after] == ' ' || text[after] == '\t' || text[after] == '\n' || text[after] == '\r'))
        ++after;
      // In valid JSON a string inside an object is followed by a colon exactly when it is a key; a
      // string value is followed by a comma or a closing brace.
      const bool is_key = after < n && text[after] == ':' && !levels.empty() && levels.back().object;
      if (!is_key) continue;
      // The key as the reader decodes it (escapes and all).
      const QJsonArray holder = QJsonDocument::fromJson("[" + text.mid(start, i + 1 - start) + "]").array();
      const QString key = holder.isEmpty() ? QString() : holder.first().toString();
      Level& level = levels.back();
      if (!level.keys.insert(key).second) return path(key);
      level.key = key;
    }
  }
  return {};
}

}  // namespace

QByteArray PresetText(const EffectSettings& settings, std::optional<PictureSize> made_for) {
  // One line an effect, in the order of the window's tabs, each value
  // written by the JSON writer itself.
  std::string text = std::string("{\n  \"format\": \"") + kFormat + "\",\n  \"version\": " +
                     std::to_string(kPresetVersion);
  if (made_for)
    text += ",\n  \"" + std::string(kPictureSize) + "\": [" + std::to_string(made_for->width) + ", " +
            std::to_string(made_for->height) + "]";
  bool first = true;
  ForEachSetting(settings, [&](const SettingName& name, const auto&... fields) {
    if (name.kind == SettingKind::kSwitch) {
      // Each switch opens a new section, closing the one before it except for the first. This
      // relies on ForEachSetting visiting an effect's switch before its other settings; the last
      // section is closed after the loop.
      text += first ? ",\n  \"" : "},\n  \"";
      text += std::string(name.effect) + "\": {\"on\": ";
      first = false;
    } else {
      text += ", \"" + std::string(name.key) + "\": ";
    }
    text += JsonText(ValueOf(name, fields...), /*as_json=*/true);
  });
  text += "}\n}\n";
  return QByteArray::fromStdString(text);
}

EffectSettings SettingsFromPreset(const QByteArray& text) { return LookFromPreset(text).settings; }

Look LookFromPreset(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError)
    Refuse("not a preset: " + error.errorString().toStdString() + " at offset " + std::to_string(error.offset));
  if (!document.isObject()) Refuse("not a preset: the text is no JSON object");
  // Runs after the parse has succeeded, as RepeatedKey does not check syntax, and on the raw text,
  // because the parsed document no longer shows a repeat.
  if (const QString repeated = RepeatedKey(text); !repeated.isNull())
    Refuse("the key '" + Shown(repeated) + "' is given more than once");
  const QJsonObject root = document.object();

  const QJsonValue format = root.value(QStringLiteral("format"));
  if (format != QJsonValue(QString::fromLatin1(kFormat)))
    Refuse(std::string("not a preset: format must be \"") + kFormat + "\", not " +
           (format.isUndefined() ? std::string("missing") : JsonText(format)));
  const QJsonValue version = root.value(QStringLiteral("version"));
  if (version.isUndefined()) Refuse("version is missing");
  const double v = version.toDouble();
  if (!version.isDouble() || std::floor(v) != v) Refuse("version: " + JsonText(version) + " is not a whole number");
  // Tested before the key names are looked at, so a preset of a later version is refused for its
  // version and not for a key unknown here.
  if (v > kPresetVersion)
    Refuse("version " + JsonText(version) + " is newer than this animefx reads (" + std::to_string(kPresetVersion) +
           ")");
  if (v < 1) Refuse("version must be from 1 to " + std::to_string(kPresetVersion) + ", not " + JsonText(version));

  // Which keys each section may hold, for telling unknown ones.
  std::map<QString, std::set<QString>> known;
  // Visited for its names alone; its values are not used. A setting added to ForEachSetting is
  // thus accepted here without a second list.
  EffectSettings probe;
  ForEachSetting(probe, [&](const SettingName& name, auto&...) {
    known[Key(name.effect)].insert(name.key.empty() ? QStringLiteral("on") : Key(name.key));
  });
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it.key() == QLatin1String("format") || it.key() == QLatin1String("version") ||
        it.key() == QLatin1String(kPictureSize))
      continue;
    if (!known.count(it.key())) Refuse("unknown key '" + Shown(it.key()) + "'");
    if (!it.value().isObject()) Refuse(Shown(it.key()) + " must be an object, not " + JsonText(it.value()));
    const QJsonObject section = it.value().toObject();
    for (auto key = section.begin(); key != section.end(); ++key)
      if (!known[it.key()].count(key.key())) Refuse("unknown key '" + Shown(it.key()) + "." + Shown(key.key()) + "'");
  }

  EffectSettings settings;
  ForEachSetting(settings, [&](const SettingName& name, auto&... fields) {
    // A missing section reads as an empty object, so all its settings come out undefined and are
    // skipped like single missing keys.
    const QJsonValue value = root.value(Key(name.effect))
                                 .toObject()
                                 .value(name.key.empty() ? QStringLiteral("on") : Key(name.key));
    if (value.isUndefined()) return;  // keeps its design value
    ReadValue(KeyPath(name), name, value, fields...);
  });

  Look look{settings, std::nullopt};
  if (const QJsonValue size = root.value(QLatin1String(kPictureSize)); !size.isUndefined()) {
    const std::string what = kPictureSize;
    const QJsonArray wh = size.toArray();
    if (!size.isArray() || wh.size() != 2) Refuse(what + " takes [WIDTH, HEIGHT], not " + JsonText(size));
    int sides[2];
    for (int i = 0; i < 2; ++i) {
      // The same steps as in Whole, which cannot serve here because it takes its range from a
      // SettingKind. The bounds again come before the cast.
      const double d = wh[i].toDouble();
      if (!wh[i].isDouble() || std::floor(d) != d) Refuse(what + ": " + JsonText(wh[i]) + " is not a whole number");
      if (d < 1 || d > kMaxPresetSide)
        Refuse(OutOfRangeMessage(what, SettingRange{1, kMaxPresetSide}, JsonText(wh[i])));
      sides[i] = static_cast<int>(d);
    }
    look.made_for = PictureSize{sides[0], sides[1]};
  }
  return look;
}

EffectSettings FittedTo(const EffectSettings& settings, PictureSize made_for, int width, int height,
                        const std::function<bool(const SettingName&)>& keep) {
  EffectSettings fitted = settings;
  // Sizes of zero or less leave the settings unchanged, which also keeps Scaled from dividing by
  // zero.
  if (made_for.width <= 0 || made_for.height <= 0 || width <= 0 || height <= 0) return fitted;
  ForEachSetting(fitted, [&](const SettingName& name, auto&... fields) {
    // The lambda is compiled for settings of one field too, where xy[1] would not exist, hence the
    // compile-time test. X and Y scale separately: from 1920 × 1080 to 960 × 1620, the point (200,
    // 200) becomes (100, 300).
    if constexpr (sizeof...(fields) == 2) {
      if (name.kind != SettingKind::kPoint || (keep && keep(name))) return;
      int* xy[] = {&fields...};
      *xy[0] = Scaled(*xy[0], width, made_for.width);
      *xy[1] = Scaled(*xy[1], height, made_for.height);
    }
  });
  return fitted;
}

EffectSettings FittedTo(const Look& look, int width, int height) {
  return look.made_for ? FittedTo(look.settings, *look.made_for, width, height) : look.settings;
}

EffectSettings ReadPreset(const FilePath& path) { return ReadLook(path).settings; }

Look ReadLook(const FilePath& path) {
  // A preset is a few hundred bytes; anything far larger is no preset.
  constexpr std::uint64_t kLargest = 1 << 20;
  QByteArray text;
  try {
    // Refuses an oversized regular file by its size before reading it. When stat fails or the path
    // is something else, the decision is left to ReadRegularFile, which gets the same limit.
    if (struct stat st;
        ::stat(path.CString(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kLargest)
      Refuse(path.Quoted() + ": it is " + ByteSizeText(static_cast<std::uint64_t>(st.st_size)) +
             ", more than a preset holds (" + ByteSizeText(kLargest) + ")");
    text = ReadRegularFile(path, kLargest);
  } catch (const PictureError& e) {
    Refuse(e.what());
  }
  try {
    return LookFromPreset(text);
  } catch (const SettingError& e) {
    // LookFromPreset knows only the text, so the file's name is put in front of its message here.
    Refuse(path.Quoted() + ": " + e.what());
  }
}

EffectSettings ReadPreset(const QString& path) { return ReadPreset(FilePath::FromText(path)); }

Look ReadLook(const QString& path) { return ReadLook(FilePath::FromText(path)); }

void WritePreset(const EffectSettings& settings, const FilePath& path, std::optional<PictureSize> made_for) {
  const QByteArray text = PresetText(settings, made_for);
  try {
    // The callback reports success as an empty string. A write of fewer bytes than the text holds
    // counts as a failure and returns the device's error.
    ReplaceFile(path, [&text](QIODevice& device) {
      return device.write(text) == text.size() ? std::string() : device.errorString().toStdString();
    });
  } catch (const PictureError& e) {
    Refuse(e.what());
  }
}

void WritePreset(const EffectSettings& settings, const QString& path, std::optional<PictureSize> made_for) {
  WritePreset(settings, FilePath::FromText(path), made_for);
}

}  // namespace document
