#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on a working copy of the demo root.
# The copy (build/demo-root) is made on the first start and kept afterwards, so the program's
# own changes to its configuration and data survive; remove it to start from the demo again.
# Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

root="$PWD/build/demo-root"
if [ ! -d "$root" ]; then
  mkdir -p "$root"
  cp -r data/demo/. "$root"/
  mkdir -p "$root/Data" "$root/Manuals"
  # Configuration paths are absolute: point them at the copy.
  sed -i "s|@ROOT@|$root|g" "$root/Setup/HARBOURLINE.INI"
fi
exec build/src/app/harbourline --root "$root" "$@"
