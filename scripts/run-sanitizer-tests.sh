#!/usr/bin/env bash
# Builds the test programs under the sanitizers and runs them through ctest, with the presets in
# CMakePresets.json: what the plain run cannot see, a stray read or write, a leak, undefined
# arithmetic or a data race, fails here.
#
#   scripts/run-sanitizer-tests.sh                AddressSanitizer with UndefinedBehaviorSanitizer:
#                                                 the unit and robustness tests, then a short run of
#                                                 the saved-state and host fuzzers (preset "sanitizer")
#   scripts/run-sanitizer-tests.sh fuzz [seconds] only the fuzzers, 60 seconds each by default
#                                                 (preset "fuzz")
#   scripts/run-sanitizer-tests.sh thread         ThreadSanitizer, the concurrent host test (preset "thread")
#
# The address build (build-asan) is compiled by clang with libFuzzer's coverage hooks, so the same
# objects serve the tests and the fuzzers. Only the test programs and what they link are built, at
# -O1 without link-time optimisation, so JUCE compiles quickly and reports stay readable.
# CINDERHAUL_FUZZ_SECONDS sets the fuzzers' length in the address run (0 leaves them out).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
mode="${1:-address}"
fuzz_seconds="${CINDERHAUL_FUZZ_SECONDS:-60}"

case "$mode" in
  address) configure=sanitizer build=sanitizer tests=sanitizer ;;
  fuzz) configure=sanitizer build=fuzz tests=fuzz fuzz_seconds="${2:-60}" ;;
  thread) configure=thread build=thread tests=thread ;;
  *)
    echo "usage: $0 [address | fuzz [seconds] | thread]" >&2
    exit 2
    ;;
esac

bash "$root/scripts/install-deps.sh" tests
cd "$root"
if [ "$configure" = sanitizer ]; then
  cmake --preset sanitizer -DCINDERHAUL_FUZZ_SECONDS="$fuzz_seconds"
else
  cmake --preset "$configure"
fi
cmake --build --preset "$build" -j"$jobs"
if [ "$mode" = address ] && [ "$fuzz_seconds" -eq 0 ]; then
  ctest --preset "$tests" -j"$jobs" --label-exclude '^fuzz$'
else
  ctest --preset "$tests" -j"$jobs"
fi
