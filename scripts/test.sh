#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer (ASan+UBSan)
# trees, and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/build.sh release
(cd build && ctest --output-on-failure -j "$jobs")

bash scripts/build.sh sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-sanitize && ctest --output-on-failure -j "$jobs")

echo "All tests passed (release and sanitizer builds)."
