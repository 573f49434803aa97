"""The Windows tool's modern run under Wine (libcurl over Schannel) against loopback services
served on the Linux side: http with a redirect chain, a cookie and a failure, and https trusted
only through a test authority passed with --ca-file; and the journal two Windows runs write at
once, read back by the Linux tool.

Usage: modern_under_wine.py WINE_RUN CLI_EXE MKDB LINUX_CLI
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import http_world  # noqa: E402

WINE_RUN = CLI = MKDB = LINUX_CLI = None
LIMIT = 120  # seconds one program run may take under Wine, a fresh prefix's first start included


class ModernRunUnderWine(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.world = http_world.World()

    def tearDown(self):
        self.world.close()
        self.dir.cleanup()

    def make_db(self, addresses):
        listing = os.path.join(self.dir.name, "links.txt")
        with open(listing, "w") as out:
            for i, address in enumerate(addresses):
                out.write("%d\t%s\n" % (len(addresses) - i, address))
        db = os.path.join(self.dir.name, "links.mdb")
        subprocess.run([MKDB, "--force", listing, db], check=True, capture_output=True)
        return db

    def run_cli(self, addresses, *options):
        db = self.make_db(addresses)
        done = subprocess.run([WINE_RUN, CLI, "--mode", "modern", "--json", "--db", db, *options,
                               "x.cn"], capture_output=True, timeout=LIMIT, text=True,
                              stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = [json.loads(line) for line in done.stdout.splitlines()]
        self.assertEqual([r["address"] for r in rows], addresses)
        return rows

    def check(self, cases, rows):
        for (address, ok, status, reason), row in zip(cases, rows):
            with self.subTest(address=address):
                self.assertEqual(row["ok"], ok, row)
                self.assertEqual(row.get("status"), status, row)
                self.assertTrue(row["reason"].startswith(reason), row)

    def test_http_redirects_cookies_and_failures(self):
        base = self.world.serve()
        cases = [
            (base + "/ok", True, 200, "status 200"),
            (base + "/chain/3", True, 200, "status 200"),
            (base + "/set-cookie", True, 200, "status 200"),
            (base + "/need-cookie", True, 200, "status 200"),
            (base + "/status/404", False, 404, "status 404"),
        ]
        rows = self.run_cli([c[0] for c in cases])
        self.check(cases, rows)
        self.assertEqual(rows[1]["final_url"], base + "/ok")

    def test_https_trusted_through_the_ca_file(self):
        # Wine's Schannel checks no server certificate of its own, so only a run with a CA file
        # (which curl then checks itself) is telling here; Windows checks against its store.
        d = self.dir.name
        # RSA, as http_world says why.
        ours = http_world.make_authority(d, "ours", key="rsa")
        http_world.make_authority(d, "theirs", key="rsa")
        # By name: curl 7.88 over Schannel matches a host against DNS names only, never an IP
        # address.
        trusted, stranger = (
            self.world.serve(context=http_world.server_context(d, ca, name, "localhost",
                                                               key="rsa")).replace(
                "//127.0.0.1:", "//localhost:") for ca, name in [("ours", "trusted"),
                                                                 ("theirs", "stranger")])
        cases = [
            (trusted + "/ok", True, 200, "status 200"),
            (stranger + "/ok", False, None, "certificate not trusted"),
            (trusted + "/status/404", False, 404, "status 404"),
        ]
        self.check(cases, self.run_cli([c[0] for c in cases], "--ca-file", ours))

    def test_two_runs_share_a_journal_the_linux_tool_reads(self):
        # Both Windows runs write one journal at the same time, through Windows' file locking as
        # Wine gives it; the Linux tool then reads the file they left.
        base = self.world.serve()
        addresses = [base + "/ok?d=@#$@#$", base + "/status/404?d=@#$@#$"] * 20
        db = self.make_db(addresses)
        journal = os.path.join(self.dir.name, "journal.sqlite3")
        runs = [subprocess.Popen([WINE_RUN, CLI, "--mode", mode, "--json", "--db", db,
                                  "--journal", journal, domain],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL, text=True)
                for mode, domain in [("modern", "a.cn"), ("exact", "b.cn")]]
        printed = {}
        for run, domain in zip(runs, ["a.cn", "b.cn"]):
            out, err = run.communicate(timeout=LIMIT)
            self.assertEqual(run.returncode, 0, err)
            printed[domain] = [json.loads(line) for line in out.splitlines()]
            self.assertEqual(len(printed[domain]), len(addresses))

        listed = subprocess.run([LINUX_CLI, "--journal", journal, "--list-runs", "--json"],
                                capture_output=True, text=True, timeout=30, check=True)
        runs = [json.loads(line) for line in listed.stdout.splitlines()]
        self.assertEqual(sorted((r["domain"], r["rows"], r["succeeded"], r["failed"], r["state"])
                                for r in runs),
                         [(d, 40, 20, 20, "completed") for d in ["a.cn", "b.cn"]])
        for run in runs:
            shown = subprocess.run([LINUX_CLI, "--journal", journal, "--show", str(run["id"]),
                                    "--json"], capture_output=True, text=True, timeout=30,
                                   check=True)
            rows = [json.loads(line) for line in shown.stdout.splitlines()]
            self.assertEqual([(r["address"], r["ok"]) for r in rows],
                             [(r["address"], r["ok"]) for r in printed[run["domain"]]])
        check = subprocess.run(["sqlite3", journal, "PRAGMA integrity_check"],
                               capture_output=True, text=True, timeout=30)
        if check.returncode == 0:
            self.assertEqual(check.stdout.strip(), "ok")


if __name__ == "__main__":
    WINE_RUN, CLI, MKDB, LINUX_CLI = sys.argv[1:5]
    del sys.argv[1:5]
    unittest.main(verbosity=2)
