"""The modern run as the user gets it: linkcaster-cli --mode modern against loopback services.

Usage: modern_run_test.py CLI MKDB
LINKCASTER_CLI_ON_WINDOWS=1 in the environment: CLI is a Windows build, run under Wine.
"""

import calendar
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "support"))
import http_world  # noqa: E402

CLI = MKDB = None
LIMIT = 60  # seconds any one program run may take
ON_WINDOWS = os.environ.get("LINKCASTER_CLI_ON_WINDOWS") == "1"
# curl 7.88 over Schannel matches a certificate against its DNS names only, never an IP address.
TLS_HOST = "localhost" if ON_WINDOWS else "127.0.0.1"


class ModernRun(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.world = http_world.World()

    def tearDown(self):
        self.world.close()
        self.dir.cleanup()

    def database(self, addresses, name="links"):
        """A link database whose rows come in the order of `addresses`."""
        listing = os.path.join(self.dir.name, name + ".txt")
        with open(listing, "w") as out:
            for i, address in enumerate(addresses):
                if any(ord(ch) < 0x20 and ch != "\t" or ord(ch) == 0x7F for ch in address):
                    # A list holds other control characters only in its escaped form.
                    address = "".join("\\u%04x" % ord(ch) if ord(ch) < 0x20 or ord(ch) == 0x7F
                                      else "\\\\" if ch == "\\" else ch for ch in address)
                    out.write("\\")
                out.write("%d\t%s\n" % (len(addresses) - i, address))
        db = os.path.join(self.dir.name, name + ".mdb")
        subprocess.run([MKDB, "--force", listing, db], check=True, capture_output=True)
        return db

    def run_cli(self, addresses, *options, mode="modern", domain="x.cn", env=None):
        """The rows and standard error of a run over `addresses`."""
        # A journal of the test's own: a hold a server here asks for would outlive it in a shared
        # one, and a later test's server may get its port. Wine sets %LOCALAPPDATA% itself.
        if env is None:
            env = dict(os.environ, XDG_STATE_HOME=self.dir.name)
            if ON_WINDOWS:
                options = ("--journal", os.path.join(self.dir.name, "journal.sqlite3"), *options)
        done = subprocess.run(
            [CLI, "--mode", mode, "--json", "--db", self.database(addresses), *options, "--",
             domain], capture_output=True, timeout=LIMIT, text=True, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = [json.loads(line) for line in done.stdout.splitlines()]
        self.assertEqual([r["seq"] for r in rows], list(range(1, len(addresses) + 1)))
        return rows, done.stderr

    def check_rows(self, cases, rows):
        for (address, ok, status, reason, final), row in zip(cases, rows):
            with self.subTest(address=address):
                self.assertEqual(row["address"], address)
                self.assertEqual(row["ok"], ok, row)
                self.assertEqual(row.get("status"), status, row)
                self.assertTrue(row["reason"].startswith(reason), row)
                if final is not None:
                    self.assertEqual(row["final_url"], final, row)

    def secure_server(self, authority, name):
        """An https server whose certificate `authority` signed, by the name it is reached at."""
        context = http_world.server_context(self.dir.name, authority, name, TLS_HOST)
        return self.world.serve(context=context).replace("//127.0.0.1:", "//%s:" % TLS_HOST)

    @unittest.skipIf(ON_WINDOWS, "OpenSSL's words; Wine's Schannel checks no certificate without "
                     "a CA file: tests/windows/modern_under_wine.py has the Windows run's")
    def test_https_trusted_through_the_ca_file_and_the_reason_when_not(self):
        d = self.dir.name
        ours = http_world.make_authority(d, "ours")
        http_world.make_authority(d, "theirs")
        trusted = self.world.serve(context=http_world.server_context(d, "ours", "trusted"))
        untrusted = self.world.serve(context=http_world.server_context(d, "theirs", "stranger"))
        # Signed by our authority, but for 127.0.0.1 where it serves 127.0.0.2.
        mismatch = self.world.serve("127.0.0.2", http_world.server_context(d, "ours", "named"))
        cases = [
            (trusted + "/ok", True, 200, "status 200", trusted + "/ok"),
            (untrusted + "/ok", False, None, "certificate not trusted", None),
            (mismatch + "/ok", False, None, "certificate not trusted", None),
            (trusted + "/status/404", False, 404, "status 404", None),
        ]
        rows, _ = self.run_cli([c[0] for c in cases], "--ca-file", ours)
        self.check_rows(cases, rows)
        self.assertIn("unable to get local issuer certificate", rows[1]["reason"])
        self.assertIn("subject name", rows[2]["reason"])

        # Without the extra bundle our own authority is trusted no more: never silently.
        rows, _ = self.run_cli([trusted + "/ok"])
        self.assertFalse(rows[0]["ok"])
        self.assertTrue(rows[0]["reason"].startswith("certificate not trusted"), rows[0])

    def test_redirects_followed_to_the_limit_and_never_down_to_http(self):
        d = self.dir.name
        ours = http_world.make_authority(d, "ours")
        secure = self.secure_server("ours", "secure")
        plain = self.world.serve()
        cases = [
            # Each status code of a redirect once, as the chain goes down.
            (plain + "/chain/5", True, 200, "status 200, after 5 redirects", plain + "/ok"),
            (plain + "/chain/6", False, 302, "too many redirects (more than 5)", plain + "/chain/1"),
            (plain + "/loop", False, 302, "too many redirects", plain + "/loop"),
            (plain + "/redirect/301?to=" + secure + "/ok", True, 200, "status 200, after 1",
             secure + "/ok"),
            (secure + "/redirect/302?to=" + plain + "/ok", False, 302,
             "status 302 redirects from https to http, refused", None),
            (plain + "/redirect/307?to=ftp://127.0.0.1/", False, 307,
             "status 307 redirects to an address not requested: bad address: ftp is neither http nor https", None),
        ]
        rows, _ = self.run_cli([c[0] for c in cases], "--ca-file", ours)
        self.check_rows(cases, rows)
        # With the limit lowered, one redirect too many fails.
        rows, _ = self.run_cli([plain + "/chain/2"], "--max-redirects", "1")
        self.assertEqual(rows[0]["reason"], "too many redirects (more than 1): the last to " +
                         plain + "/ok, after 1 redirect")

    def test_limits_in_flight_and_per_host_seen_at_the_servers(self):
        hosts = [self.world.serve("127.0.0.%d" % i) for i in range(2, 6)]
        addresses = [hosts[i % 4] + "/slow/150?n=%d" % i for i in range(24)]
        rows, _ = self.run_cli(addresses, "--parallel", "6")
        self.assertTrue(all(r["ok"] for r in rows), rows)
        counter = self.world.counter
        self.assertEqual(counter.most, 6)
        self.assertEqual(max(counter.most_per_host.values()), 2)
        rows, _ = self.run_cli(addresses[:6], "--parallel", "1")
        self.assertEqual(counter.most, 6)  # nothing above the first run's 6
        # --per-host lifts the polite default, to the in-flight number at most.
        one = self.world.serve("127.0.0.6")
        rows, _ = self.run_cli([one + "/slow/150?n=%d" % i for i in range(12)], "--parallel",
                               "8", "--per-host", "4")
        self.assertTrue(all(r["ok"] for r in rows), rows)
        self.assertEqual(counter.most_per_host["127.0.0.6"], 4)

    def test_rows_come_in_template_order_with_fast_and_slow_services_mixed(self):
        hosts = [self.world.serve("127.0.0.%d" % i) for i in range(2, 8)]
        slow = {0, 3, 4, 9}
        addresses = [hosts[i % 6] + ("/slow/400" if i in slow else "/ok") + "?n=%d" % i
                     for i in range(12)]
        rows, err = self.run_cli(addresses, "--parallel", "8")
        self.assertEqual([r["address"] for r in rows], addresses)
        self.assertTrue(all(r["ok"] for r in rows), rows)
        # The four slow ones were at the servers together, not one after another.
        self.assertGreaterEqual(self.world.counter.most, 4)
        self.assertIn("共条12记录，当前第12条", err)
        self.assertTrue(err.rstrip().endswith("12 succeeded, 0 failed"), err)

    def test_progress_to_a_log_comes_at_most_every_tenth_of_a_second_and_at_the_end(self):
        site = self.world.serve()
        addresses = [site + "/ok?n=%d" % i for i in range(400)]
        start = time.monotonic()
        rows, err = self.run_cli(addresses, "--parallel", "8")
        elapsed = time.monotonic() - start
        self.assertTrue(all(r["ok"] for r in rows), rows)
        progress = [line for line in err.splitlines() if line.startswith("共条")]
        self.assertLessEqual(len(progress), 2 + elapsed / 0.1, progress)
        self.assertEqual(progress[-1], "共条400记录，当前第400条")
        self.assertEqual(progress[0], "共条400记录，当前第1条")

    def test_domains_at_once_share_one_scheduler_and_keep_their_own_runs(self):
        # Six templates on six hosts: one run alone has no more than six requests to make at once.
        hosts = [self.world.serve("127.0.0.%d" % i) for i in range(2, 8)]
        addresses = [host + "/slow/150?d=@#$@#$" for host in hosts]
        db = self.database(addresses)
        journal = os.path.join(self.dir.name, "at-once.sqlite3")
        domains = ["a.cn", "b.cn", "c.cn"]

        def run(*options):
            done = subprocess.run([CLI, "--mode", "modern", "--db", db, "--journal", journal,
                                   "--parallel", "8", *options, "--", *domains],
                                  capture_output=True, timeout=LIMIT, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            return done

        done = run("--domains-at-once", "3", "--json")
        rows = [json.loads(line) for line in done.stdout.splitlines()]
        for domain in domains:
            mine = [r for r in rows if r["domain"] == domain]
            self.assertEqual([r["seq"] for r in mine], list(range(1, 7)))
            self.assertEqual([r["address"] for r in mine],
                             [a.replace("@#$@#$", domain) for a in addresses])
            self.assertTrue(all(r["ok"] for r in mine), mine)
            self.assertIn(domain + ": 6 succeeded, 0 failed", done.stderr)
        self.assertNotIn("共条", done.stderr)
        # Together the runs filled the eight slots, two a host at most: the limits count across
        # the runs, not for each.
        self.assertEqual(self.world.counter.most, 8)
        self.assertEqual(max(self.world.counter.most_per_host.values()), 2)
        # Each domain is a run of its own in the journal.
        listed = subprocess.run([CLI, "--journal", journal, "--list-runs", "--json"],
                                capture_output=True, timeout=LIMIT, text=True, check=True)
        runs = [json.loads(line) for line in listed.stdout.splitlines()]
        self.assertEqual(sorted(r["domain"] for r in runs), domains)
        self.assertTrue(all(r["rows"] == 6 and r["succeeded"] == 6 for r in runs), runs)
        # The tab-separated form leads with the domain under the flag only.
        lines = run("--domains-at-once", "2").stdout.splitlines()
        self.assertEqual(sorted(line.split("\t")[0] for line in lines), sorted(domains * 6))
        lines = run().stdout.splitlines()
        self.assertEqual([line.split("\t")[0] for line in lines],
                         [str(n) for n in range(1, 7)] * 3)

    def test_a_stop_with_every_slot_busy_ends_every_transfer_at_once(self):
        hosts = [self.world.serve("127.0.0.%d" % i) for i in range(2, 6)]
        addresses = [h + "/hang?n=%d" % i for i, h in enumerate(hosts * 3)]
        cli = subprocess.Popen(
            [CLI, "--mode", "modern", "--parallel", "4", "--db", self.database(addresses),
             "x.cn"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        counter = self.world.counter
        with counter.lock:
            self.assertTrue(counter.hang_seen.wait_for(lambda: counter.hung == 4, LIMIT))
        cli.send_signal(signal.SIGINT)
        out, err = cli.communicate(timeout=LIMIT)
        self.assertEqual(cli.returncode, 130, err)
        self.assertEqual(out, "")
        with counter.lock:
            self.assertTrue(counter.hang_seen.wait_for(lambda: counter.hung == 0, 2))
        self.assertEqual(len(counter.requests), 4)

    def test_one_cookie_jar_for_the_run_and_empty_at_the_next(self):
        site = self.world.serve()
        cases = [
            (site + "/need-cookie", False, 403, "status 403", None),
            (site + "/set-cookie", True, 200, "status 200", None),
            (site + "/need-cookie", True, 200, "status 200", None),
        ]
        rows, _ = self.run_cli([c[0] for c in cases], "--parallel", "1")
        self.check_rows(cases, rows)
        rows, _ = self.run_cli([site + "/need-cookie"])
        self.check_rows(cases[:1], rows)

    def test_failures_say_why_and_a_short_retry_after_is_waited_for_once(self):
        site = self.world.serve()
        # Takes connections into its backlog and never says a word.
        silent = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(silent.close)
        cases = [
            (site + "/hang", False, None,
             "timed out after 500 ms while waiting for the response", None),
            ("https://127.0.0.1:%d/" % silent.getsockname()[1], False, None,
             "timed out after 500 ms during the TLS handshake", None),
            ("http://127.0.0.1:1/", False, None, "cannot connect (refused or unreachable)", None),
            ("ftp://127.0.0.1/x", False, None, "bad address: ftp is neither http nor https", None),
        ]
        rows, err = self.run_cli([c[0] for c in cases], "--timeout", "500")
        self.check_rows(cases, rows)
        self.assertIn("0 succeeded, 4 failed; commonest reasons: ", err)

    def test_retry_after_is_waited_for_only_when_it_reads_and_fits(self):
        site = self.world.serve()
        soon = time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(time.time() + 2))
        values = ["1", soon, "-1", "abc", "0x10", "", "31", "99999999999999999999"]
        addresses = [site + "/retry-after?" + urllib.parse.urlencode({"v": v, "n": i})
                     for i, v in enumerate(values)]
        # One at a time: a Retry-After holds every row to its server, so the order counts.
        rows, _ = self.run_cli(addresses, "--parallel", "1", "--reason")
        self.assertEqual(rows[0]["reason"], "status 200, retried once after 1 s (status 503)")
        self.assertEqual(rows[0]["class"], "ok")
        self.assertGreaterEqual(rows[0]["ms"], 1000)
        self.assertTrue(rows[1]["ok"], rows[1])
        # Not retried, but the service asked to wait: throttled, whatever the value.
        self.assertEqual([row["class"] for row in rows[2:7]], ["throttled"] * 5)
        for value, row in zip(values[2:6], rows[2:6]):
            with self.subTest(value=value):
                self.assertEqual(row["reason"], "status 503, not retried: Retry-After '%s' is "
                                 "neither seconds nor an HTTP date" % value)
        self.assertEqual(rows[6]["reason"], "status 503, not retried: Retry-After '31' is more "
                         "than the 30 s a run waits")
        # Held for those 31 s: the row after it is not sent, and says until when.
        self.assertEqual(rows[7]["class"], "skipped")
        self.assertRegex(rows[7]["reason"], r"^the host asked to wait until "
                         r"20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \(status 503\)$")
        # Each refused one was asked once, each waited-for one twice, the held one never.
        asked = [sum(1 for _, _, path, _ in self.world.counter.arrivals if path == urllib.parse
                     .urlsplit(a).path + "?" + urllib.parse.urlsplit(a).query) for a in addresses]
        self.assertEqual(asked, [2, 2, 1, 1, 1, 1, 1, 0])

    def test_retry_after_dates_beyond_the_clock_read_as_passed_or_capped(self):
        site = self.world.serve()
        values = ["Sun, 06 Nov 1669 08:49:37 GMT", "Fri, 31 Dec 9999 23:59:59 GMT", "1"]
        addresses = [site + "/retry-after?" + urllib.parse.urlencode({"v": v, "n": i})
                     for i, v in enumerate(values)]
        rows, _ = self.run_cli(addresses, "--parallel", "1", "--reason")
        self.assertEqual(rows[0]["reason"], "status 200, retried once after 0 s (status 503)")
        self.assertEqual(rows[1]["reason"], "status 503, not retried: Retry-After '%s' is more "
                         "than the 30 s a run waits" % values[1])
        # The year 9999 holds the server for the longest hold there is, a day, and no longer.
        until = rows[2]["reason"].removeprefix("the host asked to wait until ")
        ends = calendar.timegm(time.strptime(until[:19], "%Y-%m-%dT%H:%M:%S"))
        self.assertAlmostEqual(ends - time.time(), 24 * 3600, delta=120)

    def test_the_time_out_is_one_budget_for_the_whole_row(self):
        site = self.world.serve()
        cases = [
            # Six requests of 300 ms each: every hop alone is within the second, the row is not.
            (site + "/slow-chain/5/300", False, None,
             "timed out after 1000 ms while waiting for the response", None),
            (site + "/slow-chain/1/100", True, 200, "status 200, after 1 redirect", None),
            # Two seconds of waiting do not fit in the second the row has. On a server of its own:
            # its Retry-After holds every row to its server.
            (self.world.serve("127.0.0.2") + "/retry/2", False, 503,
             "status 503, not retried: Retry-After '2' ends after the row's time-out", None),
        ]
        rows, _ = self.run_cli([c[0] for c in cases], "--timeout", "1000",
                               "--max-redirects", "10")
        self.check_rows(cases, rows)
        self.assertLess(rows[0]["ms"], 1500)

    def test_a_hold_another_row_set_ends_a_row_at_its_budget_not_at_the_hold(self):
        site = self.world.serve()
        # The first row's answer holds the server for an hour; the second's redirect, within
        # the same server, comes 0.7 s later and must not wait for it.
        addresses = [site + "/retry-after?v=3600", site + "/slow-chain/1/700"]
        rows, _ = self.run_cli(addresses, "--timeout", "3000", "--reason")
        self.assertEqual(rows[0]["reason"], "status 503, not retried: Retry-After '3600' is "
                         "more than the 30 s a run waits")
        self.assertEqual(rows[1]["reason"], "timed out after 3000 ms before its next request "
                         "could start, after 1 redirect")
        self.assertLess(rows[1]["ms"], 3000)
        # The request after the redirect was never started.
        paths = [path for _, _, path, _ in self.world.counter.arrivals]
        self.assertNotIn("/slow-chain/0/700", paths)

    def test_a_ca_file_that_cannot_serve_stops_the_run_at_its_start(self):
        site = self.world.serve()
        d = self.dir.name
        garbage = os.path.join(d, "garbage.pem")
        with open(garbage, "w") as out:
            out.write("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n"
                      "-----END CERTIFICATE-----\n")
        huge = os.path.join(d, "huge.pem")
        with open(huge, "wb") as out:
            out.truncate(16 * 1024 * 1024 + 1)
        db = self.database([site + "/ok"])
        # Wine opens no device by a name, so a Windows build meets none.
        devices = [] if ON_WINDOWS else [("/dev/zero", "is not a regular file")]
        files = [(d, "is not a regular file"),
                 (os.path.join(d, "missing.pem"), "cannot read the CA file"),
                 (huge, "is larger than 16 MiB"),
                 (garbage, "holds no PEM certificate that can be read")]
        for name, words in devices + files:
            with self.subTest(name=name):
                done = subprocess.run([CLI, "--mode", "modern", "--ca-file", name, "--db", db,
                                       "x.cn"], capture_output=True, timeout=LIMIT, text=True)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(words, done.stderr)
                self.assertEqual(done.stdout, "")
        self.assertEqual(self.world.counter.arrivals, [])

    def test_the_modern_run_uses_the_proxy_it_is_told_and_the_exact_run_none(self):
        site = self.world.serve("127.0.0.2")
        proxy = self.world.serve("127.0.0.3")
        proxy_port = int(proxy.rsplit(":", 1)[1])
        env = dict(os.environ, http_proxy=proxy)
        arrivals = self.world.counter.arrivals
        cases = [("modern", [], env, "127.0.0.3"),
                 ("modern", ["--proxy", "none"], env, "127.0.0.2"),
                 ("modern", ["--proxy", proxy], None, "127.0.0.3"),
                 ("exact", [], env, "127.0.0.2")]
        for mode, options, environment, reached in cases:
            with self.subTest(mode=mode, options=options):
                del arrivals[:]
                rows, _ = self.run_cli([site + "/ok"], *options, mode=mode, env=environment)
                self.assertTrue(rows[0]["ok"], rows[0])
                self.assertEqual([a[0] for a in arrivals], [reached])
                if reached == "127.0.0.3":
                    self.assertEqual(arrivals[0][1], proxy_port)
                    self.assertEqual(arrivals[0][2], site + "/ok")  # a proxy's request form
        done = subprocess.run([CLI, "--mode", "modern", "--proxy", "ftp://127.0.0.1:1", "--db",
                               self.database([site + "/ok"]), "x.cn"],
                              capture_output=True, timeout=LIMIT, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("the proxy must be an http:// or socks5:// address", done.stderr)

    def test_the_cookie_jar_keeps_fifty_a_domain_the_newest(self):
        site = self.world.serve()
        rows, _ = self.run_cli([site + "/cookies/60?n=%d" % i for i in range(3)] +
                               [site + "/ok"], "--parallel", "1")
        self.assertTrue(all(r["ok"] for r in rows), rows)
        sent = self.world.counter.arrivals[-1][3]["Cookie"].split("; ")
        self.assertEqual(sent, ["c%d=%d" % (i, i) for i in range(130, 180)])

    def test_reasons_say_what_happened_and_the_summary_groups_them(self):
        site = self.world.serve()
        old = socket.create_server(("127.0.0.1", 0))  # answers in no version of HTTP
        self.addCleanup(old.close)

        def babble():
            try:
                while True:
                    connection, _ = old.accept()
                    connection.recv(4096)
                    connection.sendall(b"hello there\n")
                    connection.close()
            except OSError:
                pass
        threading.Thread(target=babble, daemon=True).start()
        secret = site.replace("http://", "http://user:secret@")
        cases = [
            (site + "/big-header", False, None, "the response's header is larger than allowed",
             None),
            ("http://127.0.0.1:%d/" % old.getsockname()[1], False, None, "not an HTTP answer",
             None),
            (site + "/loop", False, 302, "too many redirects (more than 5): the last to " +
             site + "/loop", None),
            (site + "/chain/9", False, 308, "too many redirects (more than 5): the last to " +
             site + "/chain/3", None),
            (site + "/redirect/302?to=" + urllib.parse.quote(secret + "/loop"), False, 302,
             "too many redirects (more than 5): the last to " + site + "/loop", None),
        ]
        rows, err = self.run_cli([c[0] for c in cases])
        self.check_rows(cases, rows)
        self.assertNotIn("secret", "".join(r["reason"] + r["final_url"] for r in rows))
        self.assertIn("commonest reasons: too many redirects (more than 5) (3)", err)
        self.assertFalse(any("Authorization" in h for _, _, _, h in self.world.counter.arrivals))

    def test_both_runs_read_every_address_alike(self):
        one = self.world.serve("127.0.0.1")
        two = self.world.serve("127.0.0.2")
        p, q = one.rsplit(":", 1)[1], two.rsplit(":", 1)[1]
        a, b = ("127.0.0.1", int(p)), ("127.0.0.2", int(q))
        table = [
            ("http://127.0.0.1:%s\\@127.0.0.2:%s/x" % (p, q), a),
            ("http:\\\\127.0.0.1:%s\\x" % p, a),
            ("http://user:pw@127.0.0.1:%s/x" % p, a),
            ("http://127.0.0.1:%s@127.0.0.2:%s/x" % (p, q), b),
            ("http://127.0.0.1:%s/a@127.0.0.2:%s/" % (p, q), a),
            ("http://127.0.0.1:%s?u=@127.0.0.2:%s" % (p, q), a),
            ("http://127.0.0.2:%s#@127.0.0.1:%s" % (q, p), b),
            ("HTTP://127.0.0.1:%s/x" % p, a),
            ("http:///x", None),
            ("http://127.0.0.%%31:%s/" % p, None),
            ("http://a@b@127.0.0.1:%s/" % p, None),
            ("http://127.0.0.1:0/", None),
            ("http://127.0.0.1:65536/", None),
            ("http://127.0.0.1:%s%%00/" % p, None),
        ]
        arrivals = self.world.counter.arrivals
        for address, reached in table:
            for mode in ("exact", "modern"):
                with self.subTest(address=address, mode=mode):
                    del arrivals[:]
                    rows, _ = self.run_cli([address], mode=mode)
                    self.assertEqual([(h, port) for h, port, _, _ in arrivals],
                                     [reached] if reached else [], rows[0])
                    self.assertEqual("status" in rows[0], reached is not None, rows[0])
                    self.assertFalse(any("Authorization" in h for _, _, _, h in arrivals))
        # Only the modern run speaks IPv6; the exact run says so rather than misread it.
        six = self.world.serve("::1")
        for mode, ok in (("modern", True), ("exact", False)):
            del arrivals[:]
            rows, _ = self.run_cli([six + "/ok"], mode=mode)
            self.assertEqual(rows[0]["ok"], ok, rows[0])
            self.assertEqual([h for h, _, _, _ in arrivals], ["::1"] if ok else [])
        self.assertIn("needs the modern run", rows[0]["reason"])

    def test_a_template_without_a_scheme_is_relative_in_both_runs(self):
        site = self.world.serve("127.0.0.2")
        port = site.rsplit(":", 1)[1]
        # Any request of the modern run goes to this proxy rather than to a name look-up.
        proxy = self.world.serve("127.0.0.3")
        arrivals = self.world.counter.arrivals
        templates = ["aaaa", "127.0.0.2:%s/ok" % port, site + "/ok", "ok?n=3"]
        seen = {}
        for mode, options in (("exact", []), ("modern", ["--proxy", proxy])):
            with self.subTest(mode=mode):
                del arrivals[:]
                rows, _ = self.run_cli(templates, *options, mode=mode)
                for row in rows[:2]:
                    self.assertEqual(row["reason"],
                                     "a relative address needs an earlier absolute one")
                self.assertTrue(rows[3]["ok"], rows[3])
                seen[mode] = [path.rsplit(port, 1)[-1] for _, _, path, _ in arrivals]
        self.assertEqual(seen["exact"], ["/ok", "/ok?n=3"])
        # The modern run has both rows in flight at once, so they may arrive in either order.
        self.assertEqual(sorted(seen["modern"]), seen["exact"])
        self.assertEqual(rows[3]["final_url"], site + "/ok?n=3")

    def test_text_a_request_may_not_carry_raw(self):
        site = self.world.serve("127.0.0.2")
        port = site.rsplit(":", 1)[1]
        arrivals = self.world.counter.arrivals
        # A template without a scheme is relative, as in the exact run (the test below): it
        # goes against the row before's address.
        rows, _ = self.run_cli([site + "/ok", "127.0.0.2:%s/ok" % port])
        self.assertEqual(rows[1]["final_url"], site + "/127.0.0.2:%s/ok" % port)
        # Control characters in the target: percent-encoded, or the exact run refuses the row.
        # A domain holds none (it is refused, below): here they come from the template.
        del arrivals[:]
        rows, _ = self.run_cli([site + "/ok/@#$@#$\x1b\x7fcn"], domain="x")
        self.assertEqual([path for _, _, path, _ in arrivals], ["/ok/x%1B%7Fcn"])
        rows, _ = self.run_cli([site + "/ok/@#$@#$\tcn"], domain="x", mode="exact")
        self.assertEqual(rows[0]["reason"], "the address holds the control character 0x09")
        del arrivals[:]
        for mode in ("exact", "modern"):
            done = subprocess.run(
                [CLI, "--mode", mode, "--db", self.database([site + "/ok/@#$@#$"]), "x\x1bcn"],
                capture_output=True, timeout=LIMIT, text=True)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stdout, "")
            self.assertIn("bad domain 'x\\x1bcn': the domain holds U+001B", done.stderr)
        self.assertEqual(arrivals, [])
        # Bytes that are not UTF-8 in the host would turn into '?', cutting it short: refused.
        del arrivals[:]
        for mode in ("exact", "modern"):
            done = subprocess.run(
                [CLI, "--mode", mode, "--json", "--db", self.database(["http://@#$@#$/x"]),
                 b"127.0.0.2:" + port.encode() + b"\xff.evil"],
                capture_output=True, timeout=LIMIT)
            self.assertIn(b'"ok":false', done.stdout)
        self.assertEqual(arrivals, [])

    def test_utf8_and_blanks_after_the_host_go_out_percent_encoded(self):
        site = self.world.serve()
        rows, _ = self.run_cli([site + "/ok/@#$@#$?q=a b"])
        sent = "/ok/x.cn?q=a%20b"
        self.assertEqual(rows[0]["final_url"], site + sent)
        done = subprocess.run(
            [CLI, "--mode", "modern", "--json", "--db", self.database([site + "/ok/@#$@#$"]),
             "域名.cn"], capture_output=True, timeout=LIMIT, text=True)
        self.assertIn('"ok":true', done.stdout)
        self.assertEqual([p for _, p, _ in self.world.counter.requests],
                         [sent, "/ok/%E5%9F%9F%E5%90%8D.cn"])

    def test_the_exact_run_says_https_needs_the_modern_run(self):
        done = subprocess.run(
            [CLI, "--reason", "--db", self.database(["https://127.0.0.1:1/"]), "x.cn"],
            capture_output=True, timeout=LIMIT, text=True)
        self.assertEqual(done.stdout,
                         "1\thttps://127.0.0.1:1/\t失败\thttps needs the modern run: this client "
                         "has no secure transport\terror\n")


if __name__ == "__main__":
    CLI, MKDB = sys.argv[1], sys.argv[2]
    # Every service here is on loopback: no proxy of the environment may stand between.
    for name in [n for n in os.environ if n.lower().endswith("_proxy")]:
        del os.environ[name]
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    # Now and then a row here reads "Received HTTP/0.9 when not allowed" from one of this test's
    # own loopback servers (about one run in ten, seen before these tests changed; its cause is
    # not yet found). Such a test runs once more, saying so; any other failure fails the suite.
    bad = result.failures + result.errors
    if bad and all("Received HTTP/0.9" in text for _, text in bad):
        cases = {getattr(test, "test_case", test).id(): getattr(test, "test_case", test)
                 for test, _ in bad}
        print("modern_run_test: once more, after 'Received HTTP/0.9': " + ", ".join(cases),
              file=sys.stderr)
        again = unittest.TextTestRunner(verbosity=2).run(unittest.TestSuite(cases.values()))
        sys.exit(0 if again.wasSuccessful() else 1)
    sys.exit(0 if result.wasSuccessful() else 1)
