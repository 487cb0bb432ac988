#!/usr/bin/env python3
"""Hostile-client figures of the upload server (loopback only, bounded loops).

  slow  PORT PDF PID: seconds for one authenticated upload while N slow clients
        (a header line every 4 s), N half-sent request lines or N silent
        connections are open, for N = 1, 10, 30; then seconds from SIGTERM to the
        end of server process PID with 30 of each kind open.
  guess PORT PDF PID: wrong passwords from one address for 20 s; how many were
        heard (401) and how many refused unheard (429), and the heard tries per
        second after the first five; meanwhile the right password from another
        address, once a second.
  mixed PORT PDF PID: seconds for one authenticated upload (five times) while 30
        slow-head, 30 slow-body (one byte every 4 s after a complete head), 30
        half-sent and 30 silent connections are open from 10 addresses 127.0.0.x.
  many  PORT PDF PID: wrong passwords from 4,200 addresses 127.0.x.y for 20 s:
        tries heard (401) per second.
  idle  PORT PDF PID: resident memory of the server with 200 idle connections
        open (from 10 addresses), against none.
"""
import base64, os, signal, socket, sys, threading, time

GOOD = "Basic " + base64.b64encode(b"admin:bench-sifre-42").decode()
BAD = "Basic " + base64.b64encode(b"admin:000000").decode()


def upload(port, data, auth=GOOD, name="label.pdf", timeout=120, source=None):
    b = "----orvellaBench"
    body = (f'--{b}\r\nContent-Disposition: form-data; name="file"; filename="{name}"\r\n'
            f'Content-Type: application/pdf\r\n\r\n').encode() + data + f"\r\n--{b}--\r\n".encode()
    head = (f"POST /upload HTTP/1.1\r\nHost: x\r\nAuthorization: {auth}\r\nConnection: close\r\n"
            f"Content-Type: multipart/form-data; boundary={b}\r\nContent-Length: {len(body)}\r\n\r\n").encode()
    source_address = (source, 0) if source else None
    with socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=source_address) as s:
        s.sendall(head + body)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    return int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/") else 0


