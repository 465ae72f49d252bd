/*
 * Parses and checks a join command line, then hands the segments, the output and the optional
 * audio source to JoinVideo. RunJoin works in a fixed order: parse, help, usage checks, then the
 * join itself, so nothing is opened while the command line is still in doubt. Failures come back
 * as an exit status, each with a message through the Reporter.
 */
#include "cli/join_command.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <new>

#include "cli/argument_text.h"
#include "cli/exit_status.h"
#include "cli/reporter.h"
#include "document/picture_error.h"
#include "document/video_files.h"

namespace cli {
namespace {

// The same objects are registered by Configure and asked for in RunJoin. An option added here must
// also go into Configure's list, or the parser will not know it.
struct JoinOptions {
  QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                            QStringLiteral("The joined video (.mp4, .mkv, .mov, .webm)."), QStringLiteral("OUTPUT")};
  QCommandLineOption audio_from{QStringLiteral("audio-from"),
                                QStringLiteral("Copy the audio and subtitle streams of this file (the clip the "
                                               "segments were rendered from)."),
                                QStringLiteral("FILE")};
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
};

void Configure(QCommandLineParser& parser, const JoinOptions& o) {
  parser.setApplicationDescription(
      QStringLiteral("Puts the segments that shards of a render wrote (animefx render --shard) end to end."));
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const QCommandLineOption* option : {&o.output, &o.audio_from, &o.help}) parser.addOption(*option);
  parser.addPositionalArgument(QStringLiteral("SEGMENT"), QStringLiteral("Segments, in order."),
                               QStringLiteral("SEGMENT..."));
}

}  // namespace

QString JoinHelpText() {
  const JoinOptions o;
  QCommandLineParser parser;
  Configure(parser, o);
  QString text = parser.helpText();
  const qsizetype first_line_end = text.indexOf(QLatin1Char('\n'));
  // The parser's first line names the program by how it was started, so everything up to the first
  // line break is replaced by the command's own usage.
  text.replace(0, first_line_end, QStringLiteral("Usage: animefx join -o OUTPUT [--audio-from FILE] SEGMENT..."));
  return text + QStringLiteral(
                    "\nThe packets are copied, not encoded again; each segment's times continue from the end of\n"
                    "the one before. Every segment is checked first: one that is missing, cannot be read, or\n"
                    "holds another number of frames than it was written with is named, and nothing is written.\n"
                    "The output is replaced only once complete.\n"
                    "Exit status: 0 done, 1 a segment or the output failed, 2 usage error.\n");
}

int RunJoin(const QByteArrayList& arguments, std::FILE* out, std::FILE* err) {
  Reporter report(err, false, "join");
  const JoinOptions o;
  QCommandLineParser parser;
  Configure(parser, o);
  // QCommandLineParser takes the first entry for the program's name and skips it; without this
  // entry the first real argument would be lost.
  QStringList texts{QStringLiteral("animefx join")};
  for (const QByteArray& argument : arguments) texts << ArgumentText(argument);
  if (!parser.parse(texts)) {
    report.UsageError(ArgumentBytes(parser.errorText()).toStdString());
    return kUsageError;
  }
  // Help is answered before the output and the segments are asked for, so it works on an otherwise
  // empty command line.
  if (parser.isSet(o.help)) {
    const std::string help = JoinHelpText().toStdString();
    std::fwrite(help.data(), 1, help.size(), out);
    return std::fflush(out) == 0 ? kDone : kFailed;
  }
  if (!parser.isSet(o.output) || parser.values(o.output).size() > 1 || parser.value(o.output).isEmpty()) {
    report.UsageError("give the joined video's name once (-o OUTPUT)");
    return kUsageError;
  }
  const QStringList names = parser.positionalArguments();
  if (names.isEmpty()) {
    report.UsageError("no segments given");
    return kUsageError;
  }
  const auto output = document::FilePath::FromBytes(ArgumentBytes(parser.value(o.output)));
  if (!document::IsVideoOutputName(output)) {
    report.UsageError(output.Quoted() + ": the joined video goes into a video file (.mp4, .mkv, .mov, .webm)");
    return kUsageError;
  }
  std::vector<document::FilePath> segments;
  for (const QString& name : names) segments.push_back(document::FilePath::FromBytes(ArgumentBytes(name)));
  // The output's name is compared with every segment's, byte for byte, before JoinVideo may
  // replace a file.
  for (const document::FilePath& segment : segments)
    if (segment.Bytes() == output.Bytes()) {
      report.Error("not joining: the output " + output.Quoted() + " is one of the segments");
      return kFailed;
    }
  // Stays as constructed when --audio-from is absent, and is handed to JoinVideo all the same.
  document::FilePath audio;
  if (parser.isSet(o.audio_from)) audio = document::FilePath::FromBytes(ArgumentBytes(parser.value(o.audio_from)));
  try {
    document::JoinVideo(segments, output, audio);
  } catch (const document::PictureError& e) {
    report.Error(e.what());
    return kFailed;
  } catch (const std::bad_alloc&) {
    report.Error("not enough memory to join into " + output.Quoted());
    return kFailed;
  }
  return kDone;
}

}  // namespace cli
