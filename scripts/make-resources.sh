#!/usr/bin/env bash
# Draws the images that the program embeds (resources/*.png) with ImageMagick.
# Run from anywhere: ./scripts/make-resources.sh
# Output is stripped of metadata and timestamps so that running it again gives the same files.
set -euo pipefail

cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."
OUT=resources
FONT=/usr/share/fonts/truetype/ttf-bitstream-vera/VeraBd.ttf
CONVERT=${CONVERT:-convert}

if ! "$CONVERT" -version 2>/dev/null | grep ImageMagick >/dev/null; then
  echo "ImageMagick 'convert' is needed (Debian package imagemagick)" >&2
  exit 1
fi
if [ ! -r "$FONT" ]; then
  echo "Font $FONT is missing (Debian package ttf-bitstream-vera)" >&2
  exit 1
fi
mkdir -p "$OUT"

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# Options that keep the PNG files free of dates, names and other changing metadata.
CLEAN=(-strip -define png:exclude-chunks=date,time,tIME,tEXt,zTXt,iTXt -define png:compression-level=9)

YELLOW='#f6c21c'
RED='#e0262b'
DARK='#3a3a3a'

# Application icon art ("VR" and a red record dot), drawn on a transparent square of side $1.
# $2 = square: dark ground fills the whole square; rounded: dark rounded square, outside transparent.
app_art() {
  local s=$1 mode=$2 out=$3
  sc() { echo $(( $1 * s / 300 )); }
  local ground
  if [ "$mode" = square ]; then
    ground="rectangle 0,0 $((s - 1)),$((s - 1))"
  else
    local m r
    m=$(sc 6); r=$(sc 54)
    ground="roundrectangle $m,$m $((s - 1 - m)),$((s - 1 - m)) $r,$r"
  fi
  "$CONVERT" -size "${s}x${s}" xc:none \
    -fill "$DARK" -draw "$ground" \
    -fill "$RED" -draw "circle $(sc 240),$(sc 64) $(sc 240),$(sc 94)" \
    -font "$FONT" -pointsize "$(sc 148)" -fill "$YELLOW" \
    -gravity center -annotate "+0+$(sc 30)" 'VR' \
    "$out"
}

# 0. Tray icon, 300x300, RGB.
app_art 300 square "$TMP/art300.png"
"$CONVERT" "$TMP/art300.png" -background "$DARK" -alpha remove -alpha off \
  "${CLEAN[@]}" -define png:color-type=2 "PNG24:$OUT/tray_icon.png"

# Application icon, 250x250, RGBA: rounded dark square, transparent outside.
app_art 250 rounded "$TMP/art250.png"
"$CONVERT" "$TMP/art250.png" "${CLEAN[@]}" "PNG32:$OUT/ico_new.png"

# Small application icon, 43x43, RGB: the tray art scaled down.
"$CONVERT" "$TMP/art300.png" -background "$DARK" -alpha remove -alpha off \
  -filter Lanczos -resize 43x43 \
  "${CLEAN[@]}" -define png:color-type=2 "PNG24:$OUT/icoFile.png"

# Logo mark, 100x68, RGBA: white ring with a fading wave running out of it, on transparent ground.
# The wave is a polyline of computed points (1.5 periods, amplitude shrinking from 11 to 6 px).
wave=$(LC_ALL=C awk 'BEGIN { n = 60; for (i = 0; i <= n; i++) { t = i / n;
  printf "%.1f,%.1f ", 16 + 80 * t, 34 - (11 - 5 * t) * sin(t * 3 * 3.14159265) } }')
"$CONVERT" -size 100x68 xc:none \
  -fill none -stroke white -strokewidth 6 -draw "circle 32,34 32,10" \
  -strokewidth 5 -draw "stroke-linecap round stroke-linejoin round polyline $wave" \
  "${CLEAN[@]}" "PNG32:$OUT/ico_new2_white_transp.png"

# Donate button, 192x42, RGBA: orange rounded rectangle with dark text, transparent outside.
"$CONVERT" -size 192x42 gradient:'#ffcb5c'-'#f59d1a' \
  -fill none -stroke '#d9820f' -strokewidth 1 -draw "roundrectangle 0.5,0.5 191.5,41.5 12,12" \
  -stroke none -font "$FONT" -pointsize 20 -fill '#1f2a44' -gravity center -annotate +0+0 'Donate' \
  \( -size 192x42 xc:black -fill white -draw "roundrectangle 0,0 191,41 12,12" \) \
  -alpha off -compose CopyOpacity -composite \
  "${CLEAN[@]}" "PNG32:$OUT/PaypalButton.png"

# Maker's logo, 60x49, RGB: white ring with a small bar under it, on black.
"$CONVERT" -size 60x49 xc:black \
  -fill none -stroke white -strokewidth 5 -draw "circle 30,21 30,6" \
  -stroke none -fill white -draw "roundrectangle 17,41 43,45 2,2" \
  -alpha off "${CLEAN[@]}" -define png:color-type=2 "PNG24:$OUT/logo_orlenz.png"

# Piano keys. $1 size, $2 gradient top colour, $3 gradient bottom colour, $4 lip height (front face
# of the key; shorter when pressed), $5 lip colour, $6 edge colour, $7 shading colour, $8 shading
# rectangle (highlight or shadow), $9 output.
piano_key() {
  local w=${1%x*} h=${1#*x} top=$2 bottom=$3 lip=$4 lipcol=$5 edge=$6 shade=$7 shaderect=$8 out=$9
  local r=8
  "$CONVERT" -size "$1" gradient:"$top"-"$bottom" \
    -fill "$lipcol" -draw "rectangle 0,$((h - lip)) $((w - 1)),$((h - 1))" \
    -fill "$shade" -draw "rectangle $shaderect" \
    -fill none -stroke "$edge" -strokewidth 2 -draw "roundrectangle 1,-10 $((w - 2)),$((h - 2)) $r,$r" \
    \( -size "$1" xc:black -fill white -draw "roundrectangle 0,-10 $((w - 1)),$((h - 1)) $r,$r" \) \
    -alpha off -compose CopyOpacity -composite \
    "${CLEAN[@]}" "PNG32:$out"
}

# Black key, released: dark body, light stripe on the left, long front face.
piano_key 100x493 '#3c3c3c' '#111111' 34 '#4a4a4a' '#000000' \
  'rgba(255,255,255,0.10)' '10,4 22,440' "$OUT/keyBoff.png"
# Black key, pressed: darker, dimmer stripe, short front face.
piano_key 100x493 '#1e1e1e' '#080808' 14 '#303030' '#000000' \
  'rgba(255,255,255,0.05)' '10,4 22,465' "$OUT/keyBon.png"
# White key, released: white body, grey edge, long front face.
piano_key 100x476 '#ffffff' '#ededed' 26 '#dcdcdc' '#8c8c8c' \
  'rgba(0,0,0,0.06)' '0,0 99,6' "$OUT/keyWoff.png"
# White key, pressed: greyer body, shadow at the top, short front face.
piano_key 100x476 '#e4e4e4' '#d0d0d0' 10 '#bdbdbd' '#7a7a7a' \
  'rgba(0,0,0,0.16)' '0,0 99,18' "$OUT/keyWon.png"

echo "Wrote: $(cd "$OUT" && ls tray_icon.png ico_new.png icoFile.png ico_new2_white_transp.png \
  PaypalButton.png logo_orlenz.png keyBoff.png keyBon.png keyWoff.png keyWon.png | tr '\n' ' ')"
