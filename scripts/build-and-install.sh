#!/usr/bin/env bash
# Builds the pedal on a fresh Debian 12 machine and installs it where Linux hosts look:
# the VST3 bundle into ~/.vst3, its factory presets into ~/.vst3/presets, the LV2 bundle (presets
# inside) into ~/.lv2, and the standalone program and the offline renderer into ~/.local/bin. Then
# renders a short demo through each mode and three presets. Builds only what it installs; the test
# command builds the rest in the same folder.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CINDERHAUL_BUILD_DIR:-$root/build}"

CINDERHAUL_BUILD_DIR="$build" bash "$root/scripts/build.sh" install \
  CaldrithCinderhaul_VST3 CaldrithCinderhaul_LV2 CaldrithCinderhaul_Standalone cinderhaul-render cinderhaul_preset_files

artefacts="$build/pedal/CaldrithCinderhaul_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin"
rm -rf "$HOME/.vst3/Caldrith Cinderhaul.vst3"
cp -R "$artefacts/VST3/Caldrith Cinderhaul.vst3" "$HOME/.vst3/"
rm -rf "$HOME/.lv2/Caldrith Cinderhaul.lv2"
cp -R "$artefacts/LV2/Caldrith Cinderhaul.lv2" "$HOME/.lv2/"
presets="$HOME/.vst3/presets/Quorvane Audio/Caldrith Cinderhaul"
mkdir -p "$presets"
cp "$build/presets/vst3/"*.vstpreset "$presets/"
install -m 755 "$artefacts/Standalone/Caldrith Cinderhaul" "$HOME/.local/bin/caldrith-cinderhaul"
install -m 755 "$build/tools/render/cinderhaul-render" "$HOME/.local/bin/cinderhaul-render"

# The demo: a plucked riff, dry and through each mode with every knob at its default.
demo="$build/demo"
mkdir -p "$demo"
python3 "$root/tools/demo/pluck_phrase.py" "$demo/demo-dry.wav"
for mode in bridge rail ship; do
  "$build/tools/render/cinderhaul-render" "$demo/demo-dry.wav" "$demo/demo-$mode.wav" --mode "$mode" --align
done
demo_presets=("Cold Start" "Night Freight" "Full Steam")
for preset in "${demo_presets[@]}"; do
  file="demo-preset-$(echo "$preset" | tr 'A-Z ' 'a-z-').wav"
  "$build/tools/render/cinderhaul-render" "$demo/demo-dry.wav" "$demo/$file" --preset "$preset" --align --quiet
done

echo "Installed: $HOME/.vst3/Caldrith Cinderhaul.vst3"
echo "Installed: $presets (12 presets)"
echo "Installed: $HOME/.lv2/Caldrith Cinderhaul.lv2"
echo "Installed: $HOME/.local/bin/caldrith-cinderhaul"
echo "Installed: $HOME/.local/bin/cinderhaul-render"
echo "Demo: $demo/demo-dry.wav, and through each mode demo-bridge.wav, demo-rail.wav, demo-ship.wav"
echo "      and through three presets demo-preset-cold-start.wav, demo-preset-night-freight.wav, demo-preset-full-steam.wav"
