#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Arguments are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ $# -eq 0 ]; then
  # With no arguments, show what the tool does with the demo data.
  build/tools/harbourline-tool/harbourline-tool --help
  echo
  echo "Predicted tide at Pier for the start of this year, from the demo prediction file:"
  year=$(date +%Y)
  exec build/tools/harbourline-tool/harbourline-tool predict data/demo/Prediction/Pier.kp04 --year "$year" \
    --at "01/01/$year 00:00:00" --at "01/01/$year 06:00:00" --at "01/01/$year 12:00:00"
fi
exec build/tools/harbourline-tool/harbourline-tool "$@"
