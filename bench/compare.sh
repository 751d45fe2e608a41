#!/usr/bin/env bash
# Times whole runs of adasmooth beside the cost of moving their bytes, and prints medians.
#
# Usage: bench/compare.sh [BUILD_DIR] [--numpy] [--one-thread] [--against PROGRAM] [--runs R] [--cases LIST]
# Generates seeded signals (bench/make_signal.py) in $BENCH_DIR (default
# /tmp/adasmooth-bench), then for each case runs, side by side with hyperfine:
#   - the program itself, in a folder holding datos.dat, with the thread
#     count of its environment (all the CPUs of its affinity mask by default);
#   - the byte-moving floor (bench/byte_floor, built beside the program): one
#     process that reads the data file once in 1 MiB blocks and writes as
#     many bytes as the program's two result files hold, in 1 MiB blocks,
#     each into a new file synced and renamed over the old one, as the
#     program's result files are;
#   - with --one-thread, the program with ADASMOOTH_THREADS=1;
#   - with --against PROGRAM, another build of the program (an older one, say);
#   - with --numpy, the same job as a short numpy script (bench/numpy_job.py).
# Prints the median wall times, the ratio of the program to the floor and to
# the program's own run of the first case, ns per pair and the peak resident
# memory of one run (from /usr/bin/time -v) and the 1-minute load average as
# the case started. --cases takes a comma-separated
# list of case names (default: all of them).
#
# Four cases run under conditions of their own, and always with the one-thread
# column, which is what they are held against:
#   - "load": one busy loop per CPU of the affinity mask, started before the
#     case and stopped after it (and when the script ends);
#   - "two-cores": every command under `taskset -c 0,1`;
#   - "batch": 15 copies of the case's folder, their programs started at once
#     (and 15 floors at once); the time is that of the whole batch;
#   - "cold": a pause of 3 s before every run, as between the runs of someone
#     at work, not a benchmark's loop: memory that a run leaves free goes back
#     to the host of a virtual machine within seconds, and the next run's
#     first touch of it costs far more than that of memory freed just before.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=""
numpy=0
one_thread=0
against=""
runs=5
only=""
while [ $# -gt 0 ]; do
  case $1 in
    --numpy) numpy=1 ;;
    --one-thread) one_thread=1 ;;
    --against) against=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift ;;
    --runs) runs=$2; shift ;;
    --cases) only=$2; shift ;;
    *) build=$1 ;;
  esac
  shift
