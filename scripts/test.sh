#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite twice: once as shipped and
# once with the address and undefined-behaviour sanitizers.
#   --fast   skip the sanitizer build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=1
[[ "${1:-}" == "--fast" ]] && sanitize=0

"$root/scripts/setup.sh"

configure() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
}
run_tests() {
  (cd "$1" && ctest --output-on-failure --timeout 600 --parallel "$(nproc)")
}

configure "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build"
if ((sanitize)); then
  # The sanitizer build goes on behind the first run of the tests, at the
  # lowest priority: those mostly wait for windows, timers and servers, and
  # no test depends on how fast the machine is (scripts/test-under-load.sh).
  configure "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DPELLORA_SANITIZE=ON
  log=$(mktemp)
  nice -n 19 cmake --build "$root/build-asan" >"$log" 2>&1 &
  builder=$!
  trap 'kill "$builder" 2>/dev/null || true; rm -f "$log"' EXIT
fi
run_tests "$root/build"
if ((sanitize)); then
  status=0
  wait "$builder" || status=$?
  cat "$log"
  ((status == 0)) || exit "$status"
  run_tests "$root/build-asan"
fi
