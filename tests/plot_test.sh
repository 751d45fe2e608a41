#!/usr/bin/env bash
# Checks that the picture script reads the result files' number forms and the
# control file's names correctly, keeps the stretch asked for, and draws a PNG
# (with gnuplot, which tools/install-test-deps installs) in the plain and the
# degenerate cases without a word from gnuplot.
# Usage: plot_test.sh SOURCE_DIR
set -u
src=$(cd "$1" && pwd)
plot=$src/plot
fixtures=$src/tests/plot
failures=0
check() {  # name expected-file actual-text
  if diff -u "$2" <(printf '%s\n' "$3") >/dev/null; then
    echo "ok   $1"
  else
    echo "FAIL $1"; diff -u "$2" <(printf '%s\n' "$3"); failures=$((failures + 1))
  fi
}
expect_text() {  # name expected actual
  if [ "$2" == "$3" ]; then echo "ok   $1"; else
    echo "FAIL $1"; printf 'expected: %s\nactual:   %s\n' "$2" "$3"; failures=$((failures + 1)); fi
}

tmp_x=$(mktemp)
# Result-file number forms: letters, three-digit exponents, signs, words, asterisks.
check "second column of a result file" "$fixtures/result_forms.col2" \
  "$(awk -v col=2 -f "$plot/result_column.awk" "$fixtures/result_forms.txt")"
check "third column of a result file" "$fixtures/result_forms.col3" \
  "$(awk -v col=3 -f "$plot/result_column.awk" "$fixtures/result_forms.txt")"
expect_text "thinning keeps every step-th record" $'1. 0.12345E+02\n3. 0.10000e+201\n\n-7. 0.00000E+00' \
  "$(awk -v col=2 -v step=2 -f "$plot/result_column.awk" "$fixtures/result_forms.txt")"

expect_text "peaks of each group survive thinning" $'1. 0.50000E+00\n4. 0.33333E+00\n\n-7. 0.70000E+01' \
  "$(awk -v col=3 -v step=2 -v peak=1 -f "$plot/result_column.awk" "$fixtures/result_forms.txt")"

# The stretch: by x, or by record number; thinning counts within the stretch.
expect_text "a stretch by x, both ends included" $'2. 0.10000e-119\n3. -.25000e-100\n4. 0.33333E+00' \
  "$(awk -v col=3 -v from=2 -v to=4 -f "$plot/result_column.awk" "$fixtures/result_forms.txt")"
expect_text "a stretch by sample number, thinned" $'2 -.12345E+02\n4 0.00000E+00' \
  "$(printf '      1. 0.1E+01\r\n      2. -.12345E+02\r\n      3. 0.5E+00\r\n******** 0.00000E+00\r\n     NaN 0.7E+01\r\n' |
     awk -v col=2 -v by=sample -v from=2 -v to=4 -v step=2 -f "$plot/result_column.awk")"
printf '0.25 1\n2.5 1\n1e7 1\n-7.75 1\n5 1\n6 1\n7 1\n' > "$tmp_x"
expect_text "the data file's x replaces the result files' x, record by record" \
  $'0.25 0.12345E+02\n2.5 -.12345E+02\n1e7 0.10000e+201' \
  "$(awk -v col=2 -v xfile="$tmp_x" -f "$plot/result_column.awk" "$fixtures/result_forms.txt" | head -3)"
expect_text "the data file's x surveyed in place of the result files' x" "7 0 0 2 4 -7.75 10000000" \
  "$(awk -v from=2 -v to=5 -v xfile="$tmp_x" -f "$plot/result_extent.awk" "$fixtures/result_forms.txt")"
expect_text "the dispersion's finite, NaN and other values are counted" "4 1 2" \
  "$(awk -v col=2 -v summary=/dev/stdout -f "$plot/result_column.awk" "$fixtures/result_forms.txt" | tail -1)"
