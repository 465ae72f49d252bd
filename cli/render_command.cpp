/*
 * Turns the bytes of a render command line into a checked request and carries it out. RunRender
 * drives it: ParseRenderArguments refuses malformed options with UsageError, PlanRender settles
 * which picture goes to which target, and one Renderer then takes the planned pictures in turn
 * from decoder through render to encoder. A video request leaves this path for RunVideoRender once
 * a preset has been saved. The effect options are generated from the table of settings and read
 * back by walking that table again, so both walks must visit the same entries in the same order. A
 * picture that fails with PictureError or for lack of memory marks the exit status, and the next
 * one is still tried.
 */
#include "cli/render_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>
#include <QSize>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>

#include "cli/argument_text.h"
#include "cli/exit_status.h"
#include "cli/render_plan.h"
#include "cli/reporter.h"
#include "cli/video_render.h"
#include "document/effect_table.h"
#include "document/layer_set.h"
#include "document/picture_error.h"
#include "document/picture_files.h"
#include "document/picture_formats.h"
#include "document/picture_io.h"
#include "document/picture_reader.h"
#include "document/preset.h"
#include "document/render.h"
#include "document/setting_fields.h"
#include "document/system_memory.h"
#include "imageops/parallel.h"

namespace cli {
namespace {

using document::EffectSettings;

// Messages keep the bytes of the arguments they quote (argument_text.h).
[[noreturn]] void Usage(const QString& message) { throw UsageError(ArgumentBytes(message).toStdString()); }

// Decides whether the word after a bare --bleed belongs to it. Any other word stays an argument of
// its own, so in "--bleed a.png" the file remains an input.
bool IsStrength(const QString& text) {
  return text == QLatin1String("weak") || text == QLatin1String("normal") || text == QLatin1String("strong");
}

// --bleed takes its strength optionally: "--bleed", "--bleed=normal" and
// "--bleed normal" all work. The parser wants a value, so supply it.
QStringList WithBleedValue(const QStringList& arguments) {
  QStringList out;
  for (int i = 0; i < arguments.size(); ++i) {
    // Everything after "--" is a positional argument, so the rest is copied as it stands; an input
    // named "--bleed" there is not rewritten.
    if (arguments[i] == QLatin1String("--")) {
      out += arguments.mid(i);
      break;
    }
    if (arguments[i] == QLatin1String("--bleed")) {
      // The strength is joined to the option and ++i steps over it, so it is not also taken for an
      // input: "--bleed strong a.png" becomes "--bleed=strong a.png", and "--bleed a.png" becomes
      // "--bleed=weak a.png".
      if (i + 1 < arguments.size() && IsStrength(arguments[i + 1])) {
        out << QStringLiteral("--bleed=") + arguments[++i];
      } else {
        out << QStringLiteral("--bleed=weak");
      }
      continue;
    }
    out << arguments[i];
  }
  return out;
}

// What each effect option says in the help: what it sets, its range and
// its design value.
QString EffectOptionHelp(const document::SettingName& name, const std::string& design) {
  const QString value = QString::fromStdString(design);
  switch (name.kind) {
    case document::SettingKind::kSwitch:
      // The effect named by a switch must be one that FindEffect knows, since the result is
      // dereferenced at once.
      return QString::fromUtf8(document::FindEffect(name.effect)->summary);
    case document::SettingKind::kBound:
      return QStringLiteral("%1 luminance, 0-255 (%2).")
          .arg(name.key == "low" ? QStringLiteral("Lowest") : QStringLiteral("Highest"), value);
    case document::SettingKind::kRadius:
      return QStringLiteral("Blur radius, any whole number (%1); above 10 acts as 10, below 0 as 0.").arg(value);
    case document::SettingKind::kPercent:
      return QStringLiteral("Opacity, 0-100 (%1).").arg(value);
    case document::SettingKind::kPoint:
      return QStringLiteral("%1 point (%2).")
          .arg(name.key == "start" ? QStringLiteral("Start") : QStringLiteral("End"), value);
    case document::SettingKind::kColour:
      return QStringLiteral("%1 colour (%2).")
          .arg(name.key == "start-color" ? QStringLiteral("Start") : QStringLiteral("End"), value);
    case document::SettingKind::kStrength:
      // Gives an empty text; MakeEffectOptions skips strengths before it asks for their help.
      break;
  }
  return {};
}

// The placeholder shown after an option in the help. A value name that is not empty is also what
// makes a QCommandLineOption expect a value, so the default N matters for bounds, radii and
// percentages too.
QString ValueName(document::SettingKind kind) {
  switch (kind) {
    case document::SettingKind::kPoint:
      return QStringLiteral("X,Y");
    case document::SettingKind::kColour:
      return QStringLiteral("#RRGGBB");
    default:
      return QStringLiteral("N");
  }
}

// One option of an effect's value, made from the table of settings.
struct EffectOption {
  document::SettingName name;
  QCommandLineOption option;
};

// Walks the settings of a default-constructed look, so the help quotes the design values. The
// order of the result is part of the contract: ParseRenderArguments steps through it with a
// counter while walking the same table, so an entry left out here must be left out there, and the
// vector may not be sorted or filtered.
std::vector<EffectOption> MakeEffectOptions() {
  std::vector<EffectOption> options;
  const EffectSettings design;
  document::ForEachSetting(design, [&](const document::SettingName& name, const auto&... fields) {
    if (name.kind == document::SettingKind::kStrength) return;  // the value of --bleed
    // A QCommandLineOption name may not begin with a dash, so the two leading dashes of the
    // option's spelling are cut off.
    const QString option_name = QString::fromStdString(document::OptionName(name)).mid(2);
    const QString help = EffectOptionHelp(name, document::SettingText(fields...));
    if (name.kind == document::SettingKind::kSwitch) {
      // Bleed is the one switch that takes a value. WithBleedValue has supplied one for a bare
      // --bleed before the parser sees it; the other switches take none.
      if (name.effect == "bleed") {
        options.push_back({name, QCommandLineOption(option_name, help, QStringLiteral("STRENGTH"))});
      } else {
        options.push_back({name, QCommandLineOption(option_name, help)});
      }
    } else {
      options.push_back({name, QCommandLineOption(option_name, help, ValueName(name.kind))});
    }
  });
  return options;
}

// The options of the command in one object, used both to register them and to look their values up
// after parsing. A new member must also be listed in AddTo, or the parser rejects it as unknown.
struct Options {
  QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                            QStringLiteral("Output file, or folder for several inputs."),
                            QStringLiteral("OUTPUT")};
  QCommandLineOption format{QStringLiteral("format"),
                            QStringLiteral("Output format: png, bmp, jpg, ppm, tif, webp, ...; for '-o -' png when "
                                           "absent, else the output's extension."),
                            QStringLiteral("FORMAT")};
  QCommandLineOption max_memory{QStringLiteral("max-memory"),
                                QStringLiteral("Memory a render may use, such as 4G or 512M (the memory the system "
                                               "has available)."),
                                QStringLiteral("SIZE")};
  QCommandLineOption preset{QStringLiteral("preset"),
                            QStringLiteral("Start from the look saved in a preset file; the effect options override "
                                           "its values."),
                            QStringLiteral("FILE")};
  QCommandLineOption save_preset{QStringLiteral("save-preset"),
                                 QStringLiteral("Save the look the options give as a preset file, '-' for "
                                                "standard output (inputs and -o may then be left out)."),
                                 QStringLiteral("FILE")};
  QCommandLineOption to_preset{QStringLiteral("to-preset"),
                               QStringLiteral("Video: the look of the last frame rendered, from the look of the "
                                              "first (--preset and the effect options); every value moves evenly "
                                              "from frame to frame, the switches stay the first look's."),
                               QStringLiteral("FILE")};
  // The default in the help comes from the constant itself, so the text follows when the constant
  // changes; the quality option below does the same.
  QCommandLineOption png_compression{
      QStringLiteral("png-compression"),
      QStringLiteral("PNG compression level, 0 (fastest) to 9 (smallest) (%1).").arg(document::kDefaultPngCompression),
      QStringLiteral("N")};
  QCommandLineOption strip_metadata{
      QStringLiteral("strip-metadata"),
      QStringLiteral("Write no metadata: by default EXIF, IPTC and XMP are kept in JPEG, PNG, TIFF and WebP outputs.")};
  QCommandLineOption quality{
      QStringLiteral("quality"),
      QStringLiteral("JPEG and WebP quality, 1 (smallest) to 100 (best), or 'lossless' for WebP (JPEG %1, WebP "
                     "lossless; WebP at 100 is lossless too).")
          .arg(document::kDefaultJpegQuality),
      QStringLiteral("N")};
  QCommandLineOption shard{QStringLiteral("shard"),
                           QStringLiteral("Render only part I of N equal parts of the work (1 <= I <= N): of several "
                                          "inputs, the I-th of N runs of them in command-line order; of a video, "
                                          "a run of its frames from key frame to key frame (a part may get none). "
                                          "The N parts together write each output once."),
                           QStringLiteral("I/N")};
  QCommandLineOption video_codec{QStringLiteral("video-codec"),
                                 QStringLiteral("Video: the FFmpeg encoder of the frames (libx264 for mp4, mkv and "
                                                "mov outputs when FFmpeg has it; libvpx-vp9 for webm)."),
                                 QStringLiteral("NAME")};
  QCommandLineOption crf{QStringLiteral("crf"),
                         QStringLiteral("Video: the encoder's constant-quality level (its own default)."),
                         QStringLiteral("N")};
  QCommandLineOption video_bitrate{QStringLiteral("video-bitrate"),
                                   QStringLiteral("Video: bits a second, such as 4M (the encoder's own choice)."),
                                   QStringLiteral("RATE")};
  QCommandLineOption pix_fmt{QStringLiteral("pix-fmt"),
                             QStringLiteral("Video: the FFmpeg pixel format of the frames written (yuv420p)."),
                             QStringLiteral("PIXELS")};
  QCommandLineOption frames{QStringLiteral("frames"),
                            QStringLiteral("Video: render only frames A to B, numbered from 0 (A- to the end)."),
                            QStringLiteral("A-B")};
  QCommandLineOption start_number{
      QStringLiteral("start-number"),
      QStringLiteral("Frame patterns such as frames/%05d.png: the number of the first frame (in: the lowest "
                     "there; out: 1)."),
      QStringLiteral("N")};
  QCommandLineOption frame_rate{QStringLiteral("frame-rate"),
                                QStringLiteral("Video from pictures: frames a second, such as 24 and 30000/1001 (25)."),
                                QStringLiteral("RATE")};
  QCommandLineOption quiet{QStringLiteral("quiet"),
                           QStringLiteral("Video: print no progress (frames done, frames a second, time left).")};
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
  QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Show the version.")};
  std::vector<EffectOption> effects = MakeEffectOptions();

