#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
# A file laid out otherwise than .clang-format says stops the suite before the build.
scripts/check-format.sh
build=${LINKCASTER_BUILD_DIR:-build}
cmake --preset default -B "$build"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
