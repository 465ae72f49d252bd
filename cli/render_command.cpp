#include "cli/render_command.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <new>

#include "document/picture_io.h"
#include "document/render.h"

namespace cli {
namespace {

using document::EffectSettings;

[[noreturn]] void Usage(const QString& message) { throw UsageError(message.toStdString()); }

long long ParseWhole(const QString& option, const QString& text) {
  static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]{1,12}$"));
  if (!whole.match(text).hasMatch()) Usage(QStringLiteral("--%1: '%2' is not a whole number").arg(option, text));
  return text.toLongLong();
}

int ParseInt(const QString& option, const QString& text, long long min, long long max) {
  const long long v = ParseWhole(option, text);
  if (v < min || v > max)
    Usage(QStringLiteral("--%1 must be from %2 to %3, not %4").arg(option).arg(min).arg(max).arg(text));
  return static_cast<int>(v);
}

constexpr long long kIntMin = -2147483648LL, kIntMax = 2147483647LL;

void ParsePoint(const QString& option, const QString& text, int& x, int& y) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 2) Usage(QStringLiteral("--%1 takes X,Y, not '%2'").arg(option, text));
  x = ParseInt(option, parts[0].trimmed(), kIntMin, kIntMax);
  y = ParseInt(option, parts[1].trimmed(), kIntMin, kIntMax);
}

document::Colour ParseColour(const QString& option, const QString& text) {
  static const QRegularExpression hex(QStringLiteral("^#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})$"));
  const auto m = hex.match(text);
  if (!m.hasMatch()) Usage(QStringLiteral("--%1 takes a colour #RRGGBB, not '%2'").arg(option, text));
  const uint r = m.captured(1).toUInt(nullptr, 16), g = m.captured(2).toUInt(nullptr, 16),
             b = m.captured(3).toUInt(nullptr, 16);
  return r | g << 8 | b << 16;  // 0x00BBGGRR, as the swatches keep colours
}

document::BleedStrength ParseStrength(const QString& text) {
  if (text == QLatin1String("weak")) return document::BleedStrength::kWeak;
  if (text == QLatin1String("normal")) return document::BleedStrength::kNormal;
  if (text == QLatin1String("strong")) return document::BleedStrength::kStrong;
  Usage(QStringLiteral("--bleed takes weak, normal or strong, not '%1'").arg(text));
}

bool IsStrength(const QString& text) {
  return text == QLatin1String("weak") || text == QLatin1String("normal") || text == QLatin1String("strong");
}

