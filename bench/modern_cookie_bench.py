"""The modern run's cookie jar under a service that sets 60 new cookies on every response.

Usage: modern_cookie_bench.py CLI MKDB [ROWS]

5,000 rows (default) from one loopback service, once answering /cookies/60 (60 Set-Cookie lines
of names never set before) and once /ok (none), five times each, taking turns so that a change in the machine's load falls on both;
the best wall time and the least CPU time of linkcaster-cli (user + system, as GNU time counts
it) for each. A jar without a bound
makes each request cost more than the one before; the run's own bound keeps the cookie run
within 1.2 times the plain one. A third service sends the same 60 lines under another name, so
that what the server and libcurl spend on the bytes is told apart from what the jar costs.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
import http_world  # noqa: E402

RUNS = 5
LIMIT = 1.2


def database(directory, name, addresses, mkdb):
    listing = os.path.join(directory, name + ".txt")
    with open(listing, "w") as out:
        for i, address in enumerate(addresses):
            out.write("%d\t%s\n" % (len(addresses) - i, address))
    db = os.path.join(directory, name + ".mdb")
    subprocess.run([mkdb, "--force", listing, db], check=True, capture_output=True)
    return db


def measure(cli, db):
    """(wall seconds, CPU seconds) of one modern run over `db`."""
    with tempfile.NamedTemporaryFile("r") as times:
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-f", "%U %S", "-o", times.name, cli,
                               "--mode", "modern", "--db", db, "x.cn"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wall = time.monotonic() - start
        user, system = map(float, times.read().split()[-2:])
    if done.returncode != 0 or "%d succeeded, 0 failed" % ROWS not in done.stderr:
        sys.exit("the run did not succeed on every row: " + done.stderr[-300:])
    return wall, user + system


def main():
    global ROWS
    cli, mkdb = sys.argv[1], sys.argv[2]
    ROWS = int(sys.argv[3]) if len(sys.argv) > 3 else 5000
    # Every service here is on loopback: no proxy of the environment may stand between.
    for name in [n for n in os.environ if n.lower().endswith("_proxy")]:
        del os.environ[name]
    with tempfile.TemporaryDirectory() as d, http_world.World() as world:
        site = world.serve()
        plain = database(d, "plain", [site + "/ok?n=%d" % i for i in range(ROWS)], mkdb)
        headers = database(d, "headers", [site + "/headers/60?n=%d" % i for i in range(ROWS)],
                           mkdb)
        cookies = database(d, "cookies", [site + "/cookies/60?n=%d" % i for i in range(ROWS)],
                           mkdb)
        kinds = (("without cookies", plain), ("60 other headers", headers),
                 ("60 new cookies a response", cookies))
        runs = {name: [] for name, _ in kinds}
        for _ in range(RUNS):
            for name, db in kinds:
                runs[name].append(measure(cli, db))
        results = {}
        for name, _ in kinds:
            results[name] = (min(w for w, _ in runs[name]), min(c for _, c in runs[name]))
            print("%-28s %6d rows  %7.2f s wall  %7.2f s CPU" % (name, ROWS, *results[name]),
                  flush=True)
        loaded = results["60 new cookies a response"]
        for name in ("without cookies", "60 other headers"):
            base = results[name]
            wall, cpu = loaded[0] / base[0], loaded[1] / base[1]
            print("cookies / %s: %.2f wall, %.2f CPU (limit %.1f): %s" %
                  (name, wall, cpu, LIMIT, "within" if wall <= LIMIT else "OVER"))


if __name__ == "__main__":
    main()
