#!/usr/bin/env bash
# Draws the README's pictures from the built pedal: the editor's window, the harmonics of a 220 Hz
# sine through each mode, and each mode's output level against its input level. The sound is
# rendered by cinderhaul-render (the plug-in's own processor), the plots drawn by gnuplot.
#   docs/make-pictures.sh [build folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
render="$build/tools/render/cinderhaul-render"
docs="$root/docs"
measure="$docs/measure_pedal.py"
modes=(bridge rail ship)
# The editor's default size; the standalone window adds a thin border and, above, its own bar.
readonly editorWidth=640 editorHeight=669
readonly pictureWidth=480   # small enough to sit in the README beside the text

[ -x "$render" ] || { echo "no renderer at $render: build first" >&2; exit 1; }
command -v gnuplot >/dev/null || { echo "gnuplot is missing: scripts/install-deps.sh installs it" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# --- The editor, as the standalone app opens it ----------------------------------------------
bash "$root/scripts/screenshot-editor.sh" "$build" "$scratch/window.png" >/dev/null
read -r windowWidth windowHeight < <(pngtopnm "$scratch/window.png" | pnmfile | sed -E 's/.* ([0-9]+) by ([0-9]+).*/\1 \2/')
border=$(( (windowWidth - editorWidth) / 2 ))
pngtopnm "$scratch/window.png" \
  | pnmcut -left "$border" -top $(( windowHeight - border - editorHeight )) -width "$editorWidth" -height "$editorHeight" \
  | pnmscale -width "$pictureWidth" | pnmtopng -compression 9 >"$docs/editor.png"

# --- The sound: every control at its default but the mode -------------------------------------
python3 "$measure" tone "$scratch/tone.wav"
python3 "$measure" staircase "$scratch/staircase.wav"
for mode in "${modes[@]}"; do
  "$render" "$scratch/tone.wav" "$scratch/tone-$mode.wav" --mode "$mode" --format float --align
  "$render" "$scratch/staircase.wav" "$scratch/staircase-$mode.wav" --mode "$mode" --format float --align
  python3 "$measure" harmonics "$scratch/tone-$mode.wav" >"$scratch/harmonics-$mode.dat"
  python3 "$measure" levels "$scratch/staircase-$mode.wav" >"$scratch/levels-$mode.dat"
done
join "$scratch/harmonics-bridge.dat" "$scratch/harmonics-rail.dat" | join - "$scratch/harmonics-ship.dat" >"$scratch/harmonics.dat"
paste "$scratch/levels-bridge.dat" "$scratch/levels-rail.dat" "$scratch/levels-ship.dat" >"$scratch/levels.dat"

cd "$scratch"
# Histogram bars grow from zero, so each is drawn 100 dB up from the floor and the axis relabelled.
gnuplot <<'PLOT'
set terminal pngcairo size 800,400 font "sans,11"
set style line 1 lc rgb "#2e6b3f" lw 2
set style line 2 lc rgb "#b5651d" lw 2
set style line 3 lc rgb "#3d5a99" lw 2
set grid ytics lc rgb "#dddddd"
set key top right
set output "harmonics.png"
set title "A 220 Hz sine at -12 dBFS through each mode: its harmonics"
set xlabel "harmonic (multiple of 220 Hz)"
set ylabel "level below the fundamental (dB)"
set yrange [0:100]
set ytics ("-100" 0, "-80" 20, "-60" 40, "-40" 60, "-20" 80, "0" 100)
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 noborder
set boxwidth 0.9
plot "harmonics.dat" using ($2 + 100):xtic(1) ls 1 title "Bridge", \
     "" using ($3 + 100) ls 2 title "Rail", \
     "" using ($4 + 100) ls 3 title "Ship"

set output "levels.png"
set title "A 220 Hz sine stepped from -60 to 0 dBFS: output level against input level"
set xlabel "input RMS (dB re full scale)"
set ylabel "output RMS (dB re full scale)"
set style data linespoints
set autoscale y
set ytics autofreq
set xrange [-65:0]
set grid xtics ytics lc rgb "#dddddd"
set key bottom right
plot "levels.dat" using 1:2 ls 1 pt 7 ps 0.6 title "Bridge", \
     "" using 3:4 ls 2 pt 7 ps 0.6 title "Rail", \
     "" using 5:6 ls 3 pt 7 ps 0.6 title "Ship", \
     x with lines lc rgb "#888888" dt 2 title "unity"
PLOT
for picture in harmonics levels; do
  pngtopnm "$picture.png" | pnmtopng -compression 9 >"$docs/$picture.png"
done
echo "Drew $docs/editor.png, $docs/harmonics.png and $docs/levels.png"