// --bleed takes its strength optionally: "--bleed", "--bleed=normal" and
// "--bleed normal" all work. The parser wants a value, so supply it.
QStringList WithBleedValue(const QStringList& arguments) {
  QStringList out;
  for (int i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("--")) {
      out += arguments.mid(i);
      break;
    }
    if (arguments[i] == QLatin1String("--bleed")) {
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

struct Options {
  QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                            QStringLiteral("Output file, or folder for several inputs."),
                            QStringLiteral("OUTPUT")};
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
  QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Show the version.")};
  QCommandLineOption bleed{QStringLiteral("bleed"),
                           QStringLiteral("Bleed (にじみ): weak, normal or strong; alone: weak."),
                           QStringLiteral("STRENGTH")};
  QCommandLineOption diffuse{QStringLiteral("diffuse"), QStringLiteral("Diffuse (ディフューズ).")};
  QCommandLineOption diffuse_low{QStringLiteral("diffuse-low"), QStringLiteral("Lowest luminance, 0-255 (40)."),
                                 QStringLiteral("N")};
  QCommandLineOption diffuse_high{QStringLiteral("diffuse-high"), QStringLiteral("Highest luminance, 0-255 (200)."),
                                  QStringLiteral("N")};
  QCommandLineOption diffuse_radius{QStringLiteral("diffuse-radius"),
                                    QStringLiteral("Radius (4); above 10 acts as 10."), QStringLiteral("N")};
  QCommandLineOption soft_focus{QStringLiteral("soft-focus"), QStringLiteral("Soft focus (ソフトフォーカス).")};
  QCommandLineOption soft_focus_radius{QStringLiteral("soft-focus-radius"), QStringLiteral("Blur radius (4)."),
                                       QStringLiteral("N")};
  QCommandLineOption soft_focus_opacity{QStringLiteral("soft-focus-opacity"), QStringLiteral("Opacity, 0-100 (25)."),
                                        QStringLiteral("N")};
  QCommandLineOption light{QStringLiteral("light"), QStringLiteral("Light (ライト): a gradient added to the picture.")};
  QCommandLineOption light_start{QStringLiteral("light-start"), QStringLiteral("Start point (0,0)."),
                                 QStringLiteral("X,Y")};
  QCommandLineOption light_end{QStringLiteral("light-end"), QStringLiteral("End point (200,200)."),
                               QStringLiteral("X,Y")};
  QCommandLineOption light_start_color{QStringLiteral("light-start-color"), QStringLiteral("Start colour (#4F3717)."),
                                       QStringLiteral("#RRGGBB")};
  QCommandLineOption light_end_color{QStringLiteral("light-end-color"), QStringLiteral("End colour (#000000)."),
                                     QStringLiteral("#RRGGBB")};
  QCommandLineOption light_opacity{QStringLiteral("light-opacity"), QStringLiteral("Opacity, 0-100 (75)."),
                                   QStringLiteral("N")};
  QCommandLineOption color_para{QStringLiteral("color-para"),
                                QStringLiteral("Colour para (色パラ): a gradient burnt into the picture.")};
  QCommandLineOption color_para_start{QStringLiteral("color-para-start"), QStringLiteral("Start point (0,0)."),
                                      QStringLiteral("X,Y")};
  QCommandLineOption color_para_end{QStringLiteral("color-para-end"), QStringLiteral("End point (200,200)."),
                                    QStringLiteral("X,Y")};
  QCommandLineOption color_para_start_color{QStringLiteral("color-para-start-color"),
                                            QStringLiteral("Start colour (#000000)."), QStringLiteral("#RRGGBB")};
  QCommandLineOption color_para_end_color{QStringLiteral("color-para-end-color"),
                                          QStringLiteral("End colour (#FFFFFF)."), QStringLiteral("#RRGGBB")};
  QCommandLineOption color_para_opacity{QStringLiteral("color-para-opacity"), QStringLiteral("Opacity, 0-100 (25)."),
                                        QStringLiteral("N")};
  QCommandLineOption glow{QStringLiteral("glow"), QStringLiteral("Glow (グロー).")};
  QCommandLineOption glow_low{QStringLiteral("glow-low"), QStringLiteral("Lowest luminance, 0-255 (200)."),
                              QStringLiteral("N")};
  QCommandLineOption glow_high{QStringLiteral("glow-high"), QStringLiteral("Highest luminance, 0-255 (255)."),
                               QStringLiteral("N")};
  QCommandLineOption glow_radius{QStringLiteral("glow-radius"), QStringLiteral("Radius (4)."), QStringLiteral("N")};
  QCommandLineOption glow_opacity{QStringLiteral("glow-opacity"), QStringLiteral("Opacity, 0-100 (100)."),
                                  QStringLiteral("N")};

  void AddTo(QCommandLineParser& parser) const {
    for (const QCommandLineOption* o : {&output,
                                        &help,
                                        &version,
                                        &bleed,
                                        &diffuse,
                                        &diffuse_low,
                                        &diffuse_high,
                                        &diffuse_radius,
                                        &soft_focus,
                                        &soft_focus_radius,
                                        &soft_focus_opacity,
                                        &light,
                                        &light_start,
                                        &light_end,
                                        &light_start_color,
                                        &light_end_color,
                                        &light_opacity,
                                        &color_para,
                                        &color_para_start,
                                        &color_para_end,
                                        &color_para_start_color,
                                        &color_para_end_color,
                                        &color_para_opacity,
                                        &glow,
                                        &glow_low,
                                        &glow_high,
                                        &glow_radius,
                                        &glow_opacity}) {
      parser.addOption(*o);
    }
  }
};

void Configure(QCommandLineParser& parser, const Options& options) {
  parser.setApplicationDescription(QStringLiteral("Renders the anime look onto picture files, without a window."));
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  options.AddTo(parser);
  parser.addPositionalArgument(QStringLiteral("INPUT"), QStringLiteral("Pictures to render."),
                               QStringLiteral("INPUT..."));
}

}  // namespace