  // The help lists options in the order they are added, so this list sets that order, with the
  // effect options last.
  void AddTo(QCommandLineParser& parser) const {
    for (const QCommandLineOption* o :
         {&output,    &format,       &max_memory, &png_compression, &quality, &strip_metadata, &preset,
          &to_preset, &save_preset,  &shard,      &video_codec,     &crf,     &video_bitrate,  &pix_fmt,
          &frames,    &start_number, &frame_rate, &quiet,           &help,    &version})
      parser.addOption(*o);
    for (const EffectOption& e : effects) parser.addOption(e.option);
  }
};

// Used for parsing and for the help text, so that both know the same options. ParseAsLongOptions
// makes "-crf 20" mean "--crf 20" instead of the three short options c, r and f. The positional
// argument only describes INPUT in the help; ParseRenderArguments itself checks that there is one.
void Configure(QCommandLineParser& parser, const Options& options) {
  parser.setApplicationDescription(QStringLiteral("Renders the anime look onto picture files, without a window."));
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  options.AddTo(parser);
  parser.addPositionalArgument(QStringLiteral("INPUT"), QStringLiteral("Pictures to render."),
                               QStringLiteral("INPUT..."));
}

}  // namespace

namespace {

// A size with an optional binary unit: "4G", "512MiB", "1.5g", "100000000".
std::uint64_t ParseMemory(const QString& option, const QString& text) {
  // At most fifteen digits before the point and three after it, then a unit in either case; "iB"
  // and "B" change nothing, so 4G, 4GB and 4GiB are the same size.
  static const QRegularExpression size(QStringLiteral("^([0-9]{1,15})(\\.[0-9]{1,3})?\\s*([KMGT]?)(i?B)?$"),
                                       QRegularExpression::CaseInsensitiveOption);
  const auto m = size.match(text);
  if (!m.hasMatch()) Usage(QStringLiteral("--%1 takes a size such as 4G or 512M, not '%2'").arg(option, text));
  const QString unit = m.captured(3).toUpper();
  // Each unit is ten more bits: K is at index 0 and shifts by 10, G at index 2 and shifts by 30,
  // so "1.5G" is 1.5 × 2^30 = 1610612736 bytes. No unit means plain bytes.
  const int shift = unit.isEmpty() ? 0 : 10 * (1 + QStringLiteral("KMGT").indexOf(unit));
  const long double value = (m.captured(1) + m.captured(2)).toDouble() * static_cast<long double>(1ULL << shift);
  // The upper bound lies below 2^63, so the conversion that follows is in range; fifteen digits
  // with T would otherwise exceed 64 bits. The lower bound refuses 0 and fractions such as 0.5.
  if (value < 1 || value > 9.0e18L) Usage(QStringLiteral("--%1 must be at least one byte, not '%2'").arg(option, text));
  return static_cast<std::uint64_t>(value);
}

Shard ParseShard(const QString& option, const QString& text) {
  // Nine digits always fit an int, so toInt cannot overflow on a text that matches.
  static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})/([0-9]{1,9})$"));
  const auto m = form.match(text);
  Shard shard;
  if (m.hasMatch()) {
    shard.index = m.captured(1).toInt();
    shard.count = m.captured(2).toInt();
  }
  // Refuses 0/4 and 5/4 as well as texts of another form. With 1 <= index <= count the count is at
  // least 1, which ShardOf needs because it divides by it.
  if (!m.hasMatch() || shard.index < 1 || shard.index > shard.count)
    Usage(QStringLiteral("--%1 takes I/N, whole numbers with 1 <= I <= N, not '%2'").arg(option, text));
  return shard;
}

