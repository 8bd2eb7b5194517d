#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite twice: once as shipped and
# once with the address and undefined-behaviour sanitizers.
#   --fast   skip the sanitizer build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=1
[[ "${1:-}" == "--fast" ]] && sanitize=0

"$root/scripts/setup.sh"

run_suite() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
  (cd "$dir" && ctest --output-on-failure --timeout 600 --parallel "$(nproc)")
}

run_suite "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if ((sanitize)); then
  run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DPELLORA_SANITIZE=ON
fi