expect_text "the x column surveyed: records, x not a number (first record), kept by x and by sample, x extent" \
  "7 1 6 4 4 -7 5" \
  "$(awk -v from=2 -v to=5 -f "$plot/result_extent.awk" "$fixtures/result_forms.txt")"
expect_text "data pairs by sample number within a stretch" $'2 1.5e-3\n3 5' \
  "$(printf 'x y\r\n1 1\r\n2 1.5-3\r\n4 5\r\n6 7\r\n' | awk -v by=sample -v from=2 -v to=3 -f "$plot/data_pairs.awk")"

# Data pairs: first record skipped, D and bare signed exponents, a pair over two records.
expect_text "data pairs" $'1 1.5e3\n2 1.5e-3\n3 4\n6 7' \
  "$(printf 'x y\r\n1 1.5D3\r\n2,1.5-3\r\n3\r\n4 5\r\nbad 1\r\n6 7 8\r\n' | awk -f "$plot/data_pairs.awk")"

# Control file names: quoted or not, blank records skipped, comments after values.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp" "$tmp_x"' EXIT
names() { printf %b "$1" > "$tmp/datos.dat"; awk -f "$plot/control_names.awk" "$tmp/datos.dat" 2>&1; }
expect_text "plain and quoted names, then the words of the next values" $'in.txt\nmy file.txt\nit\'s.txt\n5\n?\n?' \
  "$(names "\r\n  in.txt comment\r\n'my file.txt'\r\n\"it's.txt\", more\r\n5\r\n")"
expect_text "control values as the run takes them, with their text where it differs; a null one as ?" \
  $'a\nb\nc\n0 (from \'five\')\n?\n2 (from \'2.5\')' \
  "$(names "a\r\nb\r\nc\r\n  five words\r\n,\r\n\r\n2.5,3\r\n")"
expect_text "logicals, reals, repeat counts and plain whole numbers" \
  $'a\nb\nc\n-1 (from \'.true.\')\n-1 (from \'-1.9D0\')\n5' \
  "$(names "a\r\nb\r\nc\r\n.true.\r\n-1.9D0\r\n+5\r\n")"
expect_text "a word the run reads no number from stays as written" $'a\nb\nc\nabc\n3 (from \'2*3\')\n1' \
  "$(names "a\r\nb\r\nc\r\nabc\r\n2*3\r\n1\r\n")"

# x read as dates YYYYMMDD or months YYYYMM, as adasmooth --check reads them:
# each row the drawn pairs and what the script takes x for.
calendar_rows=(
  "dates over the turn of a month and a leap day|20240228 1\n20240229 2\n20240301 3\n|date"
  "months over the turn of a year|202311 1\n202312 2\n202401 3\n|month"
  "a day that no calendar has is no date|20230228 1\n20230229 2\n|"
  "whole numbers are neither|1 1\n2 2\n3 3\n|"
  "one sample has no step|20240301 1\n|"
  "dates that do not move|20240301 1\n20240301 2\n20240301 3\n20240302 4\n|"
  "a date among months is neither|202401 1\n20240201 2\n|"
)
for row in "${calendar_rows[@]}"; do
  IFS='|' read -r label pairs want <<<"$row"
  expect_text "calendar x: $label" "$want" "$(printf %b "$pairs" | awk -f "$plot/calendar_x.awk")"
done
expect_text "dates and months become the seconds from 1970 to their day" \
  $'0 1\n951782400 2\n1704067200 3' \
  "$(printf '19700101 1\n20000229 2\n20240101 3\n' | awk -v to_time=date -f "$plot/calendar_x.awk")"
expect_text "a month is its first day" $'0 1\n1706745600 2' \
  "$(printf '197001 1\n202402 2\n' | awk -v to_time=month -f "$plot/calendar_x.awk")"
expect_text "doubled delimiter and a name over two records" $'a\'b\ncd\ne\n?\n?\n?' \
  "$(names "'a''b'\r\n'c\r\nd'\r\ne/f\r\n")"
