#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time, in parallel, from the committed seeds;
# fails when any target finds a crash, a leak, a sanitizer report or a broken check.
# Usage: fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"

# Files stored by the console fuzzer go to a scratch directory; memory is faster than a disk.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

targets=(console restore)
pids=()
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  dict=()
  [[ -f "$here/$target.dict" ]] && dict=(-dict="$here/$target.dict")
  # New inputs go to the build's corpus; the committed seeds are only read.
  "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" "${dict[@]}" \
    "$corpus" "$here/corpus/$target" >"$build/fuzz-$target.log" 2>&1 &
  pids+=($!)
done

status=0
passed=0
for i in "${!pids[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $target: no failure; $(grep -E '^stat::number_of_executed_units' "$build/fuzz-$target.log" | tr -s ' ')"
    passed=$((passed + 1))
  else
    echo "fuzz $target: FAILED (log follows)"
    tail -n 60 "$build/fuzz-$target.log"
    status=1
  fi
done
echo "fuzz: $passed passed, $((${#pids[@]} - passed)) failed"
exit "$status"
