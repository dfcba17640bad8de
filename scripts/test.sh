#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, step by step, and prints each
# step's time at the end: the sources' formatting, the normal build (warnings are errors) and every
# test, the Debian package, clang-tidy over the logic libraries, the logic libraries and their
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer (built with clang, which also
# builds the fuzz targets), the network, core and export tests under ThreadSanitizer, then each
# fuzz target for a few seconds.
#
#   scripts/test.sh           everything, as CI runs it
#   scripts/test.sh --quick   the normal build and every test but the end-to-end and integration
#                             ones (no real broker, no program or simulator started)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *)
    echo "usage: scripts/test.sh [--quick]" >&2
    exit 2
    ;;
esac
jobs=${HL_JOBS:-$(nproc)}
fuzz_seconds=${HL_FUZZ_SECONDS:-5}
export QT_QPA_PLATFORM=offscreen

timings=()
step() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== $name"
  "$@"
  timings+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
}
report() {
  [ ${#timings[@]} -eq 0 ] && return
  printf '%s\n' "Step times:" "${timings[@]}"
}
trap report EXIT

# The logic libraries: every library folder's own sources, never its ui/ windows.
logic_sources() {
  git ls-files 'src/*.cpp' | grep -v '/ui/' | grep -v '^src/app/main.cpp$'
}

check_format() {
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
}

normal_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHL_WERROR=ON >/dev/null
  cmake --build build -j "$jobs"
}

clang_tidy() {
  # The checks and the ones left out, with the reasons, are in .clang-tidy.
  logic_sources | xargs run-clang-tidy -p build -j "$jobs" -quiet \
    -extra-arg=-Wno-unknown-warning-option >build/clang-tidy.log 2>&1 || {
    grep -E 'error:|warning:' build/clang-tidy.log | head -n 50
    echo "clang-tidy found problems: build/clang-tidy.log" >&2
    return 1
  }
}

asan() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DHL_FUZZ=ON \
    -DHL_GUI=OFF -DHL_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE 'gui|e2e'
}

# The wizard's windows that a sequence can outlive (the upload screen closed mid-transfer, the
# pages closed mid-write) under the same sanitizers. Leaks are left out: Qt's platform plugin
# keeps a few allocations for the process's life.
asan_ui() {
  cmake -S . -B build-asan-ui -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DHL_SANITIZE=ON -DHL_BENCH=OFF >/dev/null
  cmake --build build-asan-ui -j "$jobs" --target ui_tests
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    build-asan-ui/tests/ui/ui_tests --gtest_filter='UploadScreen*:CommsWizardPages*:SetupPagesUi*'
}

# The libraries whose work crosses threads (the syncer, background jobs, the broker client, the
# export) under ThreadSanitizer.
tsan() {
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DHL_TSAN=ON -DHL_GUI=OFF -DHL_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target network_tests core_tests export_tests base_tests
  local t
  for t in network core export base; do
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "build-tsan/tests/$t/${t}_tests" \
      --gtest_brief=1
  done
}

fuzz() {
  shopt -s nullglob
  local fuzzed=0 target name corpus work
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
    return 1
  fi
}

if [ "$quick" -eq 1 ]; then
  step "build" normal_build
  step "tests but e2e and integration" \
    ctest --test-dir build --output-on-failure -j "$jobs" -LE 'e2e|integration'
  exit 0
fi

step "dependencies" bash scripts/install-deps.sh
step "format" check_format
step "build (-Werror)" normal_build
step "tests" ctest --test-dir build --output-on-failure -j "$jobs"
# The Debian package: built from this build, checked by lintian, installed, run from the
# installed paths and removed again.
step "package" bash scripts/package-check.sh build
step "clang-tidy" clang_tidy
step "sanitizers (ASan, UBSan)" asan
step "sanitizers on the windows" asan_ui
step "ThreadSanitizer" tsan
step "fuzz" fuzz
