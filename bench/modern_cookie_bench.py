"""The modern run's cookie jar under a service that sets 60 new cookies on every response.

Usage: modern_cookie_bench.py CLI MKDB [ROWS] [PAIRS]

5,000 rows (default) to one loopback nginx, once answering /cookies/60 (60 Set-Cookie lines of
names never set before) and once /ok (none), in pairs taking turns (7 by default); the median of
each pair's ratio of wall time and of CPU time (user + system, as GNU time counts it). A third
kind gets the same 60 lines under another name, so that what nginx and libcurl spend on the
bytes is told apart from what the jar costs. The jar keeps 50 cookies a domain, so each request
after the first carries 50. Goal: the cookie run within 1.2 times the plain one.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import bench_util  # noqa: E402
import nginx_world  # noqa: E402

LIMIT = 1.2


def main():
    cli, mkdb = sys.argv[1], sys.argv[2]
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 5000
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    bench_util.no_proxies()
    with tempfile.TemporaryDirectory() as d, nginx_world.Nginx(["127.0.0.10"]) as nginx:
        site = nginx.url("127.0.0.10")
        dbs = {kind: bench_util.database(d, kind, ["%s/%s?n=%d" % (site, path, i)
                                                   for i in range(rows)], mkdb)
               for kind, path in (("plain", "ok"), ("headers", "headers/60"),
                                  ("cookies", "cookies/60"))}

        def measure(kind):
            def go():
                done = bench_util.run([cli, "--mode", "modern", "--no-journal", "--db",
                                       dbs[kind], "x.cn"], stdout=subprocess.DEVNULL)
                if done.code != 0 or b"%d succeeded, 0 failed" % rows not in done.stderr:
                    bench_util.fail("the run did not succeed on every row: %r" %
                                    done.stderr[-300:])
                return done
            return go

        print("%s, %d rows a run, %d pairs" % (bench_util.processors(), rows, rounds))
        for base in ("plain", "headers"):
            results = bench_util.pairs(measure("cookies"), measure(base), rounds)
            wall = bench_util.median_ratio(results)
            cpu = bench_util.median_ratio(results, key=lambda m: m.cpu)
            print("60 new cookies a response vs %-8s median wall %.2f s vs %.2f s: %.2f wall, "
                  "%.2f CPU (limit %.1f): %s" %
                  (base, bench_util.median([a.wall for a, _ in results]),
                   bench_util.median([b.wall for _, b in results]), wall, cpu, LIMIT,
                   "within" if wall <= LIMIT else "OVER"), flush=True)


if __name__ == "__main__":
    main()
