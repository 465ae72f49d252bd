#!/bin/bash
# Rendering a clip with `animefx render` against FFmpeg's own command on the
# same 1920 x 1080 clip, as ratios measured in one run.
#
#   bench/video_bench.sh [ANIMEFX [BASELINE_ANIMEFX]]
#
# ANIMEFX is the built program (default build/window/animefx). BASELINE is
# another build of it (an older commit, say): when given, it runs too, the
# table shows the ratio of the two and the script checks that both wrote the
# same bytes. Every command runs RUNS times (default 3), the commands in
# turn, and the median counts, of the wall time and of the processor time
# (all threads; on a machine shared with other work, the wall time follows
# it). The clip is made by ffmpeg from its test pattern with seeded noise
# (CLIP_SECONDS seconds, default 5, at 24 frames a second, H.264 with an
# AAC track), so it is the same on every run.
#
# Commands, all encoding H.264 with libx264 as animefx does by default
# (preset medium, crf 23, one encoder thread: animefx leaves libx264's
# thread count at libavcodec's default of 1, since another count would give
# other bytes) and copying the audio:
#   ours   animefx render clip.mp4 -o ours.mp4 with all six effects
#   floor  ffmpeg -i clip.mp4 with no filter: decoding and encoding alone
#   graph  ffmpeg -i clip.mp4 with a filter graph of a similar look: the
#          picture blurred (boxblur=10), laid over itself in screen mode and
#          lightened by a curve
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
animefx=${1:-$here/build/window/animefx}
baseline=${2:-}
runs=${RUNS:-3}
seconds=${CLIP_SECONDS:-5}
effects=(--bleed --diffuse --soft-focus --light --color-para --glow)
x264=(-c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -threads 1)

for tool in "$animefx" ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "video_bench: $tool not found" >&2; exit 2; }
done
[ -z "$baseline" ] || command -v "$baseline" >/dev/null || { echo "video_bench: $baseline not found" >&2; exit 2; }

# Paths stay valid after the move into the work folder.
[[ $animefx != */* ]] || animefx=$(readlink -f "$animefx")
[[ -z $baseline || $baseline != */* ]] || baseline=$(readlink -f "$baseline")

work=$(mktemp -d "${TMPDIR:-/tmp}/video_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=24:d=$seconds" \
  -f lavfi -i "sine=f=440:d=$seconds:sample_rate=48000" -vf "noise=alls=5:allf=t+u:all_seed=7" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -threads 1 -c:a aac -b:a 128k -shortest clip.mp4

# run LABEL COMMAND...: appends one wall time in seconds to times.LABEL, the
# processor time (user and system, all threads) to cpu.LABEL and the peak
# KiB to kib.LABEL.
run() {
  label=$1
  shift
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%M %U %S' -o usage.txt "$@" >/dev/null 2>err.txt || {
    echo "video_bench: failed: $*" >&2
    cat err.txt >&2
    exit 1
  }
  local end=$EPOCHREALTIME
  echo "$end - $start" | bc -l >>"times.$label"
  read -r kib user system <usage.txt
  echo "$kib" >>"kib.$label"
  echo "$user + $system" | bc -l >>"cpu.$label"
}

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { echo "scale=3; $1 / $2" | bc -l | sed 's/^\./0./'; }
peak() { sort -n "kib.$1" | tail -1; }

graph="[0:v]split[a][b];[b]boxblur=10[blurred];[a][blurred]blend=all_mode=screen,curves=preset=lighter[v]"
for ((i = 0; i < runs; ++i)); do
  run ours "$animefx" render clip.mp4 -o ours.mp4 --quiet --crf 23 "${effects[@]}"
  run floor ffmpeg -nostdin -v error -y -i clip.mp4 "${x264[@]}" -c:a copy floor.mp4
  run graph ffmpeg -nostdin -v error -y -i clip.mp4 -filter_complex "$graph" -map '[v]' -map 0:a \
    "${x264[@]}" -c:a copy graph.mp4
  [ -z "$baseline" ] || run base "$baseline" render clip.mp4 -o base.mp4 --quiet --crf 23 "${effects[@]}"
done

declare -A t c
for f in times.*; do t[${f#times.}]=$(median "$f"); done
for f in cpu.*; do c[${f#cpu.}]=$(median "$f"); done
frames=$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 clip.mp4)
echo "video_bench: 1920 x 1080, $frames frames, H.264 to H.264, median of $runs runs, $(nproc) cores"
printf '%-44s %8s %8s %7s %8s %8s %7s %10s\n' case ours peer ratio "cpu ours" "cpu peer" ratio "peak KiB"
row() {  # row CASE PEER_LABEL
  printf '%-44s %8.3f %8.3f %7s %8.3f %8.3f %7s %10s\n' "$1" "${t[ours]}" "${t[$2]}" "$(ratio "${t[ours]}" "${t[$2]}")" \
    "${c[ours]}" "${c[$2]}" "$(ratio "${c[ours]}" "${c[$2]}")" "$(peak "$2")"
}
row "six effects / ffmpeg decode+encode (floor)" floor
row "six effects / ffmpeg blur+screen+curves" graph
[ -z "$baseline" ] || row "six effects / $(basename "$baseline") (baseline)" base
echo "peak memory ours (KiB): $(peak ours)"
if [ -n "$baseline" ]; then
  if cmp -s ours.mp4 base.mp4; then
    echo "ours.mp4 and base.mp4 are the same bytes"
  else
    echo "video_bench: ours.mp4 and base.mp4 differ" >&2
    exit 1
  fi
fi