expect_text "a null value is refused with a message" \
  "adasmooth-plot: $tmp/datos.dat: record 2 starts with a comma (a null value); this script reads only plain or quoted names" \
  "$(names "in.txt\r\n,\r\nb\r\n")"
expect_text "too few names" \
  "adasmooth-plot: $tmp/datos.dat: holds 2 of the three file names it should begin with" \
  "$(names "a\r\nb\r\n")"

# The whole script on tiny runs. A run folder holds datos.dat, a data file
# (three pairs, unless data_txt says otherwise) and the two result files, whose
# records the case gives.
if ! command -v gnuplot >/dev/null 2>&1; then
  echo "FAIL gnuplot is not installed: run tools/install-test-deps (Debian: apt-get install gnuplot-nox)"
  exit 1
fi
make_run() {  # folder centred-records adaptive-records
  mkdir -p "$1"
  printf %b "${datos_dat:-data.txt\r\nc.txt\r\na.txt\r\n2\r\n0\r\n1\r\n}" > "$1/datos.dat"
  printf %b "${data_txt:-x y\r\n1 0\r\n2 1\r\n3 0\r\n}" > "$1/data.txt"
  printf %b "$2" > "$1/c.txt"
  printf %b "$3" > "$1/a.txt"
}
is_png() { [ -f "$1" ] && [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]; }
plain_c='      1. 0.50000E+00\r\n      2. 0.33333E+00\r\n      3. 0.50000E+00\r\n'
plain_a='      1. 0.50000E+00  NaN       \r\n      2. 0.33333E+00 0.10000E+01\r\n      3. 0.50000E+00 0.20000E+01\r\n'
stars_c='      1. 0.50000E+00\r\n******** 0.33333E+00\r\n      3. 0.50000E+00\r\n'
stars_a='      1. 0.50000E+00 0.10000E+01\r\n******** 0.33333E+00 0.10000E+01\r\n      3. 0.50000E+00 0.20000E+01\r\n'
nan_x_a='     NaN 0.50000E+00 0.10000E+01\r\n     NaN 0.33333E+00 0.10000E+01\r\n     NaN 0.50000E+00 0.20000E+01\r\n'
nan_d_a='      1. 0.50000E+00  NaN       \r\n      2. 0.33333E+00  NaN       \r\n      3. 0.50000E+00  NaN       \r\n'
inf_d_a='      1. 0.50000E+00  Infinity  \r\n      2. 0.33333E+00  NaN       \r\n      3. 0.50000E+00 -Infinity  \r\n'
nan_c='      1.  NaN       \r\n      2.  NaN       \r\n      3.  NaN       \r\n'
nan_a='      1.  NaN        NaN       \r\n      2.  NaN        NaN       \r\n      3.  NaN        NaN       \r\n'
note_nan_d='adasmooth-plot: no local dispersion to draw: every value is NaN (see man adasmooth)'
# What the title says, also printed first: K formed from data.txt's y (0, 1, 0)
# and the adaptive average (0.5, 0.33333, 0.5): residuals -0.5, 0.66667, -0.5
# about their mean -0.11111 give sigma 0.67358, and K = 3 sigma / (2 * 2 * 1).
title='adasmooth-plot: data.txt: N = 3, M = 2, Mmin = 0, P = 1, K ≈ 0.5052, σ ≈ 0.6736'
title_no_k='adasmooth-plot: data.txt: N = 3, M = 2, Mmin = 0, P = 1'
# A data file that this script does not read as plain pairs (a repeat count).
not_plain='x y\r\n1 0\r\n2*3.5\r\n3 0\r\n'
note_not_plain='adasmooth-plot: data.txt reads here as 2 pairs, the result files hold 3 records: drawn against the sample number'

