#!/usr/bin/env bash
# How long a good label waits behind hostile PDFs: the time from its drop into
# the watched folder of `orvella-cli serve` (virtual printer) to its label being
# printed, median / 95th percentile / worst, in two scenarios:
# (one good label at a time: the print queue runs one job at a time, so labels
# dropped faster than it prints wait for each other, not for the hostile files)
#   burst:  HOSTILE hostile files dropped at once, then a good label every
#           GOOD_EVERY s for BURST_S s;
#   stream: one hostile file a second for STREAM_S s, a good label every
#           GOOD_EVERY s meanwhile.
# The hostile files are made here, each one different (no refusal memory
# shortcut): a 300 MB string in a 300 KB stream (it keeps a reader busy until
# its memory or time limit), form objects drawing each other, three million
# nested states, and 30-byte files without an end. KIND picks one kind or "mix".
#   bench/fair_reading.sh [BUILD_DIR]   (env: KIND=mix|string|forms|nested|cut
#                                         HOSTILE=100 BURST_S=30 STREAM_S=120 GOOD_EVERY=3)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
export FAIR_CLI="$PWD/$build/orvella-cli" FAIR_FORMS="$PWD/tests/data/pdf/form_bomb.pdf"
export FAIR_LABEL="$PWD/tests/data/pdf/label_gs.pdf"
exec python3 - <<'PY'
import os, shutil, subprocess, sys, tempfile, threading, time, zlib

cli, kind = os.environ["FAIR_CLI"], os.environ.get("KIND", "mix")
hostile_count = int(os.environ.get("HOSTILE", "100"))
burst_s, stream_s = float(os.environ.get("BURST_S", "30")), float(os.environ.get("STREAM_S", "120"))
good_every = float(os.environ.get("GOOD_EVERY", "3"))
label = open(os.environ["FAIR_LABEL"], "rb").read()
forms = open(os.environ["FAIR_FORMS"], "rb").read()

def pdf(content):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
            b"<< /Filter /FlateDecode /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
    out, offs = b"%PDF-1.4\n", []
    for i, o in enumerate(objs):
        offs.append(len(out)); out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    x = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offs)
    return out + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)

def deflated(head, unit, repeat, tail):
    c = zlib.compressobj(9)
    body = c.compress(head)
    for _ in range(repeat): body += c.compress(unit)
    return body + c.compress(tail) + c.flush()

# Made once; each file differs by a comment after its end, so each has its own content hash.
string_pdf = pdf(deflated(b"BT /F1 10 Tf 10 80 Td (", b"A" * (1 << 20), 300, b") Tj ET"))
nested_pdf = pdf(deflated(b"", b"q ", 3000000, b"BT /F1 10 Tf 10 80 Td (HOSTILE) Tj ET\n"))
kinds = {"string": lambda i: string_pdf + b"%% %d\n" % i, "forms": lambda i: forms + b"%% %d\n" % i,
         "nested": lambda i: nested_pdf + b"%% %d\n" % i, "cut": lambda i: b"%%PDF-1.4\n1 0 obj\n<< /N %d >>\n" % i}
order = list(kinds) if kind == "mix" else [kind]

def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, max(0, int(round(p / 100 * len(v) + 0.5)) - 1))]

def run(name, hostile_plan, duration):
    work = tempfile.mkdtemp(prefix="fair_")
    env = dict(os.environ, ORVELLA_DATA_DIR=work + "/data", HOME=work + "/home", LC_ALL="C.UTF-8")
    watch, stage = work + "/watch", work + "/stage"
    for d in (watch, stage, env["HOME"]): os.makedirs(d)
    for k, v in (("izlenen_klasor", watch), ("http_sunucu_aktif", "false"), ("yazici_adi", "Sanal PDF Yazıcı (Test)"),
                 ("yazici_teknolojisi", "normal"), ("tekli_calisma_modu_aktif", "false"),
                 ("acilista_guncelleme_denetle", "false")):
        subprocess.run([cli, "config", "set", k, v], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    serve = subprocess.Popen([cli, "serve"], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    printed, started = {}, threading.Event()
    def follow():
        for raw in serve.stderr:
            line = raw.decode("utf-8", "replace")
            if "Klasör izleyici başlatıldı" in line: started.set()
            if ": Yazdırıldı" in line and "[Serve] " in line:
                printed.setdefault(line.split("[Serve] ", 1)[1].split(":", 1)[0], time.monotonic())
    threading.Thread(target=follow, daemon=True).start()
    if not started.wait(30): sys.exit("serve did not start")
    def drop(file_name, data):
        part = os.path.join(stage, file_name)
        open(part, "wb").write(data)
        os.rename(part, os.path.join(watch, file_name))  # whole when it appears (same file system)
    dropped, t0, next_good, n = {}, time.monotonic(), 0.0, 0
    plan = sorted(hostile_plan)
    while time.monotonic() - t0 < duration:
        now = time.monotonic() - t0
        while plan and plan[0][0] <= now:
            _, i = plan.pop(0)
            drop("kotu_%04d.pdf" % i, kinds[order[i % len(order)]](i))
        if now >= next_good:
            good = "iyi_%04d.pdf" % n; n += 1
            dropped[good] = time.monotonic(); drop(good, label)
            next_good += good_every
        time.sleep(0.005)
    end = time.monotonic() + 10
    while time.monotonic() < end and len([g for g in dropped if g in printed]) < len(dropped): time.sleep(0.05)
    serve.kill(); serve.wait()
    waits = [(printed[g] - t) * 1000 for g, t in dropped.items() if g in printed]
    missing = len(dropped) - len(waits)
    if waits:
        print("%-7s kind=%-6s hostile=%d good=%d  drop->printed ms: median %.0f  p95 %.0f  worst %.0f%s" % (
            name, kind, len(hostile_plan), len(dropped), percentile(waits, 50), percentile(waits, 95), max(waits),
            ("  NOT PRINTED within 10 s of the end: %d (dropped at %s s)" % (missing, ", ".join(
                "%.1f" % (t - t0) for g, t in sorted(dropped.items()) if g not in printed))) if missing else ""), flush=True)
        # Each label by its drop time: the one dropped in the same instant as a burst
        # is read in its turn among the hostile files; the later ones are not.
        print("        each (dropped at s: ms): " + ", ".join(
            "%.0f: %.0f" % (t - t0, (printed[g] - t) * 1000) for g, t in sorted(dropped.items()) if g in printed),
            flush=True)
    else:
        print("%-7s kind=%-6s no good label printed" % (name, kind), flush=True)
    shutil.rmtree(work, ignore_errors=True)

run("burst", [(0.0, i) for i in range(hostile_count)], burst_s)
run("stream", [(float(i), i) for i in range(int(stream_s))], stream_s)
PY