// Returns the name in lower case, which the later comparisons with "jpg" and "jpeg" depend on. An
// empty answer from FormatRefusal means that the format can be written.
QByteArray ParseFormat(const QString& option, const QString& text) {
  const QByteArray name = text.toLower().toLatin1();
  if (const std::string refusal = document::FormatRefusal(name); !refusal.empty())
    Usage(QStringLiteral("--%1: %2 (it writes %3)")
              .arg(option, QString::fromStdString(refusal),
                   QString::fromLatin1(document::ColourWriteFormats().join(", "))));
  return name;
}

}  // namespace

// Returns why this encoding cannot go into this format, or an empty text when it can. It is asked
// twice: while parsing, when --format is given, and in RunRender for each planned picture, whose
// format may come from its extension.
std::string EncodingRefusal(const document::EncodeOptions& encoding, const QByteArray& format) {
  if (encoding.lossless && (format == "jpg" || format == "jpeg"))
    return "--quality=lossless: JPEG has no lossless mode; give a quality from 1 to 100, or write PNG or WebP";
  return {};
}

// The half-open range of items, counted from 0, that falls to a shard counted from 1. Each shard's
// end is the next one's first, so the parts cover the total without gap or overlap and differ by
// at most one item: 10 items in 3 parts have the boundaries 0, 3, 6 and 10. With fewer items than
// shards some ranges are empty; 2 items in 3 parts give 0, 0, 1, 2.
ShardRange ShardOf(const Shard& shard, std::int64_t total) {
  // floor(i * total / n) without the product overflowing: total = q*n + r.
  const std::int64_t n = shard.count, q = total / n, r = total % n;
  // The remainder is below n, and i is at most n, so with the nine digits ParseShard allows i * r
  // stays below 10^18 and fits 64 bits.
  auto boundary = [&](std::int64_t i) { return i * q + i * r / n; };
  return {boundary(shard.index - 1), boundary(shard.index)};
}

// Splits the frames from first up to but not including end, moving each inner boundary of the
// equal split to the nearest key frame. The keys must be in ascending order for the binary search.
// A boundary depends only on its number, so shards run separately agree on the frame where one
// stops and the next begins.
ShardRange ShardAtKeyFrames(const Shard& shard, std::int64_t first, std::int64_t end,
                            const std::vector<std::int64_t>& keys) {
  auto boundary = [&](int i) {
    // The outer boundaries are fixed, so the parts together cover the whole range even when no key
    // frame lies at its ends.
    if (i == 0) return first;
    if (i == shard.count) return end;
    // For frames 0 to 100, keys 0, 40 and 80 and three shards, the equal boundaries are 33 and 66.
    // The nearest keys are 40 and 80, so the shards take 0-40, 40-80 and 80-100, each end
    // exclusive.
    const std::int64_t equal = first + ShardOf({i, shard.count}, end - first).end;
    const auto at = std::lower_bound(keys.begin(), keys.end(), equal);
    // Where no key lies inside the range on one side, the end of the range or its first frame
    // stands in for it, so a boundary never leaves the range.
    const std::int64_t after = at != keys.end() && *at < end ? *at : end;
    const std::int64_t before = at != keys.begin() && *(at - 1) > first ? *(at - 1) : first;
    // A tie goes to the earlier frame. Two boundaries may meet and leave a shard empty: with a
    // single key at 0, the boundaries 33 and 66 of 100 frames move to 0 and 100, and the second of
    // three shards gets everything.
    return equal - before <= after - equal ? before : after;
  };
  return {boundary(shard.index - 1), boundary(shard.index)};
}

