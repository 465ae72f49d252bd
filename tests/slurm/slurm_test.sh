#!/usr/bin/env bash
# animefx-slurm on a real one-node Slurm cluster (cluster.sh), against the
# same render run locally:
#   pictures  a folder of 20 pictures (names with spaces, quotes, a newline
#             and shell syntax) gives byte-identical results; one task is
#             cancelled while it runs and requeued, and the results are still
#             identical; the checking job names what is missing.
#   video     a 48-frame clip (made by MAKE_CLIP) rendered in segments and
#             joined, with a task cancelled and requeued, is byte for byte the
#             clip that the same segments rendered and joined locally give,
#             and has the decoded frames of the local render in one piece.
#   slurm_test.sh pictures|video ANIMEFX ANIMEFX_SLURM MAKE_CLIP
# Exits 77 (skipped) with the reason when the cluster cannot run here.
set -uo pipefail
export LC_ALL=C.UTF-8

case_name=$1
animefx=$(realpath -- "$2")
animefx_slurm=$(realpath -- "$3")
make_clip=${4:+$(realpath -- "$4")}
here=$(cd "$(dirname "$0")" && pwd)
# The program the tasks run.
export ANIMEFX=$animefx
source "$here/cluster.sh"
# Two CPUs on the node, whatever the machine has: the cases count on the
# order in which the tasks of an array start (a task cancelled while later
# ones still wait).
export CLUSTER_CPUS=2

skip() {
  echo "SKIPPED: $*"
  exit 77
}
for tool in munged mungekey slurmctld slurmd sbatch squeue scancel scontrol; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh installs slurm-wlm and munge)"
done
[ "$(id -u)" = 0 ] || skip "slurmd must run as root to start jobs"

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# A short path: the munge socket's name must fit in a socket address.
work=$(mktemp -d /tmp/animefx-slurm-test.XXXXXX)
chmod 755 "$work"
finish() {
  local status=$?
  if ! cluster_stop "$work/cluster"; then
    fail "processes of the cluster were still running after its stop"
  fi
  if [ -n "$(cluster_processes "$work/cluster")" ]; then
    fail "still running: $(cluster_processes "$work/cluster" | tr '\n' ' ')"
  fi
  # pgrep: no daemon started with this folder's configuration is left.
  if pgrep -f -- "$work/cluster/" >/dev/null; then
    fail "left running: $(pgrep -af -- "$work/cluster/" | tr '\n' ' ')"
  fi
  if [ "$status" = 77 ] && [ "$failed" = 0 ]; then
    rm -rf "$work"
    exit 77
  fi
  if [ "$failed" != 0 ] || [ "$status" != 0 ]; then
    echo "--- slurmctld log (end)"; tail -n 20 "$work/cluster/log/slurmctld.log" 2>/dev/null
    echo "--- job logs"
    find "$work" -path '*animefx-slurm/*/logs/*' -type f -print0 2>/dev/null |
      xargs -0 -r grep -H . 2>/dev/null | tail -n 40
    rm -rf "$work"
    echo "some checks failed" >&2
    exit 1
  fi
  rm -rf "$work"
  echo "all checks passed"
  exit 0
}
trap finish EXIT
trap 'exit 1' INT TERM HUP

# Waits up to $2 seconds for the state of job $1 (squeue, every state) to
# match the pattern $3; fails naming what it saw.
wait_state() {
  local job=$1 seconds=$2 pattern=$3 state i
  for ((i = 0; i < seconds * 10; i++)); do
    state=$(timeout 5 squeue -h -t all -j "$job" -o %T 2>/dev/null | sort -u | tr '\n' ' ')
    [[ $state =~ $pattern ]] && return 0
    sleep 0.1
  done
  fail "job $job: state '$state' after $seconds s, waited for $pattern"
  return 1
}

# Waits up to $1 seconds until none of jobs $2... is pending or running.
wait_done() {
  local seconds=$1 i
  shift
  local jobs
  jobs=$(IFS=,; echo "$*")
  for ((i = 0; i < seconds * 10; i++)); do
    [ -z "$(timeout 5 squeue -h -j "$jobs" -t PENDING,RUNNING,CONFIGURING,COMPLETING,REQUEUED,SUSPENDED -o %i 2>/dev/null)" ] &&
      return 0
    sleep 0.1
  done
  fail "jobs $jobs not done after $seconds s: $(squeue -h -t all -j "$jobs" -o '%i %T %r' | tr '\n' ';')"
  return 1
}

