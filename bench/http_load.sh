#!/usr/bin/env bash
# Load figures of the upload server, measured against `orvella-cli serve-http` on
# loopback with a private data directory:
#   1. 500 sequential uploads of a 20 KB PDF over one keep-alive connection: uploads per second;
#   2. peak resident memory of the server while it receives one 50 MiB upload,
#      against its idle resident memory;
#   3. how long a connection that sends nothing holds up another upload;
#   4. time for an upload while 1, 10 and 30 slow (a header line every 4 s),
#      half-sent or silent connections are open, and time from SIGTERM to the
#      end of the server process with all of them open;
#   5. password tries per second that one guessing address gets, while the real
#      user logs in from another address;
#   6. time for an upload while 30 slow-head, 30 slow-body, 30 half-sent and 30
#      silent connections are open from 10 loopback addresses (mixed);
#   7. password tries heard per second from 4,200 loopback addresses (many);
#   8. resident memory with 200 idle connections open (idle);
#   9. the time of one curl upload over HTTPS against plain HTTP (tls).
# Usage: bench/http_load.sh [path/to/orvella-cli] [runs] [all|throughput|slow|guess|mixed|many|idle|tls]
set -euo pipefail
CLI=${1:-build/orvella-cli}
RUNS=${2:-3}
WHICH=${3:-all}
BENCH_DIR=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
export ORVELLA_DATA_DIR="$work/data" HOME="$work/home"
mkdir -p "$ORVELLA_DATA_DIR" "$HOME"
"$CLI" config set http_sunucu_port "$port" >/dev/null 2>&1 || \
  python3 - "$ORVELLA_DATA_DIR" "$port" <<'PY'
import json, os, sys
p = os.path.join(sys.argv[1], "config.json")
d = json.load(open(p)) if os.path.exists(p) else {}
d["http_sunucu_port"] = int(sys.argv[2])
d["http_sunucu_sifre"] = "bench-sifre-42"  # encrypted by the store at its first start
json.dump(d, open(p, "w"))
PY
"$CLI" serve-http >"$work/server.log" 2>&1 &
pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/ping" && break; sleep 0.1; done
url="http://127.0.0.1:$port/upload"
head -c 20480 /dev/urandom > "$work/body.bin"; { printf '%%PDF-1.4\n'; head -c 20471 "$work/body.bin"; } > "$work/label.pdf"

if [ "$WHICH" = all ] || [ "$WHICH" = throughput ]; then
# 1. Throughput: one keep-alive client (Python's http.client; curl's multi-URL
#    form mode spends more time in the client than the server does per upload).
rates=()
for r in $(seq "$RUNS"); do
  rate=$(python3 - "$port" "$work/label.pdf" <<'PY'
import base64, http.client, sys, time
port, path = int(sys.argv[1]), sys.argv[2]
data = open(path, "rb").read()
b = "----orvellaBench"
body = (f'--{b}\r\nContent-Disposition: form-data; name="file"; filename="label.pdf"\r\n'
        f'Content-Type: application/pdf\r\n\r\n').encode() + data + f"\r\n--{b}--\r\n".encode()
headers = {"Authorization": "Basic " + base64.b64encode(b"admin:bench-sifre-42").decode(),
           "Content-Type": "multipart/form-data; boundary=" + b}
c = http.client.HTTPConnection("127.0.0.1", port)
start, ok = time.time(), 0
for i in range(500):
    c.request("POST", "/upload", body=body, headers=headers)
    r = c.getresponse(); r.read(); ok += r.status == 200
assert ok == 500, ok
print(round(500 / (time.time() - start), 1))
PY
)
  rates+=("$rate")
  echo "run $r: $rate uploads/s"
done
echo "uploads/s median: $(printf '%s\n' "${rates[@]}" | sort -n | sed -n "$(( (RUNS+1)/2 ))p")"

