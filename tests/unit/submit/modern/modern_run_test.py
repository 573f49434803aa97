"""The modern run as the user gets it: linkcaster-cli --mode modern against loopback services.

Usage: modern_run_test.py CLI MKDB
"""

import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "support"))
import http_world  # noqa: E402

CLI = MKDB = None
LIMIT = 60  # seconds any one program run may take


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
                out.write("%d\t%s\n" % (len(addresses) - i, address))
        db = os.path.join(self.dir.name, name + ".mdb")
        subprocess.run([MKDB, "--force", listing, db], check=True, capture_output=True)
        return db

    def run_cli(self, addresses, *options):
        """The rows and standard error of a modern run over `addresses`."""
        done = subprocess.run(
            [CLI, "--mode", "modern", "--json", "--db", self.database(addresses), *options,
             "x.cn"], capture_output=True, timeout=LIMIT, text=True)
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
        secure = self.world.serve(context=http_world.server_context(d, "ours", "secure"))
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
             "status 307 redirects to an address that is a bad address", None),
        ]
        rows, _ = self.run_cli([c[0] for c in cases], "--ca-file", ours)
        self.check_rows(cases, rows)
        # With the limit lowered, one redirect too many fails.
        rows, _ = self.run_cli([plain + "/chain/2"], "--max-redirects", "1")
        self.assertEqual(rows[0]["reason"], "too many redirects (more than 1), the last to " +
                         plain + "/ok, after 1 redirect")

    def test_limits_in_flight_and_per_host_seen_at_the_servers(self):
        hosts = [self.world.serve("127.0.0.%d" % i) for i in range(2, 6)]
        addresses = [hosts[i % 4] + "/slow/150?n=%d" % i for i in range(24)]
        rows, _ = self.run_cli(addresses, "--parallel", "6")
        self.assertTrue(all(r["ok"] for r in rows))
        counter = self.world.counter
        self.assertEqual(counter.most, 6)
        self.assertEqual(max(counter.most_per_host.values()), 2)
        rows, _ = self.run_cli(addresses[:6], "--parallel", "1")
        self.assertEqual(counter.most, 6)  # nothing above the first run's 6

    def test_rows_come_in_template_order_with_fast_and_slow_services_mixed(self):
        hosts = [self.world.serve("127.0.0.%d" % i) for i in range(2, 8)]
        slow = {0, 3, 4, 9}
        addresses = [hosts[i % 6] + ("/slow/400" if i in slow else "/ok") + "?n=%d" % i
                     for i in range(12)]
        rows, err = self.run_cli(addresses, "--parallel", "8")
        self.assertEqual([r["address"] for r in rows], addresses)
        self.assertTrue(all(r["ok"] for r in rows))
        # The four slow ones were at the servers together, not one after another.
        self.assertGreaterEqual(self.world.counter.most, 4)
        self.assertIn("共条12记录，当前第12条", err)
        self.assertTrue(err.rstrip().endswith("12 succeeded, 0 failed"), err)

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
            (site + "/retry/1", True, 200, "status 200, retried once after 1 s (status 503)",
             None),
            (site + "/retry/31", False, 503, "status 503", None),
            (site + "/hang", False, None,
             "timed out after 500 ms while waiting for the response", None),
            ("https://127.0.0.1:%d/" % silent.getsockname()[1], False, None,
             "timed out after 500 ms during the TLS handshake", None),
            ("http://127.0.0.1:1/", False, None, "cannot connect (refused or unreachable)", None),
            ("ftp://127.0.0.1/x", False, None, "bad address: ftp is neither http nor https", None),
        ]
        rows, err = self.run_cli([c[0] for c in cases], "--timeout", "500")
        self.check_rows(cases, rows)
        self.assertIn("1 succeeded, 5 failed; commonest reasons: ", err)
        self.assertGreaterEqual(rows[0]["ms"], 1000)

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
                         "has no secure transport\n")


if __name__ == "__main__":
    CLI, MKDB = sys.argv[1], sys.argv[2]
    # Every service here is on loopback: no proxy of the environment may stand between.
    for name in [n for n in os.environ if n.lower().endswith("_proxy")]:
        del os.environ[name]
    unittest.main(argv=sys.argv[:1], verbosity=2)