// Builds the whole request or throws UsageError. Preset files are read here because their values
// must be in place before the effect options are applied; the inputs are only named, not opened.
RenderRequest ParseRenderArguments(const QStringList& arguments) {
  const Options o;
  QCommandLineParser parser;
  Configure(parser, o);
  // The entry put in front stands where the parser expects the program's name, which it skips.
  if (!parser.parse(QStringList{QStringLiteral("animefx render")} + WithBleedValue(arguments)))
    Usage(parser.errorText());

  RenderRequest request;
  request.help = parser.isSet(o.help);
  request.quiet = parser.isSet(o.quiet);
  request.version = parser.isSet(o.version);
  // Returns before inputs and output are demanded, so the other fields are not filled in; callers
  // must test help and version first.
  if (request.help || request.version) return request;

  auto given = [&](const QCommandLineOption& option) { return parser.isSet(option); };
  auto name = [](const QCommandLineOption& option) { return option.names().constLast(); };
  // Every value of the option, each checked by `parse`; the last one counts.
  auto each = [&](const QCommandLineOption& option, auto parse) {
    // Earlier values are checked even though a later one replaces them, so "--crf x --crf 20" is
    // refused.
    for (const QString& text : parser.values(option)) parse(name(option), text);
  };
  // For options that name a file: a second one is refused instead of quietly replacing the first.
  auto once = [&](const QCommandLineOption& option) {
    if (parser.values(option).size() > 1)
      Usage(QStringLiteral("--%1 is given more than once; give one file").arg(name(option)));
    return parser.value(option);
  };

  // The look starts from the preset, when one is given; every effect option
  // then overrides the value it names.
  EffectSettings& s = request.settings;
  if (given(o.preset)) {
    try {
      const document::Look look = document::ReadLook(document::FilePath::FromBytes(ArgumentBytes(once(o.preset))));
      s = look.settings;
      // The picture size the preset was made for, if it holds one. SettingsFor needs it later to
      // fit the preset's points to each picture.
      request.preset_size = look.made_for;
    } catch (const document::SettingError& e) {
      throw UsageError(std::string("--preset: ") + e.what());
    }
  }
  if (given(o.to_preset)) {
    try {
      // The look of the last frame comes from this file alone; the effect options below change
      // only the first look.
      request.to_settings = document::ReadPreset(document::FilePath::FromBytes(ArgumentBytes(once(o.to_preset))));
    } catch (const document::SettingError& e) {
      throw UsageError(std::string("--to-preset: ") + e.what());
    }
  }
  if (given(o.save_preset)) {
    request.save_preset = once(o.save_preset);
    // An empty save_preset means that no preset is to be saved, so an empty name given by the user
    // has to be refused here or the option would be ignored.
    if (request.save_preset.isEmpty()) Usage(QStringLiteral("the preset file's name is empty"));
  }

  // The effect options, in the order of the table of settings that made
  // them; the bleed strength is the value of --bleed.
  std::size_t next = 0;
  bool* effect_on = nullptr;  // the switch of the effect being read
  try {
    // The walk of MakeEffectOptions again, now over the fields of the request's own settings, so
    // each value is stored where the table says. A point arrives as two fields, every other
    // setting as one.
    document::ForEachSetting(s, [&](const document::SettingName& setting, auto&... fields) {
      if (setting.kind == document::SettingKind::kStrength) return;
      // Remembers the switch even when it was not named itself, because a later option of the same
      // effect turns it on through this pointer. An effect's switch must therefore come before its
      // other settings in the table.
      if constexpr (sizeof...(fields) == 1) {
        // With a single field in the pack, the comma fold is a reference to that field.
        auto& field = (fields, ...);
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, bool>) effect_on = &field;
      }
      // The counter moves on for every entry, given or not; advancing it only for options that are
      // present would pair the following settings with the wrong options.
      const QCommandLineOption& option = o.effects[next++].option;
      if (!given(option)) return;
      *effect_on = true;  // naming any option of an effect switches it on
      // Remembered so that SettingsFor can tell FittedTo which points were typed and which came
      // from the preset.
      if (setting.kind == document::SettingKind::kPoint) request.points_given.insert(document::OptionName(setting));
      each(option, [&](const QString& n, const QString& text) {
        const std::string what = "--" + n.toStdString(), value = ArgumentBytes(text).toStdString();
        if constexpr (sizeof...(fields) == 2) {
          document::PointFromText(what, value, fields...);
        } else {
          auto& field = (fields, ...);
          using T = std::decay_t<decltype(field)>;
          // A plain switch has nothing more to read, as naming it has already set it through
          // effect_on. Only --bleed carries a value, which goes into the strength that the walk
          // itself skips.
          if constexpr (std::is_same_v<T, bool>) {
            if (setting.effect == "bleed") s.bleed.strength = document::StrengthFromText(what, value);
          } else if constexpr (std::is_same_v<T, document::Colour>) {
            field = document::ColourFromText(what, value);
          } else if constexpr (std::is_same_v<T, document::BleedStrength>) {
            // the value of --bleed, read with its switch
          } else {
            field = document::IntegerFromText(what, value, setting.kind);
          }
        }
      });
    });
  } catch (const document::SettingError& e) {
    // A bad effect value becomes a usage error, so RunRender answers it with exit status 2 before
    // anything is written.
    throw UsageError(e.what());
  }

  each(o.format, [&](const QString& n, const QString& text) { request.format = ParseFormat(n, text); });
  each(o.max_memory, [&](const QString& n, const QString& text) { request.max_memory = ParseMemory(n, text); });
  each(o.shard, [&](const QString& n, const QString& text) { request.shard = ParseShard(n, text); });
  each(o.video_codec, [&](const QString& n, const QString& text) {
    if (text.isEmpty()) Usage(QStringLiteral("--%1 takes an encoder's name").arg(n));
    request.video.codec = ArgumentBytes(text).toStdString();
  });
  each(o.crf, [&](const QString& n, const QString& text) {
    try {
      // The range is only a coarse check; the limits of the chosen encoder are not known here.
      request.video.crf = document::IntegerFromText("--" + n.toStdString(), ArgumentBytes(text).toStdString(), 0, 1000);
    } catch (const document::SettingError& e) {
      throw UsageError(e.what());
    }
  });
  each(o.video_bitrate, [&](const QString& n, const QString& text) {
    // Unlike in ParseMemory, units are decimal and their case counts: 4M is 4000000 bits a second
    // here but 4194304 bytes there, and "800K" is refused while "800k" is taken.
    static const QRegularExpression rate(QStringLiteral("^([0-9]{1,12})(\\.[0-9]{1,3})?([kMG]?)$"));
    const auto m = rate.match(text);
    const double value =
        m.hasMatch() ? (m.captured(1) + m.captured(2)).toDouble() * (m.captured(3) == QLatin1String("k")   ? 1e3
                                                                     : m.captured(3) == QLatin1String("M") ? 1e6
                                                                     : m.captured(3) == QLatin1String("G") ? 1e9
                                                                                                           : 1.0)
                     : 0;
    // A text that does not match has the value 0, so this one test refuses bad spelling, zero and
    // rates beyond 10^12.
    if (value < 1 || value > 1e12)
      Usage(QStringLiteral("--%1 takes bits a second such as 4M, 800k, 2500000, not '%2'").arg(n, text));
    request.video.bit_rate = static_cast<std::int64_t>(value);
  });
  each(o.frames, [&](const QString& n, const QString& text) {
    static const QRegularExpression range(QStringLiteral("^([0-9]{1,15})-([0-9]{1,15})?$"));
    const auto m = range.match(text);
    document::FrameRange frames;
    if (m.hasMatch()) {
      frames.first = m.captured(1).toLongLong();
      // The last frame is typed inclusively but stored exclusively: "10-19" gives first 10 and end
      // 20, ten frames. For "10-" the end stays as FrameRange was constructed.
      if (!m.captured(2).isEmpty()) frames.end = m.captured(2).toLongLong() + 1;
    }
    // Refuses a reversed range: "9-5" gives first 9 and end 6. "5-5" gives end 6 and is one frame.
    if (!m.hasMatch() || frames.end <= frames.first)
      Usage(
          QStringLiteral("--%1 takes A-B, frame numbers from 0 with A <= B (or A- to the end), not '%2'").arg(n, text));
    request.frames = frames;
  });
  each(o.start_number, [&](const QString& n, const QString& text) {
    try {
      request.start_number =
          document::IntegerFromText("--" + n.toStdString(), ArgumentBytes(text).toStdString(), 0, 999999999);
    } catch (const document::SettingError& e) {
      throw UsageError(e.what());
    }
  });
  each(o.frame_rate, [&](const QString& n, const QString& text) {
    static const QRegularExpression rate(QStringLiteral("^([0-9]{1,6})(/([0-9]{1,6}))?$"));
    const auto m = rate.match(text);
    // A text that does not match leaves the numerator 0, so the test below refuses it together
    // with "0" and "25/0". Without a slash the denominator is 1: "24" is 24/1.
    const int num = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int den = m.hasMatch() && !m.captured(3).isEmpty() ? m.captured(3).toInt() : 1;
    if (num <= 0 || den <= 0)
      Usage(QStringLiteral("--%1 takes frames a second such as 24 and 30000/1001, not '%2'").arg(n, text));
    request.frame_rate = std::pair<int, int>(num, den);
  });
  each(o.pix_fmt, [&](const QString& n, const QString& text) {
    if (text.isEmpty()) Usage(QStringLiteral("--%1 takes a pixel format's name").arg(n));
    request.video.pix_fmt = ArgumentBytes(text).toStdString();
  });
  each(o.png_compression, [&](const QString& n, const QString& text) {
    try {
      request.encoding.png_compression =
          document::IntegerFromText("--" + n.toStdString(), ArgumentBytes(text).toStdString(), 0, 9);
    } catch (const document::SettingError& e) {
      throw UsageError(e.what());
    }
  });

  request.strip_metadata = given(o.strip_metadata);
  // A number and 'lossless' undo each other, so that the last value given decides: after
  // "--quality 80 --quality lossless" no number is left, and the other way round the lossless flag
  // is off.
  each(o.quality, [&](const QString& n, const QString& text) {
    if (text == QLatin1String("lossless")) {
      request.encoding.lossless = true;
      request.encoding.quality.reset();
      return;
    }
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,3}$"));
    // Anything but one to three digits counts as 0 and fails the range test with the true 0, so
    // signs and spaces are refused too.
    const int value = number.match(text).hasMatch() ? text.toInt() : 0;
    if (value < 1 || value > 100)
      Usage(QStringLiteral("--%1 takes a quality from 1 to 100 or 'lossless', not '%2'").arg(n, text));
    request.encoding.quality = value;
    request.encoding.lossless = false;
  });
  // Possible only when --format fixes the format. Otherwise it is known once the targets are
  // planned, and RunRender makes this check for each picture.
  if (request.encoding.lossless && !request.format.isEmpty())
    if (const std::string refusal = EncodingRefusal(request.encoding, request.format); !refusal.empty())
      Usage(QString::fromStdString(refusal));

  // From here on the checks concern inputs and output. A command line that only saves a preset has
  // neither and returns with no inputs, which is RunRender's sign to stop once the preset is
  // written.
  request.inputs = parser.positionalArguments();
  // Saving a preset is a command of its own when no picture is named.
  if (request.inputs.isEmpty() && !request.save_preset.isEmpty() && !given(o.output)) return request;
  if (request.inputs.isEmpty()) Usage(QStringLiteral("no input picture given"));
  if (!given(o.output)) Usage(QStringLiteral("no output given (-o OUTPUT)"));
  // The parser's value() would return the last of several, so a repeated output has to be caught
  // by counting.
  if (parser.values(o.output).size() > 1) Usage(QStringLiteral("-o is given more than once; give one output"));
  request.output = parser.value(o.output);
  if (request.output.isEmpty()) Usage(QStringLiteral("the output name is empty"));
  // Catches an argument such as "" from a shell variable that is not set.
  for (const QString& input : request.inputs)
    if (input.isEmpty()) Usage(QStringLiteral("an input name is empty"));
  return request;
}