RenderRequest ParseRenderArguments(const QStringList& arguments) {
  const Options o;
  QCommandLineParser parser;
  Configure(parser, o);
  if (!parser.parse(QStringList{QStringLiteral("animefx render")} + WithBleedValue(arguments)))
    Usage(parser.errorText());

  RenderRequest request;
  request.help = parser.isSet(o.help);
  request.version = parser.isSet(o.version);
  if (request.help || request.version) return request;

  EffectSettings& s = request.settings;
  auto given = [&](const QCommandLineOption& option) { return parser.isSet(option); };
  auto value = [&](const QCommandLineOption& option) { return parser.value(option); };
  auto name = [](const QCommandLineOption& option) { return option.names().constLast(); };

  if (given(o.bleed)) {
    s.bleed.on = true;
    s.bleed.strength = ParseStrength(value(o.bleed));
  }

  auto bound = [&](const QCommandLineOption& option, int& field, bool& on) {
    if (!given(option)) return;
    field = ParseInt(name(option), value(option), 0, 255);
    on = true;
  };
  auto percent = [&](const QCommandLineOption& option, int& field, bool& on) {
    if (!given(option)) return;
    field = ParseInt(name(option), value(option), 0, 100);
    on = true;
  };
  auto radius = [&](const QCommandLineOption& option, int& field, bool& on) {
    if (!given(option)) return;
    field = ParseInt(name(option), value(option), kIntMin, kIntMax);
    on = true;
  };
  auto point = [&](const QCommandLineOption& option, int& x, int& y, bool& on) {
    if (!given(option)) return;
    ParsePoint(name(option), value(option), x, y);
    on = true;
  };
  auto colour = [&](const QCommandLineOption& option, document::Colour& field, bool& on) {
    if (!given(option)) return;
    field = ParseColour(name(option), value(option));
    on = true;
  };

  s.diffuse.on = given(o.diffuse);
  bound(o.diffuse_low, s.diffuse.low, s.diffuse.on);
  bound(o.diffuse_high, s.diffuse.high, s.diffuse.on);
  radius(o.diffuse_radius, s.diffuse.radius, s.diffuse.on);

  s.soft_focus.on = given(o.soft_focus);
  radius(o.soft_focus_radius, s.soft_focus.radius, s.soft_focus.on);
  percent(o.soft_focus_opacity, s.soft_focus.opacity, s.soft_focus.on);

  auto gradient = [&](const QCommandLineOption& on, const QCommandLineOption& start, const QCommandLineOption& end,
                      const QCommandLineOption& start_colour, const QCommandLineOption& end_colour,
                      const QCommandLineOption& opacity, document::GradientSettings& g) {
    g.on = given(on);
    point(start, g.start_x, g.start_y, g.on);
    point(end, g.end_x, g.end_y, g.on);
    colour(start_colour, g.start_colour, g.on);
    colour(end_colour, g.end_colour, g.on);
    percent(opacity, g.opacity, g.on);
  };
  gradient(o.light, o.light_start, o.light_end, o.light_start_color, o.light_end_color, o.light_opacity, s.light);
  gradient(o.color_para, o.color_para_start, o.color_para_end, o.color_para_start_color, o.color_para_end_color,
           o.color_para_opacity, s.color_para);

  s.glow.on = given(o.glow);
  bound(o.glow_low, s.glow.low, s.glow.on);
  bound(o.glow_high, s.glow.high, s.glow.on);
  radius(o.glow_radius, s.glow.radius, s.glow.on);
  percent(o.glow_opacity, s.glow.opacity, s.glow.on);

  request.inputs = parser.positionalArguments();
  if (request.inputs.isEmpty()) Usage(QStringLiteral("no input picture given"));
  if (!given(o.output)) Usage(QStringLiteral("no output given (-o OUTPUT)"));
  request.output = value(o.output);
  if (request.output.isEmpty()) Usage(QStringLiteral("the output name is empty"));
  return request;
}

