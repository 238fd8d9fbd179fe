#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CINDERHAUL_BUILD_DIR:-$root/build}"
jobs="$(nproc)"

CINDERHAUL_BUILD_DIR="$build" bash "$root/scripts/build.sh" tests
ctest --test-dir "$build" --output-on-failure -j"$jobs"
bash "$root/scripts/run-sanitizer-tests.sh"
