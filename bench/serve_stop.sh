#!/usr/bin/env bash
# Time from SIGTERM to the exit of `serve` while its PDF reader is busy with a
# file that keeps it working for seconds (a 300 MB string in a small PDF).
#   bench/serve_stop.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORVELLA_DATA_DIR="$work/data" HOME="$work/home"
mkdir -p "$work/watch" "$HOME"
"$build/orvella-cli" config set izlenen_klasor "$work/watch" >/dev/null
"$build/orvella-cli" config set http_sunucu_aktif false >/dev/null
python3 - "$work/heavy.pdf" <<'PY'
import sys, zlib
c = zlib.compressobj(9)
body = c.compress(b'BT /F1 10 Tf 10 50 Td (')
for _ in range(300): body += c.compress(b'A' * (1 << 20))
body += c.compress(b') Tj ET') + c.flush()
objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>',
        b'<< /Filter /FlateDecode /Length %d >>\nstream\n' % len(body) + body + b'\nendstream']
out, offs = b'%PDF-1.4\n', []
for i, o in enumerate(objs):
    offs.append(len(out)); out += b'%d 0 obj\n' % (i + 1) + o + b'\nendobj\n'
x = len(out)
out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1) + b''.join(b'%010d 00000 n \n' % o for o in offs)
out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objs) + 1, x)
open(sys.argv[1], 'wb').write(out)
PY
"$build/orvella-cli" serve --no-print >"$work/serve.log" 2>&1 &
pid=$!
for _ in $(seq 200); do grep -q "Klasör izleyici başlatıldı" "$work/serve.log" && break; sleep 0.05; done
cp "$work/heavy.pdf" "$work/watch/agir.pdf"
# The reader is busy once it runs and has used a second of processor time.
for _ in $(seq 200); do
  reader=$(pgrep -P "$pid" -f orvella-pdf-reader || true)
  [ -n "$reader" ] && [ "$(awk '{print $14}' "/proc/$reader/stat" 2>/dev/null || echo 0)" -ge 50 ] && break
  sleep 0.05
done
[ -n "${reader:-}" ] || { cat "$work/serve.log"; echo "serve_stop: no busy reader seen"; kill -KILL "$pid"; exit 1; }
start=$(date +%s%N)
kill -TERM "$pid"
wait "$pid"
end=$(date +%s%N)
echo "serve_stop: SIGTERM to exit with a busy reader: $(( (end - start) / 1000000 )) ms"
kill -0 "$reader" 2>/dev/null && { echo "serve_stop: the reader outlived serve"; exit 1; }
exit 0
