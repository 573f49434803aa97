"""Announcing what changed, as the user gets it: the site's sitemaps read through linkcaster-cli,
the ledger in the journal, and what a loopback IndexNow endpoint is sent run after run.

Usage: sitemap_run_test.py CLI MKDB
"""

import gzip
import http.server
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from announce_run_test import ServicesTest  # noqa: E402

CLI = None
LIMIT = 60  # seconds any one program run may take
KEY = "k1234567-abc"
NS = "http://www.sitemaps.org/schemas/sitemap/0.9"
MINUTE_MS = 60_000
DAY_MS = 24 * 60 * MINUTE_MS


def urlset(pages):
    """A sitemap of (url, lastmod or None)."""
    entries = "".join("<url><loc>%s</loc>%s</url>" % (u, "<lastmod>%s</lastmod>" % m if m else "")
                      for u, m in pages)
    return ('<?xml version="1.0"?><urlset xmlns="%s">%s</urlset>' % (NS, entries)).encode()


def sitemap_index(urls):
    entries = "".join("<sitemap><loc>%s</loc></sitemap>" % u for u in urls)
    return ('<sitemapindex xmlns="%s">%s</sitemapindex>' % (NS, entries)).encode()


class EndlessRobots:
    """A server whose every answer is a robots.txt that never ends, until its client goes."""

    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path != "/robots.txt":
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.end_headers()  # no length: the body runs until the connection closes
                deadline = time.monotonic() + LIMIT
                try:
                    while time.monotonic() < deadline:
                        self.wfile.write(b"Disallow: /private/\n" * 4096)
                except OSError:
                    pass  # the client stopped reading, as it should
                self.close_connection = True

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05},
                         daemon=True).start()
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Changes(ServicesTest):
    def cli(self, *args):
        done = subprocess.run([CLI, "--journal", self.journal, *args], capture_output=True,
                              timeout=LIMIT, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.last_err = done.stderr
        return done.stdout

    def run_rows(self, site, *options):
        out = self.cli("--mode", "modern", "--json", "--reason", "--db",
                       self.database(["indexnow:" + site.url + "/indexnow"]), "--site-url",
                       site.url + "/blog/", "--indexnow-key", KEY, *options, "--", "x.cn")
        return [json.loads(line) for line in out.splitlines()]

    def posted(self, site):
        """Each post's urlList, in order, and the posts forgotten."""
        with site.lock:
            posts = [r for r in site.requests if r[0] == "POST"]
            site.requests.clear()
        return [json.loads(body)["urlList"] for _, _, _, body in posts]

    def age(self, ms):
        """Moves every time the journal keeps `ms` into the past, as if runs were that long ago."""
        with sqlite3.connect(self.journal) as db:
            db.execute("UPDATE ledger SET first_at = first_at - ?1, last_at = last_at - ?1, "
                       "accepted_at = accepted_at - ?1", (ms,))
            db.execute("UPDATE indexnow_urls SET at = at - ?1", (ms,))
        db.close()

    def ledger(self):
        return [json.loads(line) for line in self.cli("--ledger", "--json").splitlines()]

    def test_three_runs_send_every_page_then_none_then_exactly_the_three_changed(self):
        site = self.service({})
        blog = site.url + "/blog/"
        pages = [(blog + "p%d" % i, "2026-12-0%dT10:00:00Z" % (1 + i % 9)) for i in range(10)]
        outside = [(site.url + "/shop/item", None), ("http://other.example/blog/x", None),
                   (blog + "p1#comments", None)]

        def publish(pages):
            site.replies.update({
                "/robots.txt": [(200, {}, ("Sitemap: %s/index.xml\n" % site.url).encode())],
                "/index.xml": [(200, {}, sitemap_index([site.url + "/a.xml.gz",
                                                        site.url + "/b.xml"]))],
                "/a.xml.gz": [(200, {"Content-Type": "application/gzip"},
                               gzip.compress(urlset(pages[:6] + outside)))],
                # Compressed in transit rather than as a file.
                "/b.xml": [(200, {"Content-Encoding": "gzip"}, gzip.compress(urlset(pages[6:])))],
                "/blog/%s.txt" % KEY: [(200, {}, KEY.encode())],
                "/indexnow": [(200, {}, b"")],
            })

        publish(pages)
        rows = self.run_rows(site)
        self.assertEqual((rows[0]["ok"], rows[0]["class"]), (True, "ok"), rows)
        self.assertEqual(self.posted(site), [[u for u, _ in pages]])
        self.assertIn("pages: 10 sent; 10 new, 0 changed, 0 unchanged, 3 left out", rows[0]["reason"])
        self.assertIn("1 pages left out, not on the site's host (such as http://other.example/blog/x)",
                      rows[0]["reason"])
        self.assertIn("1 pages left out, outside the key file's directory (such as %s/shop/item)"
                      % site.url, rows[0]["reason"])
        self.assertIn("1 pages named more than once, sent once", rows[0]["reason"])
        # The run's summary line counts them too.
        self.assertIn("; IndexNow pages: 10 new, 0 changed, 0 unchanged, 3 left out\n",
                      self.last_err)

        self.age(20 * MINUTE_MS)
        rows = self.run_rows(site)
        self.assertEqual((rows[0]["ok"], rows[0]["class"]), (False, "skipped"), rows)
        self.assertIn("none of the 10 pages is new or changed", rows[0]["reason"])
        self.assertEqual(self.posted(site), [])

        changed = {1, 4, 8}
        publish([(u, "2027-01-01T00:00:00+01:00" if i in changed else m)
                 for i, (u, m) in enumerate(pages)])
        self.age(20 * MINUTE_MS)
        rows = self.run_rows(site)
        self.assertTrue(rows[0]["ok"], rows)
        self.assertEqual(self.posted(site), [[pages[i][0] for i in sorted(changed)]])
        self.assertIn("3 sent; 0 new, 3 changed, 7 unchanged", rows[0]["reason"])

        # The ledger lists what the endpoint saw, and no page it never got.
        entries = self.ledger()
        self.assertEqual(sorted(e["page"] for e in entries), sorted(u for u, _ in pages))
        for e in entries:
            i = int(e["page"].rsplit("p", 1)[1])
            self.assertEqual(e["endpoint"], "indexnow:%s/indexnow" % site.url)
            self.assertEqual((e["attempts"], e["last_status"], e["accepted_status"]),
                             (2 if i in changed else 1, 200, 200), e)
            self.assertEqual(e["sent_lastmod"], "2026-12-31T23:00:00.000Z" if i in changed
                             else pages[i][1].replace(":00Z", ":00.000Z"))
        # The same, as a file another program reads.
        csv = os.path.join(self.dir.name, "ledger.csv")
        self.cli("--ledger", "--format", "csv", "--output", csv)
        with open(csv, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertTrue(lines[0].startswith("endpoint,page,first_submitted,last_submitted"))
        self.assertEqual(len(lines), 11)

    def test_a_page_answered_202_goes_again_a_day_later_and_not_after_a_200(self):
        site = self.service({
            "/blog/%s.txt" % KEY: [(200, {}, KEY.encode())],
            "/indexnow": [(202, {}, b""), (200, {}, b"")],
        })
        page = site.url + "/blog/a"
        site.replies["/blog/sitemap.txt"] = [(200, {}, (page + "\n").encode())]
        sitemap = ["--sitemap", site.url + "/blog/sitemap.txt"]
        rows = self.run_rows(site, *sitemap)
        self.assertEqual(rows[0]["class"], "pending", rows)
        self.age(60 * MINUTE_MS)
        rows = self.run_rows(site, *sitemap)
        self.assertEqual(rows[0]["class"], "skipped", rows)  # within the day: not yet
        self.age(DAY_MS)
        rows = self.run_rows(site, *sitemap)
        self.assertEqual(rows[0]["class"], "ok", rows)
        self.assertIn("1 pages still pending (202) after a day are sent again", rows[0]["reason"])
        self.age(2 * DAY_MS)
        rows = self.run_rows(site, *sitemap)
        self.assertEqual(rows[0]["class"], "skipped", rows)
        self.assertEqual(self.posted(site), [[page], [page]])
        # --all sends it once more, however unchanged.
        self.age(20 * MINUTE_MS)
        rows = self.run_rows(site, *sitemap, "--all")
        self.assertEqual(self.posted(site), [[page]])

    def test_a_refused_page_waits_until_it_changes(self):
        site = self.service({
            "/blog/%s.txt" % KEY: [(200, {}, KEY.encode())],
            "/indexnow": [(422, {}, b"")],
        })
        page = site.url + "/blog/a"
        site.replies["/blog/sitemap.xml"] = [(200, {}, urlset([(page, "2026-12-01")]))]
        self.run_rows(site)
        self.age(20 * MINUTE_MS)
        rows = self.run_rows(site)
        self.assertEqual(rows[0]["class"], "skipped", rows)
        self.assertIn("1 pages refused before (status 400, 403 or 422)", rows[0]["reason"])
        site.replies["/blog/sitemap.xml"] = [(200, {}, urlset([(page, "2026-12-02")]))]
        self.run_rows(site)
        self.assertEqual(self.posted(site), [[page], [page]])

    def test_pages_without_a_lastmod_are_told_changed_by_their_content(self):
        site = self.service({"/blog/%s.txt" % KEY: [(200, {}, KEY.encode())],
                             "/indexnow": [(200, {}, b"")],
                             "/blog/a": [(200, {}, b"first")], "/blog/b": [(200, {}, b"same")]})
        pages = [site.url + "/blog/a", site.url + "/blog/b"]
        site.replies["/blog/sitemap.xml"] = [(200, {}, ("\n".join(pages) + "\n").encode())]
        self.run_rows(site, "--changed-by", "content")
        site.replies["/blog/a"] = [(200, {}, b"second")]
        self.age(20 * MINUTE_MS)
        self.run_rows(site, "--changed-by", "content")
        self.age(20 * MINUTE_MS)
        rows = self.run_rows(site)  # without it, a page with no lastmod stays as it was taken
        self.assertEqual(rows[0]["class"], "skipped", rows)
        self.assertEqual(self.posted(site), [pages, [pages[0]]])

    def test_pings_go_only_when_the_feed_changed(self):
        def feed(newest):
            return ('<rss version="2.0"><channel><item><link>http://x/1</link><pubDate>%s'
                    '</pubDate></item></channel></rss>' % newest).encode()
        ok = (200, {}, b'<?xml version="1.0"?><methodResponse><params><param><value><struct>'
                       b'<member><name>flerror</name><value><boolean>0</boolean></value></member>'
                       b'</struct></value></param></params></methodResponse>')
        site = self.service({"/feed.xml": [(200, {}, feed("Mon, 28 Dec 2026 10:00:00 GMT"))],
                             "/rpc": [ok], "/hub": [(204, {}, b"")]})
        db = self.database(["xmlrpc:%s/rpc" % site.url, "websub:%s/hub" % site.url])

        def ping(*options):
            out = self.cli("--mode", "modern", "--json", "--reason", "--db", db, "--feed",
                           site.url + "/feed.xml", *options, "--", "x.cn")
            return [(r["ok"], r["class"]) for r in map(json.loads, out.splitlines())]

        def pinged():
            # A run's two rows are in flight together, so their order at the server is not fixed.
            with site.lock:
                paths = sorted(r[1] for r in site.requests if r[0] == "POST")
                site.requests.clear()
            return paths
        # The first ping is kept; the second compares the feed with what it can tell of it.
        ping()
        ping()
        self.assertEqual(pinged(), ["/hub", "/hub", "/rpc", "/rpc"])
        self.assertEqual(ping(), [(False, "skipped"), (False, "skipped")])
        self.assertEqual(pinged(), [])
        site.replies["/feed.xml"] = [(200, {}, feed("Tue, 29 Dec 2026 10:00:00 GMT"))]
        self.assertEqual(ping(), [(True, "ok"), (True, "ok")])
        self.assertEqual(ping("--all"), [(True, "ok"), (True, "ok")])
        self.assertEqual(pinged(), ["/hub", "/hub", "/rpc", "/rpc"])

    def test_a_run_without_announcing_templates_reads_nothing_of_the_site(self):
        site = self.service({"/ok": [(200, {}, b"")]})
        self.cli("--mode", "modern", "--db", self.database([site.url + "/ok"]), "--site-url",
                 site.url + "/", "--indexnow-key", KEY, "--feed", site.url + "/feed.xml", "x.cn")
        self.assertEqual([r[1] for r in site.requests], ["/ok"])

    def test_a_new_key_and_its_file_serve_a_run(self):
        site = self.service({"/indexnow": [(200, {}, b"")]})
        key_file = os.path.join(self.dir.name, "key.txt")
        out = self.cli("--indexnow-new-key", "--site-url", site.url + "/", "--output", key_file)
        key = out.splitlines()[0].split(": ")[1]
        self.assertRegex(key, r"^[a-z0-9]{32}$")
        self.assertIn("upload it so that %s/%s.txt serves it" % (site.url, key), out)
        with open(key_file, "rb") as f:
            site.replies["/%s.txt" % key] = [(200, {}, f.read())]
        done = subprocess.run([CLI, "--journal", self.journal, "--indexnow-new-key", "--output",
                               key_file], capture_output=True, timeout=LIMIT, text=True)
        self.assertEqual(done.returncode, 1)  # an existing file is kept without --force
        self.assertIn("exists; use --force", done.stderr)
        out = self.cli("--mode", "modern", "--json", "--db",
                       self.database(["indexnow:" + site.url + "/indexnow"]), "--site-url",
                       site.url + "/", "--indexnow-key", key, "--", "x.cn")
        self.assertEqual(json.loads(out.splitlines()[0])["class"], "ok", out)
        self.assertEqual(self.posted(site), [[site.url + "/"]])

    def test_hostile_sites_end_in_a_reason_within_bounds(self):
        site = self.service({"/blog/%s.txt" % KEY: [(200, {}, KEY.encode())],
                             "/indexnow": [(200, {}, b"")]})
        # 51 MiB of blanks inside a sitemap of one page: some 50 KiB on the wire.
        site.replies["/bomb.xml.gz"] = [(200, {}, gzip.compress(
            urlset([(site.url + "/blog/a", None)])[:-len(b"</urlset>")] +
            b" " * (51 * 1024 * 1024) + b"</urlset>"))]
        started = time.monotonic()
        rows = self.run_rows(site, "--sitemap", site.url + "/bomb.xml.gz")
        self.assertIn("sitemap %s/bomb.xml.gz: stopped at 50 MiB" % site.url, rows[0]["reason"])
        self.assertEqual(self.posted(site), [[site.url + "/blog/a"]])

        robots = EndlessRobots()
        self.services.append(robots)
        out = self.cli("--mode", "modern", "--json", "--reason", "--db",
                       self.database(["indexnow:" + site.url + "/indexnow"]), "--site-url",
                       robots.url + "/", "--indexnow-key", KEY, "--skip-key-check", "--", "x.cn")
        row = json.loads(out.splitlines()[0])
        # robots.txt was read up to its bound and then SITE_URL/sitemap.xml was asked for.
        self.assertIn("sitemap %s/sitemap.xml answered status 404" % robots.url, row["reason"])
        self.assertLess(time.monotonic() - started, LIMIT)


if __name__ == "__main__":
    CLI, ServicesTest.mkdb = sys.argv[1], sys.argv[2]
    # Every service here is on loopback: no proxy of the environment may stand between.
    for name in [n for n in os.environ if n.lower().endswith("_proxy")]:
        del os.environ[name]
    unittest.main(argv=sys.argv[:1], verbosity=2)
