#!/usr/bin/env bash
# A one-node Slurm cluster on localhost, for the tests: munged, slurmctld and
# slurmd started directly (no systemd, no /etc/slurm, not the system's munge),
# with every file they use (configuration, state, spool, logs, the munge key
# and socket) in one folder, on ports that were free when it started, and
# stopped by their process ids.
#
#   cluster.sh start FOLDER [PID]   starts it; prints `export SLURM_CONF=...`;
#                             with PID, a watchdog stops it once process PID
#                             is gone, even killed with SIGKILL
#   cluster.sh stop FOLDER    cancels its jobs, stops every process it started
#                             and fails when one of them is still running
#   cluster.sh processes FOLDER   lists the processes that belong to it
#
# The node offers CLUSTER_CPUS CPUs (default: the machine's, nproc).
#
# Sourced, it defines cluster_start, cluster_stop and cluster_processes.
# Runs as root (slurmd starts jobs as their users); needs slurm-wlm and munge.

# The ports that something listens on, from /proc (TCP, IPv4 and IPv6).
_cluster_listening_ports() {
  local file
  for file in /proc/net/tcp /proc/net/tcp6; do
    [ -r "$file" ] || continue
    local slot address remote state rest
    while read -r slot address remote state rest; do
      [ "$state" = 0A ] && echo $((16#${address##*:}))
    done < <(tail -n +2 "$file")
  done | sort -un
}

# Prints two distinct ports in 20000..59999 that nothing listens on now.
_cluster_free_ports() {
  local used found=() port
  used=$(_cluster_listening_ports)
  while [ ${#found[@]} -lt 2 ]; do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    grep -qx "$port" <<<"$used" && continue
    [ ${#found[@]} -eq 1 ] && [ "${found[0]}" = "$port" ] && continue
    found+=("$port")
  done
  echo "${found[@]}"
}

# Waits up to $2 tenths of a second for the command $3... to succeed.
_cluster_wait() {
  local what=$1 tenths=$2 i
  shift 2
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  echo "cluster: gave up waiting for $what after $((tenths / 10)) s" >&2
  return 1
}

# Whether process $1 runs (a zombie that nobody reaped does not).
_cluster_alive() {
  local stat
  [ -n "$1" ] && stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Writes $1/slurm.conf for the node named $2 on ports $3 (slurmctld) and $4 (slurmd).
_cluster_write_config() {
  local dir=$1 host=$2
  cat >"$dir/slurm.conf" <<EOF
ClusterName=animefx-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$3
SlurmdPort=$4
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
# A requeued job waits this long before it starts again (120 s by default).
AuthInfo=socket=$dir/munge/munge.sock,cred_expire=5
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
# proctrack/pgid would add seconds to every step.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
ReturnToService=2
SchedulerParameters=sched_interval=1
MessageTimeout=10
KillWait=2
MailProg=/bin/true
NodeName=$host NodeAddr=127.0.0.1 CPUs=${CLUSTER_CPUS:-$(nproc)} RealMemory=1000 State=UNKNOWN
PartitionName=main Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
}

# The processes of the cluster in folder $1, one "PID NAME" a line: its
# daemons (their command lines name its files; they start with
# ANIMEFX_TEST_CLUSTER=FOLDER in their environment), whatever holds a file of
# the folder open or works in it (job steps, slurmscriptd), and the programs
# of its jobs (their environment has SLURM_JOB_ID and its configuration).
cluster_processes() {
  local dir=$1 pid name self=" $$ $BASHPID $PPID "
  {
    pgrep -f -- "$dir/slurm\.conf|$dir/munge/munge\.sock|$dir/spool/" || true
    grep -lszxF -- "ANIMEFX_TEST_CLUSTER=$dir" /proc/[0-9]*/environ
    grep -lszxF -- "SLURM_CONF=$dir/slurm.conf" /proc/[0-9]*/environ | xargs -r grep -lsz -- "^SLURM_JOB_ID="
    find /proc/[0-9]*/fd /proc/[0-9]*/cwd -maxdepth 1 \( -lname "$dir/*" -o -lname "$dir" \) 2>/dev/null
  } | sed -n 's|^/proc/\([0-9]*\)/.*|\1|p; /^[0-9][0-9]*$/p' | sort -un | while read -r pid; do
    [[ $self == *" $pid "* ]] && continue
    _cluster_alive "$pid" || continue
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    echo "$pid $name"
  done
}

_cluster_start_once() {
  local dir=$1 host ports
  host=$(hostname -s)
  read -r -a ports <<<"$(_cluster_free_ports)"
  rm -rf "$dir/state" "$dir/spool" "$dir/log" "$dir/run"
  mkdir -p "$dir/state" "$dir/spool/$host" "$dir/log" "$dir/run"
  _cluster_write_config "$dir" "$host" "${ports[0]}" "${ports[1]}"
  export SLURM_CONF="$dir/slurm.conf"

  ANIMEFX_TEST_CLUSTER=$dir slurmctld -D -c -f "$SLURM_CONF" </dev/null >"$dir/log/slurmctld.out" 2>&1 &
  echo $! >"$dir/run/slurmctld.id"
  ANIMEFX_TEST_CLUSTER=$dir slurmd -D -f "$SLURM_CONF" </dev/null >"$dir/log/slurmd.out" 2>&1 &
  echo $! >"$dir/run/slurmd.id"
  local ctld slurmd
  ctld=$(cat "$dir/run/slurmctld.id") slurmd=$(cat "$dir/run/slurmd.id")
  _node_idle() {
    _cluster_alive "$ctld" && _cluster_alive "$slurmd" || return 2
    [ "$(sinfo -h -N -o %t 2>/dev/null)" = idle ]
  }
  local i status
  for ((i = 0; i < 300; i++)); do
    _node_idle && return 0
    status=$?
    [ $status -eq 2 ] && break
    sleep 0.1
  done
  echo "cluster: the node is not idle (ports ${ports[*]}); slurmctld: $(tail -n 3 "$dir/log/slurmctld.log" 2>/dev/null)" >&2
  _cluster_stop_daemons "$dir"
  return 1
}

# Starts the cluster in folder $1 (created when missing) and exports
# SLURM_CONF for the client commands; with $2, stops it when process $2 ends.
cluster_start() {
  local dir
  dir=$(mkdir -p "$1" && cd "$1" && pwd) || return 1
  chmod 755 "$dir"
  command -v munged >/dev/null && command -v slurmctld >/dev/null && command -v slurmd >/dev/null ||
    { echo "cluster: munged, slurmctld or slurmd is missing" >&2; return 1; }

  mkdir -p "$dir/munge" "$dir/run"
  chmod 755 "$dir/munge"  # munged refuses a socket folder others may write to
  [ -f "$dir/munge/munge.key" ] || mungekey -c -k "$dir/munge/munge.key" || return 1
  ANIMEFX_TEST_CLUSTER=$dir munged -F --socket="$dir/munge/munge.sock" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" \
    --seed-file="$dir/munge/munged.seed" </dev/null >"$dir/munge/munged.out" 2>&1 &
  echo $! >"$dir/munge/munged.id"
  _cluster_wait "munged's socket" 100 test -S "$dir/munge/munge.sock" || { cluster_stop "$dir"; return 1; }

  # slurmctld or slurmd fails when another program took a port in the
  # meantime: try other ones.
  local attempt
  for attempt in 1 2 3; do
    if _cluster_start_once "$dir"; then
      [ -n "${2:-}" ] && _cluster_watch "$dir" "$2"
      return 0
    fi
  done
  cluster_stop "$dir"
  return 1
}

# A watchdog in its own session (a killed test's process group takes it
# not with it) that stops the cluster in folder $1 once process $2 is gone.
_cluster_watch() {
  local dir=$1 owner=$2 self
  self=$(readlink -f -- "${BASH_SOURCE[0]}")
  setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 0.5; done; exec bash "$2" stop "$3"' \
    animefx-cluster-watchdog "$owner" "$self" "$dir" </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/run/watchdog.id"
}

# Stops slurmd and slurmctld, politely and then not.
_cluster_stop_daemons() {
  local dir=$1 name pid pids=()
  for name in slurmd slurmctld; do
    pid=$(cat "$dir/run/$name.id" 2>/dev/null) || continue
    _cluster_alive "$pid" && kill -TERM "$pid" 2>/dev/null && pids+=("$pid")
  done
  _all_gone() { local p; for p in "$@"; do _cluster_alive "$p" && return 1; done; return 0; }
  _cluster_wait "slurmd and slurmctld to stop" 50 _all_gone "${pids[@]}" ||
    kill -KILL "${pids[@]}" 2>/dev/null
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  return 0
}

# Stops the cluster in folder $1 and checks that nothing of it runs any more
# (status 1, naming them, when something had to be killed or survived).
cluster_stop() {
  local dir
  dir=$(cd "$1" 2>/dev/null && pwd) || return 0
  export SLURM_CONF="$dir/slurm.conf"
  # The watchdog is not needed once the cluster is stopped (unless this is it).
  local watchdog
  watchdog=$(cat "$dir/run/watchdog.id" 2>/dev/null)
  if [ -n "$watchdog" ] && [ "$watchdog" != "$$" ] && _cluster_alive "$watchdog"; then
    kill -TERM "$watchdog" 2>/dev/null
  fi
  local ctld
  ctld=$(cat "$dir/run/slurmctld.id" 2>/dev/null)
  if _cluster_alive "$ctld"; then
    # The jobs first, so that their steps end while slurmd is there to end them.
    timeout 10 scancel --quiet --user="$(id -un)" 2>/dev/null
    _no_jobs() { [ -z "$(timeout 5 squeue -h -o %i 2>/dev/null)" ]; }
    _cluster_wait "the jobs to end" 100 _no_jobs
  fi
  _cluster_stop_daemons "$dir"
  local pid
  pid=$(cat "$dir/munge/munged.id" 2>/dev/null)
  if _cluster_alive "$pid"; then
    kill -TERM "$pid"
    _cluster_wait "munged to stop" 50 eval "! _cluster_alive $pid" || kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi

  # Job steps whose slurmd went first, and anything else left behind.
  local left
  left=$(cluster_processes "$dir")
  if [ -n "$left" ]; then
    echo "cluster: still running after the stop, now killed: $(echo $left)" >&2
    awk '{ print $1 }' <<<"$left" | xargs -r kill -KILL 2>/dev/null
    sleep 0.2
    left=$(cluster_processes "$dir")
    [ -z "$left" ] || echo "cluster: still running: $(echo $left)" >&2
    return 1
  fi
  return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case ${1-}:${2-} in
    start:?*) cluster_start "$2" "${3-}" && echo "export SLURM_CONF=$(printf '%q' "$SLURM_CONF")" ;;
    stop:?*) cluster_stop "$2" ;;
    processes:?*) cluster_processes "$2" ;;
    *) echo "usage: $0 start|stop|processes FOLDER" >&2; exit 2 ;;
  esac
fi
