#!/usr/bin/env bash
# Runs one GUI test program on an X display of its own: the PIN dialogs grab the keyboard, so two
# programs on one display would take each other's keys.
#
# Xvfb picks a free display number itself (-displayfd) and tells it once it accepts clients, so
# programs started at the same moment (ctest -j, other builds on the machine) never race for a
# number, as `xvfb-run -a` does. Every wait has a limit: the server's start (OBR_XVFB_START_S,
# default 30 s) and the program (OBR_GUI_TIMEOUT_S, default 540 s, below ctest's 600). The server
# is ended on every way out. Clients need the display's cookie (a private authority file), so
# other users of the machine cannot connect to it.
#
# Without the tools (or when Xvfb cannot start) the program is skipped with the reason (exit 77)
# on a developer's machine; under CI=true that is a failure.
set -u
skip() {
  if [ "${CI:-}" = "true" ]; then
    echo "FAIL: $1 (under CI=true the GUI tests must run)" >&2
    exit 1
  fi
  echo "SKIP: $1" >&2
  exit 77
}
for tool in Xvfb xauth xdotool import identify convert timeout; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (see scripts/setup.sh)"
done

work=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# The server reads every cookie of its authority file whatever display the entry names; the
# client's file gets the entry for the number the server chose.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$work/server" add :0 . "$cookie" 2>/dev/null || skip "xauth cannot write an authority file"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -auth "$work/server" \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
number=""
for _ in $(seq "$(( ${OBR_XVFB_START_S:-30} * 10 ))"); do
  number=$(head -n 1 "$work/display" 2>/dev/null)
  if [ -n "$number" ] && [ "$(wc -l <"$work/display")" -ge 1 ]; then break; fi
  number=""
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$number" ]; then
  cat "$work/xvfb.log" >&2
  skip "Xvfb cannot start"
fi
xauth -q -f "$work/client" add ":$number" . "$cookie" 2>/dev/null || skip "xauth cannot write an authority file"

export DISPLAY=":$number" XAUTHORITY="$work/client" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
timeout -k 10 "${OBR_GUI_TIMEOUT_S:-540}" "$@"
rc=$?
if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
  echo "FAIL: $1 did not end within ${OBR_GUI_TIMEOUT_S:-540} s" >&2
fi
exit $rc
