#!/usr/bin/env bash
# Runs a command on a private X server with two 1920 × 1080 RandR monitors,
# LEFT (primary) and RIGHT, side by side. The server picks a free display
# number and is stopped when the command ends.
#   run-xvfb.sh COMMAND [ARGS...]
set -euo pipefail

displayfile=$(mktemp)
# -noreset: the monitors would vanish when xrandr, the last client, leaves.
Xvfb -displayfd 3 -screen 0 3840x1080x24 -noreset -nolisten tcp 3>"$displayfile" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$displayfile"' EXIT

for _ in $(seq 100); do
  [[ -s "$displayfile" ]] && break
  sleep 0.05
done
[[ -s "$displayfile" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$displayfile")"
xrandr --setmonitor LEFT 1920/508x1080/286+0+0 screen >/dev/null
xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none >/dev/null
export QT_QPA_PLATFORM=xcb
"$@"
