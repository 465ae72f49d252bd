#!/usr/bin/env bash
# The figures behind the README's cluster table, measured on this machine:
# frames a second of `animefx render` at 1080p and 4K (stills: K pictures in
# one process, all six effects, written as PPM so that no picture encoder
# counts), Slurm's cost per array task on a one-node cluster
# (tests/slurm/cluster.sh), and the copy rate of the file system that a join
# (a stream copy) is bound by.
#   bench/cluster_figures.sh ANIMEFX [K]      (as root, for the cluster)
set -uo pipefail
animefx=$(realpath -- "$1")
k=${2:-8}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/slurm/cluster.sh"
work=$(mktemp -d /tmp/animefx-figures.XXXXXX)
chmod 755 "$work"
trap 'cluster_stop "$work/cluster" >/dev/null; rm -rf "$work"' EXIT

now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

effects=(--bleed normal --diffuse --soft-focus --light --color-para --glow)
for size in 1920x1080 3840x2160; do
  w=${size%x*} h=${size#*x}
  mkdir -p "$work/$size/out"
  for ((i = 0; i < k; i++)); do
    { printf 'P6\n%d %d\n255\n' "$w" "$h"; head -c $((w * h * 3)) /dev/urandom; } >"$work/$size/f$i.ppm"
  done
  # Wall time, and the CPU time that other work on the machine does not inflate.
  TIMEFORMAT='%R %U %S'
  read -r t user sys < <({ time "$animefx" render "${effects[@]}" --format=ppm -o "$work/$size/out" \
    "$work/$size"/f*.ppm >/dev/null; } 2>&1)
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
  echo "render $size: $k frames in $t s = $(ratio "$k" "$t") frames/s on $(nproc) CPUs;" \
    "$(ratio "$cpu" "$k") CPU s a frame = $(ratio "$(nproc)" "$(ratio "$cpu" "$k")") frames/s with the CPUs to itself"
  rm -rf "${work:?}/$size"
done

cluster_start "$work/cluster" >/dev/null || exit 1
tasks=20
t0=$(now)
array=$(sbatch --parsable --array=1-$tasks --output=/dev/null --wrap true)
check=$(sbatch --parsable --dependency=afterany:$array --output=/dev/null --wrap true)
for ((i = 0; i < 1200; i++)); do
  [ -z "$(squeue -h -j "$array,$check" -o %i)" ] && break
  sleep 0.05
done
t=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }')
echo "slurm: $tasks empty array tasks and a dependent job in $(printf %.2f "$t") s on $(nproc) CPUs:" \
  "$(awk -v t="$t" -v n="$tasks" -v c="$(nproc)" 'BEGIN { printf "%.2f", t * c / n }') s of a CPU slot per task"

# A join copies the segments' bytes once: the file system's copy rate.
head -c $((512 << 20)) /dev/urandom >"$work/segment"
sync
t0=$(now)
cp "$work/segment" "$work/joined" && sync
t=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }')
echo "copy: 512 MiB in $(printf %.2f "$t") s = $(awk -v t="$t" 'BEGIN { printf "%.0f", 512 / t }') MiB/s"
