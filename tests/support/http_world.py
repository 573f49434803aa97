"""Loopback web services for the modern run's tests and benchmark: http and https servers on
addresses across 127.0.0.0/8, each path a behaviour, every request counted as it happens.

Paths: /ok, /slow/MS, /status/CODE, /redirect/CODE?to=URL, /chain/N (N redirects, codes 301,
302, 303, 307, 308 in turn, then /ok), /loop, /set-cookie, /need-cookie (200 with the cookie set
by /set-cookie, else 403), /retry/SECONDS (503 with Retry-After the first time, then 200),
/retry-after?v=TEXT (503 with Retry-After: TEXT the first time, then 200), /cookies/N (200 with N
cookies of names never set before), /headers/N (as /cookies/N, each header named X-Not-Cookie),
/slow-chain/N/MS (after MS ms, a redirect to
/slow-chain/N-1/MS; at 0 a 200), /big-header (200 with a header line of 200 kB), /hang (never
answers; notes when the client goes away), /world/MS (200 after MS ms).
"""

import http.server
import os
import select
import socket
import ssl
import subprocess
import threading
import time
import urllib.parse

CODES = [301, 302, 303, 307, 308]


class Counter:
    """Requests in progress, overall and per host, and the most seen at once."""

    def __init__(self):
        self.lock = threading.Lock()
        self.now = 0
        self.most = 0
        self.per_host = {}
        self.most_per_host = {}
        self.requests = []  # (host, path, headers) in the order they came
        self.arrivals = []  # (host, port, path, headers) in the order they came
        self.cookies_set = 0
        self.connections = 0
        self.hung = 0  # /hang requests whose client is still there
        self.hang_seen = threading.Condition(self.lock)

    def enter(self, host, path, headers, port=None):
        with self.lock:
            self.arrivals.append((host, port, path, headers))
            self.now += 1
            self.most = max(self.most, self.now)
            n = self.per_host.get(host, 0) + 1
            self.per_host[host] = n
            self.most_per_host[host] = max(self.most_per_host.get(host, 0), n)
            self.requests.append((host, path, headers))

    def leave(self, host):
        with self.lock:
            self.now -= 1
            self.per_host[host] -= 1


def make_handler(counter, stopping, retries):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True  # a head and its body in one segment, no 40 ms stall

        def log_message(self, *args):
            pass

        def setup(self):
            super().setup()
            with counter.lock:
                counter.connections += 1

        def answer(self, code, headers=(), body=b"ok"):
            self.send_response(code)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            # Done before the answer goes out: once it is there the client may send its next
            # request, which must not find this one still counted.
            self.finished_request()
            self.end_headers()
            self.wfile.write(body)

        def answer_many(self, name, first, count):
            """200 with `count` header lines `name`: cN=N; Path=/, N from `first`, written at
            once: send_header line by line would cost the server more than the client."""
            lines = "".join("%s: c%d=%d; Path=/\r\n" % (name, i, i)
                            for i in range(first, first + count))
            self.finished_request()
            self.wfile.write(("HTTP/1.1 200 OK\r\n%sContent-Length: 2\r\n\r\nok" %
                              lines).encode())

        def finished_request(self):
            if not self.counted_out:
                self.counted_out = True
                counter.leave(self.server.server_address[0])

        def hang(self):
            with counter.lock:
                counter.hung += 1
                counter.hang_seen.notify_all()
            try:
                while not stopping.is_set():
                    readable, _, _ = select.select([self.connection], [], [], 0.05)
                    if readable and not self.connection.recv(1, socket.MSG_PEEK):
                        break  # the client closed its end
            except OSError:
                pass
            with counter.lock:
                counter.hung -= 1
                counter.hang_seen.notify_all()
            self.close_connection = True

        def do_GET(self):
            host = self.server.server_address[0]
            url = urllib.parse.urlsplit(self.path)
            parts = url.path.strip("/").split("/")
            query = urllib.parse.parse_qs(url.query)
            counter.enter(host, self.path, dict(self.headers), self.server.server_address[1])
            self.counted_out = False
            try:
                self.route(parts, query)
            finally:
                self.finished_request()

        def route(self, parts, query):
            scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
            base = "%s://%s:%d" % (scheme, *self.server.server_address[:2])
            kind = parts[0]
            if kind == "ok":
                self.answer(200)
            elif kind in ("slow", "world"):
                time.sleep(int(parts[1]) / 1000)
                self.answer(200)
            elif kind == "status":
                self.answer(int(parts[1]))
            elif kind == "redirect":
                self.answer(int(parts[1]), [("Location", query["to"][0])])
            elif kind == "chain":
                n = int(parts[1])
                to = base + ("/chain/%d" % (n - 1) if n > 1 else "/ok")
                self.answer(CODES[n % len(CODES)], [("Location", to)])
            elif kind == "loop":
                self.answer(302, [("Location", "/loop")])
            elif kind == "set-cookie":
                self.answer(200, [("Set-Cookie", "visit=1; Path=/")])
            elif kind == "need-cookie":
                self.answer(200 if "visit=1" in self.headers.get("Cookie", "") else 403)
            elif kind == "retry":
                key = (self.server.server_address, self.path)
                first = key not in retries
                retries.add(key)
                if first:
                    self.answer(503, [("Retry-After", parts[1])])
                else:
                    self.answer(200)
            elif kind == "retry-after":
                key = (self.server.server_address, self.path)
                first = key not in retries
                retries.add(key)
                if first:
                    self.answer(503, [("Retry-After", query.get("v", [""])[0])])
                else:
                    self.answer(200)
            elif kind in ("cookies", "headers"):
                with counter.lock:
                    first = counter.cookies_set
                    counter.cookies_set += int(parts[1])
                self.answer_many("Set-Cookie" if kind == "cookies" else "X-Not-Cookie", first,
                                 int(parts[1]))
            elif kind == "slow-chain":
                n, ms = int(parts[1]), int(parts[2])
                time.sleep(ms / 1000)
                if n == 0:
                    self.answer(200)
                else:
                    self.answer(302, [("Location", "%s/slow-chain/%d/%d" % (base, n - 1, ms))])
            elif kind == "big-header":
                self.answer(200, [("X-Big", "x" * 200_000)])
            elif kind == "hang":
                self.hang()
            else:
                self.answer(404)

    return Handler


