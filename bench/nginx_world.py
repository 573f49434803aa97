"""nginx on loopback for the benchmarks: the peer server a user would put in front of a client.

nginx runs as this process's own child, with a configuration written into a scratch directory,
on one port of every address it is given, and is stopped by close(). It counts the connections
it accepted (stub_status), so that a benchmark tells how often a client connected.

Paths: /ok (200, "ok"), /cookies/60 (200 with 60 Set-Cookie lines of names never set before),
/headers/60 (the same 60 lines named X-Not-Cookie), /xmlrpc (any method: an XML-RPC success),
/indexnow (any method: 200), /KEY.txt (the key), /hang (never answers: nginx waits on a
listener that accepts nothing).
"""

import os
import shutil
import signal
import socket
import subprocess
import time
import urllib.request

XMLRPC_OK = ("<?xml version=\\\"1.0\\\"?><methodResponse><params><param><value><struct>"
             "<member><name>flerror</name><value><boolean>0</boolean></value></member>"
             "<member><name>message</name><value>Thanks for the ping.</value></member>"
             "</struct></value></param></params></methodResponse>")
INDEXNOW_KEY = "0123456789abcdef"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _locations(cookies):
    set_cookies = "".join('        add_header Set-Cookie "c%d_$request_id=v; Path=/";\n' % i
                          for i in range(cookies))
    other = "".join('        add_header X-Not-Cookie "c%d_$request_id=v; Path=/";\n' % i
                    for i in range(cookies))
    return """
    location = /ok {{ return 200 "ok"; }}
    location = /cookies/{n} {{
{set_cookies}        return 200 "ok";
    }}
    location = /headers/{n} {{
{other}        return 200 "ok";
    }}
    location = /xmlrpc {{ default_type text/xml; return 200 "{xmlrpc}"; }}
    location = /indexnow {{ return 200 "ok"; }}
    location = /{key}.txt {{ return 200 "{key}"; }}
    location = /hang {{
        proxy_pass http://hang;
        proxy_read_timeout 3600s;
    }}
""".format(n=cookies, set_cookies=set_cookies, other=other, xmlrpc=XMLRPC_OK, key=INDEXNOW_KEY)


class Nginx:
    """One nginx serving `hosts` (IPv4 addresses) on one port; TLS on `tls_host` when given
    (`tls` is (certificate file, key file))."""

    def __init__(self, hosts, workers=None, tls_host=None, tls=None):
        # As many workers as processors this process may use, up to four.
        workers = workers or min(4, len(os.sched_getaffinity(0)))
        self.dir = os.path.realpath(os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                                 "lc-nginx-%d" % os.getpid()))
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.port = free_port()
        self.status_port = free_port()
        # Accepts into its backlog and reads nothing: a request through it never gets an answer.
        self.black_hole = socket.socket()
        self.black_hole.bind(("127.0.0.1", 0))
        self.black_hole.listen(4096)
        listens = "".join("    listen %s:%d reuseport backlog=4096;\n" % (h, self.port)
                          for h in hosts)
        tls_server = ""
        if tls_host:
            tls_server = """
  server {{
    listen {host}:{port} ssl;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    keepalive_requests 1000000;
{locations}
  }}
""".format(host=tls_host, port=self.port, cert=tls[0], key=tls[1],
           locations=_locations(60))
        config = """
worker_processes {workers};
daemon off;
master_process on;
pid {dir}/nginx.pid;
error_log {dir}/error.log crit;
events {{ worker_connections 8192; multi_accept on; }}
http {{
  access_log off;
  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
  default_type text/plain;
  keepalive_requests 1000000;
  keepalive_timeout 300s;
  client_max_body_size 64m;
  client_body_buffer_size 64m;
  upstream hang {{ server 127.0.0.1:{hole}; }}
  server {{
{listens}{locations}
  }}
  server {{
    listen 127.0.0.1:{status};
    location = /status {{ stub_status; }}
  }}
{tls_server}
}}
""".format(workers=workers, dir=self.dir, hole=self.black_hole.getsockname()[1],
           listens=listens, locations=_locations(60), status=self.status_port,
           tls_server=tls_server)
        path = os.path.join(self.dir, "nginx.conf")
        with open(path, "w") as out:
            out.write(config)
        binary = shutil.which("nginx") or next(
            (p for p in ("/usr/sbin/nginx", "/sbin/nginx") if os.path.exists(p)), None)
        if binary is None:
            # Not in scripts/deps.sh: Debian's package starts a system service of its own.
            raise RuntimeError("nginx not found: apt-get install nginx-light (this benchmark "
                               "runs its own nginx on a loopback port; the system's is not used)")
        self.process = subprocess.Popen([binary, "-c", path, "-p", self.dir + "/"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while True:
            try:
                self.accepts()
                break
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("nginx did not start: %s" %
                                       self.process.stderr.read().decode(errors="replace"))
                time.sleep(0.05)

    def accepts(self):
        """Connections nginx has accepted on every server, its status requests left out."""
        with urllib.request.urlopen("http://127.0.0.1:%d/status" % self.status_port,
                                    timeout=5) as reply:
            text = reply.read().decode()
        accepted = int(text.splitlines()[2].split()[0])
        self._asked = getattr(self, "_asked", 0) + 1
        return accepted - self._asked

    def url(self, host, scheme="http"):
        return "%s://%s:%d" % (scheme, host, self.port)

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)  # nginx's fast shutdown
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.black_hole.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