SLOW_BODY_HEAD = (b"POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                  b"Content-Length: 52428800\r\n\r\n")


class Hostile:
    """N open connections of one kind, spread over `addresses` source addresses;
    tricklers send a header line (slow) or one body byte (body) every 4 s, and
    every kind reconnects at once when cut, as an attacker would."""

    def __init__(self, port, kind, n, addresses=("127.0.0.1",)):
        self.port, self.kind, self.stop = port, kind, threading.Event()
        self.addresses = addresses
        self.socks = [self.open(i) for i in range(n)]
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def open(self, i):
        s = socket.create_connection(("127.0.0.1", self.port),
                                     source_address=(self.addresses[i % len(self.addresses)], 0))
        if self.kind == "half":
            s.sendall(b"POST /upl")
        elif self.kind == "slow":
            s.sendall(b"POST /upload HTTP/1.1\r\n")
        elif self.kind == "body":
            s.sendall(SLOW_BODY_HEAD + b"-")
        return s

    def run(self):
        while not self.stop.wait(4 if self.kind in ("slow", "body") else 0.5):
            for i, s in enumerate(self.socks):
                try:
                    if self.kind == "slow":
                        s.sendall(b"X-Slow: 1\r\n")
                    elif self.kind == "body":
                        s.sendall(b"-")
                    elif s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b"":
                        raise OSError("closed")
                except BlockingIOError:
                    pass
                except OSError:
                    # Cut off by the server: come back at once, as an attacker would.
                    s.close()
                    try:
                        self.socks[i] = self.open(i)
                    except OSError:
                        pass

    def close(self):
        self.stop.set()
        self.thread.join()
        for s in self.socks:
            s.close()


def slow(port, data, pid):
    for kind in ("slow", "half", "silent"):
        for n in (1, 10, 30):
            h = Hostile(port, kind, n)
            time.sleep(0.5)
            start = time.monotonic()
            status = upload(port, data)
            took = time.monotonic() - start
            h.close()
            print(f"upload with {n:2d} {kind:6s} connections open: {took:.3f} s (HTTP {status})")
    hs = [Hostile(port, kind, 30) for kind in ("slow", "half", "silent")]
    time.sleep(1)
    start = time.monotonic()
    os.kill(pid, signal.SIGTERM)
    while True:
        try:
            os.kill(pid, 0)
            with open(f"/proc/{pid}/stat") as f:
                if f.read().split(") ", 1)[1].startswith("Z"):
                    break
        except (ProcessLookupError, FileNotFoundError):
            break
        if time.monotonic() - start > 60:
            break
        time.sleep(0.005)
    print(f"SIGTERM to process end with 30 slow + 30 half-sent + 30 silent open: {time.monotonic() - start:.3f} s")
    for h in hs:
        h.close()


def mixed(port, data, pid):
    addresses = tuple(f"127.0.0.{i}" for i in range(10, 20))
    hs = [Hostile(port, kind, 30, addresses) for kind in ("slow", "body", "half", "silent")]
    time.sleep(1)
    times = []
    for i in range(5):
        start = time.monotonic()
        status = upload(port, data, GOOD, timeout=30, source="127.0.0.2")
        times.append(time.monotonic() - start)
        print(f"upload {i + 1} with 30 slow-head + 30 slow-body + 30 half-sent + 30 silent open "
              f"(10 addresses): {times[-1] * 1000:.1f} ms (HTTP {status})")
        time.sleep(1)
    print(f"upload beside 120 hostile connections: median {sorted(times)[2] * 1000:.1f} ms, "
          f"worst {max(times) * 1000:.1f} ms")
    for h in hs:
        h.close()


def many(port, data, pid):
    heard = refused = other = 0
    lock = threading.Lock()
    addresses = [f"127.0.{1 + i // 250}.{1 + i % 250}" for i in range(4200)]
    stop = time.monotonic() + 20

    def worker(k):
        nonlocal heard, refused, other
        i = k
        while time.monotonic() < stop:
            try:
                status = upload(port, data, BAD, timeout=10, source=addresses[i % len(addresses)])
            except OSError:
                status = 0
            i += 8
            with lock:
                if status == 401:
                    heard += 1
                elif status == 429:
                    refused += 1
                else:
                    other += 1

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(8)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    span = time.monotonic() - start
    print(f"guessing from 4,200 addresses for {span:.0f} s: {heard} heard (401), {refused} refused unheard (429), "
          f"{other} other; heard {heard / span:.1f} tries/s")


def idle(port, data, pid):
    def rss():
        with open(f"/proc/{pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("VmRSS"))
    before = rss()
    socks = [socket.create_connection(("127.0.0.1", port), source_address=(f"127.0.0.{30 + i % 10}", 0))
             for i in range(200)]
    time.sleep(0.5)
    during = rss()
    print(f"RSS: {before} KiB without clients, {during} KiB with 200 idle connections open "
          f"({(during - before) / 200:.1f} KiB each)")
    for s in socks:
        s.close()


def guess(port, data, pid):
    heard = refused = 0
    heard_after_free = 0
    start = time.monotonic()
    free_done_at = None
    # The real user logs in from another address once a second meanwhile.
    real = []
    done = threading.Event()

    def real_user():
        while not done.wait(1):
            t = time.monotonic()
            code = upload(port, data, GOOD, timeout=30, source="127.0.0.2")
            real.append((time.monotonic() - t, code))

    user = threading.Thread(target=real_user)
    user.start()
    while time.monotonic() - start < 20:
        status = upload(port, data, BAD, timeout=30, source="127.0.0.5")
        if status == 401:
            heard += 1
            if heard > 5:
                heard_after_free += 1
            if heard == 5:
                free_done_at = time.monotonic()
        elif status == 429:
            refused += 1
    span = time.monotonic() - (free_done_at or start)
    print(f"guessing for 20 s from one address (127.0.0.5): {heard} heard (401), {refused} refused unheard (429); "
          f"after the first 5: {heard_after_free / span:.2f} tries/s")
    done.set()
    user.join()
    ok = sum(1 for _, code in real if code == 200)
    worst = max((t for t, _ in real), default=0)
    print(f"meanwhile, right password from another address: {ok} of {len(real)} logins succeeded, "
          f"slowest {worst * 1000:.1f} ms")

if __name__ == "__main__":
    mode, port, pdf, pid = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    data = open(pdf, "rb").read()
    {"slow": slow, "guess": guess, "mixed": mixed, "many": many, "idle": idle}[mode](port, data, pid)
