#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer (ASan+UBSan)
# trees, runs every test in both, then fuzzes `animefx render`'s decode,
# effects and encode for a bounded time (clang, libFuzzer, ASan+UBSan).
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

bash scripts/fuzz.sh "${ANIMEFX_FUZZ_SECONDS:-60}"

echo "All tests passed (release and sanitizer builds, and the fuzzer)."
