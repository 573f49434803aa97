#!/usr/bin/env bash
# Proves that scripts/run.sh needs no package that only the tests, benchmarks or the Windows
# build want: configures with the run preset as run.sh does, with those packages hidden from
# pkg-config and CMake, builds, and checks that no compile or link step used a file of theirs.
# Build directory: LINKCASTER_RUN_CHECK_DIR (build-run-check); configured afresh every time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run

build=${LINKCASTER_RUN_CHECK_DIR:-build-run-check}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The packages the other purposes want beyond run's, as far as they are installed here.
scripts/deps.sh --list run | sort -u >"$scratch/run"
for purpose in test bench windows; do
    scripts/deps.sh --list "$purpose"
done | sort -u | comm -23 - "$scratch/run" >"$scratch/others"
hidden=()
while read -r p; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        hidden+=("$p")
    fi
done <"$scratch/others"
echo "== hidden from the run build: ${hidden[*]}"
for p in "${hidden[@]}"; do
    dpkg -L "$p"
done | while read -r f; do
    if [ -f "$f" ]; then echo "$f"; fi
done | sort -u >"$scratch/hidden-files"

# pkg-config sees every .pc file but theirs.
mkdir "$scratch/pkgconfig"
IFS=: read -r -a pc_dirs <<<"$(pkg-config --variable pc_path pkg-config)"
for dir in "${pc_dirs[@]}"; do
    for pc in "$dir"/*.pc; do
        [ -e "$pc" ] || continue
        grep -qxF "$pc" "$scratch/hidden-files" || ln -sf "$pc" "$scratch/pkgconfig/"
    done
done
# CMake finds none of their package files, and their packages count as absent.
ignore=()
disable=()
while read -r f; do
    case "$f" in
        *Config.cmake | *-config.cmake)
            name=$(basename "$f")
            name=${name%Config.cmake}
            name=${name%-config.cmake}
            ignore+=("$(dirname "$f")")
            disable+=("-DCMAKE_DISABLE_FIND_PACKAGE_$name=ON")
            ;;
        */Find*.cmake)
            name=$(basename "$f" .cmake)
            disable+=("-DCMAKE_DISABLE_FIND_PACKAGE_${name#Find}=ON")
            ;;
    esac
done <"$scratch/hidden-files"
# The test suite's GoogleTest, found through CMake's own FindGTest module.
if grep -q '/gtest/gtest.h$' "$scratch/hidden-files"; then
    disable+=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
fi
ignore_path=$(printf '%s;' "${ignore[@]}")

echo "== configure and build as scripts/run.sh does ($build)"
PKG_CONFIG_LIBDIR="$scratch/pkgconfig" PKG_CONFIG_PATH="" \
    cmake --preset run -B "$build" --fresh "-DCMAKE_IGNORE_PATH=${ignore_path%;}" \
    $(printf '%s\n' "${disable[@]}" | sort -u)
cmake --build "$build"

# Every header each object was compiled with, and every file named on a link line.
{
    ninja -C "$build" -t deps | sed -n 's/^    //p'
    ninja -C "$build" -t commands | tr ' ' '\n' | grep '^/'
} | while read -r f; do
    if [ -e "$f" ]; then realpath "$f"; fi
done | sort -u >"$scratch/used"
sort -u "$scratch/hidden-files" | xargs -r realpath 2>/dev/null | sort -u >"$scratch/hidden-real"
comm -12 "$scratch/used" "$scratch/hidden-real" >"$scratch/wrong"
if [ -s "$scratch/wrong" ]; then
    echo "check-run-path: the run build used files of packages it must not need:" >&2
    cat "$scratch/wrong" >&2
    exit 1
fi
for program in linkcaster linkcaster-cli linkcaster-mkdb db1.mdb; do
    [ -e "$build/$program" ] || { echo "check-run-path: $build/$program was not built" >&2; exit 1; }
done
echo "== the run build used $(wc -l <"$scratch/used") files, none from a hidden package"
