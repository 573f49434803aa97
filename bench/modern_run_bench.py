"""The modern run against curl --parallel at the same number in flight, over loopback nginx.

Usage: modern_run_bench.py CLI MKDB [PAIRS] [SHAPE...]

Each shape runs both programs in pairs taking turns (5 pairs by default, 3 for the 100,000),
and gives the medians of their wall times, the median of the pairs' ratios (modern / curl), the
peak memory (the largest resident set) and the connections nginx accepted from each. Shapes:

  world    2,000 templates over 50 hosts, 100 of them never answering (time-out 500 ms), 32 in
           flight (the modern run's default 2 a host)
  10k      10,000 templates over 49 hosts, 64 in flight (--per-host 64, curl's shape)
  100k     100,000 templates over 49 hosts, 64 in flight (--per-host 64)
  xmlrpc   10,000 xmlrpc: posts over 49 hosts, 32 in flight; curl posts the same bodies
  tls      1,000 https requests one after the other over one kept TLS connection
  latency  2,000 templates over 50 hosts answering after 0 to 20 ms (an asyncio server, as nginx
           cannot wait), 32 in flight
  domains  --domains-at-once 100: 100 domains x 1,000 templates over 50 hosts answering after
           200 ms, 256 in flight, against the ideal (requests x latency / in flight); curl runs
           the same 100,000 addresses

Run it once as it is and once under `taskset -c 0,1` (nginx and the services are this script's
children and keep to the same processors). Every run has --no-journal: journal_bench measures
the journal's cost.
"""

import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
import bench_util  # noqa: E402
import delay_world  # noqa: E402
import http_world  # noqa: E402
import nginx_world  # noqa: E402

GOAL = 0.9
OK = "成功".encode()


class Contender:
    def __init__(self, name, command, rows=None, check=None):
        self.name, self.command, self.rows, self.check = name, command, rows, check

    def __call__(self):
        done = bench_util.run(self.command)
        if self.check:
            self.check(done)
        return done


def modern_check(rows, at_least=None):
    def check(done):
        succeeded = done.stdout.count(OK)
        if done.code != 0 or succeeded < (rows if at_least is None else at_least):
            bench_util.fail("the modern run did not succeed (%d of %d, exit %d): %r" %
                            (succeeded, rows, done.code, done.stderr[-400:]))
    return check


def curl_check(allowed=(0,)):
    def check(done):
        if done.code not in allowed:
            bench_util.fail("curl failed (exit %d): %r" % (done.code, done.stderr[-400:]))
    return check


def compare(title, modern, curl, rounds, accepts=None):
    counted = {}

    def counting(contender):
        def go():
            before = accepts() if accepts else 0
            done = contender()
            if accepts:
                counted.setdefault(contender.name, []).append(accepts() - before)
            return done
        return go

    results = bench_util.pairs(counting(modern), counting(curl), rounds)
    ratio = bench_util.median_ratio(results)
    print("%s (%s, %d pairs)" % (title, bench_util.processors(), rounds))
    for i, contender in enumerate((modern, curl)):
        runs = [pair[i] for pair in results]
        line = "  %-40s %7.3f s  %6.1f MiB peak  %6.2f s CPU" % (
            contender.name, bench_util.median([r.wall for r in runs]),
            bench_util.median([r.peak_kb for r in runs]) / 1024,
            bench_util.median([r.cpu for r in runs]))
        if contender.name in counted:
            line += "  %d connections" % bench_util.median(counted[contender.name])
        print(line)
    print("  modern / curl: %.2f (goal %.1f): %s" % (ratio, GOAL,
                                                      "met" if ratio <= GOAL else "MISSED"),
          flush=True)


def curl(config, parallel, timeout_s=None, extra=()):
    command = ["curl", "-s"]
    if parallel > 1:
        command += ["--parallel", "--parallel-max", str(parallel)]
    if timeout_s:
        command += ["--connect-timeout", timeout_s, "-m", timeout_s]
    return [*command, *extra, "-K", config]


def modern(cli, db, parallel, *options):
    return [cli, "--mode", "modern", "--no-journal", "--parallel", str(parallel), *options,
            "--db", db, "x.cn"]


