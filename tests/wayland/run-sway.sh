#!/usr/bin/env bash
# Runs a command in a private Wayland session of sway with two 1920 × 1080
# outputs side by side: WL-1 at the left, WL-2 at its right.
#   run-sway.sh COMMAND [ARGS...]
#
# The session is a sway nested in a headless sway. The wlroots of Debian 12
# cannot switch headless outputs off, but a nested sway loses an output when
# the host closes the window that shows it, as a real display is unplugged,
# and makes a new one with `swaymsg create_output`. Each output of the inner
# sway is a full-screen window on an output of its own of the host.
#
# The command gets WAYLAND_DISPLAY and SWAYSOCK of the inner sway, SWAY_HOST_SOCK
# of the host, all absolute, so it may give its own programs other runtime
# folders. sway refuses to run as root: as root, both sways and the command
# run as the unprivileged user pellora-test, made here when missing.
# PELLORA_PACKAGE_DIR, when set, names a folder the command reads; the user
# gets a copy when it cannot read it in place. Where no session can be had,
# the reason is printed and the exit status is 77, which CTest counts as
# skipped.
set -euo pipefail

skip() {
  echo "run-sway: skipped: $*"
  exit 77
}

for tool in sway swaymsg grim wtype setpriv; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null ||
  compgen -G "/usr/lib/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null ||
  skip "Qt's Wayland platform plugin (qt6-wayland) is not installed"

user=$(id -un)
as=()
if ((EUID == 0)); then
  user=pellora-test
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" >/dev/null 2>&1 ||
      skip "sway does not run as root, and the user $user cannot be made"
  fi
  as=(setpriv --reuid="$user" --regid="$user" --init-groups)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pellora-sway.XXXXXX")
pids=()
stop() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
cleanup() {
  stop
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
((${#as[@]} == 0)) || chown "$user:" "$work"
"${as[@]}" mkdir -m 700 "$work/host" "$work/runtime" "$work/home"

# The command and the package it reads may sit in a folder only root can
# enter (a clone under /root): the session's user gets its own copies.
program=$(type -P "$1") || {
  echo "run-sway: $1: not found" >&2
  exit 1
}
shift
if ! "${as[@]}" test -x "$program"; then
  cp "$program" "$work/"
  program=$work/$(basename "$program")
  ((${#as[@]} == 0)) || chown "$user:" "$program"
fi
package=${PELLORA_PACKAGE_DIR:-}
if [[ -n $package ]] && ! "${as[@]}" test -r "$package/Info.json"; then
  cp -a "$package" "$work/package"
  ((${#as[@]} == 0)) || chown -R "$user:" "$work/package"
  package=$work/package
fi

cat >"$work/host.conf" <<'CONFIG'
output HEADLESS-1 mode 1920x1080 position 0 0
output HEADLESS-2 mode 1920x1080 position 1920 0
xwayland disable
default_border none
for_window [app_id="wlroots"] fullscreen enable
CONFIG
cat >"$work/session.conf" <<'CONFIG'
output WL-1 position 0 0
output WL-2 position 1920 0
xwayland disable
default_border none
default_floating_border none
CONFIG
chmod 644 "$work/host.conf" "$work/session.conf"

base=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8)
# Software rendering: pixman where this wlroots has it, else GLES on llvmpipe.
renderers=("WLR_RENDERER=pixman" "WLR_RENDERER=gles2 WLR_RENDERER_ALLOW_SOFTWARE=1")

# Waits for a sway's sockets and for COUNT outputs of 1920 × 1080.
wait_sway() { # wait_sway PID RUNTIME COUNT
  for _ in $(seq 200); do
    kill -0 "$1" 2>/dev/null || return 1
    ipc=$(compgen -G "$2/sway-ipc.*.sock" | head -n 1 || true)
    display=$(compgen -G "$2/wayland-[0-9]" | head -n 1 || true)
    if [[ -n $ipc && -n $display ]] && (($("${as[@]}" env SWAYSOCK="$ipc" swaymsg -p -t get_outputs 2>/dev/null |
      grep -c 'Current mode: 1920x1080') >= $3)); then
      return 0
    fi
    sleep 0.05
  done
  return 1
}

started=
for renderer in "${renderers[@]}"; do
  stop
  rm -rf "${work:?}/host/"* "${work:?}/runtime/"*
  read -ra wlr <<<"$renderer"
  "${as[@]}" "${base[@]}" XDG_RUNTIME_DIR="$work/host" WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=2 \
    WLR_LIBINPUT_NO_DEVICES=1 "${wlr[@]}" sway -c "$work/host.conf" >"$work/host.log" 2>&1 &
  host=$!
  pids=("$host")
  wait_sway "$host" "$work/host" 2 || continue
  host_ipc=$ipc
  host_display=$display
  host_msg() { "${as[@]}" env SWAYSOCK="$host_ipc" swaymsg "$@" >/dev/null; }

  # The inner sway's first output goes where the host's focus is.
  host_msg focus output HEADLESS-1
  "${as[@]}" "${base[@]}" XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY="$host_display" WLR_BACKENDS=wayland \
    WLR_WL_OUTPUTS=1 "${wlr[@]}" sway -c "$work/session.conf" >"$work/session.log" 2>&1 &
  inner=$!
  pids=("$inner" "$host")
  wait_sway "$inner" "$work/runtime" 1 || continue
  host_msg focus output HEADLESS-2
  "${as[@]}" env SWAYSOCK="$ipc" swaymsg create_output >/dev/null
  wait_sway "$inner" "$work/runtime" 2 || continue
  started=yes
  break
done
if [[ -z $started ]]; then
  tail -n 20 "$work/host.log" "$work/session.log" 2>/dev/null | sed 's/^/    /'
  skip "sway did not start"
fi

session=("${base[@]}" XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY="$display" SWAYSOCK="$ipc"
  SWAY_HOST_SOCK="$host_ipc" XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=wayland)

# A keyboard stays plugged in, as at a desk: clients bind it when they start,
# so the first key that wtype types reaches them.
"${as[@]}" "${session[@]}" wtype -s 86400000 &
pids=("$!" "${pids[@]}")

status=0
"${as[@]}" "${session[@]}" PELLORA_PACKAGE_DIR="$package" "$program" "$@" || status=$?
exit "$status"
