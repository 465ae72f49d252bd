// Start-up: `animefx` opens the window; `animefx render ...` renders files
// without one.
#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "cli/render_command.h"

int main(int argc, char** argv) {
  if (argc >= 2 && QString::fromLocal8Bit(argv[1]) == QLatin1String("render")) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(2);
    return cli::RunRender(arguments, stdout, stderr, isatty(STDERR_FILENO) != 0);
  }
  std::fprintf(stderr, "animefx: the window is not built yet; use `animefx render INPUT -o OUTPUT`\n");
  return 1;
}