// The option list comes from the same Configure as parsing does, and the limits and formats below
// it from the constants and functions the render itself uses, so the help changes along with them.
QString RenderHelpText() {
  const Options o;
  QCommandLineParser parser;
  Configure(parser, o);
  QString text = parser.helpText();
  // The parser names the program by its path; the command has a name.
  const qsizetype first_line_end = text.indexOf(QLatin1Char('\n'));
  text.replace(0, first_line_end, QStringLiteral("Usage: animefx render INPUT... -o OUTPUT [options]"));

  EffectSettings all;
  // With every effect on, the memory figures computed below are those of the "all six effects"
  // sentence.
  for (const document::EffectRow& row : document::kEffects) row.on(all) = true;
  QStringList read;
  for (const document::ReadFormat& format : document::ReadFormats()) read << QString::fromLatin1(format.name);
  const QString read_formats = read.join(QStringLiteral(", "));
  auto need = [&](int side) {
    return QString::fromStdString(document::ByteSizeText(document::RenderMemoryNeeded(side, side, all)));
  };
  // The arg calls belong to this literal alone, so a percent sign in the options' own help is left
  // as it is. They fill the lowest markers still open: first %1, then %2 and %3 together, then %4,
  // then %5 and %6.
  return text + QStringLiteral(
                    "\nNaming any option of an effect switches that effect on; values not given are the window's.\n"
                    "Several inputs, or an OUTPUT that is an existing folder, render each picture into that folder\n"
                    "under its own name (with --format, under that format's extension). An INPUT of '-' reads\n"
                    "the picture from standard input; '-o -' writes it to standard output.\n"
                    "Every target is worked out before anything is rendered: one that is the same file as an\n"
                    "input or as another target, or that exists and is not a regular file, is refused, and the\n"
                    "other pictures are still rendered. A file is replaced only once its new content is complete.\n"
                    "Memory: a render holds %1 full pictures of 4 bytes a pixel (the source and the result; the\n"
                    "effects' layers are made a band of rows at a time);\n"
                    "with all six effects about %2 at 16384 x 16384, %3 at 4096 x 4096. A picture whose render\n"
                    "needs more than the memory available (or --max-memory) is refused before it is decoded.\n"
                    "Pictures up to 16384 x 16384 pixels (%4 pixels) are taken.\n"
                    "Video: a video INPUT (.mp4, .mkv, .mov, .webm, ...) renders every frame as the still render of\n"
                    "that frame into the video OUTPUT (.mp4, .mkv, .mov, .webm), keeping its time stamps, frame rate,\n"
                    "colour description and rotation, and copying its audio and subtitle streams untouched. Frames\n"
                    "are numbered from 0. A damaged stream stops the render with the frame and FFmpeg's reason.\n"
                    "Formats read: %5.\nFormats written: %6.\n"
                    "Exit status: 0 done, 1 a picture failed, 2 usage error.\n")
                    .arg(document::kRenderPictures)
                    .arg(need(16384), need(4096))
                    .arg(document::kMaxPixels)
                    .arg(read_formats, QString::fromLatin1(document::ColourWriteFormatNames().join(", ")));
}

