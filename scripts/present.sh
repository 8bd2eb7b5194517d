#!/usr/bin/env bash
# Sets up, builds and starts Pellora: with no argument on the bundled sample
# deck, otherwise with the PDF and options given (-s to swap displays,
# -p N to start on page N).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target pellora

exec "$root/build/Pellora.app/pellora" "$@"
