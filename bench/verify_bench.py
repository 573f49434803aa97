"""Page checks against curl --parallel over the same pages, and their peak memory.

Usage: verify_bench.py CLI MKDB [PAGES] [IN_FLIGHT] [PAIRS]

nginx (Debian's, started here on a loopback port with a configuration of this bench's own)
serves one page of about 100 KB at every path, and a robots.txt. A run of PAGES templates
(default 10,000) is made once, then --verify-run checks its pages again, alternating with curl
--parallel --parallel-max IN_FLIGHT (default 16) fetching the same addresses to /dev/null: wall
time of each, PAIRS pairs (default 5), the median of their ratios. Each contender runs on all
processors and again on two (taskset -c 0,1). Then a run of the PAGES templates with --verify
against the same run without it, and what --verify adds beside curl's time. Last, the peak
memory (largest resident set) of --verify-run over 1,000 and over PAGES pages.
"""

import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from bench_util import database
from nginx_world import free_port


def page(size):
    parts = ['<!doctype html><html><head><meta charset="utf-8"><title>x.cn</title>'
             '<script>var a = 1;</script></head><body>']
    i = 0
    while sum(map(len, parts)) < size:
        parts.append('<div class="post"><p>Some text about <b>things</b> &amp; more, '
                     '一些中文内容 %d, <a href="https://svc.example/u/%d" rel="nofollow">a link'
                     '</a>.</p><img src="/i/%d.png" alt="x"><ul><li>one</li><li>two</li></ul>'
                     '</div>\n' % (i, i, i))
        i += 1
    parts.append('<a href="http://x.cn/">x.cn</a></body></html>')
    return "".join(parts)


def start_nginx(directory, port):
    with open(os.path.join(directory, "page.html"), "w") as out:
        out.write(page(100_000))
    with open(os.path.join(directory, "robots.txt"), "w") as out:
        out.write("User-agent: *\nDisallow: /private/\n")
    conf = os.path.join(directory, "nginx.conf")
    with open(conf, "w") as out:
        out.write("""daemon off; worker_processes 2; pid %(d)s/nginx.pid;
error_log %(d)s/error.log;
events { worker_connections 1024; }
http {
  access_log off; keepalive_requests 100000;
  client_body_temp_path %(d)s; proxy_temp_path %(d)s; fastcgi_temp_path %(d)s;
  uwsgi_temp_path %(d)s; scgi_temp_path %(d)s;
  types { text/html html; text/plain txt; }
  server {
    listen 127.0.0.1:%(p)d; root %(d)s;
    location = /robots.txt { try_files /robots.txt =404; }
    location / { default_type text/html; try_files /page.html =404; }
  }
}
""" % {"d": directory, "p": port})
    server = subprocess.Popen(["/usr/sbin/nginx", "-c", conf, "-p", directory],
                              stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), 0.1).close()
            return server
        except OSError:
            time.sleep(0.05)
    server.kill()
    sys.exit("nginx did not start")


def timed(command):
    start = time.monotonic()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (command[0], done.stderr.decode(errors="replace")))
    return time.monotonic() - start


def peak(command):
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name, *command],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return int(out.read().split()[-1]) / 1024


def made_run(cli, mkdb, directory, name, addresses):
    journal = os.path.join(directory, name + ".sqlite3")
    db = database(directory, name, [a + "?d=@#$@#$" for a in addresses], mkdb)
    subprocess.run([cli, "--journal", journal, "--db", db, "--mode", "modern", "--parallel",
                    "16", "x.cn"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return journal


def main():
    cli, mkdb = sys.argv[1], sys.argv[2]
    pages = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000
    in_flight = int(sys.argv[4]) if len(sys.argv) > 4 else 16
    pairs = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    with tempfile.TemporaryDirectory() as d:
        port = free_port()
        server = start_nginx(d, port)
        try:
            base = "http://127.0.0.1:%d/p/" % port
            addresses = [base + str(i) for i in range(pages)]
            journal = made_run(cli, mkdb, d, "big", addresses)
            small = made_run(cli, mkdb, d, "small", addresses[:1000])
            config = os.path.join(d, "pages.curl")
            with open(config, "w") as out:
                for address in addresses:
                    out.write('url = "%s?d=x.cn"\noutput = "/dev/null"\n' % address)
            print("%d pages of %d bytes from nginx on loopback, %d in flight, %d pairs" %
                  (pages, os.path.getsize(os.path.join(d, "page.html")), in_flight, pairs))
            for label, prefix in (("all processors", []),
                                  ("two processors", ["taskset", "-c", "0,1"])):
                ratios, ours, theirs = [], [], []
                for _ in range(pairs):
                    ours.append(timed(prefix + [cli, "--journal", journal, "--verify-run",
                                                "last", "--parallel", str(in_flight)]))
                    theirs.append(timed(prefix + ["curl", "-s", "--parallel", "--parallel-max",
                                                  str(in_flight), "-K", config]))
                    ratios.append(ours[-1] / theirs[-1])
                print("  %-15s --verify-run %6.2f s   curl --parallel %6.2f s   ratio %.2f "
                      "(median of %d; %s)" % (label, statistics.median(ours),
                                              statistics.median(theirs),
                                              statistics.median(ratios), pairs,
                                              " ".join("%.2f" % r for r in ratios)))
            # --verify checks each page as its row succeeds, within the run: the run with it
            # against the same run without, the difference set beside curl's time.
            db = database(d, "verified", [a + "?d=@#$@#$" for a in addresses], mkdb)
            for label, prefix in (("all processors", []),
                                  ("two processors", ["taskset", "-c", "0,1"])):
                added, plain, theirs = [], [], []
                for i in range(pairs):
                    run = prefix + [cli, "--journal", os.path.join(d, "runs%d.sqlite3" % i),
                                    "--db", db, "--mode", "modern", "--parallel", str(in_flight),
                                    "x.cn"]
                    checked = timed(run + ["--verify"])
                    plain.append(timed(run))
                    added.append(checked - plain[-1])
                    theirs.append(timed(prefix + ["curl", "-s", "--parallel", "--parallel-max",
                                                  str(in_flight), "-K", config]))
                print("  %-15s the run %6.2f s, --verify adds %5.2f s   curl --parallel %6.2f s"
                      "   added/curl %.2f (median of %d)" %
                      (label, statistics.median(plain), statistics.median(added),
                       statistics.median(theirs),
                       statistics.median([a / t for a, t in zip(added, theirs)]), pairs))
            big = peak([cli, "--journal", journal, "--verify-run", "last", "--parallel",
                        str(in_flight)])
            little = peak([cli, "--journal", small, "--verify-run", "last", "--parallel",
                           str(in_flight)])
            print("  peak memory: 1000 pages %.1f MB, %d pages %.1f MB (ratio %.2f)" %
                  (little, pages, big, big / little))
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    if not shutil.which("curl"):
        sys.exit("curl is needed")
    main()