def shape_world(ctx):
    rng = random.Random(15)
    hosts = ["127.0.0.%d" % (10 + i) for i in range(50)]
    dead = set(rng.sample(range(2000), 100))
    addresses = [ctx.nginx.url(hosts[i % 50]) + ("/hang?n=%d" % i if i in dead else
                                                 "/ok?n=%d" % i) for i in range(2000)]
    db = bench_util.database(ctx.dir, "world", addresses, ctx.mkdb)
    config = bench_util.curl_config(ctx.dir, "world", addresses)
    compare("2,000 templates, 50 hosts, 100 never answering, time-out 500 ms, 32 in flight",
            Contender("modern run --parallel 32", modern(ctx.cli, db, 32, "--timeout", "500"),
                      check=modern_check(2000, at_least=1900)),
            Contender("curl --parallel --parallel-max 32",
                      curl(config, 32, "0.5"), check=curl_check((0, 28))),
            ctx.rounds, ctx.nginx.accepts)


def shape_many(ctx, count, rounds):
    hosts = ["127.0.0.%d" % (10 + i) for i in range(49)]
    addresses = [ctx.nginx.url(hosts[i % 49]) + "/ok?n=%d" % i for i in range(count)]
    db = bench_util.database(ctx.dir, "many%d" % count, addresses, ctx.mkdb)
    config = bench_util.curl_config(ctx.dir, "many%d" % count, addresses)
    compare("%s templates, 49 hosts, 64 in flight" % format(count, ","),
            Contender("modern run --parallel 64 --per-host 64",
                      modern(ctx.cli, db, 64, "--per-host", "64"), check=modern_check(count)),
            Contender("curl --parallel --parallel-max 64", curl(config, 64),
                      check=curl_check()),
            rounds, ctx.nginx.accepts)


def xmlrpc_body(domain):
    # What the modern run posts for a site left to its defaults: extendedPing's four strings.
    params = [domain, "http://%s/" % domain, "http://%s/" % domain, ""]
    return ('<?xml version="1.0"?>\n<methodCall><methodName>weblogUpdates.extendedPing'
            '</methodName><params>' +
            "".join("<param><value><string>%s</string></value></param>" % p for p in params) +
            "</params></methodCall>\n")


def shape_xmlrpc(ctx):
    hosts = ["127.0.0.%d" % (10 + i) for i in range(49)]
    addresses = [ctx.nginx.url(hosts[i % 49]) + "/xmlrpc?n=%d" % i for i in range(10000)]
    db = bench_util.database(ctx.dir, "xmlrpc", ["xmlrpc:" + a for a in addresses], ctx.mkdb)
    body = os.path.join(ctx.dir, "ping.xml")
    with open(body, "w") as out:
        out.write(xmlrpc_body("x.cn"))
    config = os.path.join(ctx.dir, "xmlrpc.curl")
    with open(config, "w") as out:
        for i, address in enumerate(addresses):
            if i:
                out.write("next\n")
            out.write('url = "%s"\noutput = "/dev/null"\ndata-binary = "@%s"\n'
                      'header = "Content-Type: text/xml"\nheader = "Expect:"\n' % (address, body))
    compare("10,000 xmlrpc: posts, 49 hosts, 32 in flight",
            Contender("modern run --parallel 32", modern(ctx.cli, db, 32),
                      check=modern_check(10000)),
            Contender("curl --parallel --parallel-max 32, the same bodies", curl(config, 32),
                      check=curl_check()),
            ctx.rounds, ctx.nginx.accepts)


def shape_tls(ctx):
    addresses = [ctx.nginx.url("127.0.0.60", "https") + "/ok?n=%d" % i for i in range(1000)]
    db = bench_util.database(ctx.dir, "tls", addresses, ctx.mkdb)
    config = bench_util.curl_config(ctx.dir, "tls", addresses)
    compare("1,000 https requests one after the other",
            Contender("modern run --parallel 1",
                      modern(ctx.cli, db, 1, "--ca-file", ctx.authority),
                      check=modern_check(1000)),
            Contender("curl, one after the other",
                      curl(config, 1, extra=("--cacert", ctx.authority)), check=curl_check()),
            ctx.rounds, ctx.nginx.accepts)


