#!/usr/bin/env bash
# Checks that the picture script reads the result files' number forms and the
# control file's names correctly, and that it draws a PNG when gnuplot is there.
# Usage: plot_test.sh SOURCE_DIR
set -u
src=$1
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

# Result-file number forms: letters, three-digit exponents, signs, words, asterisks.
check "second column of a result file" "$fixtures/result_forms.col2" \
  "$(awk -v col=2 -f "$plot/result_column.awk" "$fixtures/result_forms.txt")"
check "third column of a result file" "$fixtures/result_forms.col3" \
  "$(awk -v col=3 -f "$plot/result_column.awk" "$fixtures/result_forms.txt")"
expect_text "thinning keeps every step-th record" $'1. 0.12345E+02\n3. 0.10000e+201\n\n-7. 0.00000E+00' \
  "$(awk -v col=2 -v step=2 -f "$plot/result_column.awk" "$fixtures/result_forms.txt")"

expect_text "peaks of each group survive thinning" $'1. 0.50000E+00\n4. 0.33333E+00\n\n-7. 0.70000E+01' \
  "$(awk -v col=3 -v step=2 -v peak=1 -f "$plot/result_column.awk" "$fixtures/result_forms.txt")"

# Data pairs: first record skipped, D and bare signed exponents, a pair over two records.
expect_text "data pairs" $'1 1.5e3\n2 1.5e-3\n3 4\n6 7' \
  "$(printf 'x y\r\n1 1.5D3\r\n2,1.5-3\r\n3\r\n4 5\r\nbad 1\r\n6 7 8\r\n' | awk -f "$plot/data_pairs.awk")"

# Control file names: quoted or not, blank records skipped, comments after values.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
names() { printf "$1" > "$tmp/datos.dat"; awk -f "$plot/control_names.awk" "$tmp/datos.dat" 2>&1; }
expect_text "plain and quoted names" $'in.txt\nmy file.txt\nit\'s.txt' \
  "$(names "\r\n  in.txt comment\r\n'my file.txt'\r\n\"it's.txt\", more\r\n5\r\n")"
expect_text "doubled delimiter and a name over two records" $'a\'b\ncd\ne' \
  "$(names "'a''b'\r\n'c\r\nd'\r\ne/f\r\n")"
expect_text "a null value is refused with a message" \
  "adasmooth-plot: $tmp/datos.dat: record 2 starts with a comma (a null value); this script reads only plain or quoted names" \
  "$(names "in.txt\r\n,\r\nb\r\n")"
expect_text "too few names" \
  "adasmooth-plot: $tmp/datos.dat: holds 2 of the three file names it should begin with" \
  "$(names "a\r\nb\r\n")"

# The whole script on a tiny run, when gnuplot is installed.
if command -v gnuplot >/dev/null 2>&1; then
  mkdir "$tmp/run"
  printf "data.txt\r\nc.txt\r\na.txt\r\n2\r\n0\r\n1\r\n" > "$tmp/run/datos.dat"
  printf 'x y\r\n1 0\r\n2 1\r\n3 0\r\n' > "$tmp/run/data.txt"
  printf '      1. 0.50000E+00\r\n      2. 0.33333E+00\r\n      3. 0.50000E+00\r\n' > "$tmp/run/c.txt"
  printf '      1. 0.50000E+00  NaN       \r\n      2. 0.33333E+00 0.10000E+01\r\n      3. 0.50000E+00 0.20000E+01\r\n' > "$tmp/run/a.txt"
  if "$plot/adasmooth-plot" -o "$tmp/run/p.png" "$tmp/run" >/dev/null &&
     [ "$(head -c 4 "$tmp/run/p.png" | od -An -c | tr -d ' ')" == '211PNG' ]; then
    echo "ok   draws a PNG"
  else
    echo "FAIL draws a PNG"; failures=$((failures + 1))
  fi
else
  echo "gnuplot is not installed: the drawing itself was not tried"
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
