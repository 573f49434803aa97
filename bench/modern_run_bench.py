"""The modern run against curl, and the exact run, over one loopback world.

Usage: modern_run_bench.py CLI MKDB [TIMEOUT_MS]

World: 2,000 templates over 50 hosts (127.0.0.10 to 127.0.0.59), 5% of them never answering, the
rest answering after 0 to 20 ms. Every contender gets the same time-out (default 500 ms): the
exact run waits it out once per dead service, one after the other. Then 1,000 requests one after
the other over one kept TLS connection, the modern run against curl. Wall time and peak memory
(the largest resident set) of each program.
"""

import os
import random
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
import http_world  # noqa: E402


def measure(name, command):
    # GNU time starts the program from a small process of its own: the peak of a child forked
    # from this Python would count Python's pages too.
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name, *command],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        wall = time.monotonic() - start
        kilobytes = int(peak.read().split()[-1])
    print("%-44s %8.2f s  %7.1f MB peak  (exit %d)" %
          (name, wall, kilobytes / 1024, done.returncode), flush=True)
    return done.stdout


def database(directory, name, addresses, mkdb):
    listing = os.path.join(directory, name + ".txt")
    with open(listing, "w") as out:
        for i, address in enumerate(addresses):
            out.write("%d\t%s\n" % (len(addresses) - i, address))
    db = os.path.join(directory, name + ".mdb")
    subprocess.run([mkdb, "--force", listing, db], check=True, capture_output=True)
    return db


def curl_config(directory, name, addresses, extra=""):
    config = os.path.join(directory, name + ".curl")
    with open(config, "w") as out:
        out.write(extra)
        for address in addresses:
            out.write('url = "%s"\noutput = "/dev/null"\n' % address)
    return config


def main():
    cli, mkdb = sys.argv[1], sys.argv[2]
    timeout = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    seconds = "%.3f" % (timeout / 1000)
    rng = random.Random(15)
    with tempfile.TemporaryDirectory() as d, http_world.World() as world:
        hosts = [world.serve("127.0.0.%d" % (10 + i)) for i in range(50)]
        dead = set(rng.sample(range(2000), 100))
        addresses = [hosts[i % 50] + ("/hang?n=%d" % i if i in dead else
                                      "/world/%d?n=%d" % (rng.randint(0, 20), i))
                     for i in range(2000)]
        db = database(d, "world", addresses, mkdb)
        config = curl_config(d, "world", addresses)
        print("World: 2000 templates, 50 hosts, 100 never answering; time-out %d ms" % timeout)
        before = world.counter.connections
        rows = measure("modern run, 32 in flight (2 per host)",
                       [cli, "--mode", "modern", "--parallel", "32", "--timeout", str(timeout),
                        "--db", db, "x.cn"])
        print("  rows that succeeded: %d, connections: %d" %
              (rows.count("成功".encode()), world.counter.connections - before))
        before = world.counter.connections
        measure("curl --parallel --parallel-max 32",
                ["curl", "-s", "--parallel", "--parallel-max", "32", "--connect-timeout",
                 seconds, "-m", seconds, "-K", config])
        print("  connections: %d" % (world.counter.connections - before))
        rows = measure("exact run", [cli, "--timeout", str(timeout), "--db", db, "x.cn"])
        print("  rows that succeeded: %d" % rows.count("成功".encode()))

        authority = http_world.make_authority(d, "bench")
        site = world.serve(context=http_world.server_context(d, "bench", "site"))
        sequential = [site + "/ok?n=%d" % i for i in range(1000)]
        db = database(d, "tls", sequential, mkdb)
        config = curl_config(d, "tls", sequential)
        print("1000 https requests one after the other")
        before = world.counter.connections
        measure("modern run, 1 in flight", [cli, "--mode", "modern", "--parallel", "1",
                                            "--ca-file", authority, "--db", db, "x.cn"])
        print("  connections: %d" % (world.counter.connections - before))
        before = world.counter.connections
        measure("curl, one after the other", ["curl", "-s", "--cacert", authority, "-K", config])
        print("  connections: %d" % (world.counter.connections - before))


if __name__ == "__main__":
    # Every service here is on loopback: no proxy of the environment may stand between.
    for name in [n for n in os.environ if n.lower().endswith("_proxy")]:
        del os.environ[name]
    main()
