#!/bin/sh
# Wall time and peak memory of `orvella-cli validate` on the exploding PDF
# (ten form objects, each drawing the next ten times) beside a normal label
# and a 30-page label file drawn glyph by glyph, median of RUNS runs.   Usage: bench/parser_budget.sh BUILD_DIR [RUNS]
set -eu
BUILD=${1:?build directory}
RUNS=${2:-5}
DATA=$(cd "$(dirname "$0")/../tests/data/pdf" && pwd)
CLI="$BUILD/orvella-cli"
export ORVELLA_DATA_DIR=$(mktemp -d)
trap 'rm -rf "$ORVELLA_DATA_DIR"' EXIT

measure() {  # NAME FILE
    out=$(mktemp)
    i=0
    while [ $i -lt "$RUNS" ]; do
        /usr/bin/time -f '%e %M' -o "$out.t" "$CLI" validate "$2" > "$out.r" 2>/dev/null
        cat "$out.t" >> "$out"
        i=$((i + 1))
    done
    wall=$(sort -n -k1 "$out" | awk -v n="$RUNS" 'NR == int((n + 1) / 2) { print $1 }')
    rss=$(sort -n -k2 "$out" | awk -v n="$RUNS" 'NR == int((n + 1) / 2) { print $2 }')
    printf '%-14s wall %6s s   peak RSS %6d KiB   answer %s\n' "$1" "$wall" "$rss" "$(cat "$out.r")"
    rm -f "$out" "$out.t" "$out.r"
}
measure form_bomb "$DATA/form_bomb.pdf"
measure label "$DATA/label_gs.pdf"
measure glyphs_30 "$DATA/pages_30_glyphs_gs.pdf"
