#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the bundled db1.mdb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
build=${LINKCASTER_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build"
exec "$build/linkcaster-mkdb" --help