QString RenderHelpText() {
  const Options o;
  QCommandLineParser parser;
  Configure(parser, o);
  QString text = parser.helpText();
  // The parser names the program by its path; the command has a name.
  const qsizetype first_line_end = text.indexOf(QLatin1Char('\n'));
  text.replace(0, first_line_end, QStringLiteral("Usage: animefx render INPUT... -o OUTPUT [options]"));
  return text + QStringLiteral(
                    "\nNaming any option of an effect switches that effect on; values not given are the window's.\n"
                    "Several inputs, or an OUTPUT that is an existing folder, render each picture into that folder\n"
                    "under its own name. Exit status: 0 done, 1 a picture failed, 2 usage error.\n");
}

namespace {

void Print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  std::fflush(stream);
}

bool SameFile(const QString& a, const QString& b) {
  const QFileInfo fa(a), fb(b);
  if (!fa.exists() || !fb.exists()) return false;
  return fa.canonicalFilePath() == fb.canonicalFilePath();
}

}  // namespace

int RunRender(const QStringList& arguments, std::FILE* out, std::FILE* err, bool progress) {
  RenderRequest request;
  try {
    request = ParseRenderArguments(arguments);
  } catch (const UsageError& e) {
    Print(err,
          QStringLiteral("animefx render: %1\nTry 'animefx render --help'.\n").arg(QString::fromStdString(e.what())));
    return 2;
  }
  if (request.help) {
    Print(out, RenderHelpText());
    return 0;
  }
  if (request.version) {
    Print(out, QStringLiteral("animefx " ANIMEFX_VERSION "\n"));
    return 0;
  }

  const QFileInfo output_info(request.output);
  const bool into_folder = request.inputs.size() > 1 || output_info.isDir();
  if (into_folder && !output_info.isDir()) {
    Print(err,
          QStringLiteral("animefx render: with several inputs, -o must name an existing folder ('%1' is not one)\n")
              .arg(request.output));
    return 2;
  }
  if (!into_folder && document::WriteFormatFor(request.output).isEmpty()) {
    Print(err, QStringLiteral("animefx render: '%1': the output's extension names no colour picture format "
                              "(use .png, .bmp, .jpg, .ppm, ...)\n")
                   .arg(request.output));
    return 2;
  }

  document::AllowLargePictures();
  int status = 0;
  const int total = static_cast<int>(request.inputs.size());
  QSet<QString> written;  // outputs of earlier inputs, which a later one must not replace
  for (int i = 0; i < total; ++i) {
    const QString& input = request.inputs[i];
    const QString target = into_folder ? QDir(request.output).filePath(QFileInfo(input).fileName()) : request.output;
    if (progress && total > 1) Print(err, QStringLiteral("\r\033[K[%1/%2] %3").arg(i + 1).arg(total).arg(input));
    try {
      if (SameFile(input, target))
        throw document::PictureError(QStringLiteral("'%1' would overwrite its own input").arg(target).toStdString());
      const QString key = QFileInfo(target).absoluteFilePath();
      if (written.contains(key))
        throw document::PictureError(
            QStringLiteral("'%1' would overwrite the output of an earlier input of the same name")
                .arg(target)
                .toStdString());
      written.insert(key);
      imageops::Image picture = document::ReadPicture(input);
      const imageops::Image result = document::RenderPicture(std::move(picture), request.settings);
      document::WritePicture(result, target);
    } catch (const document::PictureError& e) {
      if (progress && total > 1) Print(err, QStringLiteral("\n"));
      Print(err, QStringLiteral("animefx render: %1\n").arg(QString::fromStdString(e.what())));
      status = 1;
    } catch (const std::bad_alloc&) {
      if (progress && total > 1) Print(err, QStringLiteral("\n"));
      Print(err, QStringLiteral("animefx render: not enough memory to render '%1'\n").arg(input));
      status = 1;
    }
  }
  if (progress && total > 1) Print(err, QStringLiteral("\n"));
  return status;
}

}  // namespace cli
