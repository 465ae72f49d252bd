#!/bin/bash
# Start-up of `animefx render`: what a run costs before and around its work,
# as ratios to peers measured in the same run.
#
#   bench/startup_bench.sh [ANIMEFX [BASELINE_ANIMEFX]]
#
# ANIMEFX is the built program (default build/window/animefx). BASELINE is
# another build of it (an older commit, say): when given, each case runs it
# too and the table shows the ratio of the two. Every case runs RUNS times
# (default 30), all programs in turn within each round, and the median
# counts. The picture is made by vips from seeded noise.
#
# Cases:
#   version  animefx render --version, against `vips --version` and /bin/true
#   still    a 320 x 240 JPEG -> JPEG with all six effects, against
#            `vips copy in.jpg out.jpg[Q=95]`
#   loaded   how many shared objects --version loads (LD_DEBUG), of each
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
animefx=${1:-$here/build/window/animefx}
baseline=${2:-}
runs=${RUNS:-30}
effects=(--bleed --diffuse --soft-focus --light --color-para --glow)

for tool in "$animefx" vips; do
  command -v "$tool" >/dev/null || { echo "startup_bench: $tool not found" >&2; exit 2; }
done
[ -z "$baseline" ] || command -v "$baseline" >/dev/null || { echo "startup_bench: $baseline not found" >&2; exit 2; }
[[ $animefx != */* ]] || animefx=$(readlink -f "$animefx")
[[ -z $baseline || $baseline != */* ]] || baseline=$(readlink -f "$baseline")

work=$(mktemp -d "${TMPDIR:-/tmp}/startup_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

vips perlin p.v 320 240 --cell-size 40 --seed 1
vips linear p.v q.v 120 128
vips cast q.v r.v uchar
vips bandjoin "r.v r.v r.v" in.v
vips copy in.v in.jpg[Q=90]
rm -f ./*.v

# run LABEL COMMAND...: appends one wall time in seconds to times.LABEL.
run() {
  local label=$1
  shift
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>err.txt || {
    echo "startup_bench: failed: $*" >&2
    cat err.txt >&2
    exit 1
  }
  local end=$EPOCHREALTIME
  echo "$end - $start" | bc -l >>"times.$label"
}

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { echo "scale=3; $1 / $2" | bc -l | sed 's/^\./0./'; }
loaded() { LD_DEBUG=files "$1" render --version 2>&1 >/dev/null | grep -c 'file=.*\[0\];  \(needed\|dynamically\)'; }

for ((i = 0; i < runs; ++i)); do
  run ver_ours "$animefx" render --version
  run ver_vips vips --version
  run ver_true /bin/true
  run still_ours "$animefx" render in.jpg -o ours.jpg "${effects[@]}"
  run still_vips vips copy in.jpg "vips.jpg[Q=95]"
  if [ -n "$baseline" ]; then
    run ver_base "$baseline" render --version
    run still_base "$baseline" render in.jpg -o base.jpg "${effects[@]}"
  fi
done

declare -A t
for f in times.*; do t[${f#times.}]=$(median "$f"); done

echo "startup_bench: median of $runs runs, $(nproc) cores"
printf '%-40s %8s %8s %7s\n' case ours peer ratio
printf '%-40s %8.4f %8.4f %7s\n' "render --version / vips --version" "${t[ver_ours]}" "${t[ver_vips]}" \
  "$(ratio "${t[ver_ours]}" "${t[ver_vips]}")"
printf '%-40s %8.4f %8.4f %7s\n' "render --version / /bin/true" "${t[ver_ours]}" "${t[ver_true]}" \
  "$(ratio "${t[ver_ours]}" "${t[ver_true]}")"
printf '%-40s %8.4f %8.4f %7s\n' "320x240 JPEG six effects / vips copy" "${t[still_ours]}" "${t[still_vips]}" \
  "$(ratio "${t[still_ours]}" "${t[still_vips]}")"
echo "shared objects loaded by --version: ours $(loaded "$animefx")"
if [ -n "$baseline" ]; then
  echo "against $baseline (same runs):"
  printf '%-40s %8s %8s %7s\n' case ours base ratio
  printf '%-40s %8.4f %8.4f %7s\n' "render --version" "${t[ver_ours]}" "${t[ver_base]}" \
    "$(ratio "${t[ver_ours]}" "${t[ver_base]}")"
  printf '%-40s %8.4f %8.4f %7s\n' "320x240 JPEG six effects" "${t[still_ours]}" "${t[still_base]}" \
    "$(ratio "${t[still_ours]}" "${t[still_base]}")"
  echo "shared objects loaded by --version: base $(loaded "$baseline")"
fi
