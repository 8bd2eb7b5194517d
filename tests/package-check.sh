#!/usr/bin/env bash
# Makes the Debian package of a build with CPack and checks it as Debian and a
# user would: its fields and files, lintian (no errors), appstreamcli, the
# desktop file. As root, with no pellora package installed yet, it also
# installs the package with apt-get, opens a PDF through the desktop file as
# a file manager does (under run-xvfb.sh), and removes the package again.
#   package-check.sh BUILD_DIR [OUT_DIR]
# The package is left in OUT_DIR, else in a temporary folder that is removed.
set -euo pipefail
build=$(cd "$1" && pwd)
out=${2:-}
work=$(mktemp -d)
installed=
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  if [[ -n $installed ]]; then
    apt-get purge -y -qq -o DPkg::Lock::Timeout=120 pellora >/dev/null 2>&1 || dpkg --purge pellora >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
[[ -n $out ]] || out=$work/out
mkdir -p "$out"

passed=0
failed=0
ok() { passed=$((passed + 1)); }
bad() {
  failed=$((failed + 1))
  echo "FAIL: $*"
}
check() { # check NAME COMMAND...: the command succeeds; its output shows only when it fails
  local name=$1
  shift
  if "$@" >"$work/output" 2>&1; then
    ok
  else
    bad "$name"
    sed 's/^/    /' "$work/output"
  fi
}

version=$(sed -n 's/.*"CFBundleShortVersionString": *"\([^"]*\)".*/\1/p' "$build/Pellora.app/Info.json")
rm -f "$out"/pellora_*.deb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  echo "package check: cpack failed"
  exit 1
}
deb=$(compgen -G "$out/pellora_${version}-1_*.deb" | head -n 1 || true)
[[ -n $deb ]] || {
  cat "$work/cpack.log"
  echo "package check: no pellora_${version}-1_*.deb in $out"
  exit 1
}
echo "package: $deb"

# Fields.
field() { dpkg-deb -f "$deb" "$1"; }
check "the package is pellora" test "$(field Package)" = pellora
check "its version is the project's, revision 1" test "$(field Version)" = "$version-1"
check "its architecture is the machine's" test "$(field Architecture)" = "$(dpkg --print-architecture)"
depends=$(field Depends)
for library in libc6 libstdc++6 'libqt6widgets6 (>=' libqt6svg6 qt6-qpa-plugins; do
  check "it depends on $library" grep -qF -- "$library" <<<"$depends"
done
check "it recommends Qt's Wayland plugin" grep -qw qt6-wayland <<<"$(field Recommends)"
check "it has a maintainer with an address" grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' <<<"$(field Maintainer)"
check "its description has more than a synopsis" test "$(field Description | wc -l)" -gt 3

# Files: everything under /usr, owned by root, with Debian's modes.
dpkg-deb -c "$deb" >"$work/contents"
has() { grep -qE " \./$1( |$)" "$work/contents"; }
for file in usr/bin/pellora usr/lib/pellora/Pellora.app/pellora usr/lib/pellora/Pellora.app/Info.json \
  usr/lib/pellora/Pellora.app/Resources/sample.pdf usr/lib/pellora/Pellora.app/Resources/strings.en.json \
  usr/lib/pellora/Pellora.app/Resources/icon.svg usr/share/applications/pellora.desktop \
  usr/share/icons/hicolor/scalable/apps/pellora.svg usr/share/man/man1/pellora.1.gz \
  usr/share/metainfo/org.pellora.Pellora.metainfo.xml usr/share/doc/pellora/copyright \
  usr/share/doc/pellora/changelog.Debian.gz; do
  check "the package holds /$file" has "$file"
done
check "/usr/bin/pellora links to the program, relatively" \
  grep -qF './usr/bin/pellora -> ../lib/pellora/Pellora.app/pellora' "$work/contents"
check "no uncompressed man page" bash -c '! grep -qE "/man/man[0-9]/[^ ]*\.[0-9]$" "$0"' "$work/contents"
check "everything lies under /usr" bash -c '! awk "{print \$6}" "$0" | grep -vE "^\./(usr(/.*)?)?$" | grep -q .' "$work/contents"
check "everything belongs to root" bash -c '! awk "{print \$2}" "$0" | grep -vx root/root | grep -q .' "$work/contents"
check "nothing is writable by group or others" bash -c '! awk "{print \$1}" "$0" | grep -E "^[^l]....w|^[^l].......w" | grep -q .' "$work/contents"

