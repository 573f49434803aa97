#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks optimised, and runs every one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench
build=${LINKCASTER_BUILD_DIR:-build-bench}
cmake --preset bench -B "$build"
cmake --build "$build"
for b in "$build"/bench/*_bench; do
    echo "== $(basename "$b")"
    "$b" "$@"
done
# The modern run against curl and the exact run, over a loopback world served by Python.
echo "== modern_run_bench"
python3 bench/modern_run_bench.py "$build/linkcaster-cli" "$build/linkcaster-mkdb"
# Sitemaps of 100,000 pages against a ledger of 1,000,000 entries, beside curl and gzip.
echo "== sitemap_bench"
python3 bench/sitemap_bench.py "$build/linkcaster-cli" "$build/linkcaster-mkdb"
# Page checks against curl over 10,000 pages from nginx, and their peak memory.
echo "== verify_bench"
python3 bench/verify_bench.py "$build/linkcaster-cli" "$build/linkcaster-mkdb"
# The modern run's cookie jar, bounded, against a service that sets 60 new cookies a response.
echo "== modern_cookie_bench"
python3 bench/modern_cookie_bench.py "$build/linkcaster-cli" "$build/linkcaster-mkdb"
