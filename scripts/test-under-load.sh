#!/usr/bin/env bash
# Runs the whole test suite (scripts/test.sh, with its arguments) while a
# competing load keeps every core busy at the normal priority, as a build, an
# indexer or a video call does on a speaker's laptop. No test may depend on
# how fast the machine is: this run must pass as a quiet one does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh" stress-ng

stress-ng --cpu "$(nproc)" --quiet &
load=$!
trap 'kill "$load" 2>/dev/null || true; wait "$load" 2>/dev/null || true' EXIT
echo "Competing load: stress-ng --cpu $(nproc) (process $load)"

"$root/scripts/test.sh" "$@"