# One curl upload, start to end (a new process and connection each time).
for r in $(seq "$RUNS"); do
  curl -s -u admin:bench-sifre-42 -o /dev/null -w "curl upload $r: %{time_total} s (HTTP %{http_code})\n" \
    -F "file=@$work/label.pdf;filename=curl.pdf" "$url"
done

# 2. Peak memory while receiving 50 MiB.
head -c $((50*1024*1024 - 1000)) /dev/urandom > "$work/big.pdf"
idle_kb=$(awk '/VmRSS/{print $2}' "/proc/$pid/status")
peak=$idle_kb
curl -s -u admin:bench-sifre-42 -o /dev/null -w 'big upload: %{http_code}\n' -F "file=@$work/big.pdf" "$url" &
cpid=$!
while kill -0 "$cpid" 2>/dev/null; do
  kb=$(awk '/VmRSS/{print $2}' "/proc/$pid/status"); [ "$kb" -gt "$peak" ] && peak=$kb; sleep 0.005
done
wait "$cpid"
hwm=$(awk '/VmHWM/{print $2}' "/proc/$pid/status")   # the kernel's own peak since start
[ "$hwm" -gt "$peak" ] && peak=$hwm
echo "idle RSS: ${idle_kb} KiB, peak RSS while receiving 50 MiB: ${peak} KiB, above idle: $(( (peak-idle_kb)/1024 )) MiB (limit 150 MiB)"

# 3. An idle connection in front of an upload.
exec 3<>"/dev/tcp/127.0.0.1/$port"
start=$(date +%s.%N)
curl -s -u admin:bench-sifre-42 -o /dev/null -F "file=@$work/label.pdf;filename=after-idle.pdf" "$url"
end=$(date +%s.%N)
exec 3>&-
echo "upload behind an idle connection took $(python3 -c "print(round($end-$start,2))") s"
fi

# 5 to 8 before 4: the slow-client figures end with stopping the server.
for mode in idle mixed guess many; do
  if [ "$WHICH" = all ] || [ "$WHICH" = "$mode" ]; then
    python3 "$BENCH_DIR/http_slow_clients.py" "$mode" "$port" "$work/label.pdf" "$pid"
  fi
done
if [ "$WHICH" = all ] || [ "$WHICH" = slow ]; then
  python3 "$BENCH_DIR/http_slow_clients.py" slow "$port" "$work/label.pdf" "$pid"
fi

# 9. One curl upload over HTTPS against plain HTTP: a new process, connection and
#    (for HTTPS) handshake each time, the made certificate as the trusted CA.
if [ "$WHICH" = all ] || [ "$WHICH" = tls ]; then
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  for scheme in http https; do
    "$CLI" config set http_sunucu_tls "$([ "$scheme" = https ] && echo true || echo false)" >/dev/null
    "$CLI" serve-http >>"$work/server.log" 2>&1 &
    pid=$!
    trust=(); [ "$scheme" = https ] && trust=(--cacert "$ORVELLA_DATA_DIR/http_sunucu.crt")
    for _ in $(seq 50); do curl -s -o /dev/null "${trust[@]}" "$scheme://localhost:$port/ping" && break; sleep 0.1; done
    for r in $(seq "$RUNS"); do
      curl -s "${trust[@]}" -u admin:bench-sifre-42 -o /dev/null -F "file=@$work/label.pdf;filename=$scheme.pdf" \
        -w "$scheme curl upload $r: %{time_total} s (connected %{time_connect} s, TLS done %{time_appconnect} s, HTTP %{http_code})\n" \
        "$scheme://localhost:$port/upload"
    done
    if [ "$scheme" = https ]; then
      curl -s -o /dev/null -w "plain HTTP to the HTTPS port: HTTP %{http_code} in %{time_total} s\n" "http://127.0.0.1:$port/ping"
    fi
    kill "$pid"; wait "$pid" 2>/dev/null || true
  done
fi
