#!/usr/bin/env bash
# Installs what the build needs and builds in release form, in $CINDERHAUL_BUILD_DIR (default:
# build/ in the source tree). Shared by the install and the test commands:
#   scripts/build.sh install TARGET...   the install command's packages; a new build folder is set
#                                        up without the tests, which need packages of their own
#   scripts/build.sh tests [TARGET...]   every package, the tests turned on; everything when no
#                                        target is named
# A folder the test command has set up keeps its tests when the install command builds in it again.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CINDERHAUL_BUILD_DIR:-$root/build}"
purpose="${1:-}"
shift || true

configure=(-DCMAKE_BUILD_TYPE=Release)
case "$purpose" in
  install)
    bash "$root/scripts/install-deps.sh" build
    [ -f "$build/CMakeCache.txt" ] || configure+=(-DBUILD_TESTING=OFF)
    ;;
  tests)
    bash "$root/scripts/install-deps.sh" tests
    # The release preset's settings: every test, and a warning in our own code fails the build.
    configure+=(-DBUILD_TESTING=ON -DCINDERHAUL_WARNINGS_AS_ERRORS=ON)
    ;;
  *)
    echo "usage: $0 install TARGET... | tests [TARGET...]" >&2
    exit 2
    ;;
esac

cmake -S "$root" -B "$build" "${configure[@]}"
if [ "$#" -gt 0 ]; then
  cmake --build "$build" -j"$(nproc)" --target "$@"
else
  cmake --build "$build" -j"$(nproc)"
fi
