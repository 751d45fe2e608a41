#!/usr/bin/env bash
# Runs every snippet of a markdown file as a reader would paste them: each
# ```sh, ```bash or ```python block, and each ``` block marked
# "<!-- walkthrough: transcript -->" (lines "$ command", each followed by the
# output it shows), in the file's order, in one shell that starts at the top of
# a fresh copy of the tracked files in a mktemp -d folder, with HOME in that
# folder too. A python block runs as a script file of its own with
# /usr/bin/python3, in the shell's current folder. The snippets come from the
# file itself, so the two cannot drift apart. Blocks of any other language
# (```cmake, ```cpp, ```console, plain output) are shown, not run.
#
# The builds are not run again: they reuse what the build tree holds.
# "cmake --workflow --preset example" copies the built program to
# build/release and runs the example there; "cmake --workflow --preset install"
# installs the build tree, whose install rules are the preset's, into the
# prefix that the preset names, ~/.local; "tools/test" is the suite that runs
# this test; a pip install of the checkout (". " or "." last) puts the build
# tree's Python module on the venv's path instead (the module's own test,
# python.venv_install, does the real install). Every other command runs as
# pasted.
#
# A transcript's output is compared line by line after the CR of each console
# line and trailing blanks are dropped, with /home/me standing for HOME; a line
# "..." stands for any lines, and the "Tiempo de CPU=" line, a time, is compared
# up to its "=".
# Usage: markdown_blocks_test.sh SOURCE_DIR MARKDOWN BUILD_DIR [PYTHON_DIR]
#   MARKDOWN    the file, relative to SOURCE_DIR (README.md, python/README.md)
#   BUILD_DIR   the build tree, with the program at BUILD_DIR/adasmooth
#   PYTHON_DIR  the build tree's folder that holds the Python package adasmooth;
#               a build tree without the module (the sanitized one) passes over
#               the python blocks that import it, and says so
set -u
src=$(readlink -f "$1") markdown=$2 build=$(readlink -f "$3") python_dir=${4:+$(readlink -f "$4")}
built=$build/adasmooth
tmp=$(mktemp -d "${TMPDIR:-/tmp}/adasmooth-blocks.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
clone=$tmp/clone steps=$tmp/steps
mkdir -p "$clone" "$steps" "$tmp/home"

# The snippets need Debian's interpreter and packages, and the pictures
# gnuplot; say what is missing rather than fail further down.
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
if [ ! -f "$clone/$markdown" ]; then echo "FAIL $markdown is not a tracked file of $src"; exit 1; fi

# The file's blocks, each a file of its own: N.sh for a shell block, N.py for a
# python block, N.transcript for a transcript; N.line holds the block's line.
awk -v steps="$steps" '
  /^<!-- walkthrough: transcript -->$/ { want = "transcript"; next }
  kind == "" && /^```/ {
    lang = substr($0, 4)
    if (want != "") kind = want
    else if (lang == "sh" || lang == "bash") kind = "sh"
    else if (lang == "python") kind = "py"
    else kind = "shown"
    want = ""
    if (kind != "shown") {
      n++; out = steps "/" n "." kind
      print NR + 1 > (steps "/" n ".line"); printf "" > out
    }
    next
  }
  kind != "" && /^```$/ { kind = ""; next }
  kind == "shown" { next }
  kind == "sh" && /^tools\/test( |$)/ { print "echo \"(tools/test: the suite that runs this test)\"" > out; next }
  kind == "sh" && /pip install( .*)? \.$/ { line = $0; sub(/pip install.*$/, "", line)
                                           print "stand_in_pip_install \"" line "\"" > out; next }
  kind != "" { print > out }
  { want = "" }
' "$clone/$markdown"
count=$(find "$steps" -name '*.line' | wc -l)
if [ "$count" -eq 0 ]; then echo "FAIL $markdown holds no block to run"; exit 1; fi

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
      if (j <= m) { printf "  more output than the file shows: %s\n", got[j]; exit 1 }
    }' "$1"
}

# The driver: the file's blocks in one shell, at the top of the clone.
cat > "$tmp/driver.sh" <<'EOF_DRIVER'
set -eE
trap 'echo "FAIL $MARKDOWN line $line: status $? from the block that starts there"; exit 1' ERR
cmake() {
  if [ "$*" == "--workflow --preset example" ]; then
    mkdir -p build/release && cp "$BUILD/adasmooth" build/release/adasmooth
    rm -rf build/release/example-run && cp -r examples build/release/example-run
    (cd build/release/example-run && ../adasmooth)
  elif [ "$*" == "--workflow --preset install" ]; then
    command cmake --install "$BUILD" --prefix "$HOME/.local" > /dev/null
  else
    command cmake "$@"
  fi
}
# The pip of a venv ($1, its folder with the trailing "pip" left off) gets the
# build tree's module in place of a build of its own.
stand_in_pip_install() {
  if [ -z "$PYTHON_DIR" ]; then
    echo "skip the pip install: this build tree has no Python module (the release tree runs it)"
    return 0
  fi
  local site
  site=$("${1}python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
  echo "$PYTHON_DIR" > "$site/adasmooth-build-tree.pth"
}
for ((k = 1; k <= COUNT; k++)); do
  line=$(cat "$STEPS/$k.line")
  if [ -f "$STEPS/$k.sh" ]; then
    # shellcheck disable=SC1090
    source "$STEPS/$k.sh"
    echo "ok   $MARKDOWN line $line"
    continue
  fi
  if [ -f "$STEPS/$k.py" ]; then
    if [ -z "$PYTHON_DIR" ] && grep -qE '^(import|from) adasmooth' "$STEPS/$k.py"; then
      echo "skip $MARKDOWN line $line: this build tree has no Python module (the release tree runs it)"
      continue
    fi
    PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$PYTHON_DIR${PYTHONPATH:+:$PYTHONPATH} \
      /usr/bin/python3 "$STEPS/$k.py"
    echo "ok   $MARKDOWN line $line"
    continue
  fi
  # A transcript: each "$ " line runs, and its output is compared with the
  # lines up to the next one.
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
      echo "FAIL $MARKDOWN line $line: \$ ${commands[$((c - 1))]} (status $status) gave:"
      cat "$STEPS/got"
      exit 1
    fi
    echo "ok   $MARKDOWN line $line: \$ ${commands[$((c - 1))]}"
  done
done
EOF_DRIVER
cd "$clone" &&
  HOME=$tmp/home BUILD=$build STEPS=$steps COUNT=$count MARKDOWN=$markdown PYTHON_DIR=$python_dir \
  bash -c "$(declare -f matches); source '$tmp/driver.sh'" < /dev/null
rc=$?
[ "$rc" -eq 0 ] && echo "every block of $markdown runs as written"
exit "$rc"
