#!/usr/bin/env bash
# One fuzzing run, as the test command makes it:
#   run-fuzzer.sh state FUZZER SECONDS BUILD_FOLDER   mutations of the committed saved-state seeds
#   run-fuzzer.sh host  FUZZER SECONDS BUILD_FOLDER   a host doing anything in any order
# Any crash, leak or bad audio stops the run with a reproducer in BUILD_FOLDER/findings. What a run
# learns stays in the build folder, so later runs start further on; the committed seeds stay as
# they are.
set -euo pipefail

kind="$1" fuzzer="$2" seconds="$3" build="$4"
seeds="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$build/findings"

case "$kind" in
  state)
    mkdir -p "$build/corpus"
    cp "$seeds"/corpus/*.state "$build/corpus/"
    exec "$fuzzer" "$build/corpus" -dict="$seeds/state.dict" -max_total_time="$seconds" -max_len=4096 \
      -timeout=10 -artifact_prefix="$build/findings/" -print_final_stats=1
    ;;
  host)
    mkdir -p "$build/host-corpus"
    exec "$fuzzer" "$build/host-corpus" -max_total_time="$seconds" -max_len=2048 -len_control=0 -timeout=30 \
      -rss_limit_mb=4096 -artifact_prefix="$build/findings/host-" -print_final_stats=1
    ;;
  *)
    echo "usage: $0 state|host FUZZER SECONDS BUILD_FOLDER" >&2
    exit 2
    ;;
esac
