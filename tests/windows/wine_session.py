"""What the scripts that meet the Windows build as a user does start with, and stop: a loopback
server of their own, a work folder, and a fresh Wine prefix in it, started and settled before any
program runs; a window manager when the window is to be seen.

    with WineSession(args.wine_run, "linkcaster-wine-") as session:
        session.write_link_database(args.mkdb, path)   # three templates on the loopback server
        session.start_wine()
        session.start_window_manager(display.Display())
        session.program = subprocess.Popen(...)        # killed on the way out if still going

Leaving the `with` stops the program, the window manager, the prefix's server and the loopback
server, and removes the folder.
"""
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import time

WAIT = 90.0  # seconds: a fresh Wine prefix takes some to start a program
POLL = 0.2
# A service's page whose link to the domain its script draws: its HTML has none.
SCRIPT_PAGE = (b"<!DOCTYPE html><title>x</title><div id='app'></div><script>"
               b"document.getElementById('app').innerHTML = "
               b"\"<a href='http://example.com/'>js link</a>\";</script>")


def wait_for(what, check, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(POLL)
    raise AssertionError("timed out waiting for " + what)


class Handler(http.server.BaseHTTPRequestHandler):
    """Records each path asked for; /fail... answers 500, /script... SCRIPT_PAGE, anything else
    200 "ok". A post is recorded as "POST PATH" and answered 200."""

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        with self.server.lock:
            self.server.paths.append("POST " + self.path)
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        with self.server.lock:
            self.server.paths.append(self.path)
        if self.path.startswith("/fail"):
            self.send_error(500)
            return
        body, kind = b"ok", "text/plain"
        if self.path.startswith("/script"):
            body, kind = SCRIPT_PAGE, "text/html; charset=utf-8"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class WineSession:
    def __init__(self, wine_run, work_prefix):
        self.wine_run = wine_run
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.server.paths = []
        self.server.lock = threading.Lock()
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.work = tempfile.mkdtemp(prefix=work_prefix)
        self.env = dict(os.environ, WINEPREFIX=os.path.join(self.work, "prefix"),
                        LINKCASTER_WINE_LOCPATH=os.path.join(self.work, "locales"))
        self.program = None
        self.manager = None
        self.wine_started = False

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        if self.program is not None:
            self.program.kill()
            self.program.wait()
        if self.manager is not None:
            self.manager.terminate()
            self.manager.wait()
        if self.wine_started:
            subprocess.run(["wineserver", "-k"], env=self.env)
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.work, ignore_errors=True)
        return False

    def paths(self):
        """The paths the loopback server was asked for, in order."""
        with self.server.lock:
            return list(self.server.paths)

    def forget_paths(self):
        with self.server.lock:
            self.server.paths.clear()

    def write_link_database(self, mkdb, path, pages=("/ok", "/fail", "/ok2")):
        """A link database at `path` of templates PAGE?d=DOMAIN on the loopback server, sent in
        the order of `pages`."""
        self.write_templates(mkdb, path, [self.base + page + "?d=@#$@#$" for page in pages])

    def write_templates(self, mkdb, path, templates):
        """A link database at `path` of `templates`, sent in their order."""
        listing = os.path.join(self.work, "templates.txt")
        with open(listing, "w") as f:
            for i, template in enumerate(templates):
                f.write("%d\t%s\n" % (len(templates) - i, template))
        subprocess.run([mkdb, "--force", listing, path], check=True, stdout=subprocess.DEVNULL)

    def start_wine(self):
        """The prefix's own server first, settled by a program whose output goes nowhere: the
        services the first program of a prefix starts keep its streams open (see
        cmake/wine-run.sh)."""
        os.makedirs(self.env["WINEPREFIX"])
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        self.wine_started = True
        subprocess.run([self.wine_run, "cmd", "/c", "exit"], env=self.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=WAIT)

    def start_window_manager(self, x):
        """openbox on the display `x`, once it says it manages it."""
        self.manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        supporting = x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        wait_for("the window manager",
                 lambda: x.screen().root.get_full_property(supporting, 0) is not None)
