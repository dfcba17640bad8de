#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal build, then the
# logic libraries and their tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (built with clang, which also builds the fuzz targets), then each fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${HL_FUZZ_SECONDS:-5}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$jobs"

# The Debian package: built from this build, checked by lintian, installed, run from the
# installed paths and removed again.
bash scripts/package-check.sh build

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DHL_FUZZ=ON -DHL_GUI=OFF \
  -DHL_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE 'gui|e2e'

# The wizard's windows that a sequence can outlive (the upload screen closed mid-transfer, the
# pages closed mid-write) under the same sanitizers. Leaks are left out: Qt's platform plugin
# keeps a few allocations for the process's life.
cmake -S . -B build-asan-ui -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DHL_SANITIZE=ON \
  -DHL_BENCH=OFF >/dev/null
cmake --build build-asan-ui -j "$jobs" --target ui_tests
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  build-asan-ui/tests/ui/ui_tests --gtest_filter='UploadScreen*:CommsWizardPages*:SetupPagesUi*'

shopt -s nullglob
fuzzed=0
for target in build-asan/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  fuzzed=$((fuzzed + 1))
  name=$(basename "$target")
  corpus="fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "Fuzzing $name for ${fuzz_seconds}s"
  "$target" -max_total_time="$fuzz_seconds" -max_len=4096 "$work" 2>&1 | tail -n 2
  rm -rf "$work"
done
if [ "$fuzzed" -eq 0 ]; then
  echo "No fuzz target was built" >&2
  exit 1
fi
