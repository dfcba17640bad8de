#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, step by step, and prints each
# step's time at the end: the sources' formatting, the normal build (warnings are errors) and every
# test, with clang-tidy over the logic libraries beside them, the Debian package, the logic
# libraries, their tests and a few window tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (built with clang, which also builds the fuzz targets), the network,
# core and export tests under ThreadSanitizer, then each fuzz target for a few seconds.
#
#   scripts/test.sh           everything, as CI runs it
#   scripts/test.sh --quick   the normal build and every test but the end-to-end and integration
#                             ones (no real broker, no program or simulator started)
#
# HL_JOBS sets the build's parallel jobs (default: the processors); HL_TEST_JOBS the tests' (default
# four times as many: the end-to-end walks spend nearly all their time waiting on the instrument's
# pace and on real time, not on a processor).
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
test_jobs=${HL_TEST_JOBS:-$((jobs * 4))}
fuzz_seconds=${HL_FUZZ_SECONDS:-5}
export QT_QPA_PLATFORM=offscreen

timings=()
step() {
  local name=$1
  shift
  local start=$SECONDS status=0
  echo "== $name"
  "$@" || status=$?
  timings+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
  return "$status"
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
  logic_sources | xargs nice -n 19 run-clang-tidy -p build -j "$jobs" -quiet \
    -extra-arg=-Wno-unknown-warning-option >build/clang-tidy.log 2>&1 || {
    grep -E 'error:|warning:' build/clang-tidy.log | head -n 50
    echo "clang-tidy found problems: build/clang-tidy.log" >&2
    return 1
  }
}

# One clang build serves the sanitizer steps and the fuzzing: the logic libraries, their tests
# and the fuzz targets, and the windows that the wizard's window tests need, all under
# AddressSanitizer and UndefinedBehaviorSanitizer. Only what these steps run is built.
asan_build() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DHL_FUZZ=ON \
    -DHL_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs" --target hl_logic_tests hl_fuzz_targets ui_tests
}

asan() {
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$test_jobs" -L '^(unit|integration)$'
}

# The wizard's windows that a sequence can outlive (the upload screen closed mid-transfer, the
# pages closed mid-write) under the same sanitizers. Leaks are left out: Qt's platform plugin
# keeps a few allocations for the process's life.
asan_ui() {
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    build-asan/tests/ui/ui_tests --gtest_filter='UploadScreen*:CommsWizardPages*:SetupPagesUi*'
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

# Each target fuzzes alone for its few seconds; as many run at once as there are build jobs.
fuzz_one() {
  local target=$1 name corpus work status=0
  name=$(basename "$target")
  corpus="fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  "$target" -max_total_time="$fuzz_seconds" -max_len=4096 "$work" >"$work.log" 2>&1 || status=$?
  echo "Fuzzed $name for ${fuzz_seconds}s: $(tail -n 1 "$work.log")"
  [ "$status" -eq 0 ] || tail -n 40 "$work.log"
  rm -rf "$work" "$work.log"
  return "$status"
}

fuzz() {
  shopt -s nullglob
  local targets=() target pids=() failed=0 pid
  for target in build-asan/fuzz/fuzz_*; do
    [ -x "$target" ] && targets+=("$target")
  done
  if [ ${#targets[@]} -eq 0 ]; then
    echo "No fuzz target was built" >&2
    return 1
  fi
  for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || failed=1; done
    fuzz_one "$target" &
  done
  while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || failed=1; done
  if [ "$failed" -ne 0 ]; then
    echo "A fuzz target found a fault" >&2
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
# clang-tidy, at the lowest priority, uses the processors the tests leave idle while they wait.
tidy_start=$SECONDS
clang_tidy &
tidy=$!
tests_status=0
step "tests" ctest --test-dir build --output-on-failure -j "$test_jobs" || tests_status=$?
tidy_status=0
wait "$tidy" || tidy_status=$?
timings+=("$(printf '%5d s  %s' $((SECONDS - tidy_start)) "clang-tidy (beside the tests, from their start)")")
[ "$tests_status" -eq 0 ] || exit "$tests_status"
[ "$tidy_status" -eq 0 ] || exit "$tidy_status"
# The Debian package: built from this build, checked by lintian and unpacked (see the script).
step "package" bash scripts/package-check.sh build
step "sanitizer build (ASan, UBSan, fuzz)" asan_build
step "sanitizers (ASan, UBSan)" asan
step "sanitizers on the windows" asan_ui
step "ThreadSanitizer" tsan
step "fuzz" fuzz
