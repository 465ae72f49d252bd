# Writes the manual page from the program's own help with help2man, so that
# it lists every option of `animefx --help` and `animefx render --help` as
# the program does; the include file adds the window, environment, files,
# exit statuses and examples. Writes OUTPUT (roff) and OUTPUT.gz.
#
#   cmake -DPROGRAM=... -DINCLUDE=... -DOUTPUT=... -P GenerateManual.cmake

find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)

# The program may be built with AddressSanitizer; a build step has no use
# for its leak report.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")

# Options of `animefx --help` itself (of the window) come first, under a
# heading of their own; help2man reads them from that help the same way.
file(READ "${INCLUDE}" include)
execute_process(
  COMMAND "${HELP2MAN}" --no-info --locale=C.UTF-8 --output=${OUTPUT}.top "${PROGRAM}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man on ${PROGRAM} --help failed (${status})")
endif()
file(READ "${OUTPUT}.top" top)
file(REMOVE "${OUTPUT}.top")
if(top MATCHES "\n\\.SH OPTIONS\n(.*)")
  string(REGEX REPLACE "\n\\.SH .*" "\n" window_options "${CMAKE_MATCH_1}")
  string(APPEND include "\n[<OPTIONS]\n.SS \"animefx\"\n${window_options}.SS \"animefx render\"\n")
endif()
file(WRITE "${OUTPUT}.h2m" "${include}")

execute_process(
  COMMAND "${HELP2MAN}" --no-info --locale=C.UTF-8 --section=1
          --include=${OUTPUT}.h2m
          "--help-option=render --help" "--version-option=render --version"
          --output=${OUTPUT}.tmp "${PROGRAM}"
  RESULT_VARIABLE status)
file(REMOVE "${OUTPUT}.h2m")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status})")
endif()

# The help shows option values as <N>; the manual sets them in italics.
file(READ "${OUTPUT}.tmp" page)
string(REGEX REPLACE "\\\\fR <([^>\n]+)>" "\\\\fR \\\\fI\\1\\\\fR" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
file(REMOVE "${OUTPUT}.tmp")

execute_process(COMMAND "${GZIP}" -9 -n -c "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed (${status})")
endif()
