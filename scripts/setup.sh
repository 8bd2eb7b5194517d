#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking
# Pellora need, and only those that are missing. Safe to run again.
#   setup.sh [PACKAGE...]   also these (for scripts that need more)
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config
  # Qt 6 Widgets, SVG symbols, the xcb platform plugin for tests on real displays
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins
  # video and sound: Qt Multimedia, played through GStreamer, whose plugins
  # decode H.264 and AAC (libav), VP9 and Theora (good, base) and read MP4,
  # WebM and Ogg; bad adds the parsers H.264 in MP4 needs
  qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav
  # MuPDF is a static library: everything it links against comes too
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg-dev
  zlib1g-dev libharfbuzz-dev libfreetype-dev
  # signatures, digests and release archives for the self-update; the
  # command-line tools check the release tool's output independently
  libssl-dev libarchive-dev openssl python3
  # a font for headless tests, X servers and screenshots for display tests
  fonts-dejavu-core xvfb x11-xserver-utils x11-utils xdotool imagemagick
  # a window manager that frames titled windows, for the one-display tests
  openbox
  # mutool, the engine's own renderer that pellora-bench is compared with
  mupdf-tools
  # Wayland tests: a compositor, screenshots, keys, and Qt's Wayland plugin
  sway grim wtype qt6-wayland
  # the Debian package: its checks, and what a desktop runs on installing it
  lintian appstream desktop-file-utils libglib2.0-bin
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
