#!/usr/bin/env bash
# Builds the fuzz target (scripts/build.sh fuzz) and fuzzes for a bounded
# time, starting from the seed corpus and regression files in fuzz/corpus.
#   scripts/fuzz.sh [SECONDS]        (60 when not given)
# The mutations follow a fixed seed (ANIMEFX_FUZZ_SEED, 1 when not given)
# and stop after at most ANIMEFX_FUZZ_RUNS inputs (30000), so that a run on a
# clean tree tries the same inputs every time, up to the time given, and a
# failure is repeatable. ANIMEFX_FUZZ_SEED=0 lets libFuzzer pick a new seed
# and ANIMEFX_FUZZ_RUNS=-1 lifts the bound, for exploring beyond them.
# New inputs the fuzzer finds go to build-fuzz/corpus, never into the
# repository. A crash, sanitizer report, leak or timeout ends the run with a
# failure and leaves the input in build-fuzz/findings/; once the fault is
# fixed, add that file to fuzz/corpus/ so that every later run (and the
# FuzzCorpusReplay test) replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
seed=${ANIMEFX_FUZZ_SEED:-1}
runs=${ANIMEFX_FUZZ_RUNS:-30000}
bash scripts/build.sh fuzz

mkdir -p build-fuzz/corpus build-fuzz/findings
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
log=build-fuzz/fuzz.log
echo "Fuzzing for ${seconds} s or ${runs} inputs from seed ${seed} (log: $log)"
if ! build-fuzz/fuzz/animefx_render_fuzz -max_total_time="$seconds" -seed="$seed" -runs="$runs" -timeout=30 -rss_limit_mb=3072 \
  -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 build-fuzz/corpus fuzz/corpus >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "The fuzzer found a fault; the input is in build-fuzz/findings/." >&2
  exit 1
fi
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done)' "$log" || tail -n 3 "$log"
