#!/bin/sh
# Runs one GUI test program under Wine on a virtual X display of its own (xvfb-run -a), so that
# dialog tests running beside other tests do not fight for the focus. Screenshots go to SHOTS.
# Usage: run-gui.sh SHOTS PROGRAM [ARGS...]
# Without the display tools the program is skipped (exit 77), unless CI=true: then a display that
# cannot start is a failure.
shots=$1; shift
no_display() {
  if [ "${CI:-}" = true ]; then
    echo "gui: $1 (CI=true: a failure)"; exit 1
  fi
  echo "gui: skipped: $1 (scripts/setup.sh installs xvfb, xauth and imagemagick)"; exit 77
}
for tool in xvfb-run xauth import identify wine; do
  command -v "$tool" >/dev/null 2>&1 || no_display "$tool is not installed"
done
mkdir -p "$shots"
rm -f "$shots"/*.png "$shots"/host-*
marker=$shots/.display-started
rm -f "$marker"
# Wine draws Chinese text through the font links of its Windows fonts; the CJK font of the
# set-up stands in for the fonts those links name. Without a window manager on the display,
# Wine draws the windows' frames and captions itself.
cat > "$shots/fonts.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"SimSun"="WenQuanYi Micro Hei"
"PMingLiU"="WenQuanYi Micro Hei"
"MS UI Gothic"="WenQuanYi Micro Hei"
"Microsoft YaHei"="WenQuanYi Micro Hei"
"Microsoft JhengHei"="WenQuanYi Micro Hei"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"
"Managed"="N"
REG
export OBR_GUI_SHOTS="$shots"
# A Wine prefix of the GUI tests' own: Wine's desktop belongs to the first program of a prefix
# that needs it, on that program's display, and a program without a display (any other test)
# would leave the dialogs none. Made on first use beside the prefix of the run.
WINEPREFIX="${WINEPREFIX:-$HOME/.wine}-gui"
export WINEPREFIX
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  DISPLAY= timeout 120 wineboot -i >/dev/null 2>&1
  timeout 30 wineserver -w
fi
# Every step has a limit of its own below ctest's, so that a stall says where it happened.
# The program runs through the emulator wrapper of the other Windows tests, which ends a program
# that has passed and then stalls at its exit.
export OBR_WINE_RUN="$(cd "$(dirname "$0")/../../cmake" && pwd)/wine-run.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  touch "$0"
  (cd "$OBR_GUI_SHOTS" && timeout 60 wine regedit /S fonts.reg) >/dev/null 2>&1
  exec timeout -k 10 "${OBR_GUI_LIMIT:-300}" bash "$OBR_WINE_RUN" "$@"' "$marker" "$@"
rc=$?
[ $rc -eq 124 ] && echo "gui: the program did not finish within ${OBR_GUI_LIMIT:-300} s"
# The prefix's programs (its desktop among them) go with the display.
wineserver -k 2>/dev/null
[ -f "$marker" ] || no_display "the virtual display did not start"
exit $rc
