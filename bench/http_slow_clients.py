#!/usr/bin/env python3
"""Hostile-client figures of the upload server (loopback only, bounded loops).

  slow  PORT PDF PID: seconds for one authenticated upload while N slow clients
        (a header line every 4 s), N half-sent request lines or N silent
        connections are open, for N = 1, 10, 30; then seconds from SIGTERM to the
        end of server process PID with 30 of each kind open.
  guess PORT PDF PID: wrong passwords from one address for 20 s; how many were
        heard (401) and how many refused unheard (429), and the heard tries per
        second after the first five.
"""
import base64, os, signal, socket, subprocess, sys, threading, time

GOOD = "Basic " + base64.b64encode(b"admin:739204").decode()
BAD = "Basic " + base64.b64encode(b"admin:000000").decode()


def upload(port, data, auth=GOOD, name="label.pdf", timeout=120):
    b = "----orvellaBench"
    body = (f'--{b}\r\nContent-Disposition: form-data; name="file"; filename="{name}"\r\n'
            f'Content-Type: application/pdf\r\n\r\n').encode() + data + f"\r\n--{b}--\r\n".encode()
    head = (f"POST /upload HTTP/1.1\r\nHost: x\r\nAuthorization: {auth}\r\nConnection: close\r\n"
            f"Content-Type: multipart/form-data; boundary={b}\r\nContent-Length: {len(body)}\r\n\r\n").encode()
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(head + body)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    return int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/") else 0


class Hostile:
    """N open connections of one kind; tricklers send a header line every 4 s and reconnect when cut."""

    def __init__(self, port, kind, n):
        self.port, self.kind, self.stop = port, kind, threading.Event()
        self.socks = [self.open() for _ in range(n)]
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def open(self):
        s = socket.create_connection(("127.0.0.1", self.port))
        if self.kind == "half":
            s.sendall(b"POST /upl")
        elif self.kind == "slow":
            s.sendall(b"POST /upload HTTP/1.1\r\n")
        return s

    def run(self):
        while not self.stop.wait(4 if self.kind == "slow" else 0.5):
            for i, s in enumerate(self.socks):
                try:
                    if self.kind == "slow":
                        s.sendall(b"X-Slow: 1\r\n")
                    elif s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b"":
                        raise OSError("closed")
                except BlockingIOError:
                    pass
                except OSError:
                    # Cut off by the server: come back at once, as an attacker would.
                    s.close()
                    try:
                        self.socks[i] = self.open()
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


def guess(port, data, pid):
    heard = refused = 0
    heard_after_free = 0
    start = time.monotonic()
    free_done_at = None
    while time.monotonic() - start < 20:
        status = upload(port, data, auth=BAD)
        if status == 401:
            heard += 1
            if heard > 5:
                heard_after_free += 1
            if heard == 5:
                free_done_at = time.monotonic()
        elif status == 429:
            refused += 1
    span = time.monotonic() - (free_done_at or start)
    print(f"guessing for 20 s from one address: {heard} heard (401), {refused} refused unheard (429); "
          f"after the first 5: {heard_after_free / span:.2f} tries/s")
    other = time.monotonic()
    code = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--interface", "127.0.0.2",
                           "-u", "admin:739204", "-F", "file=@/dev/null;filename=x.pdf",
                           f"http://127.0.0.1:{port}/upload"], capture_output=True, text=True).stdout
    print(f"meanwhile, right password from another address: {time.monotonic() - other:.3f} s (HTTP {code})")

if __name__ == "__main__":
    mode, port, pdf, pid = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    data = open(pdf, "rb").read()
    {"slow": slow, "guess": guess}[mode](port, data, pid)
