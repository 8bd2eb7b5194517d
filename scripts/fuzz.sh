#!/usr/bin/env bash
# Builds the fuzz harnesses with clang and libFuzzer in build-fuzz/ and runs
# each in turn for a while, at the lowest priority.
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
# SECONDS per harness, 1800 unless given; harnesses: pdf settings strings
# options, all unless named.
#
# The working corpus lives on in build-fuzz/corpus/HARNESS from run to run.
# Each seed is tried alone first. Inputs that crash, hang or run out of
# memory, and seeds that fail, are kept in findings/HARNESS/ and listed at
# the end (exit status 1); after the run, the inputs that reach code the
# seeds do not are merged into findings/HARNESS/new/, for a look and perhaps
# a place in fuzz/corpus/HARNESS/. Replay one with build/fuzz/fuzz_HARNESS
# FILE (or build-fuzz/fuzz/fuzz_HARNESS FILE). findings/ is
# build-fuzz/findings unless PELLORA_FUZZ_FINDINGS says where.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-1800}
if (($#)); then shift; fi
harnesses=("$@")
((${#harnesses[@]})) || harnesses=(pdf settings strings options)
build=$root/build-fuzz
findings=${PELLORA_FUZZ_FINDINGS:-$build/findings}

"$root/scripts/setup.sh"
# Only fuzzing needs clang and its libFuzzer runtime.
if ! command -v clang++-14 >/dev/null || ! compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DPELLORA_FUZZ=ON -DPELLORA_SANITIZE=ON -DPELLORA_TESTS=OFF -DPELLORA_BENCH=OFF >/dev/null
targets=()
for harness in "${harnesses[@]}"; do targets+=("fuzz_$harness"); done
nice -n 19 cmake --build "$build" --target "${targets[@]}"

# A hang is a drawing far past its budget; a page is given seconds at most.
declare -A max_len=([pdf]=16384 [settings]=4096 [strings]=8192 [options]=1024)
declare -A timeout=([pdf]=60 [settings]=10 [strings]=10 [options]=5)
declare -A dict=([pdf]=pdf.dict [settings]=json.dict [strings]=json.dict [options]=options.dict)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LANG=C.UTF-8 LC_ALL=

status=0
reproducers=()
for harness in "${harnesses[@]}"; do
  binary=$build/fuzz/fuzz_$harness
  corpus=$build/corpus/$harness
  out=$findings/$harness
  mkdir -p "$corpus" "$out/new"

  # Seeds: the checked-in corpus, what the PDF generator writes, the
  # shipped string tables. Large files only slow the fuzzer down.
  seeds=$(mktemp -d)
  cp -r "$root/fuzz/corpus/$harness/." "$seeds/"
  case $harness in
    pdf) find "$build/fuzz/seeds/pdf" -type f -size -1024k -exec cp {} "$seeds/" \; ;;
    strings) cp "$root"/resources/strings.*.json "$seeds/" ;;
  esac

  stamp=$(mktemp)
  # Each seed alone first: in fork mode libFuzzer drops a seed that fails
  # without a word.
  : >"$out/log.txt"
  for seed in "$seeds"/*; do
    if ! nice -n 19 "$binary" -timeout="${timeout[$harness]}" -rss_limit_mb=3072 "$seed" >>"$out/log.txt" 2>&1; then
      mkdir -p "$out/failing-seeds"
      cp "$seed" "$out/failing-seeds/"
      echo "   seed $(basename "$seed") fails (log: $out/log.txt)"
    fi
  done

  echo "== fuzz_$harness for $seconds s (log: $out/log.txt)"
  # One job at a time: the machine is shared. Crashes do not end the run,
  # so the whole time is spent and every distinct fault has its reproducer.
  set +e
  nice -n 19 "$binary" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -max_len="${max_len[$harness]}" -timeout="${timeout[$harness]}" \
    -rss_limit_mb=3072 -use_value_profile=1 -dict="$root/fuzz/${dict[$harness]}" \
    -artifact_prefix="$out/" -print_final_stats=1 "$corpus" "$seeds" >>"$out/log.txt" 2>&1
  set -e
  grep -E '^#[0-9]+: cov' "$out/log.txt" | tail -1 || true

  # What the seeds do not reach, merged against them.
  merged=$(mktemp -d)
  cp -r "$seeds/." "$merged/"
  ls -A "$merged" >"$merged.seeds"
  nice -n 19 "$binary" -set_cover_merge=1 -max_len="${max_len[$harness]}" -timeout="${timeout[$harness]}" \
    -rss_limit_mb=3072 "$merged" "$corpus" >>"$out/log.txt" 2>&1 || true
  { ls -A "$merged" | grep -vxFf "$merged.seeds" || true; } | while IFS= read -r name; do cp "$merged/$name" "$out/new/"; done
  echo "   $(find "$out/new" -type f | wc -l) inputs in $out/new reach code the seeds do not"
  rm -rf "$seeds" "$merged" "$merged.seeds"

  while IFS= read -r -d '' file; do
    reproducers+=("$file")
    status=1
  done < <(find "$out" "$out/failing-seeds" -maxdepth 1 -type f -newer "$stamp" \
    \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' -o -path '*/failing-seeds/*' \) \
    -print0 2>/dev/null)
  rm -f "$stamp"
done

if ((${#reproducers[@]})); then
  echo "Reproducers (replay with build/fuzz/fuzz_HARNESS FILE):"
  printf '  %s\n' "${reproducers[@]}"
fi
exit $status
