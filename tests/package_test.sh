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
header=$(find "$prefix" -path '*/include/adasmooth/smoothing/smoothing.h')
step "installs the public header" test -n "$header"
# The one public header: nothing internal goes along.
step "installs no other header" test "$(find "$prefix" -name '*.h' | wc -l)" -eq 1
# The consumer's own copy, so that nothing resolves into the source tree.
cp -r "$src/tests/package_consumer" "$tmp/consumer"
step "configures a consumer with find_package(adasmooth)" \
  cmake -S "$tmp/consumer" -B "$tmp/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_BUILD_TYPE=Release
step "builds the consumer" cmake --build "$tmp/consumer-build"
step "runs the consumer" "$tmp/consumer-build/consumer"
cat "$tmp/step.log"
