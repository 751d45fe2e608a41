#!/usr/bin/env bash
# Checks that the install preset builds what it installs and nothing more: its
# configuration, in a scratch folder, has the program and its libraries as its
# only compiled targets (no test, benchmark, probe or Python module), and it
# installs into ~/.local unless told another prefix.
# Usage: install_preset_test.sh SOURCE_DIR
set -u
src=$(readlink -f "$1")
failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/adasmooth-install-preset.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
if ! (cd "$src" && HOME=$tmp/home cmake --preset install -B "$tmp/build") >"$tmp/configure.log" 2>&1; then
  fail "the install preset configures"; cat "$tmp/configure.log"; echo "$failures failed"; exit 1
fi
pass "the install preset configures"

# The compiled targets: those of the help listing that are no object file, no
# utility of the build system and no custom command.
targets=$(cmake --build "$tmp/build" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' |
  grep -vE '\.(o|i|s)$' |
  grep -vxE 'all|clean|depend|edit_cache|rebuild_cache|install|install/local|install/strip|list_install_components|run_example' |
  sort | tr '\n' ' ')
expected="adasmooth adasmooth_driver adasmooth_platform adasmooth_platform_core adasmooth_smoothing adasmooth_textio "
if [ "$targets" == "$expected" ]; then pass "builds the program and its libraries alone"; else
  fail "builds the program and its libraries alone"; printf 'expected: %s\nactual:   %s\n' "$expected" "$targets"; fi

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$tmp/build/CMakeCache.txt")
if [ "$prefix" == "$tmp/home/.local" ]; then pass "installs into ~/.local"; else
  fail "installs into ~/.local (the prefix is $prefix)"; fi

echo "$failures failed"
[ "$failures" -eq 0 ]
