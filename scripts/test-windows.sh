#!/usr/bin/env bash
# Builds the core, linkcaster-cli, linkcaster-mkdb and their tests for Windows with mingw-w64,
# on the libraries scripts/build-windows-deps.sh builds, runs the tests under Wine, then runs the
# Windows programs against a Linux build's and the modern run against loopback servers.
# Extra arguments go to the ctest run of the Windows build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh windows
windows_build=${LINKCASTER_WINDOWS_BUILD_DIR:-build-windows}
linux_build=${LINKCASTER_WIN_LINUX_BUILD_DIR:-build-win-linux}
mkdir -p "$windows_build"
windows_build=$(cd "$windows_build" && pwd)

# The Linux side: the programs the Windows ones are compared with, and the linkcaster-mkdb that
# makes the Windows build's db1.mdb, so that nothing runs under Wine while building.
cmake --preset win-linux -B "$linux_build" -DLINKCASTER_WINDOWS_BUILD_DIR="$windows_build"
cmake --build "$linux_build" --target linkcaster-cli linkcaster-mkdb windows_programs_test

# Qt, libcurl and SQLite for Windows, built from Debian's sources once and cached.
deps=$(scripts/build-windows-deps.sh)
dep() { sed -n "s/^$1=//p" <<<"$deps"; }
qt=$(dep LINKCASTER_WINDOWS_QT)
window=ON
if [ -z "$qt" ]; then
    window=OFF
    echo "test-windows: NOTE: no Qt for mingw-w64 at hand; the window is left out of this run" >&2
fi
cmake --preset windows -B "$windows_build" -DLINKCASTER_BUILD_UI=$window \
    -DLINKCASTER_HOST_MKDB="$(cd "$linux_build" && pwd)/linkcaster-mkdb" \
    "-DLINKCASTER_WINDOWS_PREFIXES=$qt;$(dep LINKCASTER_WINDOWS_CURL);$(dep LINKCASTER_WINDOWS_SQLITE);$(dep LINKCASTER_WINDOWS_PUGIXML)"
cmake --build "$windows_build"
# The .zip a Windows user unpacks: the window and the two tools, the DLLs the window imports with
# Qt's plugins and Chinese, db1.mdb, the README, the licence and the third-party notices with the
# licence texts they name.
(cd "$windows_build" && cpack -G ZIP)
zip=$(ls "$windows_build"/linkcaster-*-win64.zip)
(cd "$windows_build" && cmake -E tar tf "$zip") >"$windows_build/zip-contents"
wanted=(linkcaster-cli.exe linkcaster-mkdb.exe db1.mdb README.md LICENSE.txt THIRD-PARTY-NOTICES.txt
        licenses/GPL-3.0.txt licenses/LGPL-3.0.txt licenses/curl.txt)
if [ "$window" = ON ]; then
    wanted+=(linkcaster.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll
             styles/qwindowsvistastyle.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
             translations/qtbase_zh_CN.qm licenses/qt6-base-copyright.txt)
fi
for f in "${wanted[@]}"; do
    grep -q "^[^/]*/$f\$" "$windows_build/zip-contents" || {
        echo "test-windows: $(basename "$zip") does not hold $f" >&2
        exit 1
    }
done

# A prefix of our own, which cmake/wine-run.sh uses too.
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/linkcaster/wine}
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# A persistent server first, settled by a program whose output goes nowhere: the services the
# first Wine program starts inherit its standard streams, and ctest would wait on them forever.
if wineserver -p 2>/dev/null; then
    trap 'wineserver -k 2>/dev/null || true' EXIT
fi  # else one runs already, and stays
cmake/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1
# The tools' default journal in the prefix starts empty, as on a fresh machine: the tests that
# keep no journal of their own write there.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/Linkcaster

ctest --test-dir "$windows_build" --output-on-failure -j "$(nproc)" "$@"
ctest --test-dir "$linux_build" --output-on-failure -R '^Windows(Programs\.|ModernRun$)'

# The zip unpacked into a Wine prefix of its own, with no other files: the tool runs a loopback
# list, and the window starts, runs it and shows the completion message under a virtual X server
# and a window manager. Inside a network namespace that has only loopback.
if [ "$window" = OFF ]; then
    exit 0
fi
unshare --net sh -c 'ip link set lo up && exec "$@"' sh \
    xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 tests/windows/window_under_wine.py \
    --zip "$zip" --mkdb "$linux_build/linkcaster-mkdb" --wine-run cmake/wine-run.sh \
    --screenshot "$windows_build/window-under-wine.png"
