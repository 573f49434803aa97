"""What the modern run's memory costs where a list or a file makes it large.

Usage: modern_memory_bench.py CLI MKDB [PAIRS]

- One indexnow: row announcing 100,000 pages to loopback nginx (the key file checked first),
  without the journal and with it, against curl posting the same ten prepared bodies. Goal: under
  24 MiB. And the same row again at once over that journal, which leaves every page out as taken
  lately, having read them all back with their ledger entries.
- --ca-file: the same 100 plain http rows without a CA file, with one of one certificate and
  with the system's bundle; the differences against the files' sizes. Goal: at most the size.
Peaks are the medians over PAIRS runs (3 by default), taking turns.
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
import bench_util  # noqa: E402
import http_world  # noqa: E402
import nginx_world  # noqa: E402

PAGES = 100_000
BATCH = 10_000


def mib(kb):
    return kb / 1024


def indexnow(cli, mkdb, d, nginx, rounds):
    site = nginx.url("127.0.0.10")
    db = bench_util.database(d, "indexnow", ["indexnow:%s/indexnow" % site], mkdb)
    # On the site's own host, as a run leaves out pages of any other.
    pages = [site + "/articles/2026/12/a-page-about-%06d.html" % i for i in range(PAGES)]
    urls = os.path.join(d, "urls.txt")
    with open(urls, "w") as out:
        out.write("\n".join(pages) + "\n")
    config = os.path.join(d, "indexnow.curl")
    with open(config, "w") as out:
        for n in range(PAGES // BATCH):
            body = os.path.join(d, "body%d.json" % n)
            with open(body, "w") as b:
                b.write('{"host":"127.0.0.10","key":"%s","keyLocation":"%s/%s.txt","urlList":[%s]}' % (
                    nginx_world.INDEXNOW_KEY, site, nginx_world.INDEXNOW_KEY,
                    ",".join('"%s"' % p for p in pages[n * BATCH:(n + 1) * BATCH])))
            if n:
                out.write("next\n")
            out.write('url = "%s/indexnow"\noutput = "/dev/null"\ndata-binary = "@%s"\n'
                      'header = "Content-Type: application/json; charset=utf-8"\n' % (site, body))
    common = ["--mode", "modern", "--site-url", site + "/", "--indexnow-key",
              nginx_world.INDEXNOW_KEY, "--urls", urls, "--db", db, "x.cn"]
    again = "the same run again at once"
    peaks = {name: [] for name in ("modern run, --no-journal", "modern run, with the journal",
                                   again, "curl posting the 10 bodies")}
    for n in range(rounds):
        # A journal of the round's own: a page submitted lately is left out of the next run.
        journal = [cli, "--journal", os.path.join(d, "j%d.sqlite3" % n), *common]
        kinds = {
            "modern run, --no-journal": [cli, "--no-journal", *common],
            "modern run, with the journal": journal,
            again: journal,
            "curl posting the 10 bodies": ["curl", "-s", "-K", config],
        }
        for name, command in kinds.items():
            done = bench_util.run(command)
            sent = name != again or b"100000 unchanged" in done.stderr
            if done.code != 0 or not sent or (name.startswith("modern") and
                                              "成功".encode() not in done.stdout):
                bench_util.fail("%s failed: %r" % (name, done.stderr[-300:]))
            peaks[name].append(done.peak_kb)
    print("One indexnow: row of %s pages (%s, %d rounds)" % (format(PAGES, ","),
                                                             bench_util.processors(), rounds))
    curl_peak = bench_util.median(peaks["curl posting the 10 bodies"])
    for name in peaks:
        peak = bench_util.median(peaks[name])
        print("  %-34s %6.1f MiB peak  (%.2f x curl; goal under 24 MiB)" %
              (name, mib(peak), peak / curl_peak), flush=True)


def ca_file(cli, mkdb, d, nginx, rounds):
    small = http_world.make_authority(d, "memory")
    large = os.path.join(d, "large-ca.pem")  # the system's bundle with the small one after it
    with open(large, "wb") as out:
        for part in ("/etc/ssl/certs/ca-certificates.crt", small):
            with open(part, "rb") as f:
                out.write(f.read())
    db = bench_util.database(d, "plain", [nginx.url("127.0.0.10") + "/ok?n=%d" % i
                                          for i in range(100)], mkdb)
    base = [cli, "--mode", "modern", "--no-journal", "--db", db, "x.cn"]
    peaks = {}
    for name, extra in (("none", []), ("small", ["--ca-file", small]),
                        ("large", ["--ca-file", large])):
        peaks[name] = bench_util.median([bench_util.run([*base, *extra]).peak_kb
                                         for _ in range(rounds)])
    print("--ca-file (%s, %d rounds each), 100 http rows: peak %.1f MiB without one" %
          (bench_util.processors(), rounds, mib(peaks["none"])))
    for name, path in (("small", small), ("large", large)):
        print("  a file of %7d bytes: %+5d KiB" % (os.path.getsize(path),
                                                  peaks[name] - peaks["none"]))
    print("  the larger file's bytes beyond the smaller's: %d KiB; the peaks' difference: %d KiB"
          % ((os.path.getsize(large) - os.path.getsize(small)) // 1024,
             peaks["large"] - peaks["small"]), flush=True)


def main():
    cli, mkdb = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    bench_util.no_proxies()
    with tempfile.TemporaryDirectory() as d, nginx_world.Nginx(["127.0.0.10"]) as nginx:
        indexnow(cli, mkdb, d, nginx, rounds)
        ca_file(cli, mkdb, d, nginx, rounds)


if __name__ == "__main__":
    main()
