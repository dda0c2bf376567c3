#!/usr/bin/env bash
# Replays each fuzz target's committed corpus, then fuzzes it for FUZZ_SECONDS (default 60).
# Usage: scripts/fuzz.sh [target...]   (after scripts/build.sh fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${FUZZ_SECONDS:-60}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in build/fuzz/fuzz/fuzz_*; do [ -x "$f" ] && targets+=("$(basename "$f" | sed 's/^fuzz_//')"); done
fi
for t in "${targets[@]}"; do
  bin=build/fuzz/fuzz/fuzz_$t
  corpus=fuzz/corpus/$t
  mkdir -p "$corpus"
  work=$(mktemp -d)
  echo "fuzz $t: replay $(ls "$corpus" | wc -l) inputs"
  "$bin" -runs=0 "$corpus"
  echo "fuzz $t: ${secs}s run"
  "$bin" -max_total_time="$secs" -print_final_stats=0 "$work" "$corpus" >/dev/null 2>"$work.log" || {
    tail -50 "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
done
