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
# The modern run against curl --parallel, shape by shape, over loopback nginx (run as this
# script's own child), and the same on two processors.
for cpus in "" "taskset -c 0,1"; do
    echo "== modern_run_bench ${cpus:-(every processor)}"
    $cpus python3 bench/modern_run_bench.py "$build/linkcaster-cli" "$build/linkcaster-mkdb"
    # The modern run's cookie jar, bounded, against nginx setting 60 new cookies a response.
    echo "== modern_cookie_bench ${cpus:-(every processor)}"
    $cpus python3 bench/modern_cookie_bench.py "$build/linkcaster-cli" "$build/linkcaster-mkdb"
    # One IndexNow row of 100,000 pages, and what a CA file costs.
    echo "== modern_memory_bench ${cpus:-(every processor)}"
    $cpus python3 bench/modern_memory_bench.py "$build/linkcaster-cli" "$build/linkcaster-mkdb"
done
# Sitemaps of 100,000 pages against a ledger of 1,000,000 entries, beside curl and gzip.
echo "== sitemap_bench"
python3 bench/sitemap_bench.py "$build/linkcaster-cli" "$build/linkcaster-mkdb"
# Page checks against curl over 10,000 pages from nginx, and their peak memory.
echo "== verify_bench"
python3 bench/verify_bench.py "$build/linkcaster-cli" "$build/linkcaster-mkdb"
