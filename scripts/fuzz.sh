#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/fuzz_*.cpp) and runs each for SECONDS, starting from a
# scratch copy of its kept corpus (fuzz/corpus/fuzz_NAME or fuzz/corpus/NAME) and with its
# dictionary (fuzz/NAME.dict) when there is one. New inputs stay in the scratch copy, so the
# repository's corpus only grows by hand. A crash, a leak, a time-out or an input that takes
# more memory than the limit fails the script and names the reproducer to add to the corpus.
# Usage: scripts/fuzz.sh SECONDS [TARGET...]    Build directory: LINKCASTER_FUZZ_DIR (build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
build=${LINKCASTER_FUZZ_DIR:-build-fuzz}
# Per input: the fuzzer calls it a failure past these.
rss_limit_mb=2048
timeout_s=10
# Tighter for the whole query path, whose inputs are files a run may read: an input that grows
# the run's memory far past its own size, or asks for one block of over 64 MB, is the bug.
memory_limits() {
    case $1 in
        fuzz_link_query) echo "-rss_limit_mb=512 -malloc_limit_mb=64" ;;
        *) echo "-rss_limit_mb=$rss_limit_mb" ;;
    esac
}

scripts/deps.sh fuzz
if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for source in fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

cmake --preset fuzz -B "$build"
cmake --build "$build" --target "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=()
for target in "${targets[@]}"; do
    short=${target#fuzz_}
    kept=fuzz/corpus/$target
    [ -d "$kept" ] || kept=fuzz/corpus/$short
    if [ ! -d "$kept" ]; then
        echo "== $target: no kept corpus (fuzz/corpus/$target)" >&2
        failed+=("$target")
        continue
    fi
    corpus=$scratch/corpus/$target
    mkdir -p "$corpus" "$scratch/artifacts"
    cp -R "$kept"/. "$corpus"/
    read -r -a limits <<<"$(memory_limits "$target")"
    options=(-max_total_time="$seconds" "${limits[@]}" -timeout="$timeout_s"
             -artifact_prefix="$scratch/artifacts/$target-" -print_final_stats=1)
    [ -f "fuzz/$short.dict" ] && options+=(-dict="fuzz/$short.dict")
    echo "== $target: ${seconds}s from $(find "$kept" -type f | wc -l) kept inputs"
    if ! "$build/fuzz/$target" "${options[@]}" "$corpus" 2>"$scratch/$target.log"; then
        tail -n 60 "$scratch/$target.log" >&2
        mkdir -p "$build/fuzz-artifacts"
        cp "$scratch"/artifacts/"$target"-* "$build/fuzz-artifacts/" 2>/dev/null || true
        echo "== $target FAILED; reproducers in $build/fuzz-artifacts/ (add them to $kept)" >&2
        failed+=("$target")
        continue
    fi
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)' \
        "$scratch/$target.log" || true
    echo "   corpus after the run: $(find "$corpus" -type f | wc -l) inputs (not kept)"
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing failed: ${failed[*]}" >&2
    exit 1
fi
