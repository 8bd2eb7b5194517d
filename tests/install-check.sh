#!/usr/bin/env bash
# Installs the build into a fresh prefix, as a user would into ~/.local, and
# checks that the installed command, desktop file, icon and man page are
# there and that the command presents a PDF (run under run-xvfb.sh).
#   install-check.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
home=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$prefix" "$home"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/pellora lib/pellora/Pellora.app/pellora lib/pellora/Pellora.app/Info.json \
            lib/pellora/Pellora.app/Resources/strings.it.json lib/pellora/Pellora.app/Resources/sample.pdf \
            share/applications/pellora.desktop share/icons/hicolor/scalable/apps/pellora.svg \
            share/man/man1/pellora.1; do
  [[ -e "$prefix/$file" ]] || { echo "missing: $file"; exit 1; }
done
[[ -L "$prefix/bin/pellora" ]] || { echo "bin/pellora is not a link"; exit 1; }
grep -qx 'MimeType=application/pdf;' "$prefix/share/applications/pellora.desktop"
grep -qx 'Exec=pellora %f' "$prefix/share/applications/pellora.desktop"
man -l "$prefix/share/man/man1/pellora.1" 2>/dev/null | grep -q -- '--swap' || grep -q -- 'swap' "$prefix/share/man/man1/pellora.1"

# The installed command finds its package through the link and presents.
mkdir -m 700 "$home/runtime"
cp "$prefix/lib/pellora/Pellora.app/Resources/sample.pdf" "$home/Talk è.pdf"
cd "$home"
XDG_RUNTIME_DIR="$home/runtime" XDG_CONFIG_HOME="$home/config" "$prefix/bin/pellora" "Talk è.pdf" &
pid=$!
for _ in $(seq 100); do
  if xdotool search --onlyvisible --name '^Talk è.pdf · Pellora$' >/dev/null 2>&1; then
    echo "install check: 1 passed, 0 failed"
    exit 0
  fi
  sleep 0.1
done
echo "the installed pellora showed no presentation"
exit 1