namespace {

// Writes a text of the command's own (the help, the version) on standard
// output; a failed write is reported and fails the command.
int WriteOwnText(std::FILE* out, const std::string& text, const std::string& what, Reporter& report) {
  // Cleared so that an error left by an earlier call is not reported as the reason; if the write
  // fails without setting it, the message falls back to EIO.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // A short text may wait in the stream's buffer until the flush, so a full disk can show up only
  // here. The flush is therefore tested as well as the count fwrite returned.
  if (std::fflush(out) == 0 && written && !std::ferror(out)) return kDone;
  report.Error("cannot write " + what + " to standard output: " + document::ErrorText(errno != 0 ? errno : EIO));
  return kFailed;
}

std::string SizeOf(int width, int height) { return std::to_string(width) + " x " + std::to_string(height) + " pixels"; }

// A picture that cannot go to its target for the whole command line's sake:
// a usage error.
struct NoFit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Renders pictures one at a time under a single memory budget. It keeps references to the request,
// the plan and the reporter, which must outlive it. RunRender makes one for the whole command
// line, and a picture that throws does not stop it from taking the next.
class Renderer {
 public:
  // Rows of the rings a picture goes through from the decoder to the
  // encoder.
  static constexpr int kRingRows = 128;

  Renderer(const RenderRequest& request, const RenderPlan& plan, std::FILE* in, std::FILE* out, Reporter& report)
      : request_(request), plan_(plan), in_(in), out_(out), report_(report) {
    // Read once, before the first picture, so that every picture is measured against the same
    // figure.
    budget_ = request.max_memory ? *request.max_memory : document::AvailableMemory();
    // The render's threads run beside a decoder and an encoder: one that
    // waits sleeps at once instead of spinning on a processor they need.
    imageops::SetSpinWhileWaiting(false);
    document::LimitDecoderMemory(budget_);
  }

  // Renders one planned picture. Throws PictureError, std::bad_alloc, NoFit.
  void Render(const PlannedPicture& picture) {
    const std::string name =
        picture.input == "-" ? "standard input" : document::FilePath::FromBytes(picture.input).Quoted();
    std::unique_ptr<document::PictureDecoder> decoder;
    // The file's bytes are held while it is decoded: no more than the memory
    // the render may take are read.
    const std::uint64_t limit = std::min(document::kMaxFileBytes, budget_);
    // Says where the limit comes from; left empty when the fixed file size limit, not the budget,
    // is what applies.
    const std::string bound = budget_ >= document::kMaxFileBytes ? std::string()
                              : request_.max_memory              ? "that --max-memory allows"
                                                                 : "the system has available";
    Reading(name, [&] {
      if (picture.input == "-") {
        decoder =
            std::make_unique<document::PictureDecoder>(document::ReadStream(fileno(in_), name, limit, bound), name);
      } else {
        const auto path = document::FilePath::FromBytes(picture.input);
        decoder = std::make_unique<document::PictureDecoder>(document::ReadRegularFile(path, limit, bound), name,
                                                             path.Suffix());
      }
    });
    // The size is checked before any pixel is decoded. A decoder that cannot tell its size yet
    // gives an invalid one, and the check is made after decoding instead.
    const QSize announced = decoder->AnnouncedSize();
    if (announced.isValid()) CheckFits(*decoder, picture, announced);
    // The picture goes from the decoder through the render to the encoder
    // as rows, each side taking them as the one before makes them. A JPEG is
    // decoded into a ring of rows on a thread of its own; the others are
    // decoded whole first. A JPEG is written from a ring of the render's
    // rows; the others once the whole picture is made.
    const bool jpeg_out = picture.format == "jpg" || picture.format == "jpeg";
    // A JPEG is decoded by rows when the target is a JPEG or some effect is on. With every effect
    // off and another target format, it is decoded whole like the rest.
    const bool by_rows = decoder->DecodesRows() && (jpeg_out || SettingsFor(announced).AnyOn());
    imageops::Image whole;
    std::optional<document::BackgroundDecode> decoding;
    document::PictureInProgress source;
    if (by_rows) {
      decoding.emplace(*decoder, kRingRows);
      source = decoding->Picture();
    } else {
      Reading(name, [&] { whole = decoder->Decode(); });
      source = document::PictureInProgress::Whole(whole);
    }
    const QSize size(source.rows.width, source.rows.height);
    // Catches both a size that was not announced and a picture that turned out other than
    // announced, so no render starts on an unchecked size.
    if (size != announced) CheckFits(*decoder, picture, size);
    // A JPEG holds one frame and no transparency; its decoder is still at
    // work and is asked for nothing more than its bytes.
    if (!by_rows)
      if (const std::string frames = document::FramesNotice(name, decoder->FrameCount()); !frames.empty())
        report_.Notice(frames);
    document::PictureMetadata metadata;
    // Has to happen while the decoder still holds the file's bytes. Metadata that cannot be read
    // costs only a notice; the picture is written without it.
    if (!request_.strip_metadata && document::PictureMetadata::FormatHolds(picture.format)) {
      std::string problem;
      metadata = document::PictureMetadata::FromFile(decoder->Bytes(), decoder->Format(), &problem);
      if (!problem.empty())
        report_.Notice("the metadata of " + name + " cannot be read (" + problem + "); " + TargetName(picture) +
                       " is written without it");
    }
    // Also taken before the decoder is released. A null image stands for no transparency to keep,
    // as for every picture decoded by rows.
    const QImage transparency =
        !by_rows && document::HoldsTransparency(picture.format) ? decoder->Transparency() : QImage();
    // The file's bytes go as soon as nothing reads them.
    if (!by_rows) decoder.reset();

    // The settings are fitted to the size the source really has, which need not be the announced
    // one.
    document::BackgroundRender render(source, SettingsFor(size), jpeg_out ? kRingRows : 0);
    std::string problem;
    QByteArray bytes;
    try {
      // For standard output the encoded picture is collected in memory first and sent only at the
      // end of this method.
      if (picture.target == "-")
        bytes = document::EncodedPictureKeeping(render.Picture(), picture.format, "to standard output",
                                                request_.encoding, metadata, problem, transparency);
      else
        problem = document::WritePictureKeeping(render.Picture(), document::FilePath::FromBytes(picture.target),
                                                picture.format, request_.encoding, metadata, transparency);
    } catch (...) {
      // Why the picture could not be written: a damaged picture, then a
      // failed render, then the write's own reason.
      render.Cancel();
      // If one of the two Finish calls throws, its exception takes the place of the one being
      // handled. The plain throw is reached only when neither does, and then the write's own
      // reason stands.
      if (decoding) Reading(name, [&] { decoding->Finish(); });
      render.Finish();
      throw;
    }
    // After a write that succeeded the decoder is likewise asked first, so that damage in the
    // input is reported ahead of a render that failed because of it.
    if (decoding) Reading(name, [&] { decoding->Finish(); });
    render.Finish();
    // Released only once the render has finished with the rows. The background decoding goes
    // before the decoder it was built on.
    decoding.reset();
    decoder.reset();
    if (picture.target == "-") {
      // Reached only when decoding and rendering have both finished without an exception, so a
      // damaged picture leaves no partial output on the stream.
      std::fflush(out_);
      document::WriteStream(fileno(out_), bytes, "to standard output");
    }
    // The picture itself has been written by now, so lost metadata is a notice and leaves the exit
    // status alone.
    if (!problem.empty())
      report_.Notice("the metadata of " + name + " cannot be written (" + problem + "); " + TargetName(picture) +
                     " is written without it");
  }

