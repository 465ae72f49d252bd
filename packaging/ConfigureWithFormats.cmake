# Writes OUTPUT from TEMPLATE, filling in the picture formats that animefx
# reads, as TOOL (animefx_image_formats) lists them:
#   @ANIMEFX_MIME_TYPES@      image/bmp;image/gif;...;
#   @ANIMEFX_IMAGE_SUFFIXES@  bmp|gif|jpeg|...
# and @ANIMEFX_APP_ID@ from APP_ID.
#
#   cmake -DTOOL=... -DTEMPLATE=... -DOUTPUT=... -DAPP_ID=... -P ConfigureWithFormats.cmake

# The tool may be built with AddressSanitizer; leaks of the toolkit's plugin
# loading are no concern of a build step.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")

foreach(mode IN ITEMS mime-types suffixes)
  execute_process(COMMAND "${TOOL}" --${mode}
                  OUTPUT_VARIABLE list OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR list STREQUAL "")
    message(FATAL_ERROR "${TOOL} --${mode} failed (${status})")
  endif()
  string(TOUPPER "${mode}" name)
  string(REPLACE "-" "_" name "${name}")
  set(ANIMEFX_${name} "${list}")
endforeach()
set(ANIMEFX_IMAGE_SUFFIXES "${ANIMEFX_SUFFIXES}")
set(ANIMEFX_APP_ID "${APP_ID}")

configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
