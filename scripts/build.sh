#!/usr/bin/env bash
# Installs what the build needs and builds everything in release form, in $CINDERHAUL_BUILD_DIR
# (default: build/ in the source tree). Shared by the install and the test commands.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CINDERHAUL_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)"
