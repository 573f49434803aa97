"""Announcing as the user gets it: xmlrpc:, websub: and indexnow: templates and --check-site,
through linkcaster-cli against services of the test's own on loopback.

Usage: announce_run_test.py CLI MKDB
"""

import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse

CLI = None
LIMIT = 60  # seconds any one program run may take
KEY = "k1234567-abc"


def fault(text):
    return ("<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
            "<member><name>faultCode</name><value><int>-32601</int></value></member>"
            "<member><name>faultString</name><value><string>%s</string></value></member>"
            "</struct></value></fault></methodResponse>" % text).encode()


def answer(flerror, message):
    return ("<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>"
            "<member><name>flerror</name><value><boolean>%d</boolean></value></member>"
            "<member><name>message</name><value>%s</value></member>"
            "</struct></value></param></params></methodResponse>" % (flerror, message)).encode()


class Service:
    """A loopback server that answers each path from a list of (status, headers, body), the
    last one again once the list is used up, and records every request it gets."""

    def __init__(self, replies):
        self.replies = {path: list(answers) for path, answers in replies.items()}
        self.requests = []  # (method, path, headers, body)
        self.lock = threading.Lock()
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_one(self, method):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length) if length else b""
                path = urllib.parse.urlsplit(self.path).path
                with service.lock:
                    service.requests.append((method, self.path, dict(self.headers), body))
                    answers = service.replies.get(path, [(404, {}, b"no")])
                    status, headers, reply = answers.pop(0) if len(answers) > 1 else answers[0]
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def do_GET(self):
                self.handle_one("GET")

            def do_POST(self):
                self.handle_one("POST")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05},
                         daemon=True).start()
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]

    def posts(self, path=None):
        with self.lock:
            return [r for r in self.requests if r[0] == "POST" and (path is None or
                                                                     r[1] == path)]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ServicesTest(unittest.TestCase):
    """A folder and a journal of the test's own, and the services it starts, closed after it.
    `mkdb` is the linkcaster-mkdb that makes its link databases."""

    mkdb = None

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.journal = os.path.join(self.dir.name, "journal.sqlite3")
        self.services = []

    def tearDown(self):
        for service in self.services:
            service.close()
        self.dir.cleanup()

    def service(self, replies):
        service = Service(replies)
        self.services.append(service)
        return service

    def database(self, addresses):
        """A link database whose rows come in the order of `addresses`."""
        listing = os.path.join(self.dir.name, "links.txt")
        with open(listing, "w") as out:
            for i, address in enumerate(addresses):
                out.write("%d\t%s\n" % (len(addresses) - i, address))
        db = os.path.join(self.dir.name, "links.mdb")
        subprocess.run([self.mkdb, "--force", listing, db], check=True, capture_output=True)
        return db


