#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates the pictures of Kiwel Prog Tool in window/pictures/.
#
# All artwork is drawn here from simple shapes and system fonts
# (URW base35 Nimbus Sans, DejaVu Sans); nothing is imported.
# The resulting PNG files are committed, so building the program never
# needs ImageMagick. Run this script again after changing the drawings:
#
#   tools/pictures/make-pictures.sh [output-dir]
#
# Output (default directory: window/pictures/ of this repository):
#   splash.png        274 x 185  24-bit  first page shown at start
#   about_logo.png    200 x  50  24-bit  logo of the about page
#   led_red.png        16 x  16  24-bit  status lamps on a dark field
#   led_green.png      16 x  16  24-bit
#   led_yellow.png     16 x  16  24-bit
#   app_icon.png       16 x  16  32-bit  program icon (with alpha)
#   app_icon_32.png    32 x  32  32-bit
#   app_icon_48.png    48 x  48  32-bit
#
# The output is deterministic: one thread, no time stamps or other
# ancillary chunks in the PNG files.

set -euo pipefail

IM=/usr/bin/convert  # the first "convert" on PATH may be something else

if [ ! -x "$IM" ] || ! "$IM" -version 2>/dev/null | grep -q ImageMagick; then
  echo "make-pictures: ImageMagick is needed at $IM." >&2
  echo "  Install it with:  sudo apt-get install imagemagick" >&2
  exit 1
fi

FONT_BOLD_ITALIC=/usr/share/fonts/opentype/urw-base35/NimbusSans-BoldItalic.otf
FONT_BOLD=/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf
FONT_SMALL=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
for f in "$FONT_BOLD_ITALIC" "$FONT_BOLD" "$FONT_SMALL"; do
  if [ ! -r "$f" ]; then
    echo "make-pictures: font $f is missing." >&2
    echo "  Install it with:  sudo apt-get install fonts-urw-base35 fonts-dejavu-core" >&2
    exit 1
  fi
