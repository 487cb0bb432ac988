#!/usr/bin/env bash
# Draws the maker's logo (resources/pictures/logo.png: 1024x231, 8 bits per
# channel with alpha), built into the program as a Qt resource.
# Needs ImageMagick ("convert") and the Liberation fonts.
# Run from anywhere: resources/make_logo.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
font="$(fc-match -f '%{file}' 'Liberation Sans:bold')"

# A blue rounded mark with a white "K", the maker's name and a grey line below it.
convert -size 1024x231 xc:none \
  -fill '#0067C0' -draw 'roundrectangle 8,20 198,210 40,40' \
  -fill '#FFFFFF' -font "$font" -pointsize 150 -gravity NorthWest -annotate +52+22 'K' \
  -fill '#0A3D6B' -pointsize 92 -annotate +228+24 'KESTRAV' \
  -fill '#0078D4' -pointsize 50 -annotate +232+140 'TEKNOLOJİ' \
  -fill '#94A3B8' -draw 'roundrectangle 540,163 1010,171 4,4' \
  -define png:color-type=6 -define png:bit-depth=8 -strip "PNG32:$here/pictures/logo.png"