 private:
  // Reads or decodes. The toolkit's decoders, loaded on first use, fail
  // without a word when the process has no file descriptor left: the
  // picture then seems no picture at all. That is told as what it is.
  template <typename Work>
  static void Reading(const std::string& name, Work work) {
    // Only a PictureError is looked at again; other exceptions, such as bad_alloc, pass through
    // unchanged.
    try {
      work();
    } catch (const document::PictureError&) {
      if (const int error = DescriptorShortage(); error != 0)
        throw document::PictureError("cannot read " + name + ": " + document::ErrorText(error));
      throw;
    }
  }

  // EMFILE or ENFILE when a few more descriptors cannot be had, else 0.
  static int DescriptorShortage() {
    // The descriptors are held open together. Opening and closing them one by one would succeed
    // four times with a single one free and hide the shortage.
    int fds[4];
    int opened = 0, error = 0;
    for (; opened < 4; ++opened) {
      fds[opened] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fds[opened] < 0) {
        error = errno;
        break;
      }
    }
    // Closes only those that were opened; the entries from opened on hold no descriptor. The error
    // was copied beforehand, since close may change errno.
    for (int i = 0; i < opened; ++i) ::close(fds[i]);
    // Any other reason for the failed open, such as a missing /dev/null, counts as no shortage,
    // and the caller's original error stands.
    return error == EMFILE || error == ENFILE ? error : 0;
  }

  // The look for a picture of that size: a preset's points fitted to it.
  document::EffectSettings SettingsFor(QSize size) const {
    // Without a size from a preset there is nothing to fit to, so every picture gets the same
    // settings.
    if (!request_.preset_size) return request_.settings;
    return document::FittedTo(request_.settings, *request_.preset_size, size.width(), size.height(),
                              [this](const document::SettingName& name) {
                                return request_.points_given.count(document::OptionName(name)) > 0;
                              });
  }

  static std::string TargetName(const PlannedPicture& picture) {
    return picture.target == "-" ? "standard output" : document::FilePath::FromBytes(picture.target).Quoted();
  }

  // Before the picture is decoded: the layer set's limit, the output
  // format's and the memory the work needs.
  void CheckFits(const document::PictureDecoder& decoder, const PlannedPicture& picture, QSize size) const {
    // Throws when the picture cannot be taken, checking the cheap limits before the memory. Render
    // calls it with the announced size and again if the real one differs.
    const int w = size.width(), h = size.height();
    decoder.CheckSize(size);
    // The planned format must be one that FindWriteFormat knows, since the result is dereferenced.
    const document::WriteFormat& format = *document::FindWriteFormat(picture.format);
    if (const std::string problem = document::CapacityProblem(format, w, h); !problem.empty()) {
      const std::string target =
          picture.target == "-" ? "standard output" : document::FilePath::FromBytes(picture.target).Quoted();
      const std::string message = "cannot write " + decoder.Name() + " (" + SizeOf(w, h) + ") to " + target + ": " +
                                  problem + "; choose another format";
      // Among pictures going into a folder this is one picture's failure and the others go on.
      // With an output of its own, the command line as given cannot work, so NoFit ends the run as
      // a usage error.
      if (plan_.into_folder) throw document::PictureError(message);
      throw NoFit(message);
    }
    const std::uint64_t picture_bytes = imageops::Image::ByteCountFor(w, h);
    // A picture decoded whole gives up its file before the render starts, so the two phases do not
    // add up and the larger one counts: 300 MB to decode and 500 MB to render need 500 MB. Decoded
    // by rows, both run at once, and a 20 MB file makes that 520 MB.
    const std::uint64_t decoding = decoder.FileBytes() + decoder.DecodeMemoryNeeded(size) + document::kProgramMemory;
    const std::uint64_t rendering = document::RenderMemoryNeeded(w, h, request_.settings) +
                                    (picture.target == "-" ? picture_bytes : 0);  // the encoded copy
    // A picture decoded a row at a time is rendered while the file is held.
    const std::uint64_t needed =
        decoder.DecodesRows() ? decoder.FileBytes() + rendering : std::max(decoding, rendering);
    if (needed > budget_)
      throw document::PictureError(decoder.Name() + " (" + SizeOf(w, h) + ") needs about " +
                                   document::ByteSizeText(needed) + " of memory to render, more than the " +
                                   document::ByteSizeText(budget_) +
                                   (request_.max_memory ? " that --max-memory allows" : " the system has available"));
  }

