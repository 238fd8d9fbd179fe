#!/usr/bin/env bash
# Fuzzes the pedal's saved-state reader: builds JUCE and the pedal with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer (build-fuzz), then feeds the reader mutations
# of the committed seeds for the given number of seconds (60 by default). Any crash, leak or
# bad audio stops the run with a reproducer in build-fuzz/findings.
#
#   scripts/run-fuzz.sh [seconds]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CINDERHAUL_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="$(nproc)"
seconds="${1:-60}"
fuzz="$root/tests/robustness/fuzz"
sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

bash "$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCINDERHAUL_BUILD_TOOLS=OFF -DCINDERHAUL_FUZZ=ON
cmake --build "$build" -j"$jobs" --target cinderhaul_state_fuzzer

# The committed seeds stay as they are; what the run learns goes into the build folder.
mkdir -p "$build/corpus" "$build/findings"
cp "$fuzz"/corpus/*.state "$build/corpus/"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/tests/robustness/cinderhaul_state_fuzzer" "$build/corpus" \
  -dict="$fuzz/state.dict" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -artifact_prefix="$build/findings/" -print_final_stats=1
