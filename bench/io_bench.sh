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
#   scale no effect PNG -> BMP and PNG -> PNG on pictures of the same kind
#         from 1024 x 1024 up, in milliseconds a megapixel: over the whole
#         run, and between one size and the next (which leaves out the
#         program's start): the second stays level when time grows in
#         proportion to the picture
#
# CASES picks the cases (default "png jpeg bmp"; "png jpeg bmp scale" for
# all). SCALE_SIZES gives the sides of the scale case's square pictures
# (default "1024 4096"; "1024 4096 16384" for the largest picture animefx
# takes, 1 GiB a picture in memory and some 5 GB of disk while it is made).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
animefx=${1:-$here/build/window/animefx}
baseline=${2:-}
runs=${RUNS:-5}
cases=" ${CASES:-png jpeg bmp} "
scale_sizes=${SCALE_SIZES:-1024 4096}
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

has() { [[ $cases == *" $1 "* ]]; }

# photo W H: a photo-like picture in photo_u.v: per channel a broad Perlin
# field, a finer one and a little sensor noise, all seeded.
photo() {
  for band in 0 1 2; do
    vips perlin broad.v "$1" "$2" --cell-size 640 --seed $((band + 1))
    vips linear broad.v broad2.v 150 128
    vips perlin fine.v "$1" "$2" --cell-size 48 --seed $((band + 11))
    vips linear fine.v fine2.v 40 0
    vips add broad2.v fine2.v sum.v
    rm -f broad.v broad2.v fine.v fine2.v
    vips gaussnoise noise.v "$1" "$2" --sigma 3 --mean 0 --seed $((band + 21))
    vips add sum.v noise.v band_f.v
    rm -f sum.v noise.v
    vips cast band_f.v band$band.v uchar
    rm -f band_f.v
  done
  vips bandjoin "band0.v band1.v band2.v" photo_u.v
  rm -f band0.v band1.v band2.v
}
if has png || has jpeg || has bmp; then
  photo 3840 2160
  vips copy photo_u.v photo.png[compression=6]
  vips copy photo_u.v photo.jpg[Q=92]
  rm -f ./*.v
fi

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
  if has png; then
    run png_ours "$animefx" render photo.png -o ours.png "${effects[@]}"
    run png_vips vips copy photo.png "vips.png[compression=4,filter=all]"
    [ -z "$baseline" ] || run png_base "$baseline" render photo.png -o base.png "${effects[@]}"
  fi
  if has jpeg; then
    run jpg_ours "$animefx" render photo.jpg -o ours.jpg "${effects[@]}"
    run jpg_vips vips copy photo.jpg "vips.jpg[Q=95,subsample-mode=on]"
    [ -z "$baseline" ] || run jpg_base "$baseline" render photo.jpg -o base.jpg "${effects[@]}"
  fi
  if has bmp; then
    run bmp_ours "$animefx" render photo.png -o ours.bmp
    run bmp_vips vips copy photo.png vips.v
    [ -z "$baseline" ] || run bmp_base "$baseline" render photo.png -o base.bmp
  fi
done

ratio() { echo "scale=3; $1 / $2" | bc -l | sed 's/^\./0./'; }
declare -A t
for f in times.*; do if [ -f "$f" ]; then t[${f#times.}]=$(median "$f"); fi; done
peak() { sort -n "kib.$1" | tail -1; }

if has png || has jpeg || has bmp; then
  echo "io_bench: 3840 x 2160, median of $runs runs, $(nproc) cores"
  printf '%-36s %8s %8s %7s %12s %12s\n' case ours peer ratio "size ours" "size peer"
fi
if has png; then
  printf '%-36s %8.3f %8.3f %7s %12s %12s\n' "PNG->PNG six effects / vips PNG" "${t[png_ours]}" "${t[png_vips]}" \
    "$(ratio "${t[png_ours]}" "${t[png_vips]}")" "$(size ours.png)" "$(size vips.png)"
fi
if has jpeg; then
  printf '%-36s %8.3f %8.3f %7s %12s %12s\n' "JPEG->JPEG six effects / vips JPEG" "${t[jpg_ours]}" "${t[jpg_vips]}" \
    "$(ratio "${t[jpg_ours]}" "${t[jpg_vips]}")" "$(size ours.jpg)" "$(size vips.jpg)"
fi
if has bmp; then
  bmp_ratio=$(ratio "${t[bmp_ours]}" "${t[bmp_vips]}")
  printf '%-36s %8.3f %8.3f %7s %12s %12s\n' "PNG->BMP no effect / vips PNG->.v" "${t[bmp_ours]}" "${t[bmp_vips]}" \
    "$bmp_ratio" "$(size ours.bmp)" "$(size vips.v 2>/dev/null || echo -)"
  echo "PNG->BMP against the recorded before-figure: $(ratio "$bmp_ratio" "$bmp_before_ratio") ($bmp_ratio / $bmp_before_ratio)"
fi
peaks=
for c in png jpg bmp; do [ ! -f "kib.${c}_ours" ] || peaks+=" $c $(peak ${c}_ours)"; done
[ -z "$peaks" ] || echo "peak memory (KiB):$peaks"
if [ -n "$baseline" ] && [ -n "$peaks" ]; then
  echo "against $baseline (same runs):"
  printf '%-36s %8s %8s %7s %12s %12s\n' case ours base ratio "size ours" "size base"
  for c in png jpg bmp; do
    [ -f "times.${c}_ours" ] || continue
    printf '%-36s %8.3f %8.3f %7s %12s %12s\n' "$c" "${t[${c}_ours]}" "${t[${c}_base]}" \
      "$(ratio "${t[${c}_ours]}" "${t[${c}_base]}")" "$(size ours.$c)" "$(size base.$c)"
  done
  peaks=
  for c in png jpg bmp; do [ ! -f "kib.${c}_base" ] || peaks+=" $c $(peak ${c}_base)"; done
  echo "peak memory base (KiB):$peaks"
fi

# The scale case: each size's picture is made, measured RUNS times and
# removed before the next.
has scale || exit 0
programs=(ours)
[ -z "$baseline" ] || programs+=(base)
echo "scale: no effect, median of $runs runs; ms a megapixel over the whole run, and from the size before"
printf '%-8s %-6s %11s %10s %8s %10s %8s %10s\n' program side megapixels "PNG->BMP" "step" "PNG->PNG" "step" "peak MiB"
declare -A last_mp last_bmp last_png
for side in $scale_sizes; do
  photo "$side" "$side"
  vips copy photo_u.v "scale.png[compression=6]"
  rm -f ./*.v
  for ((i = 0; i < runs; ++i)); do
    for p in "${programs[@]}"; do
      prog=$animefx
      [ "$p" = ours ] || prog=$baseline
      run "scale_bmp_${p}_$side" "$prog" render scale.png -o "scale_$p.bmp"
      run "scale_png_${p}_$side" "$prog" render scale.png -o "scale_$p.png"
    done
  done
  rm -f scale.png scale_*.bmp scale_*.png
  mp=$(echo "$side * $side / 1000000" | bc -l)
  for p in "${programs[@]}"; do
    bmp=$(median "times.scale_bmp_${p}_$side")
    png=$(median "times.scale_png_${p}_$side")
    per() { echo "1000 * $1 / $2" | bc -l; }
    step_bmp=- step_png=-
    if [ -n "${last_mp[$p]:-}" ]; then
      step_bmp=$(printf '%.1f' "$(per "($bmp - ${last_bmp[$p]})" "($mp - ${last_mp[$p]})")")
      step_png=$(printf '%.1f' "$(per "($png - ${last_png[$p]})" "($mp - ${last_mp[$p]})")")
    fi
    kib=$(cat "kib.scale_bmp_${p}_$side" "kib.scale_png_${p}_$side" | sort -n | tail -1)
    printf '%-8s %-6s %11.2f %10.1f %8s %10.1f %8s %10d\n' "$p" "$side" "$mp" "$(per "$bmp" "$mp")" "$step_bmp" \
      "$(per "$png" "$mp")" "$step_png" $((kib / 1024))
    last_mp[$p]=$mp last_bmp[$p]=$bmp last_png[$p]=$png
  done
done
