#!/usr/bin/env bash
# Draws the application icon (resources/pictures/app_icon.jpg, 1024x1024 JPEG), the
# header buttons' line icons (resources/icons/<name>.svg), both built into the program
# as Qt resources, and resources/orvella.png (256x256) for the desktop entry. Needs ImageMagick ("convert").
# Run from anywhere: resources/make_icons.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

# Application icon: a blue rounded tile with a white thermal label on it (barcode
# bars and two text lines) coming out of a printer slot.
convert -size 1024x1024 xc:'#FFFFFF' \
  -fill '#0067C0' -draw 'roundrectangle 64,64 960,960 180,180' \
  -fill '#1E88E5' -draw 'roundrectangle 64,64 960,520 180,180' \
  -fill '#1E88E5' -draw 'rectangle 64,300 960,520' \
  -fill '#0A3D6B' -draw 'roundrectangle 170,250 854,330 30,30' \
  -fill '#FFFFFF' -draw 'roundrectangle 230,290 794,860 28,28' \
  -fill '#0A3D6B' -draw 'rectangle 290,360 734,380' \
  -fill '#334155' \
  -draw 'rectangle 300,430 316,640' -draw 'rectangle 330,430 338,640' \
  -draw 'rectangle 352,430 376,640' -draw 'rectangle 390,430 398,640' \
  -draw 'rectangle 412,430 420,640' -draw 'rectangle 436,430 462,640' \
  -draw 'rectangle 476,430 484,640' -draw 'rectangle 498,430 514,640' \
  -draw 'rectangle 530,430 538,640' -draw 'rectangle 552,430 578,640' \
  -draw 'rectangle 592,430 600,640' -draw 'rectangle 614,430 630,640' \
  -draw 'rectangle 646,430 654,640' -draw 'rectangle 668,430 692,640' \
  -draw 'rectangle 706,430 722,640' \
  -fill '#94A3B8' -draw 'roundrectangle 300,690 724,718 14,14' \
  -draw 'roundrectangle 300,750 600,778 14,14' \
  -quality 85 -sampling-factor 4:2:0 -strip "$here/pictures/app_icon.jpg"

svg() {  # name, stroke colour, body
  printf '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="%s" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">%s</svg>' "$2" "$3" >"$here/icons/$1.svg"
}
svg trash '#D73A49' '<path d="M3 6h18"/><path d="M8 6V4h8v2"/><path d="M19 6l-1 14H6L5 6"/><path d="M10 11v6"/><path d="M14 11v6"/>'
svg settings '#475569' '<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1"/><circle cx="12" cy="12" r="7"/>'
svg help '#0078D7' '<circle cx="12" cy="12" r="10"/><path d="M9.1 9a3 3 0 0 1 5.8 1c0 2-3 3-3 3"/><path d="M12 17h.01"/>'
svg info '#64748B' '<circle cx="12" cy="12" r="10"/><path d="M12 16v-4"/><path d="M12 8h.01"/>'
svg download '#FFFFFF' '<path d="M12 3v12"/><path d="M7 10l5 5 5-5"/><path d="M3 15v4a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2v-4"/>'

# The desktop entry's icon (Linux packages).
convert "$here/pictures/app_icon.jpg" -resize 256x256 -strip "$here/orvella.png"
echo "wrote resources/pictures/app_icon.jpg ($(wc -c <"$here/pictures/app_icon.jpg") bytes), resources/icons/*.svg"
