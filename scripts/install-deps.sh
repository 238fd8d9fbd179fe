#!/usr/bin/env bash
# Installs the Debian packages (only those missing) for what is about to run, on Debian 12 or 13:
#   scripts/install-deps.sh build   what the install command builds and installs
#   scripts/install-deps.sh tests   that, and what the tests, benchmarks and sanitizer builds need
#                                   (the default)
# The names are ones both releases have: libclang-rt-dev, say, brings whichever runtime matches
# the release's clang. CINDERHAUL_EXTRA_PACKAGES adds more, separated by spaces.
set -euo pipefail

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

purpose="${1:-tests}"

# The compilers and tools, the JUCE libraries the plug-in and the standalone program link, and
# python3 for the demo riff.
build_packages=(
  build-essential cmake pkg-config ccache dpkg-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
  libxrandr-dev libxrender-dev libgl-dev libpng-dev libjpeg-dev zlib1g-dev
  ladspa-sdk python3
)
# The test frameworks, the virtual display, a window manager for the hosts' own windows and what
# photographs them, the hosts the built plug-in is loaded in, Debian's package checker, and clang
# with its sanitizer and fuzzer runtimes.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps netpbm x11-utils xdotool imagemagick openbox
  lilv-utils liblilv-dev ardour audacity
  gnuplot-nox lintian
  clang libclang-rt-dev
)

case "$purpose" in
  build) packages=("${build_packages[@]}") ;;
  tests) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [build | tests]" >&2; exit 2 ;;
esac
if [ -n "${CINDERHAUL_EXTRA_PACKAGES:-}" ]; then
  # shellcheck disable=SC2206
  packages+=(${CINDERHAUL_EXTRA_PACKAGES})
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
