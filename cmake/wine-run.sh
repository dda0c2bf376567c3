#!/usr/bin/env bash
# Runs one Windows program under Wine for CTest and the build, with its standard input, output,
# error stream and exit status passed through (the output once the program has ended).
#
# Under load, Wine now and then leaves a program that has finished its work stuck at its exit:
# the process is marked as ending and never goes (a debugger can no longer attach to it). For a
# GoogleTest program whose output ends with the all-passed summary (see all_passed), with no
# failure reported and no output for OBR_WINE_EXIT_GRACE seconds (default 20), that program has
# passed: it is ended here and reported as passed, with a line on the error stream saying so. Any
# other program that hangs is left to CTest's time limit.
set -u
grace=${OBR_WINE_EXIT_GRACE:-20}
log=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 125
trap 'rm -f "$log"' EXIT

# Every test has ended without a failure: the last GoogleTest line (the list of skipped tests
# aside) is the all-passed summary, or the count of tests run just before it (a stall has been
# seen between the two lines). A failed test prints its FAILED line when it ends, before either.
all_passed() {
  grep -aq '^\[  FAILED  \]' "$log" && return 1
  grep -a '^\[' "$log" | grep -av '^\[  SKIPPED \]' | tail -n 1 | grep -aqE '^\[  PASSED  \]|^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\.'
}

wine "$@" <&0 >"$log" &
pid=$!
last=-1
still=0  # tenths of a second without new output
while kill -0 "$pid" 2>/dev/null; do
  sleep 0.1
  size=$(stat -c %s "$log" 2>/dev/null || echo 0)
  if [ "$size" != "$last" ]; then
    last=$size
    still=0
    continue
  fi
  still=$((still + 1))
  if [ "$still" -ge $((grace * 10)) ] && all_passed; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    cat "$log"
    echo "wine-run: $1 passed and then did not exit for ${grace} s (a Wine exit stall); ended here" >&2
    exit 0
  fi
done
wait "$pid"
rc=$?
cat "$log"
exit "$rc"