def shape_latency(ctx):
    rng = random.Random(16)
    hosts = ["127.0.1.%d" % (10 + i) for i in range(50)]
    with delay_world.DelayWorld(hosts) as world:
        addresses = [world.url(hosts[i % 50]) + "/delay/%d?n=%d" % (rng.randint(0, 20), i)
                     for i in range(2000)]
        db = bench_util.database(ctx.dir, "latency", addresses, ctx.mkdb)
        config = bench_util.curl_config(ctx.dir, "latency", addresses)
        compare("2,000 templates, 50 hosts answering after 0 to 20 ms, 32 in flight",
                Contender("modern run --parallel 32", modern(ctx.cli, db, 32),
                          check=modern_check(2000)),
                Contender("curl --parallel --parallel-max 32", curl(config, 32),
                          check=curl_check()),
                ctx.rounds)


def shape_domains(ctx):
    domains, templates, latency, parallel = 100, 1000, 0.2, 256
    hosts = ["127.0.2.%d" % (10 + i) for i in range(50)]
    with delay_world.DelayWorld(hosts) as world:
        templates_list = [world.url(hosts[i % 50]) + "/delay/200?s=@#$@#$&n=%d" % i
                          for i in range(templates)]
        db = bench_util.database(ctx.dir, "domains", templates_list, ctx.mkdb)
        names = ["site%03d.cn" % i for i in range(domains)]
        listing = os.path.join(ctx.dir, "domains.txt")
        with open(listing, "w") as out:
            out.write("\n".join(names) + "\n")
        addresses = [t.replace("@#$@#$", name) for name in names for t in templates_list]
        config = bench_util.curl_config(ctx.dir, "domains", addresses)
        ideal = domains * templates * latency / parallel
        modern_run = Contender(
            "modern run --domains-at-once 100",
            [ctx.cli, "--mode", "modern", "--no-journal", "--parallel", str(parallel),
             "--per-host", str(parallel), "--domains-at-once", str(domains), "--db", db,
             "--domains", listing],
            check=modern_check(domains * templates))
        curl_run = Contender("curl --parallel --parallel-max 256", curl(config, parallel),
                             check=curl_check())
        results = bench_util.pairs(modern_run, curl_run, max(1, ctx.rounds // 4))
        print("100 domains x 1,000 templates, services answering after 200 ms, 256 in flight "
              "(%s)" % bench_util.processors())
        for i, contender in enumerate((modern_run, curl_run)):
            wall = bench_util.median([pair[i].wall for pair in results])
            print("  %-40s %7.2f s  %.2f x the ideal %.1f s  %6.1f MiB peak" % (
                contender.name, wall, wall / ideal, ideal,
                bench_util.median([pair[i].peak_kb for pair in results]) / 1024))
        print("  goal: the modern run within 1.3 x the ideal", flush=True)


class Context:
    pass


SHAPES = {
    "world": shape_world,
    "10k": lambda ctx: shape_many(ctx, 10000, ctx.rounds),
    "100k": lambda ctx: shape_many(ctx, 100000, max(3, ctx.rounds // 2)),
    "xmlrpc": shape_xmlrpc,
    "tls": shape_tls,
    "latency": shape_latency,
    "domains": shape_domains,
}


def main():
    bench_util.no_proxies()
    ctx = Context()
    ctx.cli, ctx.mkdb = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    ctx.rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    shapes = sys.argv[4:] or list(SHAPES)
    with tempfile.TemporaryDirectory() as d:
        ctx.dir = d
        ctx.authority = http_world.make_authority(d, "bench")
        http_world.server_context(d, "bench", "site", ip="127.0.0.60")
        hosts = ["127.0.0.%d" % (10 + i) for i in range(50)]
        with nginx_world.Nginx(hosts, tls_host="127.0.0.60",
                               tls=(os.path.join(d, "site.pem"),
                                    os.path.join(d, "site.key"))) as nginx:
            ctx.nginx = nginx
            for name in shapes:
                SHAPES[name](ctx)


if __name__ == "__main__":
    main()
