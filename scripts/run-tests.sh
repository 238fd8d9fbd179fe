#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CINDERHAUL_BUILD_DIR:-$root/build}"
jobs="$(nproc)"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
bash "$root/scripts/run-sanitizer-tests.sh"
