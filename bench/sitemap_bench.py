"""Reading a site's sitemaps and choosing what changed, against a large ledger.

Usage: sitemap_bench.py CLI MKDB [PAIRS]

Site (on loopback): robots.txt names a sitemap index of two gzip sitemaps of 50,000 pages each,
with lastmods; the key file holds the key; the IndexNow endpoint answers 200. The journal's ledger
first holds 1,000,000 entries of other pages at the same endpoint. The first run sends the
100,000 pages (10 requests); the journal is then moved 20 minutes back, and the second run, with
nothing changed, reads the sitemaps, looks up each page in the ledger, and sends nothing. The
second run is measured PAIRS times (default 5), alternating with curl and gzip fetching and
unpacking the same three files, the least a script doing the same would do, and with the same
run of a plain template over the same journal (what the run costs without the site): wall time
and peak resident size of each, the medians and the ratio of the medians. Run it under `taskset -c 0,1`
and without.
"""

import gzip
import http.server
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

KEY = "k1234567-bench"
NS = "http://www.sitemaps.org/schemas/sitemap/0.9"
PAGES_PER_SITEMAP = 50_000
LEDGER_ENTRIES = 1_000_000


def measure(command, **kwargs):
    """Wall seconds, peak MB and standard output of `command`, started by GNU time."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name, *command],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
        wall = time.monotonic() - start
        kilobytes = int(peak.read().split()[-1])
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (command[0], done.stderr))
    return wall, kilobytes / 1024, done.stdout


class Site:
    def __init__(self, files):
        self.files = files
        self.posted = 0
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def reply(self, status, body):
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                body = site.files.get(self.path)
                self.reply(200 if body is not None else 404, body or b"no")

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                site.posted += len(json.loads(body)["urlList"])
                self.reply(200, b"")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]


def sitemap(base, first):
    entries = "".join("<url><loc>%s/blog/page/%d</loc><lastmod>2026-12-%02dT10:00:00Z</lastmod>"
                      "</url>" % (base, i, 1 + i % 28) for i in range(first, first + PAGES_PER_SITEMAP))
    return gzip.compress(('<?xml version="1.0"?><urlset xmlns="%s">%s</urlset>' %
                          (NS, entries)).encode())


def fill_ledger(journal, endpoint):
    now = int(time.time() * 1000) - 86_400_000
    with sqlite3.connect(journal) as db:
        db.execute("INSERT INTO ledger_endpoints(address) VALUES (?) ON CONFLICT DO NOTHING",
                   (endpoint,))
        (eid,) = db.execute("SELECT id FROM ledger_endpoints WHERE address = ?",
                            (endpoint,)).fetchone()
        db.executemany(
            "INSERT INTO ledger(page, endpoint, first_at, last_at, last_status, attempts, "
            "sent_lastmod, accepted_at, accepted_status, accepted_lastmod) "
            "VALUES (?, ?, ?, ?, 200, 1, ?, ?, 200, ?)",
            (("http://127.0.0.1:1/other/%d" % i, eid, now, now, now, now, now)
             for i in range(LEDGER_ENTRIES)))
    db.close()


def age(journal, ms):
    with sqlite3.connect(journal) as db:
        db.execute("UPDATE ledger SET last_at = last_at - ?1, accepted_at = accepted_at - ?1",
                   (ms,))
        db.execute("UPDATE indexnow_urls SET at = at - ?1", (ms,))
    db.close()


def main():
    cli, mkdb = sys.argv[1], sys.argv[2]
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    for name in [n for n in os.environ if n.lower().endswith("_proxy")]:
        del os.environ[name]
    site = Site({})
    site.files.update({
        "/robots.txt": ("Sitemap: %s/index.xml\n" % site.url).encode(),
        "/index.xml": ('<sitemapindex xmlns="%s"><sitemap><loc>%s/a.xml.gz</loc></sitemap>'
                       '<sitemap><loc>%s/b.xml.gz</loc></sitemap></sitemapindex>' %
                       (NS, site.url, site.url)).encode(),
        "/a.xml.gz": sitemap(site.url, 0),
        "/b.xml.gz": sitemap(site.url, PAGES_PER_SITEMAP),
        "/%s.txt" % KEY: KEY.encode(),
    })
    with tempfile.TemporaryDirectory() as scratch:
        listing = os.path.join(scratch, "links.txt")
        endpoint = "indexnow:%s/indexnow" % site.url
        with open(listing, "w") as out:
            out.write("1\t%s\n" % endpoint)
        db = os.path.join(scratch, "links.mdb")
        subprocess.run([mkdb, "--force", listing, db], check=True, capture_output=True)
        journal = os.path.join(scratch, "journal.sqlite3")
        run = [cli, "--mode", "modern", "--journal", journal, "--db", db, "--site-url",
               site.url + "/", "--indexnow-key", KEY, "--reason", "x.cn"]
        # The journal's schema, then the ledger's other entries.
        subprocess.run([cli, "--mode", "modern", "--journal", journal, "--db", db, "x.cn"],
                       check=True, capture_output=True)
        fill_ledger(journal, endpoint)
        print("sitemaps: 2 x %d pages, %d KB gzip; ledger: %d entries" %
              (PAGES_PER_SITEMAP, (len(site.files["/a.xml.gz"]) * 2) // 1000, LEDGER_ENTRIES))
        wall, peak, out = measure(run)
        print("first run: %.2f s, %.1f MB peak, %d pages sent; %s" %
              (wall, peak, site.posted, out.split("\t")[-2] if "\t" in out else out))
        age(journal, 20 * 60_000)
        site.posted = 0
        ours, theirs = [], []
        peer = ["sh", "-c", "curl -s %s/robots.txt %s/index.xml >/dev/null && "
                "curl -s %s/a.xml.gz | gzip -dc >/dev/null && "
                "curl -s %s/b.xml.gz | gzip -dc >/dev/null" % ((site.url,) * 4)]
        # The same tool and journal with a plain template: the run's cost without the site.
        plain_db = os.path.join(scratch, "plain.mdb")
        with open(listing, "w") as out:
            out.write("1\t%s/robots.txt\n" % site.url)
        subprocess.run([mkdb, "--force", listing, plain_db], check=True, capture_output=True)
        plain = [cli, "--mode", "modern", "--journal", journal, "--db", plain_db, "x.cn"]
        baseline = []
        for _ in range(pairs):
            ours.append(measure(run))
            theirs.append(measure(peer))
            baseline.append(measure(plain))
        reason = ours[-1][2].strip().split("\t")[-2]
        print("second run, nothing changed: %d pages sent; %s" % (site.posted, reason))
        mine = statistics.median(w for w, _, _ in ours)
        peers = statistics.median(w for w, _, _ in theirs)
        print("second run: median %.3f s (%s), peak %.1f MB (largest)" %
              (mine, ", ".join("%.3f" % w for w, _, _ in ours), max(p for _, p, _ in ours)))
        base = statistics.median(w for w, _, _ in baseline)
        print("the same run of a plain template, no site read: median %.3f s, peak %.1f MB; "
              "reading, diffing and choosing: %.3f s" %
              (base, max(p for _, p, _ in baseline), mine - base))
        print("curl + gzip, the same files: median %.3f s, peak %.1f MB" %
              (peers, max(p for _, p, _ in theirs)))
        print("ratio (ours / curl + gzip): %.1f" % (mine / peers))


if __name__ == "__main__":
    main()
