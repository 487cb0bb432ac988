#!/bin/bash
# Start-up as whole processes, measured in one run beside bare Qt programs,
# so the figures are ratios that do not depend on the machine's speed:
#  - the main window: process start until its window is mapped on an X
#    display (Xvfb), against a bare QApplication showing one QWidget;
#  - `orvella-cli render --tech zpl` from start to exit, against a bare
#    QCoreApplication program.
# Medians of RUNS runs.   Usage: bench/startup.sh BUILD_DIR [RUNS]
# Needs Xvfb, xdotool and hyperfine (Debian packages of those names).
set -euo pipefail
BUILD=$(cd "${1:?build directory}" && pwd)
RUNS=${2:-15}

WORK=$(mktemp -d)
# A display of its own (the server picks a free number), so that other
# windows cannot disturb the figures.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$WORK/display" 2>/dev/null &
XVFB=$!
trap 'kill $XVFB 2>/dev/null; rm -rf "$WORK"' EXIT
for ((i = 0; i < 500; ++i)); do [ -s "$WORK/display" ] && break; sleep 0.01; done
export DISPLAY=:$(head -n 1 "$WORK/display")
export QT_QPA_PLATFORM=xcb
export ORVELLA_DATA_DIR=$WORK/data
CLI=$BUILD/orvella-cli

# A configured program: no first-run welcome, no update request, no server.
mkdir -p "$WORK/watch"
"$CLI" config set izlenen_klasor "\"$WORK/watch\"" >/dev/null
"$CLI" config set http_sunucu_aktif false >/dev/null
"$CLI" config set acilista_guncelleme_denetle false >/dev/null

# Milliseconds from starting "$@" until a visible window titled $TITLE exists.
until_mapped() {  # TITLE COMMAND...
    local title=$1; shift
    local start end pid
    start=$(date +%s%N)
    "$@" >/dev/null 2>>"$WORK/stderr" &
    pid=$!
    until xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { echo "ended before its window was shown: $*" >&2; cat "$WORK/stderr" >&2; exit 1; }
        sleep 0.002
    done
    end=$(date +%s%N)
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo $(( (end - start) / 1000000 ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

window_runs() {  # TITLE COMMAND...
    local i
    for ((i = 0; i < RUNS; ++i)); do until_mapped "$@"; done | median
}

bare_window=$(window_runs "Yalın Pencere" "$BUILD/bench/bare_widget_app")
main_window=$(window_runs "Orvella Aracı" "$BUILD/orvella")
printf 'window shown:   bare %5d ms   orvella %5d ms   ratio %s\n' "$bare_window" "$main_window" \
    "$(awk -v a="$main_window" -v b="$bare_window" 'BEGIN { printf "%.2f", a / b }')"

# The text command, timed by hyperfine (median of RUNS after warm-up runs).
design=$(find "$ORVELLA_DATA_DIR" -name VARSAYILAN.json | head -n 1)  # installed by the first start
record=$WORK/record.json
cat > "$record" <<'JSON'
{"filename": "ornek.pdf", "page": 1, "ad_soyad": "AYŞE TEST", "tarih_saat": "15.12.2026 09:30",
 "barkod": "70512389", "lab_adi": "Merkez Laboratuvarı", "dr_adi": "Dr. Test"}
JSON
json=$WORK/hyperfine.json
hyperfine -N --warmup 3 --runs "$RUNS" --export-json "$json" \
    "$BUILD/bench/bare_core_app" \
    "$CLI render --tech zpl --design $design --record $record" >/dev/null
python3 - "$json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
bare, cli = (r["median"] * 1000 for r in results)
print(f"text command:   bare {bare:5.1f} ms   orvella-cli render --tech zpl {cli:5.1f} ms   ratio {cli / bare:.2f}")
PY
