"""What the Python benchmarks share: programs timed and their peak memory read, link databases
made with linkcaster-mkdb, curl configurations, and pairs taken in turns."""

import os
import statistics
import subprocess
import sys
import tempfile
import time


def no_proxies():
    """Every service here is on loopback: no proxy of the environment may stand between."""
    for name in [n for n in os.environ if n.lower().endswith("_proxy")]:
        del os.environ[name]


def processors():
    return "%d processors" % len(os.sched_getaffinity(0))


class Measured:
    def __init__(self, wall, cpu, peak_kb, code, stdout, stderr):
        self.wall, self.cpu, self.peak_kb, self.code = wall, cpu, peak_kb, code
        self.stdout, self.stderr = stdout, stderr


def run(command, stdin=None, timeout=3600, stdout=subprocess.PIPE):
    """Runs `command` under GNU time, which starts it from a small process of its own (a child
    forked from this Python would count Python's pages too)."""
    with tempfile.NamedTemporaryFile("r") as times:
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", times.name,
                               *command], stdin=stdin, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=timeout)
        wall = time.monotonic() - start
        fields = times.read().split()[-4:]
    _, user, system, peak = fields
    return Measured(wall, float(user) + float(system), int(peak), done.returncode,
                    done.stdout, done.stderr)


def database(directory, name, addresses, mkdb):
    listing = os.path.join(directory, name + ".txt")
    with open(listing, "w") as out:
        for i, address in enumerate(addresses):
            out.write("%d\t%s\n" % (len(addresses) - i, address))
    db = os.path.join(directory, name + ".mdb")
    subprocess.run([mkdb, "--force", listing, db], check=True, capture_output=True)
    return db


def curl_config(directory, name, addresses, extra="", per_url=""):
    config = os.path.join(directory, name + ".curl")
    with open(config, "w") as out:
        out.write(extra)
        for address in addresses:
            out.write('url = "%s"\noutput = "/dev/null"\n%s' % (address, per_url))
    return config


def pairs(first, second, rounds):
    """`rounds` pairs of (first(), second()), taking turns on which goes first, so that a change
    in the machine's load falls on both."""
    results = []
    for i in range(rounds):
        if i % 2 == 0:
            a = first()
            b = second()
        else:
            b = second()
            a = first()
        results.append((a, b))
    return results


def median_ratio(results, key=lambda m: m.wall):
    return statistics.median(key(a) / key(b) for a, b in results)


def median(values):
    return statistics.median(values)


def fail(message):
    sys.exit(message)
