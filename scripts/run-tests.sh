#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CINDERHAUL_BUILD_DIR:-$root/build}"
jobs="$(nproc)"

CINDERHAUL_BUILD_DIR="$build" bash "$root/scripts/build.sh" tests
# The test command installs every host the tests load the pedal in, so here a host test that finds
# none fails rather than counting as skipped.
CINDERHAUL_REQUIRE_HOSTS=1 ctest --test-dir "$build" --output-on-failure -j"$jobs"
bash "$root/scripts/run-sanitizer-tests.sh"
