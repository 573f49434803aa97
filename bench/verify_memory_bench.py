"""The peak memory of runs with --verify as their lists grow, beside the same runs without it.

Usage: verify_memory_bench.py CLI MKDB [PAGES] [IN_FLIGHT] [REPEATS]

nginx on a loopback port serves verify_bench.py's page of about 100 KB at every path. Runs of
1,000 and of PAGES templates (default 10,000) in the modern mode, IN_FLIGHT in flight (default
16), each into a journal of its own, with --verify and without, alternating; the largest resident
set of each, the median of REPEATS (default 3), on all processors and on two (taskset -c 0,1).
"""

import os
import statistics
import subprocess
import sys
import tempfile

from verify_bench import database, free_port, peak, start_nginx


def run_peak(prefix, cli, db, journal, in_flight, verify):
    if os.path.exists(journal):
        os.remove(journal)
    command = prefix + [cli, "--journal", journal, "--db", db, "--mode", "modern",
                        "--parallel", str(in_flight), "x.cn"]
    if verify:
        command.insert(len(prefix) + 1, "--verify")
    return peak(command)


def main():
    cli, mkdb = sys.argv[1], sys.argv[2]
    pages = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000
    in_flight = int(sys.argv[4]) if len(sys.argv) > 4 else 16
    repeats = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    with tempfile.TemporaryDirectory() as d:
        port = free_port()
        server = start_nginx(d, port)
        try:
            base = "http://127.0.0.1:%d/p/" % port
            addresses = [base + str(i) + "?d=@#$@#$" for i in range(pages)]
            lists = {1000: database(d, "small", addresses[:1000], mkdb),
                     pages: database(d, "big", addresses, mkdb)}
            journal = os.path.join(d, "journal.sqlite3")
            print("peak memory (MB), median of %d, %d in flight" % (repeats, in_flight))
            for label, prefix in (("all processors", []),
                                  ("two processors", ["taskset", "-c", "0,1"])):
                figures = {}
                for count, db in lists.items():
                    for verify in (True, False):
                        figures[count, verify] = statistics.median(
                            run_peak(prefix, cli, db, journal, in_flight, verify)
                            for _ in range(repeats))
                for verify in (True, False):
                    little, big = figures[1000, verify], figures[pages, verify]
                    print("  %-15s %-15s 1000 pages %6.1f   %d pages %6.1f   ratio %.2f" %
                          (label, "--verify" if verify else "without", little, pages, big,
                           big / little))
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
