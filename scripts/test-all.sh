#!/usr/bin/env bash
# Builds and runs every test: the native suite, the same suite under AddressSanitizer +
# UndefinedBehaviorSanitizer, the concurrency suites under ThreadSanitizer, the fuzz corpora
# replayed (and briefly fuzzed) under AddressSanitizer, and the Windows suite under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
export WINEDEBUG=-all
export CTEST_OUTPUT_ON_FAILURE=1
# Tests use their own token stores and homes; never the user's.
export OBR_TEST_HOME=$(mktemp -d)
trap 'if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi; rm -rf "$OBR_TEST_HOME"' EXIT

step() { echo; echo "=== $* ($(date +%H:%M:%S))"; }

step "layer order of the includes"
python3 scripts/check-layers.py

step "one copy of hex, case folding, wipes and UTF-8: the base layer's"
bash scripts/check-base.sh

step "native build and tests"
scripts/build.sh native
ctest --test-dir build/native -j "$JOBS" --timeout 1200

step "AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$JOBS" --timeout 1800

step "ThreadSanitizer (concurrency suites)"
scripts/build.sh tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
GTEST_FILTER='*Concurrent*:*Stress*:*Threads*' \
  ctest --test-dir build/tsan -j "$JOBS" --timeout 1800 -L 'unit|integration'

step "fuzz corpora replay and a bounded fuzz run"
scripts/build.sh fuzz
scripts/fuzz.sh

step "Windows 32-bit build and tests under Wine"
# Wine maps file names through the Unix locale; without a UTF-8 one (an empty environment has
# none) the tests' Unicode file names cannot be created. The ctest environment sets it as well.
export LC_ALL=C.UTF-8
# A Wine prefix of this run's own (the build runs obr.exe too): programs left behind in the
# user's prefix by an earlier, interrupted run share its Wine server and can stall every program
# started after them.
export WINEPREFIX="$OBR_TEST_HOME/wine"
wineboot -i >/dev/null 2>&1 || true
scripts/build.sh win32
# Two programs at a time: they all share the one Wine server. A program that has passed and then
# stalls at its exit is ended by cmake/wine-run.sh; one that hangs otherwise or fails is run
# again, twice at most (see tests/CMakeLists.txt).
ctest --test-dir build/win32 -j "$(( JOBS < 2 ? JOBS : 2 ))" --timeout 400 --repeat until-pass:3

step "all tests passed"
