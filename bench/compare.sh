#!/usr/bin/env bash
# Times whole runs of adasmooth beside the cost of moving their bytes, and prints medians.
#
# Usage: bench/compare.sh [BUILD_DIR] [--numpy] [--runs R]
# Generates seeded signals (bench/make_signal.py) in $BENCH_DIR (default
# /tmp/adasmooth-bench), then for each case runs, side by side with hyperfine:
#   - the program itself, in a folder holding datos.dat;
#   - the byte-moving floor: reading the data file and writing as many bytes as
#     the program's two result files hold;
#   - with --numpy, the same job as a short numpy script (bench/numpy_job.py).
# Prints the median wall times, the ratio to the floor, ns per pair and the peak
# resident memory of one run (from /usr/bin/time -v).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=""
numpy=0
runs=5
while [ $# -gt 0 ]; do
  case $1 in
    --numpy) numpy=1 ;;
    --runs) runs=$2; shift ;;
    *) build=$1 ;;
  esac
  shift
done
build=${build:-$here/../build/release}
program=$(cd "$build" && pwd)/adasmooth
[ -x "$program" ] || { echo "compare.sh: no program at $program; build it first" >&2; exit 2; }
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

# case name, pairs, M, Mmin, P
cases=(
  "n2m-m50 2000000 50 5 3"
  "n2m-m500 2000000 500 50 3"
  "n200k-m50 200000 50 5 3"
)

printf '%-10s %10s %10s %8s %10s %10s %8s\n' case program floor ratio ns/pair peak-MB numpy
for row in "${cases[@]}"; do
  read -r name pairs m mmin p <<<"$row"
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
  floor="cat data.txt > /dev/null && head -c $bytes1 /dev/zero > floor1.txt && head -c $bytes2 /dev/zero > floor2.txt"
  commands=("$program" "$floor")
  [ "$numpy" -eq 1 ] && commands+=("$python $here/numpy_job.py")
  # hyperfine's notes (outliers on a busy machine and the like) go to a log, not
  # the table; a failing command shows the log.
  if ! (cd "$dir" && hyperfine --style none --runs "$runs" --warmup 1 \
      --export-json "$dir/times.json" "${commands[@]}" >"$dir/hyperfine.log" 2>&1); then
    cat "$dir/hyperfine.log" >&2
    exit 1
  fi
  "$python" - "$dir/times.json" "$name" "$pairs" "$peak_kb" "$numpy" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
name, pairs, peak_kb, numpy = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == "1"
med = [statistics.median(r["times"]) for r in results]
prog, floor = med[0], med[1]
extra = "%8.2f" % med[2] if numpy else "%8s" % "-"
print("%-10s %9.3fs %9.3fs %8.2f %10.1f %10.1f %s" %
      (name, prog, floor, prog / floor, prog / pairs * 1e9, peak_kb / 1024, extra))
PY
done
