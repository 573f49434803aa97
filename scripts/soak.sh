#!/usr/bin/env bash
# The soak: 10,000 templates against good, slow, refusing and hostile loopback servers, run three
# times in a row through the command-line tool and through the window (offscreen).
#  1. In a build with AddressSanitizer and UndefinedBehaviorSanitizer: no finding, no leak, every
#     row right. Build directory: LINKCASTER_SOAK_ASAN_DIR (build-soak-asan).
#  2. In a plain build: every row right, and memory flat from one run to the next (the tool four
#     times, its memory settling over the first three). Build directory: LINKCASTER_BUILD_DIR
#     (build, the one scripts/test.sh makes).
# Without the window (-DLINKCASTER_BUILD_UI=OFF in the plain build) only the tool is soaked.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

asan=${LINKCASTER_SOAK_ASAN_DIR:-build-soak-asan}
plain=${LINKCASTER_BUILD_DIR:-build}
jobs=$(nproc)
supp=$PWD/tools/soak/window_soak.lsan.supp

# The window's tests run offscreen; Qt WebEngine will not start as root with its sandbox on, so
# it is switched off here, for this run only, never by the program.
window_env=(QT_QPA_PLATFORM=offscreen)
[ "$(id -u)" -eq 0 ] && window_env+=(QTWEBENGINE_DISABLE_SANDBOX=1)

. scripts/lib/sanitizer-options.sh

echo "== soak under AddressSanitizer and UndefinedBehaviorSanitizer ($asan)"
cmake --preset soak-asan -B "$asan"
targets=(cli_soak)
ui=$(cmake -L -N "$asan" | sed -n 's/^LINKCASTER_BUILD_UI:BOOL=//p')
[ "$ui" = ON ] && targets+=(window_soak)
cmake --build "$asan" -j "$jobs" --target "${targets[@]}"
"$asan/tools/cli_soak"
if [ "$ui" = ON ]; then
    # The browser engine inside the window frees some objects with a size of another type, and
    # it and the libraries below it keep a few allocations to the end: neither is ours to fix,
    # so that check is off and those leaks are suppressed for the window alone.
    env "${window_env[@]}" ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0" \
        LSAN_OPTIONS="suppressions=$supp:print_suppressions=0" "$asan/tools/window_soak"
fi

echo "== soak in the plain build ($plain)"
cmake --preset default -B "$plain"
targets=(cli_soak)
ui=$(cmake -L -N "$plain" | sed -n 's/^LINKCASTER_BUILD_UI:BOOL=//p')
[ "$ui" = ON ] && targets+=(window_soak)
cmake --build "$plain" -j "$jobs" --target "${targets[@]}"
# Four runs: the tool's peak settles in the first three (tools/soak/soak_world.cpp).
"$plain/tools/cli_soak" --runs 4
if [ "$ui" = ON ]; then
    env "${window_env[@]}" "$plain/tools/window_soak"
fi
