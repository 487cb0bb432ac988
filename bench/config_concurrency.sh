#!/usr/bin/env bash
# Settings changed by several processes at once, measured with `orvella-cli
# config set` on a private data directory:
#   1. keys lost: PROCS processes run SETS sets each, all at the same time; every
#      set that reported success must have left its key in config.json (aim 0);
#   2. wall time of one `config set` process, alone (median of 21), beside the
#      time of a command that only starts and stops (`config` without arguments).
# Usage: bench/config_concurrency.sh [path/to/orvella-cli] [PROCS] [SETS]
set -euo pipefail
CLI=${1:-build/orvella-cli}
PROCS=${2:-4}
SETS=${3:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORVELLA_DATA_DIR="$work/data" HOME="$work/home"
mkdir -p "$ORVELLA_DATA_DIR" "$HOME"

"$CLI" config set yazici_hizi 2 2>/dev/null  # the first start writes the defaults

# 1. Concurrent sets.
for p in $(seq 1 "$PROCS"); do
  (
    for i in $(seq 1 "$SETS"); do
      if "$CLI" config set "ozel_${p}_${i}" "$i" 2>>"$work/errors_$p"; then
        echo "ozel_${p}_${i} $i" >>"$work/reported_$p"
      else
        echo "ozel_${p}_${i}" >>"$work/failed_$p"
      fi
    done
  ) &
done
wait
cat "$work"/reported_* >"$work/reported" 2>/dev/null || : >"$work/reported"
failed=$( (cat "$work"/failed_* 2>/dev/null || true) | wc -l)
python3 - "$ORVELLA_DATA_DIR/config.json" "$work/reported" "$failed" "$PROCS" "$SETS" <<'PY'
import json, sys
path, reported_path, failed, procs, sets = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
with open(path, encoding="utf-8") as f:
    doc = json.load(f)
reported = [line.split() for line in open(reported_path) if line.strip()]
lost = [k for k, v in reported if doc.get(k) != int(v)]
print(f"{procs} processes x {sets} sets at once: {len(reported)} reported set, {failed} reported failed, "
      f"{len(lost)} lost ({100.0 * len(lost) / max(len(reported), 1):.1f}%)")
PY

# 2. One set alone, against a process that only starts.
median_ms() {
  local times=()
  for _ in $(seq 1 21); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk 'NR==11 { printf "%.1f", $1 / 1000 }'
}
set_ms=$(median_ms "$CLI" config set yazici_hizi 3)
start_ms=$(median_ms "$CLI" config)
echo "one config set: ${set_ms} ms wall (median of 21); a bare start and stop of orvella-cli: ${start_ms} ms"
