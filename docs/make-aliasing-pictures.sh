#!/usr/bin/env bash
# Draws the README's aliasing pictures: for each mode, the levels over time and frequency of a sine sweep through the
# pedal oversampled 4 and 32 times, side by side on one colour scale. The sweep is 8 s long,
# logarithmic from 100 Hz to 16 kHz, 0.5 peak, 48 kHz mono, with Boiler at 1, Draft at 0 and the
# other knobs at their defaults; harmonics climb with the sweep, while aliases, folded back from
# above 24 kHz, run down or across it. The sound is rendered by cinderhaul-render, its levels
# worked out by tools/aliasing/sweep_picture.py and drawn by gnuplot.
#   docs/make-aliasing-pictures.sh [build folder]
# The table of aliasing figures comes from tools/aliasing/measure_aliasing.py.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
render="$build/tools/render/cinderhaul-render"
docs="$root/docs"
sweep="$root/tools/aliasing/sweep_picture.py"
modes=(bridge rail ship)
factors=(4 32)

[ -x "$render" ] || { echo "no renderer at $render: build first" >&2; exit 1; }
"$render" --help | grep -q -- --quality || { echo "$render has no --quality option: merge the renderer's oversampling choice first" >&2; exit 1; }
command -v gnuplot >/dev/null || { echo "gnuplot is missing: scripts/install-deps.sh installs it" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

python3 "$sweep" sweep "$scratch/sweep.wav"
for mode in "${modes[@]}"; do
  for factor in "${factors[@]}"; do
    "$render" "$scratch/sweep.wav" "$scratch/$mode-$factor.wav" --mode "$mode" --boiler 1 --draft 0 \
      --quality "$factor" --format float --quiet
    read -r columns rows secondsPerColumn hzPerRow firstColumnSeconds \
      < <(python3 "$sweep" levels "$scratch/$mode-$factor.wav" "$scratch/$mode-$factor.bin")
  done
done
khzPerRow="$(awk "BEGIN { print $hzPerRow / 1000 }")"

cd "$scratch"
for mode in "${modes[@]}"; do
  title="${mode^}"
  # Two panels of about 450 pixels each and one colour bar, on the same scale in every picture.
  gnuplot <<PLOT
set terminal pngcairo size 960,360 font "sans,10"
set output "sweep-$mode.png"
set palette defined (0 "#000004", 1 "#3b0f70", 2 "#8c2981", 3 "#de4968", 4 "#fe9f6d", 5 "#fcfdbf")
set cbrange [-140:0]
set palette maxcolors 70   # 2 dB a colour: enough to read, and a small file
set xrange [0:8]
set yrange [0:24]
set xlabel "time (s)"
set tics out nomirror
set multiplot
set lmargin at screen 0.06
set rmargin at screen 0.455
set bmargin at screen 0.14
set tmargin at screen 0.9
set ylabel "frequency (kHz)"
unset colorbox
set title "$title at 4x"
plot "$mode-4.bin" binary array=($columns,$rows) format="%float32" \
     dx=$secondsPerColumn dy=$khzPerRow origin=($firstColumnSeconds,0) with image notitle
set lmargin at screen 0.49
set rmargin at screen 0.88
unset ylabel
set format y ""
set colorbox user origin screen 0.90,0.14 size screen 0.015,0.76
set cblabel "dB re full scale" offset -0.5,0
set title "$title at 32x"
plot "$mode-32.bin" binary array=($columns,$rows) format="%float32" \
     dx=$secondsPerColumn dy=$khzPerRow origin=($firstColumnSeconds,0) with image notitle
unset multiplot
PLOT
  # The text's edges add a few hundred shades; 256 colours keep it sharp and the file small.
  pngtopnm "sweep-$mode.png" | pnmquant 256 2>/dev/null | pnmtopng -compression 9 >"$docs/sweep-$mode.png"
done
echo "Drew $docs/sweep-bridge.png, $docs/sweep-rail.png and $docs/sweep-ship.png"