class World:
    """Servers started on demand; every one stopped by close()."""

    def __init__(self):
        self.counter = Counter()
        self.stopping = threading.Event()
        self.retries = set()
        self.servers = []

    def serve(self, address="127.0.0.1", context=None):
        """Starts a server on `address` (TLS with `context`); returns its base URL."""
        server_class = http.server.ThreadingHTTPServer
        if ":" in address:
            server_class = type("Server6", (http.server.ThreadingHTTPServer,),
                                {"address_family": socket.AF_INET6})
        server = server_class(
            (address, 0), make_handler(self.counter, self.stopping, self.retries))
        server.daemon_threads = True
        server.handle_error = lambda request, address: None  # a client gone is no news here
        server.request_queue_size = 256
        scheme = "http"
        if context is not None:
            server.socket = context.wrap_socket(server.socket, server_side=True)
            scheme = "https"
        # A connection the client resets between the server's select and its accept would leave
        # a blocking accept waiting for the next, and close() waiting for it forever.
        server.socket.settimeout(1)
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                         daemon=True).start()
        self.servers.append(server)
        host = "[%s]" % address if ":" in address else address
        return "%s://%s:%d" % (scheme, host, server.server_address[1])

    def close(self):
        self.stopping.set()
        for server in self.servers:
            server.shutdown()
            server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


# How a new key is asked of `openssl req`, by kind. The Windows tool under Wine gets RSA: Wine's
# crypt32 finds an ECDSA signature invalid when its r or s is shorter than the curve's size (one
# certificate in about 128), so its chains would fail at random.
NEW_KEY = {"ec": ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"],
           "rsa": ["-newkey", "rsa:2048"]}
DEFAULT_KEY = "rsa" if os.environ.get("LINKCASTER_CLI_ON_WINDOWS") else "ec"


def make_authority(directory, name, key=DEFAULT_KEY):
    """A certificate authority in `directory`: NAME-ca.pem and NAME-ca.key."""
    openssl("req", "-x509", *NEW_KEY[key],
            "-nodes", "-keyout", name + "-ca.key", "-out", name + "-ca.pem", "-days", "2",
            "-subj", "/CN=Linkcaster test CA " + name,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign", cwd=directory)
    return os.path.join(directory, name + "-ca.pem")


def server_context(directory, authority, name, host="127.0.0.1", key=DEFAULT_KEY):
    """A TLS context whose certificate, for `host` (an IP address or a DNS name), `authority`
    signed."""
    openssl("req", *NEW_KEY[key], "-nodes",
            "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + host,
            cwd=directory)
    kind = "IP" if host.replace(".", "").isdigit() else "DNS"
    with open(os.path.join(directory, name + ".ext"), "w") as ext:
        ext.write("subjectAltName=%s:%s\nextendedKeyUsage=serverAuth\n" % (kind, host))
    openssl("x509", "-req", "-in", name + ".csr", "-CA", authority + "-ca.pem", "-CAkey",
            authority + "-ca.key", "-CAcreateserial", "-out", name + ".pem", "-days", "2",
            "-extfile", name + ".ext", cwd=directory)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, name + ".pem"),
                            os.path.join(directory, name + ".key"))
    return context