class Announce(ServicesTest):
    def run_cli(self, addresses, *options, mode="modern"):
        done = subprocess.run(
            [CLI, "--mode", mode, "--json", "--reason", "--journal", self.journal, "--db",
             self.database(addresses), *options, "--", "x.cn"],
            capture_output=True, timeout=LIMIT, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return [json.loads(line) for line in done.stdout.splitlines()]

    def test_xmlrpc_pings_and_what_their_replies_mean(self):
        ok = (200, {"Content-Type": "text/xml"}, answer(0, "Thanks for the ping."))
        rpc = self.service({
            "/accepts": [ok],
            "/old": [(200, {}, fault("no such method")), ok],
            "/refuses": [(200, {}, answer(1, "Too many pings"))],
            "/broken": [(200, {}, b"<html><body>Welcome")],
        })
        rows = self.run_cli(["xmlrpc:" + rpc.url + p for p in
                             ("/accepts", "/old", "/refuses", "/broken")],
                            "--site-name", "X & Y", "--feed", "http://x.cn/feed.xml")
        self.assertEqual([(r["ok"], r["class"]) for r in rows],
                         [(True, "ok"), (True, "ok"), (False, "error"), (False, "error")])
        self.assertIn("weblogUpdates.ping after extendedPing failed (no such method)",
                      rows[1]["reason"])
        self.assertIn("the ping service refused: Too many pings", rows[2]["reason"])
        self.assertIn("not an XML-RPC response", rows[3]["reason"])
        method, _, headers, body = rpc.posts("/accepts")[0]
        self.assertEqual(headers["Content-Type"], "text/xml")
        self.assertEqual(body.decode(),
                         "<?xml version=\"1.0\"?>\n<methodCall><methodName>"
                         "weblogUpdates.extendedPing</methodName><params>"
                         "<param><value><string>X &amp; Y</string></value></param>"
                         "<param><value><string>http://x.cn/</string></value></param>"
                         "<param><value><string>http://x.cn/</string></value></param>"
                         "<param><value><string>http://x.cn/feed.xml</string></value></param>"
                         "</params></methodCall>\n")
        old = [b.decode() for _, _, _, b in rpc.posts("/old")]
        self.assertEqual(len(old), 2)
        self.assertIn("weblogUpdates.extendedPing", old[0])
        self.assertIn("<methodName>weblogUpdates.ping</methodName>", old[1])

    def test_websub_hub_gets_exactly_the_form(self):
        hub = self.service({"/hub": [(204, {}, b"")]})
        rows = self.run_cli(["websub:" + hub.url + "/hub", "websub:" + hub.url + "/hub"],
                            "--feed", "https://x.cn/feed?a=1&b=2")
        self.assertTrue(rows[0]["ok"], rows)
        _, _, headers, body = hub.posts()[0]
        self.assertEqual(headers["Content-Type"], "application/x-www-form-urlencoded")
        self.assertEqual(body, b"hub.mode=publish&hub.url=https%3A%2F%2Fx.cn%2Ffeed%3Fa%3D1%26b%3D2")
        # Without a feed there is nothing to publish, and the row says so.
        rows = self.run_cli(["websub:" + hub.url + "/hub"])
        self.assertFalse(rows[0]["ok"])
        self.assertIn("needs the site's feed URL", rows[0]["reason"])

    def site(self, key_body, extra=None):
        replies = {"/%s.txt" % KEY: [(200, {}, key_body)] if key_body is not None
                   else [(404, {}, b"not here")]}
        replies.update(extra or {})
        return self.service(replies)

    def urls_file(self, urls):
        path = os.path.join(self.dir.name, "urls.txt")
        with open(path, "w") as out:
            out.write("\n".join(urls) + "\n")
        return path

    def test_indexnow_posts_json_after_the_key_file_matches(self):
        site = self.site((KEY + "\n").encode(), {"/indexnow": [(202, {}, b"")]})
        urls = ["%s/page/%d" % (site.url, i) for i in range(10_001)]
        rows = self.run_cli(["indexnow:" + site.url + "/indexnow"], "--site-url", site.url + "/",
                            "--indexnow-key", KEY, "--urls", self.urls_file(urls))
        self.assertEqual((rows[0]["ok"], rows[0]["class"]), (True, "pending"))
        self.assertIn("in 2 requests", rows[0]["reason"])
        posts = site.posts("/indexnow")
        self.assertEqual(len(posts), 2)
        first, second = (json.loads(b) for _, _, _, b in posts)
        self.assertEqual(first["host"], "127.0.0.1")
        self.assertEqual(first["key"], KEY)
        self.assertEqual(first["keyLocation"], "%s/%s.txt" % (site.url, KEY))
        self.assertEqual(first["urlList"] + second["urlList"], urls)
        self.assertEqual(len(first["urlList"]), 10_000)
        self.assertTrue(posts[0][2]["Content-Type"].startswith("application/json"))
        # The key file was fetched once, before the first post.
        self.assertEqual([r[1] for r in site.requests][0], "/%s.txt" % KEY)

    def test_a_key_file_that_differs_or_is_missing_posts_nothing(self):
        for body, found in [(b"another-key", "it holds 'another-key'"),
                            (None, "it answered status 404")]:
            with self.subTest(found=found):
                site = self.site(body, {"/indexnow": [(200, {}, b"")]})
                rows = self.run_cli(["indexnow:" + site.url + "/indexnow"] * 2, "--site-url",
                                    site.url + "/", "--indexnow-key", KEY)
                for row in rows:
                    self.assertFalse(row["ok"])
                    self.assertIn("the key file %s/%s.txt does not hold the key: %s" %
                                  (site.url, KEY, found), row["reason"])
                self.assertEqual(site.posts(), [])
                self.assertEqual(len(site.requests), 1)

    def test_each_refusing_status_in_words(self):
        words = {400: "bad request", 403: "key not valid",
                 422: "URLs not on the host, or the key not matching",
                 429: "too many requests"}
        site = self.site(KEY.encode(), {"/s%d" % s: [(s, {}, b"")] for s in words})
        rows = self.run_cli(["indexnow:%s/s%d" % (site.url, s) for s in words], "--site-url",
                            site.url + "/", "--indexnow-key", KEY)
        for (status, meaning), row in zip(words.items(), rows):
            self.assertFalse(row["ok"])
            self.assertEqual(row["status"], status)
            self.assertTrue(row["reason"].startswith("status %d: %s" % (status, meaning)), row)
        self.assertEqual([r["class"] for r in rows],
                         ["rejected", "rejected", "rejected", "throttled"])

    def test_a_url_is_not_submitted_again_within_ten_minutes(self):
        site = self.site(KEY.encode(), {"/indexnow": [(200, {}, b"")]})
        template = ["indexnow:" + site.url + "/indexnow"]
        options = ["--site-url", site.url + "/", "--indexnow-key", KEY, "--urls"]
        a, b, c = (site.url + p for p in ("/a", "/b", "/c"))
        self.run_cli(template, *options, self.urls_file([a, b]))
        rows = self.run_cli(template, *options, self.urls_file([a, b, c]))
        self.assertTrue(rows[0]["ok"])
        self.assertIn("2 URLs left out, submitted to IndexNow less than 10 minutes ago",
                      rows[0]["reason"])
        rows = self.run_cli(template, *options, self.urls_file([a, c]))
        self.assertEqual((rows[0]["ok"], rows[0]["class"]), (False, "skipped"))
        lists = [json.loads(b)["urlList"] for _, _, _, b in site.posts()]
        self.assertEqual(lists, [[a, b], [c]])

    def test_a_retry_announces_the_pages_its_run_announced(self):
        site = self.site(KEY.encode(), {"/indexnow": [(500, {}, b""), (200, {}, b"")]})
        pages = [site.url + "/a", site.url + "/b"]
        rows = self.run_cli(["indexnow:" + site.url + "/indexnow"], "--site-url", site.url + "/",
                            "--indexnow-key", KEY, "--urls", self.urls_file(pages))
        self.assertFalse(rows[0]["ok"])
        os.remove(self.urls_file([]))  # the retry needs the journal alone
        done = subprocess.run([CLI, "--json", "--journal", self.journal, "--retry-failed", "last"],
                              capture_output=True, timeout=LIMIT, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(json.loads(done.stdout.splitlines()[0])["ok"], done.stdout)
        lists = [json.loads(b)["urlList"] for _, _, _, b in site.posts()]
        self.assertEqual(lists, [pages, pages])

    def test_a_retired_endpoint_is_not_contacted(self):
        # Any request would go to this proxy rather than to a name look-up: it must see none.
        proxy = self.service({})
        retired = "http://www.google.com/ping?sitemap=http://x.cn/sitemap.xml"
        # However the address spells it, as the one parse that sends it reads it.
        spelt = "http://www.google.com:080//./%70ing;x/?sitemap=http://x.cn/sitemap.xml"
        rows = self.run_cli([retired, "xmlrpc:http://www.bing.com/ping?sitemap=x", spelt],
                            "--proxy", proxy.url)
        self.assertEqual([(r["ok"], r["class"]) for r in rows],
                         [(False, "skipped"), (False, "skipped"), (False, "skipped")])
        self.assertTrue(rows[0]["reason"].startswith("retired by its operator in December 2023"))
        self.assertTrue(rows[1]["reason"].startswith("retired by its operator in May 2022"))
        self.assertEqual(proxy.requests, [])

    def test_check_site_reports_robots_noindex_and_the_key_file(self):
        site = self.site(b"wrong-key", {
            "/": [(200, {"Content-Type": "text/html"},
                   b"<html><head><meta name=\"robots\" content=\"noindex\"></head></html>")],
            "/robots.txt": [(200, {}, b"User-agent: *\nDisallow: /\n")],
        })
        done = subprocess.run([CLI, "--check-site", "--site-url", site.url + "/",
                               "--indexnow-key", KEY], capture_output=True, timeout=LIMIT,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(len(lines), 4, lines)
        self.assertEqual(lines[0], "site: %s/ answered status 200 at %s/ (not https, host "
                                   "127.0.0.1)" % (site.url, site.url))
        self.assertIn("disallows everything for all agents", lines[1])
        self.assertEqual(lines[2], "noindex: the page says noindex (meta robots)")
        self.assertIn("does not hold the key, it holds 'wrong-key'", lines[3])
        self.assertEqual([r[0] for r in site.requests], ["GET"] * 3)
        # The warning goes to standard error, and the exit status stays the report's.
        self.assertEqual(done.stderr, "linkcaster-cli: warning: the site forbids indexing: "
                                      "robots.txt disallows everything for all agents; the page "
                                      "says noindex; the key file does not hold the IndexNow "
                                      "key\n")
        site.close()
        self.services.remove(site)
        done = subprocess.run([CLI, "--check-site", "--site-url", site.url + "/"],
                              capture_output=True, timeout=LIMIT, text=True)
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertTrue(done.stdout.startswith("site: %s/ did not answer" % site.url))

    def test_check_site_says_what_it_read_and_whom_a_header_speaks_to(self):
        late = b"<html><body>" + b"x" * (1024 * 1024) + b"<meta name=robots content=noindex>"
        cases = [
            # (page, its headers, robots.txt, the robots line's end, the noindex line)
            (late, {}, b"\xef\xbb\xbfUser-agent: *\nDisallow: /\n",
             ": disallows everything for all agents",
             "noindex: the page does not say noindex in its first 1 MiB, all that is read"),
            (b"<html></html>", {"X-Robots-Tag": "otherbot: noindex, nofollow"},
             b"User-agent: *\nDisallow: /tmp\n", ": does not disallow everything",
             "noindex: the page does not say noindex; X-Robots-Tag says noindex to otherbot "
             "only"),
            (b"<html></html>", {"X-Robots-Tag": "googlebot: noindex"}, b"",
             ": does not disallow everything", "noindex: the page says noindex (X-Robots-Tag)"),
        ]
        for page, headers, robots, robots_end, noindex in cases:
            with self.subTest(noindex=noindex):
                site = self.site(None, {"/": [(200, headers, page)],
                                        "/robots.txt": [(200, {}, robots)]})
                done = subprocess.run([CLI, "--check-site", "--site-url", site.url + "/"],
                                      capture_output=True, timeout=LIMIT, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                lines = done.stdout.splitlines()
                self.assertTrue(lines[1].endswith(robots_end), lines)
                self.assertEqual(lines[2], noindex)


if __name__ == "__main__":
    CLI, ServicesTest.mkdb = sys.argv[1], sys.argv[2]
    # Every service here is on loopback: no proxy of the environment may stand between.
    for name in [n for n in os.environ if n.lower().endswith("_proxy")]:
        del os.environ[name]
    unittest.main(argv=sys.argv[:1], verbosity=2)
