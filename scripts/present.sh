#!/usr/bin/env bash
# Sets up, builds and presents: the PDF given, or the bundled sample deck,
# with the options given (-s to swap displays, -p N to start on page N).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target pellora

# Without a PDF among the arguments, the bundled sample deck.
for argument in "$@"; do
  if [[ "${argument,,}" == *.pdf ]]; then
    exec "$root/build/Pellora.app/pellora" "$@"
  fi
done
exec "$root/build/Pellora.app/pellora" "$root/build/Pellora.app/Resources/sample.pdf" "$@"
