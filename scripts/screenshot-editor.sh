#!/usr/bin/env bash
# Opens the built Standalone app on a virtual display, waits for the pedal's window to show and
# paint, and saves a screenshot of that window as a PNG. Fails when no window appears or the
# window is smaller than the editor.
#   scripts/screenshot-editor.sh [build folder, or the app itself] [picture.png]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:-$root/build}"
if [ -d "$target" ]; then
  build="$(cd "$target" && pwd)"
  app="$build/pedal/CaldrithCinderhaul_artefacts/Release/Standalone/Caldrith Cinderhaul"
else
  app="$target"
  build="$(cd "$(dirname "$app")" && pwd)"
fi
picture="${2:-$build/screenshots/editor.png}"
readonly smallestEditorWidth=640 smallestEditorHeight=669

[ -x "$app" ] || { echo "no Standalone app at $app: build first" >&2; exit 1; }
mkdir -p "$(dirname "$picture")"

# A home of its own: no remembered window size or audio settings from earlier runs.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

export CINDERHAUL_APP="$app" CINDERHAUL_PICTURE="$picture" CINDERHAUL_SCRATCH="$scratch"
bash "$root/tests/editor/with-virtual-display.sh" bash -c '
  set -euo pipefail
  HOME="$CINDERHAUL_SCRATCH" "$CINDERHAUL_APP" >"$CINDERHAUL_SCRATCH/app.log" 2>&1 &
  appPid=$!
  trap "kill $appPid 2>/dev/null || true; wait $appPid 2>/dev/null || true" EXIT

  # JUCE names its windows in UTF-8 only, which xwd -name cannot match; the tree listing shows it.
  findWindow() {
    (xwininfo -root -tree 2>/dev/null || true) | awk "/\"Caldrith Cinderhaul\": / { print \$1; exit }"
  }
  windowId=""
  for _ in $(seq 1 300); do
    windowId="$(findWindow)"
    [ -n "$windowId" ] && break
    kill -0 "$appPid" 2>/dev/null || { echo "the app quit:" >&2; cat "$CINDERHAUL_SCRATCH/app.log" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$windowId" ] || { echo "no window named Caldrith Cinderhaul appeared" >&2; exit 1; }

  # Long enough for several of the face'"'"'s 50 ms repaints. Now and then the app replaces its
  # first window with another while it starts, so the window is looked up again for the picture,
  # and once more if it goes away in between.
  sleep 2
  window="$CINDERHAUL_SCRATCH/window.xwd"
  photographed=no
  for _ in 1 2 3 4 5; do
    windowId="$(findWindow)"
    if [ -n "$windowId" ] && xwd -silent -id "$windowId" -out "$window" 2>"$CINDERHAUL_SCRATCH/xwd.log"; then
      photographed=yes
      break
    fi
    kill -0 "$appPid" 2>/dev/null || { echo "the app quit:" >&2; cat "$CINDERHAUL_SCRATCH/app.log" >&2; exit 1; }
    echo "window ${windowId:-(none)} went away before its picture was taken; looking again" >&2
    sleep 0.5
  done
  [ "$photographed" = yes ] || { echo "the window could not be photographed:" >&2; cat "$CINDERHAUL_SCRATCH/xwd.log" >&2; exit 1; }
  xwdtopnm "$window" 2>/dev/null | pnmtopng >"$CINDERHAUL_PICTURE"
'

read -r width height < <(pngtopnm "$picture" | pnmfile | sed -E 's/.* ([0-9]+) by ([0-9]+).*/\1 \2/')
echo "window ${width} x ${height} saved as $picture"
if [ "$width" -lt "$smallestEditorWidth" ] || [ "$height" -lt "$smallestEditorHeight" ]; then
  echo "the window is smaller than the editor" >&2
  exit 1
fi
