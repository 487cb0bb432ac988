#!/usr/bin/env bash
# Remakes the help page's screenshots (resources/help/*.png) from the real
# program, under a private virtual X server with a window manager (Xvfb and
# openbox), so that they can be made again whenever the windows change:
#   main_window.png          the program itself (build/orvella) on sample PDFs
#   settings_tab_1..3.png    the settings dialog, one picture per tab
#   designer.png             the label designer
# The two dialogs are drawn on the same display by their tests' screenshot
# hook (ORVELLA_SCREENSHOT_DIR), which opens them with the program's classes,
# theme and a private data folder.
# Usage: scripts/help-screenshots.sh [build folder, default "build"]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
OUT=$PWD/resources/help
for tool in Xvfb openbox xdotool import; do
  command -v "$tool" >/dev/null || { echo "help-screenshots: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
cmake --build "$BUILD" --target orvella orvella-cli test_settings_dialog test_designer
mkdir -p "$OUT"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: the server picks a free number and writes it.
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

# Everything the program keeps lives in the work folder; the same fixed
# language and time zone as the tests.
export ORVELLA_DATA_DIR="$work/data" HOME="$work/home" LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=Europe/Istanbul
export QT_QPA_PLATFORM=xcb
mkdir -p "$HOME"
cli="$BUILD/orvella-cli"
"$cli" config set yazici_adi "Sanal PDF Yazıcı (Test)" >/dev/null
"$cli" config set otomatik_yazdir false >/dev/null
# Nothing leaves the machine while the pictures are made.
"$cli" config set acilista_guncelleme_denetle false >/dev/null
"$cli" config set http_sunucu_aktif false >/dev/null
"$cli" config set sistem_tepsisine_kucult false >/dev/null
watched=$("$cli" config get izlenen_klasor | tr -d '"')
mkdir -p "$watched"
# A few label PDFs, as the information system names them.
i=0
for name in "AYŞE YILMAZ" "MEHMET DEMİR" "FATMA KAYA" "ALİ ÇELİK"; do
  i=$((i + 1))
  cp tests/data/pdf/label_gs.pdf "$watched/${name}_$i.pdf"
done

"$BUILD/orvella" >"$work/orvella.log" 2>&1 &
pids+=($!)
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Orvella Aracı$' | head -n 1)
# The first window of that name may be replaced while the program starts: take the one that stays.
sleep 2
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Orvella Aracı$' | tail -n 1)
# The width the help page shows it at, pixel for pixel (scaled down, the dots
# of "Ö" and "İ" vanish); the window's own first width.
xdotool windowsize "$window" 1250 600
xdotool windowmove "$window" 0 0
# Rows arrive as their checks end (four small files: well within a few seconds).
sleep 4
import -window "$window" "$OUT/main_window.png"

# The dialogs, drawn by the program's classes on this display.
ORVELLA_SCREENSHOT_DIR="$OUT" "$BUILD/tests/test_settings_dialog" tabs_fit_the_fixed_size >"$work/settings.log" 2>&1 \
  || { cat "$work/settings.log" >&2; exit 1; }
ORVELLA_SCREENSHOT_DIR="$OUT" "$BUILD/tests/test_designer" symbol_buttons_show_their_sign >"$work/designer.log" 2>&1 \
  || { cat "$work/designer.log" >&2; exit 1; }

for f in main_window settings_tab_1 settings_tab_2 settings_tab_3 designer; do
  [ -s "$OUT/$f.png" ] || { echo "help-screenshots: $f.png was not made" >&2; exit 1; }
done
# The help page names each picture's size: shown pixel for pixel.
for f in main_window settings_tab_1 settings_tab_2 settings_tab_3 designer; do
  size=$(identify -format '%w %h' "$OUT/$f.png")
  sed -i -E "s|(<img src=\"help/$f.png\")( width=\"[0-9]+\" height=\"[0-9]+\")?|\1 width=\"${size% *}\" height=\"${size#* }\"|" resources/help.html
done
# Smaller files for the repository: the same pixels, better compressed.
for f in "$OUT"/*.png; do convert "$f" -strip -define png:compression-level=9 "$f"; done
ls -l "$OUT"
