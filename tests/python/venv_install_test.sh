#!/usr/bin/env bash
# Runs python/README.md's install commands for the Python module, exactly as it
# writes them (the first sh block under "Install"), in a copy of the
# checkout in a new scratch folder: a venv on Debian's packages, then an
# offline pip install. Then the venv's interpreter imports the installed
# module, from the venv and not from the checkout, and smooths a series.
# Usage: venv_install_test.sh SOURCE_DIR
set -euo pipefail
src=$(readlink -f "$1")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/adasmooth-venv.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
unset PYTHONPATH PYTHONHOME VIRTUAL_ENV
# pip keeps its cache in the scratch folder, not in the home folder.
export PIP_CACHE_DIR=$tmp/pip-cache

commands=$(awk '/^## Install/ { inside = 1; next }
                inside && /^## / { exit }
                inside && /^```sh$/ { block = 1; next }
                block && /^```$/ { exit }
                block { print }' "$src/python/README.md")
if [ -z "$commands" ]; then
  echo "FAIL python/README.md has no sh block under \"Install\""; exit 1
fi
echo "README's commands:"; echo "$commands"

# The checkout as a fresh clone has it: what git tracks, or everything but the
# build trees when this is no git checkout.
mkdir "$tmp/adasmooth"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    (cd "$src" && xargs -0 cp --parents -t "$tmp/adasmooth")
else
  tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$tmp/adasmooth" -xf -
fi

cd "$tmp/adasmooth"
if ! bash -euo pipefail -c "$commands" >"$tmp/commands.log" 2>&1; then
  echo "FAIL README's commands"; cat "$tmp/commands.log"; exit 1
fi
tail -n 5 "$tmp/commands.log"

cd "$tmp"
venv_python=$(find "$tmp/adasmooth" -maxdepth 3 -path '*/bin/python' -print -quit)
[ -n "$venv_python" ] || { echo "FAIL README's commands made no venv"; exit 1; }
"$venv_python" - "$tmp" <<'PY'
import sys
import adasmooth
assert adasmooth.__file__.startswith(sys.prefix), adasmooth.__file__
r = adasmooth.smooth([0.0] * 8 + [10.0] * 8 + [0.0] * 8, 2)
assert r.adaptive.tolist() == [0.0] * 8 + [10.0] * 8 + [0.0] * 8, r.adaptive
print("ok   the installed module smooths a series:", adasmooth.__file__)
PY
