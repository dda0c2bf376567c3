#!/usr/bin/env bash
# Regenerates the pictures of the Windows dialogs shown in docs/ui.md: runs the dialog tests of
# the win32 build under Wine on a virtual display and copies their screenshots to docs/ui/win32/.
# Needs scripts/build.sh win32 first, and xvfb, xauth, imagemagick (scripts/setup.sh).
# Usage: scripts/ui-screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/win32/bin/gui_dialogs.exe
[ -f "$program" ] || { echo "ui-screenshots: build the win32 tree first (scripts/build.sh win32)" >&2; exit 2; }
shots=$PWD/build/win32/gui-shots-docs
export WINEDEBUG=-all LC_ALL=C.UTF-8
sh tests/gui/run-gui.sh "$shots" "$program"
mkdir -p docs/ui/win32
rm -f docs/ui/win32/*.png
cp "$shots"/*.png docs/ui/win32/
echo "ui-screenshots: $(ls docs/ui/win32/*.png | wc -l) pictures in docs/ui/win32/"
