#!/usr/bin/env bash
# Installs what the build needs and builds in release form, in $CINDERHAUL_BUILD_DIR (default:
# build/ in the source tree): the targets named as arguments, or everything when none are named.
# Shared by the install and the test commands.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CINDERHAUL_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
if [ "$#" -gt 0 ]; then
  cmake --build "$build" -j"$(nproc)" --target "$@"
else
  cmake --build "$build" -j"$(nproc)"
fi
