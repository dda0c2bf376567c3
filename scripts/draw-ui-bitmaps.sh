#!/usr/bin/env bash
# Draws the pictures of the Windows dialogs into resources/ui/ with ImageMagick: the soft
# keyboard's key bitmaps (black or blue ink on the button face, so the pressed-key recolouring
# keeps the ink), the keyboard button and the two dialog icons. The files are committed; run this
# again only to change a picture. Usage: scripts/draw-ui-bitmaps.sh
set -euo pipefail
cd "$(dirname "$0")/.."
out=resources/ui
mkdir -p "$out"
face='#F0F0F0'
font=DejaVu-Sans
bold=DejaVu-Sans-Bold


# key WIDTH NAME MAIN [SMALL [INK]]: the main character bottom left, its shifted symbol top right.
key() {
  local w=$1 name=$2 main=$3 small=${4:-} ink=${5:-black}
  local args=(-size "${w}x20" "xc:$face" -font "$bold" -fill "$ink" -pointsize 11)
  if [ -n "$small" ]; then
    args+=(-gravity southwest -annotate +2+0 "$main" -font "$font" -pointsize 8
           -gravity northeast -annotate +1+0 "$small")
  else
    args+=(-gravity center -annotate +0+0 "$main")
  fi
  convert "${args[@]}" -type truecolor -alpha off "BMP3:$out/$name.bmp"
}

symbols=')!@#$%^&*('
for d in 0 1 2 3 4 5 6 7 8 9; do
  key 20 "key$((125 + d))" "$d" "${symbols:$d:1}"
done
normal=',./;'"'"'[]\`-='
shifted='<>?:"{}|~_+'
ids=(114 115 116 117 118 119 120 121 141 123 124)
for k in $(seq 0 10); do
  # ImageMagick reads a backslash in -annotate as an escape: double it.
  n=${normal:$k:1}; s=${shifted:$k:1}
  [ "$n" = '\' ] && n='\\'
  [ "$s" = '\' ] && s='\\'
  key 20 "key${ids[$k]}" "$n" "$s"
done
key 30 key142 '<-'
key 32 key140 'Caps'
key 32 key138 'CAPS' '' blue
key 40 key136 'Shift'
key 40 key137 'SHIFT' '' blue

# The keyboard button: a small keyboard.
convert -size 24x24 "xc:$face" -fill '#404040' -draw 'roundrectangle 1,6 22,19 2,2' \
  -fill white \
  -draw 'rectangle 3,8 5,10' -draw 'rectangle 7,8 9,10' -draw 'rectangle 11,8 13,10' \
  -draw 'rectangle 15,8 17,10' -draw 'rectangle 19,8 20,10' \
  -draw 'rectangle 4,12 6,14' -draw 'rectangle 8,12 10,14' -draw 'rectangle 12,12 14,14' \
  -draw 'rectangle 16,12 19,14' -draw 'rectangle 6,16 17,17' \
  -type truecolor -alpha off "BMP3:$out/keyboard111.bmp"

# icon ID COLOUR: a key on a round badge (106 the change dialogs, 107 the PIN entry).
icon() {
  local id=$1 colour=$2 sizes=()
  for s in 32 16; do
    convert -size 32x32 xc:none -fill "$colour" -draw 'circle 16,16 16,1' \
      -fill '#FFD700' -stroke '#806000' -draw 'circle 11,16 11,10' \
      -draw 'rectangle 16,14 28,18' -draw 'rectangle 24,18 26,22' -draw 'rectangle 20,18 22,21' \
      -fill "$colour" -stroke none -draw 'circle 10,16 10,14' -resize "${s}x${s}" "/tmp/icon$id-$s.png"
    sizes+=("/tmp/icon$id-$s.png")
  done
  convert "${sizes[@]}" "$out/icon$id.ico"
  rm -f "${sizes[@]}"
}
icon 106 '#2E6DB4'
icon 107 '#3C8D2F'
echo "drew $(ls "$out" | wc -l) files into $out"
