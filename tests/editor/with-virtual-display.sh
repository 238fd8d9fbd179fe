#!/usr/bin/env bash
# Runs a command against a virtual X display of its own, then closes the display. Xvfb picks a
# free display number itself (-displayfd), so parallel runs never race for one.
set -euo pipefail

displayNumberFile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1440x24 -nolisten tcp 3>"$displayNumberFile" >/dev/null 2>&1 &
xvfbPid=$!
trap 'kill "$xvfbPid" 2>/dev/null || true; wait "$xvfbPid" 2>/dev/null || true; rm -f "$displayNumberFile"' EXIT

# Xvfb writes the number followed by a newline once it accepts connections.
for _ in $(seq 1 200); do
  if [ "$(tail -c 1 "$displayNumberFile" | od -An -c | tr -d ' ')" = '\n' ]; then break; fi
  kill -0 "$xvfbPid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
displayNumber=$(head -n 1 "$displayNumberFile")
[ -n "$displayNumber" ] || { echo "Xvfb gave no display number" >&2; exit 1; }

status=0
DISPLAY=":$displayNumber" "$@" || status=$?
exit "$status"
