#!/usr/bin/env bash
# Runs a command on a private X server with two 1920 × 1080 RandR monitors,
# LEFT (primary) and RIGHT, side by side. The server picks a free display
# number and is stopped when the command ends.
#   run-xvfb.sh [--one-display] [--window-manager] COMMAND [ARGS...]
#   --one-display     only LEFT
#   --window-manager  openbox runs on the server, framing titled windows
set -euo pipefail

monitors=2
manager=0
while (($#)); do
  case "$1" in
    --one-display) monitors=1 ;;
    --window-manager) manager=1 ;;
    *) break ;;
  esac
  shift
done

displayfile=$(mktemp)
# -noreset: the monitors would vanish when xrandr, the last client, leaves.
Xvfb -displayfd 3 -screen 0 3840x1080x24 -noreset -nolisten tcp 3>"$displayfile" 2>/dev/null &
server=$!
wm=
trap '[[ -n "$wm" ]] && kill "$wm" 2>/dev/null; kill "$server" 2>/dev/null; wait 2>/dev/null; rm -f "$displayfile"' EXIT

for _ in $(seq 100); do
  [[ -s "$displayfile" ]] && break
  sleep 0.05
done
[[ -s "$displayfile" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$displayfile")"
xrandr --setmonitor LEFT 1920/508x1080/286+0+0 screen >/dev/null
if ((monitors == 2)); then
  xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none >/dev/null
fi
if ((manager)); then
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  # Ready once it owns the screen's window-manager selection.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi
export QT_QPA_PLATFORM=xcb
"$@"
