#!/usr/bin/env bash
# Builds the unit tests under the sanitizers and runs them: what the plain run cannot see, a stray
# read or write, a leak, undefined arithmetic or a data race, fails here.
#
#   scripts/run-sanitizer-tests.sh                AddressSanitizer with UndefinedBehaviorSanitizer,
#                                                 then short fuzzing runs of the saved-state reader
#                                                 and of the whole host surface
#   scripts/run-sanitizer-tests.sh fuzz [seconds] only the fuzzing runs (60 seconds each by default)
#   scripts/run-sanitizer-tests.sh thread         ThreadSanitizer, the concurrent host test
#
# The address build (build-asan) is compiled by clang with libFuzzer's coverage hooks, so the same
# objects serve the unit tests and the fuzzer. Only the test programs and what they link are built
# (not the plug-in, standalone, host tests or tool programs), at -O1 without link-time
# optimisation, so JUCE compiles quickly and reports stay readable. CINDERHAUL_FUZZ_SECONDS sets
# the length of the fuzzing run that follows the address run (0 skips it).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
mode="${1:-address}"
fuzz_seconds="${CINDERHAUL_FUZZ_SECONDS:-60}"

case "$mode" in
  address|fuzz)
    build="${CINDERHAUL_ASAN_BUILD_DIR:-$root/build-asan}"
    compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCINDERHAUL_FUZZ=ON)
    sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    compile_flags="$sanitizers -fsanitize=fuzzer-no-link"
    targets=(cinderhaul_engine_tests cinderhaul_tests cinderhaul_robustness_tests cinderhaul_concurrency_tests
             cinderhaul_state_fuzzer cinderhaul_host_fuzzer)
    if [ "$mode" = fuzz ]; then
      fuzz_seconds="${2:-60}"
      targets=(cinderhaul_state_fuzzer cinderhaul_host_fuzzer)
    fi
    ;;
  thread)
    build="${CINDERHAUL_TSAN_BUILD_DIR:-$root/build-tsan}"
    compilers=()
    sanitizers="-fsanitize=thread -fno-omit-frame-pointer"
    compile_flags="$sanitizers"
    targets=(cinderhaul_concurrency_tests)
    ;;
  *)
    echo "usage: $0 [address | fuzz [seconds] | thread]" >&2
    exit 2
    ;;
esac

export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

bash "$root/scripts/install-deps.sh" tests
cmake -S "$root" -B "$build" "${compilers[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_FLAGS="$compile_flags" -DCMAKE_CXX_FLAGS="$compile_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers"
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

run_unit_tests() {
  # The unit tests run in one shard per core; each shard fails on its own.
  local pids=() status=0
  for ((shard = 0; shard < jobs; shard++)); do
    (cd "$build/tests" && GTEST_TOTAL_SHARDS="$jobs" GTEST_SHARD_INDEX="$shard" ./cinderhaul_engine_tests --gtest_brief=1 \
       && GTEST_TOTAL_SHARDS="$jobs" GTEST_SHARD_INDEX="$shard" ./cinderhaul_tests --gtest_brief=1) &
    pids+=("$!")
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  [ "$status" -eq 0 ]
}

fuzz_saved_state() {
  # Mutations of the committed seeds, for the given number of seconds. Any crash, leak or bad audio
  # stops the run with a reproducer in the build's findings folder; what the run learns stays in
  # the build folder, the committed seeds stay as they are.
  local seeds="$root/tests/robustness/fuzz"
  mkdir -p "$build/corpus" "$build/findings"
  cp "$seeds"/corpus/*.state "$build/corpus/"
  "$build/tests/robustness/cinderhaul_state_fuzzer" "$build/corpus" \
    -dict="$seeds/state.dict" -max_total_time="$1" -max_len=4096 -timeout=10 \
    -artifact_prefix="$build/findings/" -print_final_stats=1
}

fuzz_host() {
  # A host doing anything in any order, from an empty corpus; the run keeps what it learns in the
  # build folder, so later runs start further on.
  mkdir -p "$build/host-corpus" "$build/findings"
  "$build/tests/robustness/cinderhaul_host_fuzzer" "$build/host-corpus" \
    -max_total_time="$1" -max_len=2048 -len_control=0 -timeout=30 -rss_limit_mb=4096 \
    -artifact_prefix="$build/findings/host-" -print_final_stats=1
}

case "$mode" in
  address)
    run_unit_tests
    ctest --test-dir "$build/tests/robustness" --output-on-failure -j"$jobs"
    if [ "$fuzz_seconds" -gt 0 ]; then fuzz_saved_state "$fuzz_seconds"; fuzz_host "$fuzz_seconds"; fi
    ;;
  fuzz)
    fuzz_saved_state "$fuzz_seconds"
    fuzz_host "$fuzz_seconds"
    ;;
  thread)
    ctest --test-dir "$build/tests/robustness" --output-on-failure -R '^ConcurrentHost\.'
    ;;
esac
