#!/usr/bin/env bash
# Checks the installed smoothing package: a fresh install into a prefix of its
# own, then a project outside both trees that finds it with find_package,
# builds against it and runs.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR CXX_COMPILER [CXX_FLAGS]
set -u
build=$(readlink -f "$1") src=$(readlink -f "$2") compiler=$3 flags=${4:-}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/adasmooth-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
step() {  # label command...
  local label=$1
  shift
  if "$@" >"$tmp/step.log" 2>&1; then echo "ok   $label"; else
    echo "FAIL $label"; cat "$tmp/step.log"; exit 1; fi
}
step "installs" cmake --install "$build" --prefix "$prefix"
header=$(find "$prefix" -path '*/include/adasmooth/smoothing.h')
step "installs the public header as <adasmooth/smoothing.h>" test -n "$header"
# The one public header: nothing internal goes along.
step "installs no other header" test "$(find "$prefix" -name '*.h' | wc -l)" -eq 1
# The core and what it needs of the system, no console, signals or system-call table.
libraries=$(find "$prefix" -name '*.a' -printf '%f\n' | sort | tr '\n' ' ')
step "installs the core's libraries alone" \
  test "$libraries" = "libadasmooth_platform_core.a libadasmooth_smoothing.a "
step "installs no console, signals or system-call table" \
  bash -c '! nm -C "$@" | grep -E "console|signal|system_calls|report_condition"' _ \
    $(find "$prefix" -name '*.a')
# The header tells an older standard what it needs.
printf '#include <adasmooth/smoothing.h>\n' >"$tmp/old.cpp"
step "refuses an older standard in one line" \
  bash -c '! "$1" -std=c++17 -I"$2" -fsyntax-only "$3" 2>"$4" && grep -q "needs C++20" "$4"' _ \
    "$compiler" "$prefix/include" "$tmp/old.cpp" "$tmp/old.log"
# The consumer's own copy, so that nothing resolves into the source tree.
cp -r "$src/tests/package_consumer" "$tmp/consumer"
step "configures a consumer with find_package(adasmooth)" \
  cmake -S "$tmp/consumer" -B "$tmp/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_BUILD_TYPE=Release
step "builds the consumer" cmake --build "$tmp/consumer-build"
step "runs the consumer" "$tmp/consumer-build/consumer"
cat "$tmp/step.log"