  const RenderRequest& request_;
  const RenderPlan& plan_;
  std::FILE* in_;
  std::FILE* out_;
  Reporter& report_;
  // Bytes one picture may take. It bounds the file read, the decoder and the estimate in
  // CheckFits.
  std::uint64_t budget_;
};

}  // namespace

// Parses and plans first, so a command line refused there has written nothing. After that, status
// moves only from kDone to kFailed while the work goes on, and the usage errors found later return
// at once.
int RunRender(const QByteArrayList& arguments, std::FILE* in, std::FILE* out, std::FILE* err, bool progress) {
  Reporter report(err, progress);
  RenderRequest request;
  RenderPlan plan;
  try {
    QStringList texts;
    for (const QByteArray& argument : arguments) texts << ArgumentText(argument);
    request = ParseRenderArguments(texts);
    // Help and version requests come back from parsing without inputs or output, so neither the
    // video checks nor the plan may look at them.
    if (!request.help && !request.version && IsVideoRender(request)) {
      CheckVideoRequest(request);
    } else if (!request.help && !request.version) {
      // With no inputs the command only saves a preset, and --to-preset is let through.
      if (request.to_settings && !request.inputs.isEmpty())
        throw UsageError("--to-preset moves a look over the frames of a clip; a picture has one look");
      QByteArrayList inputs;
      for (const QString& input : request.inputs) inputs << ArgumentBytes(input);
      plan = PlanRender(inputs, ArgumentBytes(request.output), request.format, fileno(in),
                        ArgumentBytes(request.save_preset));
    }
  } catch (const UsageError& e) {
    report.UsageError(e.what());
    return kUsageError;
  } catch (const document::PictureError& e) {  // video support missing
    report.Error(e.what());
    return kFailed;
  }
  if (request.help) return WriteOwnText(out, RenderHelpText().toStdString(), "the help", report);
  if (request.version) return WriteOwnText(out, "animefx " ANIMEFX_VERSION "\n", "the version", report);

  int status = kDone;
  if (!request.save_preset.isEmpty()) {
    try {
      if (request.save_preset == QLatin1String("-")) {
        // WriteStream is given the descriptor beneath the stream, so whatever the stream still
        // buffers has to go out first to keep the order.
        std::fflush(out);
        document::WriteStream(fileno(out), document::PresetText(request.settings, request.preset_size),
                              "to standard output");
      } else {
        document::WritePreset(request.settings, document::FilePath::FromBytes(ArgumentBytes(request.save_preset)),
                              request.preset_size);
      }
    } catch (const document::SettingError& e) {
      report.Error(e.what());
      status = kFailed;
    } catch (const document::PictureError& e) {
      report.Error(e.what());
      status = kFailed;
    }
  }
  if (request.inputs.isEmpty()) return status;
  // A video is rendered only if the preset asked for was saved. Still pictures go on after a
  // preset that failed, and the exit status then reports the failure.
  if (IsVideoRender(request)) return status == kDone ? RunVideoRender(request, report) : status;

  // Every planned picture is checked before the first is rendered and before the plan is cut to a
  // shard, so one JPEG target under --quality=lossless refuses the command in all shards alike.
  for (const PlannedPicture& picture : plan.pictures) {
    if (const std::string refusal = EncodingRefusal(request.encoding, picture.format); !refusal.empty()) {
      report.UsageError(refusal);
      return kUsageError;
    }
  }
  document::AllowLargePictures();
  // A shard plans every picture (so that no target is another shard's
  // input) and renders its own run of them; the others are left alone.
  if (request.shard) {
    // Refused pictures count in the split as well, so every shard cuts the same list and each
    // refusal is reported by one shard only.
    const ShardRange part = ShardOf(*request.shard, static_cast<std::int64_t>(plan.pictures.size()));
    // The tail goes first; erasing the head first would shift the pictures and make part.end point
    // too far.
    plan.pictures.erase(plan.pictures.begin() + part.end, plan.pictures.end());
    plan.pictures.erase(plan.pictures.begin(), plan.pictures.begin() + part.first);
  }
  // All refusals are told before the first render starts; the loop below then passes over these
  // pictures.
  for (const PlannedPicture& picture : plan.pictures) {
    if (picture.refusal.empty()) continue;
    report.Error(picture.refusal);
    status = kFailed;
  }

  Renderer renderer(request, plan, in, out, report);
  // Includes the refused pictures, so the progress keeps to planned positions: with the second of
  // three refused it shows 1 of 3, then 3 of 3.
  const int total = static_cast<int>(plan.pictures.size());
  for (int i = 0; i < total; ++i) {
    const PlannedPicture& picture = plan.pictures[static_cast<std::size_t>(i)];
    if (!picture.refusal.empty()) continue;
    const std::string input =
        picture.input == "-" ? "standard input" : document::FilePath::FromBytes(picture.input).Display();
    report.Progress(i + 1, total, input);
    try {
      renderer.Render(picture);
    } catch (const NoFit& e) {
      // Ends the run at once, since the output the user chose cannot take the picture.
      report.Error(e.what());
      return kUsageError;
    } catch (const document::PictureError& e) {
      report.Error(e.what());
      status = kFailed;
    } catch (const std::bad_alloc&) {
      // Unwinding has freed what this picture held, so a smaller one after it may still succeed.
      report.Error("not enough memory to render " +
                   (picture.input == "-" ? input : document::FilePath::FromBytes(picture.input).Quoted()));
      status = kFailed;
    }
  }
  report.EndProgress();
  return status;
}

// Turns each text into bytes the way file names are and runs the byte version, reading from the
// process's own standard input.
int RunRender(const QStringList& arguments, std::FILE* out, std::FILE* err, bool progress) {
  QByteArrayList bytes;
  for (const QString& argument : arguments) bytes << document::FilePath::FromText(argument).Bytes();
  return RunRender(bytes, stdin, out, err, progress);
}

}  // namespace cli