# The final state of job $1 (of every task of an array), one a line.
final_states() {
  timeout 5 squeue -h -t all -j "$1" -o '%i %T' 2>/dev/null | sort
}

# Every file of folder $1 and of folder $2 is there in the other, byte for byte.
same_files() {
  local a=$1 b=$2 what=$3 listing_a listing_b
  listing_a=$(cd "$a" && find . -type f -print0 | sort -z | tr '\0\n' '\n?')
  listing_b=$(cd "$b" && find . -type f -print0 | sort -z | tr '\0\n' '\n?')
  if [ "$listing_a" != "$listing_b" ]; then
    fail "$what: other files than the local render: $(diff <(echo "$listing_a") <(echo "$listing_b") | grep '^[<>]' | tr '\n' ' ')"
    return 1
  fi
  local name count=0
  while IFS= read -r -d '' name; do
    cmp -s "$a/$name" "$b/$name" || fail "$what: $name differs from the local render"
    count=$((count + 1))
  done < <(cd "$a" && find . -type f -print0)
  [ "$count" -gt 0 ] || fail "$what: no file to compare"
}

# Writes a PPM picture of width $2 and height $3 with random pixels to $1.
random_picture() {
  { printf 'P6\n%d %d\n255\n' "$2" "$3"; head -c $(($2 * $3 * 3)) /dev/urandom; } >"$1"
}

start_cluster() {
  cluster_start "$work/cluster" $$ >/dev/null || { fail "the cluster did not start"; exit 1; }
  [ "$(sinfo -h -N -o %t)" = idle ] || { fail "the node is not idle"; exit 1; }
}

