# Compiler settings shared by every target of the project.
#
# Results must be bit-identical to the formulas, so floating-point contraction
# and fast-math are never allowed, and real arithmetic that the formulas call
# extended precision is x87 long double (checked in imageops/extended.h).

if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  message(FATAL_ERROR "animefx needs an x86-64 target: its formulas rely on x87 extended precision")
endif()

add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

if(ANIMEFX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build: every library instrumented for libFuzzer's coverage and the
# sanitizers; the fuzz target alone links libFuzzer's driver (fuzz/).
if(ANIMEFX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ANIMEFX_FUZZ needs clang (CXX=clang++): libFuzzer is part of clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -Wno-unknown-warning-option)
  add_link_options(-fsanitize=address,undefined)
endif()

foreach(flag IN ITEMS -ffast-math -Ofast -funsafe-math-optimizations)
  string(FIND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_RELEASE}" "${flag}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "${flag} changes results and must not be used")
  endif()
endforeach()