dpkg-deb -x "$deb" "$work/root"
check "the program is stripped" bash -c '! readelf -S "$0" | grep -q "\.debug_info"' "$work/root/usr/lib/pellora/Pellora.app/pellora"
check "the man page is gzip -9n (no name, no time)" \
  bash -c 'gzip -t "$0" && [[ $(od -An -tu1 -j4 -N4 "$0" | tr -d " ") == 0000 ]]' "$work/root/usr/share/man/man1/pellora.1.gz"
check "the man page reads" bash -c 'zcat "$0" | grep -q "^\.TH PELLORA 1"' "$work/root/usr/share/man/man1/pellora.1.gz"
check "the changelog names this version" \
  bash -c 'zcat "$0" | head -n 1 | grep -qF "pellora ($1) "' "$work/root/usr/share/doc/pellora/changelog.Debian.gz" "$version-1"
check "the copyright file names MuPDF's terms" grep -q "AGPL-3" "$work/root/usr/share/doc/pellora/copyright"
desktop=$work/root/usr/share/applications/pellora.desktop
check "the desktop file opens PDF files" grep -qx 'MimeType=application/pdf;' "$desktop"
check "the desktop file hands the file to the command" grep -qx 'Exec=pellora %f' "$desktop"
if command -v desktop-file-validate >/dev/null; then
  check "desktop-file-validate" desktop-file-validate "$desktop"
fi
metainfo=$work/root/usr/share/metainfo/org.pellora.Pellora.metainfo.xml
check "appstreamcli validates the metainfo" appstreamcli validate --no-net "$metainfo"
check "the metainfo's newest release is this version" \
  grep -qF "<release version=\"$version\"" "$metainfo"
check "the metainfo launches the installed desktop file" \
  grep -qF '<launchable type="desktop-id">pellora.desktop</launchable>' "$metainfo"

# lintian: errors fail the check, the rest is printed.
if lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1; then
  ok
else
  bad "lintian reports errors"
fi
sed 's/^/    lintian: /' "$work/lintian"

# A real installation, as a user makes it, where it touches nobody else's.
if [[ $EUID != 0 ]]; then
  echo "package check: not root, the package is not installed"
elif [[ $(dpkg-query -W -f='${Status}' pellora 2>/dev/null || true) == *" installed" ]]; then
  echo "package check: a pellora package is installed already and is left alone"
elif [[ -z ${DISPLAY:-} ]]; then
  echo "package check: no display (run under run-xvfb.sh), the package is not installed"
else
  installed=yes
  if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=120 \
    "$deb" >"$work/apt.log" 2>&1; then
    ok
  else
    bad "apt-get install ./$(basename "$deb")"
    sed 's/^/    /' "$work/apt.log"
  fi
  check "pellora is on the PATH" test "$(command -v pellora)" = /usr/bin/pellora
  if command -v man >/dev/null; then
    check "man finds the man page" bash -c 'man -w pellora | grep -qx /usr/share/man/man1/pellora.1.gz'
  fi
  if command -v gio >/dev/null; then
    check "GIO offers pellora for PDF files" bash -c 'gio mime application/pdf | grep -q "pellora.desktop"'
  fi
  # A file manager starts the desktop file's command with the file.
  mkdir -m 700 "$work/runtime"
  cp /usr/lib/pellora/Pellora.app/Resources/sample.pdf "$work/Talk è.pdf"
  exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/pellora.desktop)
  command=${exec_line%% *}
  (cd "$work" && XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" exec "$command" "$work/Talk è.pdf") &
  pid=$!
  shown=
  for _ in $(seq 100); do
    if xdotool search --onlyvisible --name '^Talk è.pdf · Pellora$' >/dev/null 2>&1; then
      shown=yes
      break
    fi
    sleep 0.1
  done
  if [[ -n $shown ]]; then ok; else bad "the installed pellora showed no presentation"; fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  if apt-get purge -y -qq -o DPkg::Lock::Timeout=120 pellora >"$work/apt.log" 2>&1; then
    installed=
    ok
  else
    bad "apt-get purge pellora"
    sed 's/^/    /' "$work/apt.log"
  fi
  check "the purge leaves nothing behind" bash -c '[[ ! -e /usr/bin/pellora && ! -e /usr/lib/pellora ]]'
fi

echo "package check: $passed passed, $failed failed"
[[ $failed == 0 ]]
