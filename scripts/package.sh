#!/usr/bin/env bash
# Builds the Debian package of Pellora in a build directory of its own and
# checks it: lintian (no errors allowed) and appstreamcli.
#   scripts/package.sh [BUILD_DIR] [CMAKE_OPTION...]
# BUILD_DIR defaults to build-pkg in the source tree; options such as
# -DPELLORA_RELEASE=ON and the deployment settings go to CMake. The package
# is left in BUILD_DIR, its path printed last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-pkg
if [[ $# -gt 0 && $1 != -* ]]; then
  build=$1
  shift
fi

"$root/scripts/setup.sh"

# Debian's compiler and linker flags: optimised, hardened, with relro and
# bindnow, as lintian expects of a package.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS=$(dpkg-buildflags --get CFLAGS)
CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS)
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
# Tests and benchmarks are not packaged; the build is RelWithDebInfo so the
# debug information stays in the build tree while the package is stripped.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELLORA_TESTS=OFF -DPELLORA_BENCH=OFF \
  "-DCMAKE_C_FLAGS=$CFLAGS $CPPFLAGS" "-DCMAKE_CXX_FLAGS=$CXXFLAGS $CPPFLAGS" \
  "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" "$@" >/dev/null
cmake --build "$build" -j "${PELLORA_JOBS:-2}"

"$root/tests/package-check.sh" "$build" "$build"
