#!/usr/bin/env bash
# Runs one GUI test program on an X display of its own (xvfb-run -a picks a free one): the PIN
# dialogs grab the keyboard, so two programs on one display would take each other's keys.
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
for tool in xvfb-run xauth xdotool import identify; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (see scripts/setup.sh)"
done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$@" 2>"$log"
rc=$?
cat "$log" >&2
if [ $rc -ne 0 ] && grep -q "Xvfb failed to start" "$log"; then skip "Xvfb cannot start"; fi
exit $rc
