#!/bin/bash
# Picture input and output of `animefx render` against libvips' `vips copy`
# on the same 3840 x 2160 photo-like picture, as ratios measured in one run.
#
#   bench/io_bench.sh [ANIMEFX [BASELINE_ANIMEFX]]
#
# ANIMEFX is the built program (default build/window/animefx). BASELINE is
# another build of it (an older commit, say): when given, each case runs it
# too and the table shows the ratio of the two. Every case runs RUNS times
# (default 5), the programs in turn, and the median counts. The picture is
# made by vips from seeded noise, so it is the same on every run.
#
# Cases:
#   png   all six effects PNG -> PNG at the default level, against
#         vips copy photo.png out.png[compression=4,filter=all]
#   jpeg  all six effects JPEG -> JPEG, against
#         vips copy in.jpg out.jpg[Q=95,subsample-mode=on]
#   bmp   no effect PNG -> BMP, against vips copy photo.png out.v (decoding
#         the PNG and writing vips' raw format), and against the figure
#         recorded below for the program as it was before its own PNG writer
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
animefx=${1:-$here/build/window/animefx}
baseline=${2:-}
runs=${RUNS:-5}
effects=(--bleed --diffuse --soft-focus --light --color-para --glow)

# PNG -> BMP with no effect, as a ratio to `vips copy photo.png out.v`,
# measured with this script (RUNS=3) on the 2-core VM for the program as it
# was at commit 51f8df6: 1.722 s against 0.705 s, a heavily shared machine.
bmp_before_ratio=2.442

for tool in "$animefx" vips /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "io_bench: $tool not found" >&2; exit 2; }
done
[ -z "$baseline" ] || command -v "$baseline" >/dev/null || { echo "io_bench: $baseline not found" >&2; exit 2; }

# Paths stay valid after the move into the work folder.
[[ $animefx != */* ]] || animefx=$(readlink -f "$animefx")
[[ -z $baseline || $baseline != */* ]] || baseline=$(readlink -f "$baseline")

work=$(mktemp -d "${TMPDIR:-/tmp}/io_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# A photo-like picture: per channel a broad Perlin field, a finer one and a
# little sensor noise, all seeded.
for band in 0 1 2; do
  vips perlin broad.v 3840 2160 --cell-size 640 --seed $((band + 1))
  vips perlin fine.v 3840 2160 --cell-size 48 --seed $((band + 11))
  vips gaussnoise noise.v 3840 2160 --sigma 3 --mean 0 --seed $((band + 21))
  vips linear broad.v broad2.v 150 128
  vips linear fine.v fine2.v 40 0
  vips add broad2.v fine2.v sum.v
  vips add sum.v noise.v band$band.v
done
vips bandjoin "band0.v band1.v band2.v" photo_f.v
vips cast photo_f.v photo_u.v uchar
vips copy photo_u.v photo.png[compression=6]
vips copy photo_u.v photo.jpg[Q=92]
rm -f ./*.v

# time_of COMMAND...: elapsed seconds (wall) and peak KiB, "s kib".
time_of() {
  /usr/bin/time -f '%e %M' -o time.txt "$@" >/dev/null 2>err.txt || {
    echo "io_bench: failed: $*" >&2
    cat err.txt >&2
    exit 1
  }
  read -r _ kib <time.txt
  echo "$kib" >>"kib.$label"
}

# run LABEL COMMAND...: appends one wall time in seconds to times.LABEL.
run() {
  label=$1
  shift
  local start=$EPOCHREALTIME
  time_of "$@"
  local end=$EPOCHREALTIME
  echo "$end - $start" | bc -l >>"times.$label"
}

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
size() { stat -c %s "$1"; }

for ((i = 0; i < runs; ++i)); do
  run png_ours "$animefx" render photo.png -o ours.png "${effects[@]}"
  run png_vips vips copy photo.png "vips.png[compression=4,filter=all]"
  run jpg_ours "$animefx" render photo.jpg -o ours.jpg "${effects[@]}"
  run jpg_vips vips copy photo.jpg "vips.jpg[Q=95,subsample-mode=on]"
  run bmp_ours "$animefx" render photo.png -o ours.bmp
  run bmp_vips vips copy photo.png vips.v
  if [ -n "$baseline" ]; then
    run png_base "$baseline" render photo.png -o base.png "${effects[@]}"
    run jpg_base "$baseline" render photo.jpg -o base.jpg "${effects[@]}"
    run bmp_base "$baseline" render photo.png -o base.bmp
  fi
done

ratio() { echo "scale=3; $1 / $2" | bc -l | sed 's/^\./0./'; }
declare -A t
for f in times.*; do t[${f#times.}]=$(median "$f"); done
peak() { sort -n "kib.$1" | tail -1; }

echo "io_bench: 3840 x 2160, median of $runs runs, $(nproc) cores"
printf '%-36s %8s %8s %7s %12s %12s\n' case ours peer ratio "size ours" "size peer"
printf '%-36s %8.3f %8.3f %7s %12s %12s\n' "PNG->PNG six effects / vips PNG" "${t[png_ours]}" "${t[png_vips]}" \
  "$(ratio "${t[png_ours]}" "${t[png_vips]}")" "$(size ours.png)" "$(size vips.png)"
printf '%-36s %8.3f %8.3f %7s %12s %12s\n' "JPEG->JPEG six effects / vips JPEG" "${t[jpg_ours]}" "${t[jpg_vips]}" \
  "$(ratio "${t[jpg_ours]}" "${t[jpg_vips]}")" "$(size ours.jpg)" "$(size vips.jpg)"
bmp_ratio=$(ratio "${t[bmp_ours]}" "${t[bmp_vips]}")
printf '%-36s %8.3f %8.3f %7s %12s %12s\n' "PNG->BMP no effect / vips PNG->.v" "${t[bmp_ours]}" "${t[bmp_vips]}" \
  "$bmp_ratio" "$(size ours.bmp)" "$(size vips.v 2>/dev/null || echo -)"
echo "PNG->BMP against the recorded before-figure: $(ratio "$bmp_ratio" "$bmp_before_ratio") ($bmp_ratio / $bmp_before_ratio)"
echo "peak memory (KiB): png $(peak png_ours), jpeg $(peak jpg_ours), bmp $(peak bmp_ours)"
if [ -n "$baseline" ]; then
  echo "against $baseline (same runs):"
  printf '%-36s %8s %8s %7s %12s %12s\n' case ours base ratio "size ours" "size base"
  for c in png jpg bmp; do
    printf '%-36s %8.3f %8.3f %7s %12s %12s\n' "$c" "${t[${c}_ours]}" "${t[${c}_base]}" \
      "$(ratio "${t[${c}_ours]}" "${t[${c}_base]}")" "$(size ours.$c)" "$(size base.$c)"
  done
  echo "peak memory base (KiB): png $(peak png_base), jpeg $(peak jpg_base), bmp $(peak bmp_base)"
fi
