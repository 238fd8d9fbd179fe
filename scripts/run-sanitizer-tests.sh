#!/usr/bin/env bash
# Builds the unit tests under the sanitizers and runs them: what the plain run cannot see, a stray
# read or write, a leak, undefined arithmetic or a data race, fails here.
#
#   scripts/run-sanitizer-tests.sh           AddressSanitizer with UndefinedBehaviorSanitizer (build-asan)
#   scripts/run-sanitizer-tests.sh thread    ThreadSanitizer, the concurrent host test (build-tsan)
#
# Only the test programs and what they link are built (not the plug-in, standalone, host tests or
# tool programs), at -O1 without link-time optimisation, so JUCE compiles quickly and reports stay readable.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
mode="${1:-address}"

case "$mode" in
  address)
    build="${CINDERHAUL_ASAN_BUILD_DIR:-$root/build-asan}"
    sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    targets=(cinderhaul_tests cinderhaul_robustness_tests cinderhaul_concurrency_tests)
    ;;
  thread)
    build="${CINDERHAUL_TSAN_BUILD_DIR:-$root/build-tsan}"
    sanitizers="-fsanitize=thread -fno-omit-frame-pointer"
    targets=(cinderhaul_concurrency_tests)
    ;;
  *)
    echo "usage: $0 [address|thread]" >&2
    exit 2
    ;;
esac

export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers"
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

if [ "$mode" = address ]; then
  # The unit tests run in one shard per core; each shard fails on its own.
  pids=()
  for ((shard = 0; shard < jobs; shard++)); do
    (cd "$build/tests" && GTEST_TOTAL_SHARDS="$jobs" GTEST_SHARD_INDEX="$shard" ./cinderhaul_tests --gtest_brief=1) &
    pids+=("$!")
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  [ "$status" -eq 0 ]
  ctest --test-dir "$build/tests/robustness" --output-on-failure -j"$jobs"
else
  ctest --test-dir "$build/tests/robustness" --output-on-failure -R '^ConcurrentHost\.'
fi
