#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window program on the bundled db1.mdb. Without
# a display it says so and shows the command-line tool instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
# The run preset builds no tests, so it needs nothing beyond what deps.sh run installs.
build=${LINKCASTER_BUILD_DIR:-build-run}
cmake --preset run -B "$build"
cmake --build "$build"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set): the window cannot open." >&2
    echo "The same run works from a terminal with $build/linkcaster-cli:" >&2
    echo >&2
    exec "$build/linkcaster-cli" --help
fi
if [ "$(id -u)" -eq 0 ]; then
    # Qt WebEngine will not start as root with its sandbox on. The sandbox is turned off here, for
    # this start only; the program never turns it off by itself.
    echo "Running as root: starting with QTWEBENGINE_DISABLE_SANDBOX=1 (no sandbox for the browser pane)." >&2
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec "$build/linkcaster"