pictures() {
  local in="$work/in pictures" names=() i name
  mkdir -p "$in"
  # Names a shell would take apart or run; the PNGs converted by animefx.
  names=("frame 01.ppm" "\$(touch injected).ppm" "it's \"quoted\".png" $'new\nline.ppm'
    "-dash.png" "semi;colon&amp.ppm" '`back`.png' "*.ppm" "%A_%a.png" 'back\slash.ppm')
  for ((i = ${#names[@]}; i < 20; i++)); do names+=("$(printf 'f%03d.%s' "$i" "$([ $((i % 2)) = 0 ] && echo ppm || echo png)")"); done
  for name in "${names[@]}"; do
    random_picture "$work/picture.ppm" 640 360
    if [[ $name == *.png ]]; then
      "$animefx" render "$work/picture.ppm" -o "$in/$name" >/dev/null || fail "could not make $name"
    else
      mv "$work/picture.ppm" "$in/$name"
    fi
  done
  local render_options=(--bleed strong --glow --soft-focus-radius 6 --light-end=80,45 --format=png)

  # The reference: the same render, locally.
  mkdir -p "$work/local"
  (cd "$in" && "$animefx" render "${render_options[@]}" -o "$work/local" -- *) >/dev/null ||
    fail "the local render failed"

  # Command lines refused, with a reason, before anything is submitted or made.
  refused() {
    local status
    "$animefx_slurm" "$@" >/dev/null 2>"$work/refusal"
    status=$?
    [ "$status" = 2 ] || fail "animefx-slurm $*: status $status, not 2"
    grep -q '^animefx-slurm: ' "$work/refusal" || fail "animefx-slurm $*: no reason given"
  }
  refused --chunk=4 "$in/f010.ppm" -o "$work/refused"
  refused --chunk=0 -- "$in/f010.ppm" -o "$work/refused"
  refused -- "$in/f010.ppm" -o "$work/refused" --shard=1/2
  refused -- "$in/f010.ppm" -o "$work/refused" --glwo
  refused -- "$in/f010.ppm" -o -
  refused -- "$in/f010.ppm"
  refused -- "$work/none.png" -o "$work/refused"
  refused --array=1-3 -- "$in/f010.ppm" -o "$work/refused"
  refused -- "$in/f010.ppm" -o "$work/refused.mp4"
  [ -z "$(find "$work" -maxdepth 1 -name 'refused*')" ] || fail "a refused command line made $(ls -d "$work"/refused*)"

  start_cluster
  local jobs array check
  # 20 pictures in 5 tasks.
  jobs=$("$animefx_slurm" --chunk=4 --parsable -- "$in" -o "$work/out 1" "${render_options[@]}") ||
    { fail "animefx-slurm refused the folder"; return; }
  read -r array check <<<"$jobs"
  [[ $array =~ ^[0-9]+$ && $check =~ ^[0-9]+$ ]] || { fail "animefx-slurm --parsable printed '$jobs'"; return; }
  [ "$(timeout 5 squeue -h -r -j "$array" -t all -o %i | wc -l)" = 5 ] || fail "the array has not 5 tasks"
  wait_done 120 "$array" "$check" || return
  [ "$(final_states "$check")" = "$check COMPLETED" ] || fail "the checking job: $(final_states "$check")"
  final_states "$array" | grep -v COMPLETED && fail "tasks of the array did not complete"
  same_files "$work/local" "$work/out 1" "the folder through Slurm"
  [ -z "$(find "$work" -name injected)" ] || fail "a file name was run as a command"

  # A task cancelled while it runs, then requeued: the same result. Task 3
  # of 10 starts when one of the first two ends, and tasks after it are still
  # pending when it is cancelled and requeued, so the checking job waits for
  # it. This submission prints the jobs and how to follow them.
  local said
  said=$("$animefx_slurm" --chunk=2 -- "$in" -o "$work/out 3" "${render_options[@]}") ||
    { fail "animefx-slurm refused the folder again"; return; }
  array=$(sed -n 's/^  job array \([0-9]*\) renders them into .*/\1/p' <<<"$said")
  check=$(sed -n 's/^  job \([0-9]*\) then checks that every picture is there$/\1/p' <<<"$said")
  [ -n "$array" ] && [ -n "$check" ] || { fail "no job ids in: $said"; return; }
  grep -qxF "Follow them:  squeue -j $array,$check" <<<"$said" || fail "no squeue line in: $said"
  grep -qF "sacct -j $array,$check" <<<"$said" || fail "no sacct line in: $said"
  wait_state "${array}_3" 60 RUNNING || return
  scancel "${array}_3" || fail "scancel ${array}_3 failed"
  wait_state "${array}_3" 20 CANCELLED || return
  scontrol requeue "${array}_3" || fail "scontrol requeue ${array}_3 failed"
  wait_done 120 "$array" "$check" || return
  [ "$(final_states "${array}_3")" = "${array}_3 COMPLETED" ] || fail "the requeued task: $(final_states "${array}_3")"
  [ "$(final_states "$check")" = "$check COMPLETED" ] || fail "the checking job after the requeue: $(final_states "$check")"
  same_files "$work/local" "$work/out 3" "the folder with a task cancelled and requeued"

  # The check names each missing picture and its task, and takes no picture
  # left from before the submission.
  local folder=("$work/out 3.animefx-slurm"/*/) report
  rm -f "$work/out 3/f013.png"
  if report=$("$animefx_slurm" --run-check "${folder[0]}" 2>&1); then
    fail "the check passed with f013.png missing"
  else
    grep -q "missing: .*f013.png.* task 5 of job $array" <<<"$report" || fail "the check did not name f013.png and its task: $report"
    [ "$(grep -c 'missing:' <<<"$report")" = 1 ] || fail "the check named other pictures: $report"
  fi
  touch "${folder[0]}/submitted"
  report=$("$animefx_slurm" --run-check "${folder[0]}" 2>&1)
  grep -q '20 of 20 pictures missing' <<<"$report" || fail "older pictures counted as this run's: $report"
}

video() {
  # `animefx join` came with the --shard of a clip's frames.
  "$animefx" join --help >/dev/null 2>&1 ||
    skip "video: this animefx has no 'animefx join' (nor --shard of a clip's frames)"
  [ -x "$make_clip" ] || { fail "no make_clip program: '$make_clip'"; return; }

  # Lossless x264 in QuickTime: a render gives the same bytes each time, and
  # the frames decode to exactly what was rendered.
  local clip="$work/clip in.mkv" options=(--glow --bleed strong --video-codec libx264 --crf 0 --pix-fmt yuv444p)
  local i parts=()
  "$make_clip" "$clip" 48 || { fail "make_clip failed"; return; }

  # The references: the clip in one piece, and in 4 segments joined, locally.
  "$animefx" render "${options[@]}" -o "$work/local.mov" -- "$clip" >/dev/null || fail "the local render failed"
  mkdir -p "$work/local parts"
  for i in 1 2 3 4; do
    parts+=("$work/local parts/part-0000$i.mov")
    "$animefx" render "${options[@]}" --shard="$i/4" -o "${parts[-1]}" -- "$clip" >/dev/null ||
      fail "the local render of part $i failed"
  done
  "$animefx" join -o "$work/local joined.mov" --audio-from "$clip" "${parts[@]}" >/dev/null ||
    fail "the local join failed"

  # One CPU: the tasks run one after the other, so that task 4 still waits
  # while task 3 runs (with two, 3 and 4 start together when 1 and 2 end at
  # once).
  CLUSTER_CPUS=1 start_cluster
  local jobs array check
  # 48 frames in 4 tasks of 12; task 3 is cancelled while it runs (task 4
  # still pending), then requeued.
  jobs=$("$animefx_slurm" --chunk=12 --parsable -- "$clip" -o "$work/out/clip out.mov" "${options[@]}") ||
    { fail "animefx-slurm refused the clip"; return; }
  read -r array check <<<"$jobs"
  [ "$(timeout 5 squeue -h -r -j "$array" -t all -o %i | wc -l)" = 4 ] || fail "the array has not 4 tasks"
  wait_state "${array}_3" 60 RUNNING || return
  # Task 4 is held meanwhile: the processor task 3 leaves would start it,
  # and were it done before the requeue, the join's dependency would be met
  # with task 3's segment missing.
  scontrol hold "${array}_4" || fail "scontrol hold ${array}_4 failed"
  scancel "${array}_3" || fail "scancel ${array}_3 failed"
  wait_state "${array}_3" 20 CANCELLED || return
  scontrol requeue "${array}_3" || fail "scontrol requeue ${array}_3 failed"
  scontrol release "${array}_4" || fail "scontrol release ${array}_4 failed"
  wait_done 180 "$array" "$check" || return
  [ "$(final_states "$check")" = "$check COMPLETED" ] || fail "the join: $(final_states "$check")"
  [ -f "$work/out/clip out.mov" ] || { fail "no joined clip"; return; }
  cmp "$work/local joined.mov" "$work/out/clip out.mov" ||
    fail "the clip through Slurm differs from the same segments joined locally"

  # Its frames, decoded, are those of the render in one piece.
  local one slurm
  one=$("$make_clip" --frames "$work/local.mov") slurm=$("$make_clip" --frames "$work/out/clip out.mov")
  [ "$(wc -l <<<"$one")" = 48 ] || fail "the local render has $(wc -l <<<"$one") frames, not 48"
  [ "$one" = "$slurm" ] || fail "frames differ from the render in one piece: $(diff <(echo "$one") <(echo "$slurm") | head -4 | tr '\n' ' ')"

  # Tasks of 5 frames where key frames come every 12: parts start at key
  # frames, so 6 of the 10 tasks get no frame, write no segment, and the
  # join goes on without them.
  jobs=$("$animefx_slurm" --chunk=5 --parsable -- "$clip" -o "$work/sparse/clip.mov" "${options[@]}") ||
    { fail "animefx-slurm refused the clip in tasks of 5"; return; }
  read -r array check <<<"$jobs"
  wait_done 180 "$array" "$check" || return
  [ "$(final_states "$check")" = "$check COMPLETED" ] || fail "the join of sparse parts: $(final_states "$check")"
  local sparse
  sparse=$("$make_clip" --frames "$work/sparse/clip.mov")
  [ "$one" = "$sparse" ] || fail "frames of sparse parts differ from the render in one piece"
  [ -z "$(find "$work/sparse/clip.mov.animefx-slurm" -path '*/segments/*' -type f)" ] ||
    fail "segments or marks left after the join of sparse parts"

  # The join refuses while a segment is missing, naming it.
  local folder=("$work/out/clip out.mov.animefx-slurm"/*/) report
  [ -z "$(find "${folder[0]}segments" -type f)" ] || fail "segments left after the join"
  if report=$("$animefx_slurm" --run-join "${folder[0]}" 2>&1); then
    fail "the join passed without its segments"
  else
    grep -q 'part-00001' <<<"$report" || fail "the join did not name the missing segment: $report"
  fi
}

case $case_name in
  pictures) pictures ;;
  video) video ;;
  *) echo "usage: $0 pictures|video ANIMEFX ANIMEFX_SLURM [MAKE_CLIP]" >&2; exit 2 ;;
esac
