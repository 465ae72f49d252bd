// Start-up: `animefx [--lang=LANG] [PICTURE...]` opens the window (with the
// first picture, the others a step away under ファイル → 次の画像);
// `animefx render ...` renders picture files without one. The command line
// speaks English; the window speaks the language of --lang or of the user's
// environment.
#include <unistd.h>

#include <QByteArrayList>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/join_command.h"
#include "cli/render_command.h"
#include "cli/startup.h"
#include "document/interrupts.h"
#include "document/picture_files.h"
#include "window/file_actions.h"
#include "window/picture_list.h"
#include "window/language.h"
#include "window/platform.h"
#include "window/startup.h"
#include "window/unit1.h"

namespace {

constexpr const char* kNoDisplay =
    "animefx: no display to open the window on; to render picture files without one, use "
    "`animefx render INPUT -o OUTPUT [options]` (see `animefx render --help`)\n";

// While the application connects to the display, the toolkit's complaints
// give way to one line of our own; a failure to connect ends the program.
bool g_starting = false;
QtMessageHandler g_previous_handler = nullptr;

void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_starting) {
    if (type == QtFatalMsg) {
      std::fputs(kNoDisplay, stderr);
      std::_Exit(1);
    }
    return;
  }
  if (g_previous_handler) g_previous_handler(type, context, message);
}

bool DisplayNamed() {
  if (std::getenv("QT_QPA_PLATFORM")) return true;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

int RunWindow(int argc, char** argv) {
  if (!DisplayNamed()) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }
  g_previous_handler = qInstallMessageHandler(StartupMessages);
  g_starting = true;
  // Interrupted while saving, the window leaves no temporary file behind
  // either. The toolkit's threads, started with the application object,
  // never take these signals.
  document::RemoveUnfinishedFileOnInterrupt();
  std::optional<document::InterruptsBlocked> held(std::in_place);
  window::TApplication Application(argc, argv);
  held.reset();
  g_starting = false;

  // The installed desktop entry and icon bear the application's id; the
  // desktop shell matches the window to them by it.
  QGuiApplication::setDesktopFileName(QStringLiteral(ANIMEFX_APP_ID));
  QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(ANIMEFX_APP_ID)));

  // What the toolkit has not taken of the arguments: --lang, and the
  // picture files.
  QStringList files;
  std::optional<window::Language> language;
  bool options_end = false;
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (!options_end && argument == QLatin1String("--")) {
      options_end = true;
    } else if (!options_end && (argument == QLatin1String("--lang") || argument.startsWith(QLatin1String("--lang=")))) {
      const bool joined = argument.contains(QLatin1Char('='));
      if (!joined && i + 1 == arguments.size()) {
        std::fputs("animefx: option '--lang' needs a value: ja or en\nTry 'animefx --help'.\n", stderr);
        return 2;
      }
      const QString value = joined ? argument.section(QLatin1Char('='), 1) : arguments[++i];
      language = window::LanguageNamed(value);
      if (!language) {
        std::fprintf(stderr, "animefx: unknown language '%s' for --lang: ja or en\nTry 'animefx --help'.\n",
                     document::DisplayName(value.toLocal8Bit()).c_str());
        return 2;
      }
    } else if (!options_end && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
      std::fprintf(stderr, "animefx: unknown option '%s'\nTry 'animefx --help'.\n",
                   document::DisplayName(argument.toLocal8Bit()).c_str());
      return 2;
    } else {
      files << argument;
    }
  }
  window::SetUpApplication(language.value_or(window::SystemLanguage()));

  int status = 0;
  window::Guarded([&] {
    window::TForm1 Form1;
    Form1.show();
    Form1.Pictures->OpenAtStart(files);
    status = Application.exec();
  });
  return status;
}

// Prints a text of the program's own (the help, the version) on standard
// output; a failed write is a failure.
int PrintOwnText(const char* text, const char* what) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int error = errno;
  std::fprintf(stderr, "animefx: cannot write the %s to standard output: %s\n", what, std::strerror(error));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  cli::KeepStandardStreamsOpen();
  const QString first = argc >= 2 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
    return PrintOwnText(
        "Usage: animefx [--lang=LANG] [PICTURE...]       open the window (with the pictures)\n"
        "       animefx render INPUT... -o OUTPUT [options]  render picture files without a window\n"
        "       animefx join -o OUTPUT SEGMENT...           put the segments of a sharded video render together\n"
        "See `animefx render --help` for the effects' options.\n"
        "\n"
        "Options:\n"
        "  --lang <LANG>                       Language of the window: ja or en; by\n"
        "                                      default English when the user's\n"
        "                                      language (LANGUAGE, LC_ALL, LC_MESSAGES,\n"
        "                                      LANG) is English, else Japanese.\n"
        "  -h, --help                          Show this help.\n"
        "  --version                           Show the version.\n",
        "help");
  }
  if (first == QLatin1String("--version")) return PrintOwnText("animefx " ANIMEFX_VERSION "\n", "version");
  if (first == QLatin1String("join")) {
    cli::SetUpRenderSignals();
    QCoreApplication app(argc, argv);
    QByteArrayList arguments;
    for (int i = 2; i < argc; ++i) arguments << QByteArray(argv[i]);
    return cli::RunJoin(arguments, stdout, stderr);
  }
  if (first == QLatin1String("render")) {
    cli::SetUpRenderSignals();
    std::unique_ptr<QCoreApplication> app;
    {
      const document::InterruptsBlocked held;  // for any thread the application object starts
      app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // File names are bytes: they go on as the system gave them.
    QByteArrayList arguments;
    for (int i = 2; i < argc; ++i) arguments << QByteArray(argv[i]);
    return cli::RunRender(arguments, stdin, stdout, stderr, isatty(STDERR_FILENO) != 0);
  }
  return RunWindow(argc, argv);
}
