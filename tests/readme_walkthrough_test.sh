#!/usr/bin/env bash
# Runs README's walkthrough as a reader would: every block marked
# "<!-- walkthrough -->" (a shell block) or "<!-- walkthrough: transcript -->"
# (lines "$ command", each followed by the output it shows), in README's order,
# in one shell, in a fresh copy of the tracked files in a mktemp -d folder, with
# HOME in that folder too. The commands come from README itself, so the two
# cannot drift apart.
#
# Two steps are not run as written: "cmake --workflow --preset example", the
# build, reuses the program already built (a copy in build/release, then the
# example run that the build ends with), and "tools/test" is the suite that runs
# this test. Every other command runs as pasted.
#
# A transcript's output is compared line by line after the CR of each console
# line and trailing blanks are dropped, with /home/me standing for HOME; a line
# "..." stands for any lines, and the "Tiempo de CPU=" line, a time, is compared
# up to its "=".
# Usage: readme_walkthrough_test.sh SOURCE_DIR BUILT_PROGRAM
set -u
src=$(readlink -f "$1") built=$(readlink -f "$2")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/adasmooth-readme.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
clone=$tmp/clone steps=$tmp/steps
mkdir -p "$clone" "$steps" "$tmp/home"

# The walkthrough's Python needs Debian's interpreter and packages, and its
# picture gnuplot; say what is missing rather than fail further down.
if ! /usr/bin/python3 -c 'import numpy, pandas' 2>/dev/null; then
  echo "FAIL /usr/bin/python3 lacks numpy or pandas: apt-get install python3-numpy python3-pandas"; exit 1
fi
if ! command -v gnuplot >/dev/null 2>&1; then
  echo "FAIL gnuplot is not installed: run tools/install-test-deps"; exit 1
fi

# A fresh clone: the tracked files of the source tree as they stand now.
if ! (cd "$src" && git ls-files -z | tar --null -T - -cf -) | tar -C "$clone" -xf -; then
  echo "FAIL could not copy the tracked files of $src (is it a git checkout?)"; exit 1
fi

# README's marked blocks, each a file of its own: N.sh for a shell block,
# N.transcript for a transcript; N.line holds the block's README line.
awk -v steps="$steps" '
  /^<!-- walkthrough -->$/ { want = "sh"; next }
  /^<!-- walkthrough: transcript -->$/ { want = "transcript"; next }
  want != "" && /^```/ { kind = want; want = ""; n++; out = steps "/" n "." kind
                          print NR + 1 > (steps "/" n ".line"); printf "" > out; next }
  kind != "" && /^```$/ { kind = ""; next }
  kind == "sh" && /^tools\/test( |$)/ { print "echo \"(tools/test: the suite that runs this test)\"" > out; next }
  kind != "" { print > out }
  { want = "" }
' "$clone/README.md"
count=$(ls "$steps" | grep -c '\.line$')
if [ "$count" -lt 5 ]; then echo "FAIL README holds $count walkthrough blocks"; exit 1; fi

# Compares a transcript's expected lines (file $1) with a command's output ($2).
matches() {
  awk -v home="$HOME" -v actual="$2" '
    function norm(s) { sub(/\r$/, "", s); sub(/[ \t]+$/, "", s); return s }
    function same(e, a) {
      if (e ~ /^ Tiempo de CPU=/) return index(a, " Tiempo de CPU=") == 1
      return e == a
    }
    { e = norm($0); gsub(/\/home\/me/, home, e); want[++n] = e }
    END {
      while ((getline line < actual) > 0) got[++m] = norm(line)
      j = 1
      for (i = 1; i <= n; i++) {
        if (want[i] == "...") {
          if (i == n) exit 0
          while (j <= m && !same(want[i + 1], got[j])) j++
          continue
        }
        if (j > m || !same(want[i], got[j])) {
          printf "  expected: %s\n  actual:   %s\n", want[i], (j > m ? "(no more output)" : got[j])
          exit 1
        }
        j++
      }
      if (j <= m) { printf "  more output than README shows: %s\n", got[j]; exit 1 }
    }' "$1"
}

# The driver: README's steps in one shell, at the top of the clone.
cat > "$tmp/driver.sh" <<'EOF'
set -eE
trap 'echo "FAIL README line $line: status $? from the block that starts there"; exit 1' ERR
cmake() {
  if [ "$*" == "--workflow --preset example" ]; then
    mkdir -p build/release && cp "$BUILT" build/release/adasmooth
    rm -rf build/release/example-run && cp -r examples build/release/example-run
    (cd build/release/example-run && ../adasmooth)
  else
    command cmake "$@"
  fi
}
for ((k = 1; k <= COUNT; k++)); do
  line=$(cat "$STEPS/$k.line")
  if [ -f "$STEPS/$k.sh" ]; then
    # shellcheck disable=SC1090
    source "$STEPS/$k.sh"
    echo "ok   README line $line"
    continue
  fi
  # A transcript: each "$ " line runs, and its output is compared with the
  # lines up to the next one.
  rm -f "$STEPS/want"
  commands=()
  while IFS= read -r text || [ -n "$text" ]; do
    if [[ $text == '$ '* ]]; then
      commands+=("${text#\$ }")
      printf '' > "$STEPS/want.${#commands[@]}"
    else
      printf '%s\n' "$text" >> "$STEPS/want.${#commands[@]}"
    fi
  done < "$STEPS/$k.transcript"
  for ((c = 1; c <= ${#commands[@]}; c++)); do
    status=0
    eval "${commands[$((c - 1))]}" > "$STEPS/got" 2>&1 || status=$?
    if [ "$status" -eq 127 ] || ! matches "$STEPS/want.$c" "$STEPS/got"; then
      echo "FAIL README line $line: \$ ${commands[$((c - 1))]} (status $status) gave:"
      cat "$STEPS/got"
      exit 1
    fi
    echo "ok   README line $line: \$ ${commands[$((c - 1))]}"
  done
done
EOF
cd "$clone" &&
  HOME=$tmp/home BUILT=$built STEPS=$steps COUNT=$count \
  bash -c "$(declare -f matches); source '$tmp/driver.sh'" < /dev/null
rc=$?
[ "$rc" -eq 0 ] && echo "README's walkthrough runs as written"
exit "$rc"
