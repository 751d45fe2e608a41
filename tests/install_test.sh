#!/usr/bin/env bash
# Checks a fresh install into a prefix of its own: the installed program runs
# the shipped example to the same result files as the build tree's program, the
# installed picture script finds its files there (it prints its usage, and
# draws the example when gnuplot is installed), and both man pages render
# without a warning.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR BUILT_PROGRAM
set -u
build=$(readlink -f "$1") src=$(readlink -f "$2") built=$(readlink -f "$3")
failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

# Everything lives in a scratch folder outside both trees, so that nothing can
# be found there by way of the source or the build tree.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/adasmooth-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
if cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then pass "installs"; else
  fail "installs"; cat "$tmp/install.log"; echo "$failures failed"; exit 1; fi

for f in bin/adasmooth bin/adasmooth-plot share/man/man1/adasmooth.1 share/man/man1/adasmooth-plot.1 \
         share/adasmooth/adasmooth.gp; do
  if [ -f "$prefix/$f" ]; then pass "installs $f"; else fail "installs $f"; fi
done
for f in bin/adasmooth bin/adasmooth-plot; do
  if [ -x "$prefix/$f" ]; then pass "$f can run"; else fail "$f can run"; fi
done

# The example, once with each program, each in a scratch copy of its own.
run_example() {  # program folder
  cp -r "$src/examples" "$2" &&
    (cd "$2" && "$1" >stdout.txt 2>stderr.txt)
}
run_example "$built" "$tmp/built"; built_rc=$?
run_example "$prefix/bin/adasmooth" "$tmp/installed"; installed_rc=$?
if [ "$built_rc" -eq 0 ] && [ "$installed_rc" -eq 0 ] && [ ! -s "$tmp/installed/stderr.txt" ]; then
  pass "the installed program runs the example"
else
  fail "the installed program runs the example (status $installed_rc, built $built_rc)"
  cat "$tmp/installed/stderr.txt"
fi
for f in centred.txt adaptive.txt; do
  if [ -s "$tmp/installed/$f" ] && cmp -s "$tmp/built/$f" "$tmp/installed/$f"; then
    pass "same $f as the build tree's program"
  else
    fail "same $f as the build tree's program"
  fi
done
# The count and noise-scale lines; the third line is a time.
if [ "$(head -2 "$tmp/built/stdout.txt")" == "$(head -2 "$tmp/installed/stdout.txt")" ]; then
  pass "same console lines as the build tree's program"
else
  fail "same console lines as the build tree's program"
fi

# The installed picture script, run from a folder of neither tree.
usage=$(cd "$tmp" && "$prefix/bin/adasmooth-plot" --help 2>&1); rc=$?
if [ "$rc" -eq 0 ] && [[ $usage == "usage: adasmooth-plot "* ]]; then pass "installed adasmooth-plot --help"; else
  fail "installed adasmooth-plot --help (status $rc)"; printf '%s\n' "$usage"; fi
if command -v gnuplot >/dev/null 2>&1; then
  if (cd "$tmp" && "$prefix/bin/adasmooth-plot" -o picture.png installed >/dev/null) &&
     [ "$(head -c 8 "$tmp/picture.png" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]; then
    pass "installed adasmooth-plot draws the example"
  else
    fail "installed adasmooth-plot draws the example"
  fi
fi

# The man pages render without a warning.
for name in adasmooth adasmooth-plot; do
  page=$prefix/share/man/man1/$name.1
  if command -v man >/dev/null 2>&1; then
    warnings=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null); rc=$?
  else
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1); rc=$?
  fi
  if [ "$rc" -eq 0 ] && [ -z "$warnings" ]; then pass "the man page $name.1 renders without warnings"; else
    fail "the man page $name.1 renders without warnings (status $rc)"; printf '%s\n' "$warnings"; fi
done

echo "$failures failed"
[ "$failures" -eq 0 ]