done
build=${build:-$here/../build/release}
program=$(cd "$build" && pwd)/adasmooth
floor_program=$(cd "$build" && pwd)/bench/byte_floor
[ -x "$program" ] || { echo "compare.sh: no program at $program; build it first" >&2; exit 2; }
[ -x "$floor_program" ] || { echo "compare.sh: no floor at $floor_program; build with Google Benchmark installed" >&2; exit 2; }
[ -z "$against" ] || [ -x "$against" ] || { echo "compare.sh: no program at $against" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "compare.sh: needs hyperfine (apt-get install hyperfine)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "compare.sh: needs GNU time (apt-get install time)" >&2; exit 2; }
# The system's python3 carries Debian's numpy; another python3 earlier on PATH may not.
python=${PYTHON:-/usr/bin/python3}
[ -x "$python" ] || python=python3
if [ "$numpy" -eq 1 ] && ! "$python" -c 'import numpy' 2>/dev/null; then
  echo "compare.sh: --numpy needs numpy for $python (apt-get install python3-numpy)" >&2; exit 2
fi
work=${BENCH_DIR:-/tmp/adasmooth-bench}
mkdir -p "$work"

# case name, pairs, M, Mmin, P, condition (plain, load, two-cores, batch, cold);
# the first case is the one the others are held against.
cases=(
  "n2m-m50 2000000 50 5 3 plain"
  "n2m-m500 2000000 500 50 3 plain"
  "n2m-m5000 2000000 5000 500 3 plain"
  "n2m-m50000 2000000 50000 5000 3 plain"
  "n200k-m50 200000 50 5 3 plain"
  "n100-m50 100 50 5 3 plain"
  "n2m-m50-load 2000000 50 5 3 load"
  "n2m-m50-2cores 2000000 50 5 3 two-cores"
  "batch15-n200k 200000 50 5 3 batch"
  "n2m-m50-cold 2000000 50 5 3 cold"
)
batch_size=15

# The busy loops of the load case; stopped when the case ends or the script does.
load_pids=()
stop_load() {
  [ ${#load_pids[@]} -eq 0 ] || kill "${load_pids[@]}" 2>/dev/null || true
  [ ${#load_pids[@]} -eq 0 ] || wait "${load_pids[@]}" 2>/dev/null || true
  load_pids=()
}
trap stop_load EXIT
start_load() {
  local k
  for ((k = 0; k < $(nproc); k++)); do
    (while :; do :; done) &
    load_pids+=($!)
  done
}

# The command that runs `command` as the case's condition asks: in each of the
# batch's folders at once, or under taskset for two cores.
as_condition() {
  local condition=$1 command=$2
  case $condition in
    two-cores) echo "taskset -c 0,1 $command" ;;
    batch) echo "bash -c 'for k in \$(seq $batch_size); do (cd copy-\$k && $command >/dev/null) & done; wait'" ;;
    *) echo "$command" ;;
  esac
}

printf '%-15s %9s %9s %7s %8s %8s %8s %9s %9s %9s %6s\n' case program floor ratio vs-first ns/pair peak-MB 1-thread against numpy load
first_time=""
for row in "${cases[@]}"; do
  read -r name pairs m mmin p condition <<<"$row"
  if [ -n "$only" ] && [[ ",$only," != *",$name,"* ]]; then continue; fi
  dir=$work/$name
  mkdir -p "$dir"
  data=$work/signal-$pairs.txt
  [ -f "$data" ] || "$python" "$here/make_signal.py" "$pairs" 1 "$data"
  ln -sf "$data" "$dir/data.txt"
  printf 'data.txt\r\ncentred.txt\r\nadaptive.txt\r\n%d\r\n%d\r\n%d\r\n' "$m" "$mmin" "$p" > "$dir/datos.dat"
  (cd "$dir" && "$program" >/dev/null)
  bytes1=$(stat -c %s "$dir/centred.txt")
  bytes2=$(stat -c %s "$dir/adaptive.txt")
  peak_kb=$(cd "$dir" && /usr/bin/time -v "$program" 2>&1 >/dev/null | awk -F: '/Maximum resident/ { gsub(/ /, "", $2); print $2 }')
  if [ "$condition" = batch ]; then
    for ((k = 1; k <= batch_size; k++)); do
      mkdir -p "$dir/copy-$k"
      ln -sf "$data" "$dir/copy-$k/data.txt"
      cp "$dir/datos.dat" "$dir/copy-$k/datos.dat"
    done
  fi
  commands=("$(as_condition "$condition" "$program")"
            "$(as_condition "$condition" "$floor_program --replace data.txt $bytes1 floor1.txt $bytes2 floor2.txt")")
  columns="program floor"
  if [ "$one_thread" -eq 1 ] || [ "$condition" != plain ]; then
    commands+=("$(as_condition "$condition" "env ADASMOOTH_THREADS=1 $program")"); columns+=" one"
  fi
  if [ -n "$against" ]; then commands+=("$(as_condition "$condition" "$against")"); columns+=" against"; fi
  if [ "$numpy" -eq 1 ]; then
    commands+=("$(as_condition "$condition" "$python $here/numpy_job.py")"); columns+=" numpy"
  fi
  # hyperfine's notes (outliers on a busy machine and the like) go to a log, not
  # the table; a failing command shows the log. hyperfine runs every run of one
  # command before the next command; here each run is a hyperfine call of its
  # own, so that the commands take turns, round after round (round 0 a warm-up
  # that is not counted), and meet the same load on a shared machine.
  # The machine's own load (the 1-minute load average) as the case starts,
  # before any busy loop of its own.
  load_average=$(cut -d' ' -f1 /proc/loadavg)
  [ "$condition" != load ] || start_load
  pause=()
  [ "$condition" != cold ] || pause=(--prepare "sleep 3")
  rm -f "$dir"/round-*.json
  for ((round = 0; round <= runs; round++)); do
    for k in "${!commands[@]}"; do
      if ! (cd "$dir" && hyperfine --style none --runs 1 "${pause[@]}" \
          --export-json "$dir/round-$round-$k.json" "${commands[$k]}" >"$dir/hyperfine.log" 2>&1); then
        cat "$dir/hyperfine.log" >&2
        exit 1
      fi
    done
  done
  stop_load
  all_pairs=$pairs
  [ "$condition" != batch ] || all_pairs=$((pairs * batch_size))
  line=$("$python" - "$dir" "$name" "$all_pairs" "$peak_kb" "$columns" "$first_time" "$load_average" "$runs" <<'PY'
import json, statistics, sys
name, pairs, peak_kb, columns = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5].split()
first = float(sys.argv[6]) if sys.argv[6] else None
load_average = float(sys.argv[7])
runs = int(sys.argv[8])
def times(k):
    return [json.load(open("%s/round-%d-%d.json" % (sys.argv[1], r, k)))["results"][0]["times"][0]
            for r in range(1, runs + 1)]
med = {column: statistics.median(times(k)) for k, column in enumerate(columns)}
prog, floor = med["program"], med["floor"]
def column(key):
    return "%8.3fs" % med[key] if key in med else "%9s" % "-"
vs_first = "%8.2f" % (prog / first) if first else "%8.2f" % 1.0
print("%-15s %8.3fs %8.3fs %7.2f %s %8.1f %8.1f %s %s %s %6.1f|%.6f" %
      (name, prog, floor, prog / floor, vs_first, prog / pairs * 1e9, peak_kb / 1024,
       column("one"), column("against"), column("numpy"), load_average, prog))
PY
)
  echo "${line%|*}"
  [ -n "$first_time" ] || first_time=${line##*|}
done