done

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../../window/pictures"}
mkdir -p "$out"
out=$(cd "$out" && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Deterministic and light on a shared machine.
export LC_ALL=C
export MAGICK_THREAD_LIMIT=1
export MAGICK_OCL_DEVICE=OFF

# Options for every written PNG: no time stamps, no text, no colour chunks.
PNG_OPTS=(-strip -define png:exclude-chunk=all -define png:compression-level=9)

# Palette
RED="rgb(220,0,0)"        # page background of the program
DARK="rgb(31,26,23)"      # dark field of the lamps, motor body
AMBER="rgb(255,196,0)"    # accent: lightning bolt, bars
BULLET=$'\xe2\x80\xa2'   # U+2022 bullet as UTF-8 bytes; this file stays ASCII

# ---------------------------------------------------------------------------
# Shared shapes (MVG paths). Coordinates are around (0,0); the caller
# translates, rotates and scales them.

# Lightning bolt, about 20 units tall, centred on the origin.
BOLT="path 'M 3.2,-10 L -5.6,1.4 L -0.6,1.4 L -3.2,10 L 5.6,-1.8 L 0.6,-1.8 Z'"

# One propeller blade pointing up from the hub, about 40 units long.
BLADE="path 'M -3.5,-4 C -9,-16 -9.5,-32 -4,-40 C 1,-42.5 6,-39 6.5,-33 C 7,-22 4.5,-12 3.5,-4 Z'"

# Shading along the trailing edge of a blade.
BLADE_SHADE="path 'M 1,-8 C 3,-20 5,-30 5,-35 C 6,-24 4.5,-14 3.5,-4 Z'"

# The brand mark: the bell of an outrunner motor seen from the front,
# radius 46 units plus rim, with a three-blade propeller and the bolt on
# the hub.
BADGE="
        fill $DARK stroke rgb(235,235,235) stroke-width 3 circle 0,0 0,46
        fill none stroke rgb(90,82,76) stroke-width 1 circle 0,0 0,40.5
        stroke rgba(255,255,255,0.18) stroke-width 1
        line 0,-44 0,-41   line 0,44 0,41   line -44,0 -41,0   line 44,0 41,0
        line 31.1,31.1 29,29  line -31.1,-31.1 -29,-29
        line 31.1,-31.1 29,-29  line -31.1,31.1 -29,29
        stroke none fill rgb(246,246,246)
        push graphic-context rotate -20 $BLADE pop graphic-context
        push graphic-context rotate 100 $BLADE pop graphic-context
        push graphic-context rotate 220 $BLADE pop graphic-context
        fill rgba(0,0,0,0.18)
        push graphic-context rotate -20 $BLADE_SHADE pop graphic-context
        push graphic-context rotate 100 $BLADE_SHADE pop graphic-context
        push graphic-context rotate 220 $BLADE_SHADE pop graphic-context
        fill $RED stroke rgb(246,246,246) stroke-width 2 circle 0,0 0,12
        stroke none fill $AMBER
        push graphic-context scale 0.95,0.95 $BOLT pop graphic-context
"

# Motion arcs around the mark (radius 54..60 units).
SPIN="
        fill none stroke-linecap round
        stroke rgba(255,255,255,0.60) stroke-width 2.4
        ellipse 0,0 54,54 196,244   ellipse 0,0 54,54 12,58
        stroke rgba(255,255,255,0.28) stroke-width 1.6
        ellipse 0,0 60,60 206,234   ellipse 0,0 60,60 22,48
"

# ---------------------------------------------------------------------------
# Splash: 274 x 185, drawn at twice the size and scaled down.

make_splash() {
  local W=548 H=370

  # Background: the page red, lighter at the upper left, deeper at the
  # lower right, so it joins the red pages around it.
  "$IM" -size ${W}x${H} xc: \
    -sparse-color Bilinear \
      "0,0 rgb(240,30,20)  $W,0 rgb(222,0,0)  0,$H rgb(212,0,0)  $W,$H rgb(178,0,0)" \
    "$tmp/bg.png"

  # Soft light behind the motor.
  "$IM" -size 300x300 "radial-gradient:rgba(255,120,80,0.55)-rgba(255,60,40,0)" \
    "$tmp/glow.png"

  # Speed streaks across the picture.
  "$IM" -size ${W}x${H} xc:none -fill "rgba(90,0,0,0.28)" -draw "
      polygon 250,300 548,226 548,246 270,312
      polygon 200,334 548,262 548,276 220,342
      polygon 310,370 548,302 548,312 340,370" \
    -fill "rgba(255,255,255,0.10)" -draw "
      polygon 0,40 300,0 340,0 0,54" \
    "$tmp/streaks.png"

  # Motor badge: dark bell with a rim, a propeller and the bolt at the hub.
  "$IM" -size ${W}x${H} xc:none -draw "
      push graphic-context
        translate 136,160 scale 2,2
        fill rgba(0,0,0,0.35) stroke none circle 3,4 3,52
      pop graphic-context" -blur 0x8 \
    -draw "
      push graphic-context
        translate 136,160 scale 2,2
        $SPIN
        $BADGE
      pop graphic-context" \
    "$tmp/motor.png"

  # Lettering.
  "$IM" -size ${W}x${H} xc:none \
    -font "$FONT_BOLD" -pointsize 20 -kerning 7 -fill "rgba(255,255,255,0.85)" \
    -annotate +250+72 "TERVAN" \
    -font "$FONT_BOLD_ITALIC" -pointsize 92 -kerning -2 -fill white \
    -annotate +238+166 "Kiwel" \
    -font "$FONT_BOLD_ITALIC" -pointsize 30 -kerning 4 -fill "$AMBER" \
    -annotate +246+212 "PROG TOOL" \
    \( +clone -background "rgba(60,0,0,0.8)" -shadow 70x3+3+4 \) \
    +swap -background none -layers merge +repage \
    "$tmp/text.png"

  "$IM" "$tmp/bg.png" \
    "$tmp/glow.png" -geometry +-14+20 -compose Screen -composite \
    "$tmp/streaks.png" -compose Over -composite \
    "$tmp/motor.png" -composite \
    \( "$tmp/text.png" \) -geometry +0+0 -composite \
    -fill "rgba(255,196,0,1)" -draw "polygon 252,228 520,228 516,234 248,234" \
    -fill "rgba(255,255,255,0.75)" -draw "polygon 256,240 470,240 468,243 254,243" \
    -font "$FONT_SMALL" -pointsize 17 -kerning 2 -fill "rgba(255,255,255,0.82)" \
    -gravity South -annotate +0+22 "ESC SETTINGS  $BULLET  FIRMWARE UPDATE" -gravity NorthWest \
    -filter Lanczos -resize 274x185! \
    -alpha off -type TrueColor "${PNG_OPTS[@]}" "PNG24:$out/splash.png"
}

# ---------------------------------------------------------------------------
# About logo: 200 x 50 on the flat page red, drawn at twice the size.

make_about_logo() {
  local W=400 H=100

  "$IM" -size ${W}x${H} xc:none -draw "
      push graphic-context
        translate 50,50 scale 0.86,0.86
        fill rgba(0,0,0,0.40) stroke none circle 3,4 3,52
      pop graphic-context" -blur 0x4 \
    -draw "
      push graphic-context
        translate 50,50 scale 0.86,0.86
        $BADGE
      pop graphic-context" \
    "$tmp/logo_mark.png"

  "$IM" -size ${W}x${H} xc:none \
    -font "$FONT_BOLD_ITALIC" -pointsize 62 -kerning 3 -fill white \
    -annotate +106+64 "TERVAN" \
    \( +clone -background "rgba(70,0,0,0.9)" -shadow 60x2+2+3 \) \
    +swap -background none -layers merge +repage \
    "$tmp/logo_text.png"

  "$IM" -size ${W}x${H} xc:"$RED" \
    "$tmp/logo_mark.png" -composite \
    "$tmp/logo_text.png" -geometry +0+0 -composite \
    -fill "$AMBER" -draw "polygon 108,74 384,74 380,80 104,80" \
    -fill "rgba(255,255,255,0.75)" -draw "polygon 104,86 320,86 318,89 102,89" \
    -filter Lanczos -resize 200x50! \
    -alpha off -type TrueColor "${PNG_OPTS[@]}" "PNG24:$out/about_logo.png"
}

# ---------------------------------------------------------------------------
# Status lamps: 16 x 16, drawn at 8 times the size and box-averaged down.
#   make_led NAME GLOW CENTRE EDGE

make_led() {
  local name=$1 glow=$2 centre=$3 edge=$4

  # Lamp body: a radial gradient whose bright spot sits up and to the left,
  # cut to a disc of radius 44 (5.5 px in the end).
  "$IM" -size 112x112 radial-gradient:"$centre"-"$edge" \
    -background "$edge" -extent 128x128+2+4 +repage \
    \( -size 128x128 xc:black -fill white -draw "circle 64,64 64,20" \) \
    -alpha off -compose CopyOpacity -composite \
    "$tmp/led_body.png"

  # Light falling on the dark field around the lamp.
  "$IM" -size 128x128 "radial-gradient:$glow-rgba(0,0,0,0)" \
    -channel A -evaluate Multiply 0.55 +channel \
    "$tmp/led_glow.png"

  "$IM" -size 128x128 xc:"$DARK" \
    "$tmp/led_glow.png" -compose Screen -composite \
    -compose Over \
    -fill "rgb(18,15,13)" -draw "circle 64,64 64,12" \
    -fill "rgb(92,84,78)" -draw "circle 64,64 64,16" \
    -fill "rgb(40,34,30)" -draw "circle 64,66 64,22" \
    "$tmp/led_body.png" -composite \
    \( -size 128x128 xc:none -fill "rgba(255,255,255,0.80)" \
       -draw "ellipse 52,44 12,8 0,360" -blur 0x3 \) -composite \
    -filter Box -scale 16x16 \
    -alpha off -type TrueColor "${PNG_OPTS[@]}" "PNG24:$out/$name.png"
}

# ---------------------------------------------------------------------------
# Program icon: the brand mark at 16, 32 and 48 px. The 16 px one has the
# same parts drawn bolder so it stays readable.

make_icons() {
  local size big scale
  for size in 48 32; do
    big=$((size * 8))
    # The mark spans 2 x 47.5 units; leave half a pixel of air.
    scale=$(awk -v s="$size" 'BEGIN { printf "%.4f", (s - 1) * 8 / 95.0 }')
    "$IM" -size ${big}x${big} xc:none -draw "
        push graphic-context
          translate $((big / 2)),$((big / 2)) scale $scale,$scale
          $BADGE
        pop graphic-context" \
      -filter Box -scale ${size}x${size} \
      -type TrueColorAlpha "${PNG_OPTS[@]}" "PNG32:$out/app_icon_$size.png"
  done

  # 16 px: wider blades and a bigger hub, no fine lines.
  local blade16="path 'M -8,-4 C -14,-16 -13,-30 -5,-38 C 3,-41 11,-36 11,-29 C 11,-20 8,-10 8,-4 Z'"
  "$IM" -size 128x128 xc:none -draw "
      push graphic-context
        translate 64,64 scale 1.33,1.33
        fill $DARK stroke rgb(246,246,246) stroke-width 6 circle 0,0 0,44.5
        stroke none fill rgb(246,246,246)
        push graphic-context rotate -20 scale 0.88,0.88 $blade16 pop graphic-context
        push graphic-context rotate 100 scale 0.88,0.88 $blade16 pop graphic-context
        push graphic-context rotate 220 scale 0.88,0.88 $blade16 pop graphic-context
        fill $RED circle 0,0 0,15
        fill $AMBER
        push graphic-context scale 1.35,1.35 $BOLT pop graphic-context
      pop graphic-context" \
    -filter Box -scale 16x16 \
    -type TrueColorAlpha "${PNG_OPTS[@]}" "PNG32:$out/app_icon.png"
}

make_splash
make_about_logo
make_led led_red    "rgb(255,40,20)"  "rgb(255,80,50)"   "rgb(140,0,0)"
make_led led_green  "rgb(40,255,60)"  "rgb(110,255,100)" "rgb(0,115,20)"
make_led led_yellow "rgb(255,200,0)"  "rgb(255,236,90)"  "rgb(200,120,0)"
make_icons
# The Windows build's program icon: the three sizes in one file.
"$IM" "$out/app_icon.png" "$out/app_icon_32.png" "$out/app_icon_48.png" "$out/app_icon.ico"
echo "make-pictures: wrote pictures to $out"
