#!/usr/bin/env bash
# Builds the core and its tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# whole suite with leak checking on; then builds the threaded tests with ThreadSanitizer and runs
# them. The first finding fails the script. The window is left out: Qt is not instrumented.
# Build directories: LINKCASTER_ASAN_DIR (build-asan), LINKCASTER_TSAN_DIR (build-tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

asan=${LINKCASTER_ASAN_DIR:-build-asan}
tsan=${LINKCASTER_TSAN_DIR:-build-tsan}
jobs=$(nproc)

# Each libmdb read of that 100,000-row file asks for megabytes of fresh memory per value; under
# AddressSanitizer that takes minutes in the uninstrumented C library and tells nothing new. Our
# writer's part of the case runs here all the same, read back by our reader and mdb-reader.
asan_skip='WriterRoundTrip\.LibmdbReadsWhatWasWritten/ManyPages'
# The tests that start threads of their own: the run, the client and its servers, the tool.
tsan_tests='SubmissionRun|HttpClient|HostilePeer|Cli'
tsan_targets=(submission_run_test http_client_test http_hostile_peer_test cli_test)

. scripts/lib/sanitizer-options.sh

echo "== AddressSanitizer and UndefinedBehaviorSanitizer ($asan)"
cmake --preset asan-ubsan -B "$asan"
cmake --build "$asan" -j "$jobs"
ctest --test-dir "$asan" --output-on-failure -j "$jobs" -E "$asan_skip"

echo "== ThreadSanitizer ($tsan)"
cmake --preset tsan -B "$tsan"
cmake --build "$tsan" -j "$jobs" --target "${tsan_targets[@]}"
ctest --test-dir "$tsan" --output-on-failure -j "$jobs" -R "$tsan_tests"
