#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [release|sanitize|fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-release}
jobs=$(nproc 2>/dev/null || echo 2)
case "$kind" in
  release)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j "$jobs"
    ;;
  sanitize)
    # CMake's default generator (Unix Makefiles), as `cmake -S . -B build`
    # uses it, so that the plain CMake way keeps building. A tree made with
    # another generator is configured afresh.
    if [ -f build-sanitize/CMakeCache.txt ] &&
      ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles' build-sanitize/CMakeCache.txt; then
      rm -rf build-sanitize/CMakeCache.txt build-sanitize/CMakeFiles
    fi
    cmake -S . -B build-sanitize -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DANIMEFX_SANITIZE=ON >/dev/null
    cmake --build build-sanitize -j "$jobs"
    ;;
  fuzz)
    # clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer;
    # only the fuzz target and what it uses.
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DANIMEFX_FUZZ=ON -DANIMEFX_BUILD_TESTS=OFF -DANIMEFX_BUILD_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs" --target animefx_render_fuzz
    ;;
  *)
    echo "usage: scripts/build.sh [release|sanitize|fuzz]" >&2
    exit 2
    ;;
esac
