#!/usr/bin/env bash
# Builds the pedal on a fresh Debian 12 machine and installs it where Linux hosts look:
# the VST3 bundle into ~/.vst3 and the standalone program into ~/.local/bin.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CINDERHAUL_BUILD_DIR:-$root/build}"
jobs="$(nproc)"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$jobs"

artefacts="$build/pedal/CaldrithCinderhaul_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.local/bin"
rm -rf "$HOME/.vst3/Caldrith Cinderhaul.vst3"
cp -R "$artefacts/VST3/Caldrith Cinderhaul.vst3" "$HOME/.vst3/"
install -m 755 "$artefacts/Standalone/Caldrith Cinderhaul" "$HOME/.local/bin/caldrith-cinderhaul"

echo "Installed: $HOME/.vst3/Caldrith Cinderhaul.vst3"
echo "Installed: $HOME/.local/bin/caldrith-cinderhaul"