# One case: the run's records, the script's arguments, the exit status, and its
# exact standard output (a status of 0 also needs a PNG and a silent stderr,
# where gnuplot would complain) or its exact standard error.
plot_case() {  # name centred adaptive status expected-output -- arguments...
  local name=$1 c=$2 a=$3 status=$4 expected=$5 run="$tmp/case$((++case_count))"
  shift 6
  make_run "$run" "$c" "$a"
  local out err rc
  out=$(cd "$run" && "$plot/adasmooth-plot" "$@" 2>"$run.err"); rc=$?
  err=$(cat "$run.err")
  expected=${expected//@RUN@/$run}
  if [ "$rc" -ne "$status" ]; then
    echo "FAIL $name: exit status $rc, expected $status"; printf '%s\n' "$out" "$err"
    failures=$((failures + 1)); return
  fi
  if [ "$status" -eq 0 ]; then
    if [ "$out" == "$expected" ] && [ -z "$err" ] && is_png "$run/p.png"; then echo "ok   $name"; else
      echo "FAIL $name"; printf 'expected: %s\nactual:   %s\nstderr:   %s\n' "$expected" "$out" "$err"
      is_png "$run/p.png" || echo "no PNG at $run/p.png"
      failures=$((failures + 1)); fi
  else
    expect_text "$name" "$expected" "$err"
  fi
}
case_count=0
wrote='adasmooth-plot: wrote @RUN@/p.png'
plot_case "draws a PNG, its title on the console" "$plain_c" "$plain_a" 0 "$title"$'\n'"$wrote" -- -o p.png
plot_case "asterisks or NaN in the results' x: drawn against the data file's x" "$stars_c" "$nan_x_a" 0 \
  "$title"$'\n'"$wrote" -- -o p.png .
data_txt='date flow\r\n20240229 0\r\n20240301 1\r\n20240302 0\r\n'
plot_case "dates YYYYMMDD as x: drawn on a time axis" "$stars_c" "$stars_a" 0 \
  "$title"$'\n'"$wrote" -- -o p.png
unset data_txt
datos_dat='data.txt\r\nc.txt\r\na.txt\r\nfive\r\n0\r\n1.5\r\n'
plot_case "words and reals as control values: the title shows what the run took" "$plain_c" "$plain_a" 0 \
  "adasmooth-plot: data.txt: N = 3, M = 0 (from 'five'), Mmin = 0, P = 1 (from '1.5'), K not finite, σ ≈ 0.6736"$'\n'"$wrote" -- -o p.png
unset datos_dat
data_txt=$not_plain
plot_case "a data file that is not plain pairs: drawn against the sample number" "$plain_c" "$plain_a" 0 \
  "$title_no_k"$'\n'"$note_not_plain"$'\n'"$wrote" -- -o p.png
unset data_txt
plot_case "an all-NaN dispersion gets a panel that says so" "$plain_c" "$nan_d_a" 0 \
  "$title"$'\n'"$note_nan_d"$'\n'"$wrote" -- -o p.png
plot_case "a dispersion with no finite value gets a panel that says so" "$plain_c" "$inf_d_a" 0 \
  "$title"$'\n'"adasmooth-plot: no local dispersion to draw: no value is a finite number (1 NaN, 2 infinite or unreadable)"$'\n'"$wrote" -- -o p.png
data_txt='x y\r\n'
plot_case "nothing finite at all: two panels that say so" "$nan_c" "$nan_a" 0 \
  "$title_no_k"$'\n'"adasmooth-plot: data.txt reads here as 0 pairs, the result files hold 3 records: drawn against the sample number"$'\n'"adasmooth-plot: no signal to draw: no value of the data or of either average is a finite number"$'\n'"$note_nan_d"$'\n'"$wrote" \
  -- -o p.png
unset data_txt
plot_case "a stretch by x" "$plain_c" "$plain_a" 0 \
  "$title"$'\n'"adasmooth-plot: the stretch of x from 2 to 3"$'\n'"$wrote" -- --from 2 --to=3 -o p.png
data_txt=$not_plain
plot_case "a stretch by sample number" "$plain_c" "$plain_a" 0 \
  "$title_no_k"$'\n'"$note_not_plain"$'\n'"adasmooth-plot: the stretch of samples up to 2"$'\n'"$wrote" -- --to 2 -op.png
plot_case "an empty stretch by sample number" "$plain_c" "$plain_a" 2 \
  "adasmooth-plot: no sample lies from 3.5 on: the picture is drawn against the sample number, so --from and --to count samples, 1 to 3" \
  -- --from 3.5
data_txt='x y\r\n0.5 0\r\n1.5 1\r\n2.5 0\r\n'
plot_case "an empty stretch by the data file's x, which the results round" "$plain_c" "$plain_a" 2 \
  "adasmooth-plot: no sample has x from 2.6 on; x runs from 0.5 to 2.5 in data.txt" -- --from 2.6
unset data_txt
try_help=$'\n'"try 'adasmooth-plot --help'"
plot_case "--from after --to" "$plain_c" "$plain_a" 2 "adasmooth-plot: --from 3 lies after --to 1$try_help" -- --from 3 --to 1
plot_case "--from needs a number" "$plain_c" "$plain_a" 2 "adasmooth-plot: --from needs a number, not 'x1'$try_help" -- --from x1
plot_case "--to needs a value" "$plain_c" "$plain_a" 2 "adasmooth-plot: --to needs a number$try_help" -- --to
plot_case "an unknown option" "$plain_c" "$plain_a" 2 "adasmooth-plot: unknown option '--form'$try_help" -- --form 3

# The drawing script's own settings, asked of gnuplot once it has drawn: a file
# name in the x label is shown as written (no enhanced text, where an
# underscore makes a subscript), and x as seconds from 1970 gets a time axis
# labelled with the format it is given.
printf '1 1\n2 2\n' > "$tmp/points"
gp_settings() {  # x_time x_format x_label, then the show commands
  local vars="signal_file=\"$tmp/points\"; centred_file=\"\"; adaptive_file=\"\";
    dispersion_file=\"$tmp/points\"; top_message=\"\"; bottom_message=\"\"; x_range=\"\";
    top_y_range=\"\"; bottom_y_range=\"\"; x_time=$1; x_format=\"$2\"; x_label=\"$3\";
    signal_size=1; signal_colour=\"#000000\"; out=\"$tmp/settings.png\"; title_note=\"t\""
  shift 3
  gnuplot -e "$vars" "$plot/adasmooth.gp" -e "$*" 2>&1 | sed -n 's/^\t//p'
}
expect_text "a file name in the x label is shown as written" \
  'xlabel is "x (as in elec_monthly.txt)", offset at (character 0, 0, 0) textcolor lt -1 noenhanced' \
  "$(gp_settings 0 %g 'x (as in elec_monthly.txt)' 'show xlabel')"
expect_text "months drawn on a time axis, labelled as months" $'x is set to time\n  x-axis: "%Y-%m"timedate' \
  "$(gp_settings 1 %Y-%m month 'show xdata; show format' | grep -E '^x is|x-axis')"
expect_text "plain x on a plain axis" $'x is set to numerical\n  x-axis: "%g"' \
  "$(gp_settings 0 %g x 'show xdata; show format' | grep -E '^x is|x-axis')"

# --help and -h print the usage on stdout, say what --from and --to count, and
# draw nothing.
for opt in --help -h; do
  run="$tmp/help$opt"
  make_run "$run" "$plain_c" "$plain_a"
  usage=$(cd "$run" && "$plot/adasmooth-plot" "$opt" 2>&1); rc=$?
  if [ "$rc" -eq 0 ] && [[ $usage == "usage: adasmooth-plot [-o picture.png] [--from X] [--to X] [run-folder]"* ]] &&
     [[ $usage == *"--from X"*"--to X"*"X counts samples"* ]] && [ ! -e "$run/adasmooth.png" ]; then
    echo "ok   $opt prints the usage"
  else
    echo "FAIL $opt prints the usage (status $rc)"; printf '%s\n' "$usage"; failures=$((failures + 1))
  fi
done

echo "$failures failed"
[ "$failures" -eq 0 ]
