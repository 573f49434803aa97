#!/usr/bin/env bash
# Builds the core, linkcaster-cli, linkcaster-mkdb and their tests for Windows with mingw-w64,
# on the libraries scripts/build-windows-deps.sh builds, runs the tests under Wine, then runs the
# Windows programs against a Linux build's, the modern run against loopback servers and the Linux
# tool's run tests with the Windows tool in its place; makes the .zip and the installer (.msi) and
# tries both in fresh Wine prefixes. Everything under Wine runs in a network namespace that has
# only loopback (unshare --net, as root). Extra arguments go to the ctest run of the Windows build.
#
# Signing: LINKCASTER_SIGN_PKCS12 names a PKCS#12 file (.pfx) whose certificate signs the three
# programs and the installer (LINKCASTER_SIGN_PASSWORD_FILE: a file holding its password);
# LINKCASTER_SIGN_CA, a certificate the signatures are then checked against. LINKCASTER_SIGN_TEST=1
# (CI) makes a certificate of its own for the run and signs and checks with it. Without any of
# these nothing is signed.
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
if [ "${LINKCASTER_SIGN_TEST:-}" = 1 ] && [ -z "${LINKCASTER_SIGN_PKCS12:-}" ]; then
    # A certificate for this run only: a self-signed one for code signing, a day long.
    certificates="$windows_build/test-certificate"
    mkdir -p "$certificates"
    openssl rand -hex 16 >"$certificates/password"
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Linkcaster test signing" \
        -addext "extendedKeyUsage=codeSigning" -keyout "$certificates/key.pem" \
        -out "$certificates/certificate.pem" 2>/dev/null
    openssl pkcs12 -export -inkey "$certificates/key.pem" -in "$certificates/certificate.pem" \
        -passout "file:$certificates/password" -out "$certificates/signing.p12"
    export LINKCASTER_SIGN_PKCS12="$certificates/signing.p12"
    export LINKCASTER_SIGN_PASSWORD_FILE="$certificates/password"
    export LINKCASTER_SIGN_CA="$certificates/certificate.pem"
fi
# Given every time, so that a build signed once is not signed again unasked.
cmake --preset windows -B "$windows_build" -DLINKCASTER_BUILD_UI=$window \
    "-DLINKCASTER_SIGN_PKCS12=${LINKCASTER_SIGN_PKCS12:-}" \
    "-DLINKCASTER_SIGN_PASSWORD_FILE=${LINKCASTER_SIGN_PASSWORD_FILE:-}" \
    -DLINKCASTER_HOST_MKDB="$(cd "$linux_build" && pwd)/linkcaster-mkdb" \
    "-DLINKCASTER_WINDOWS_PREFIXES=$qt;$(dep LINKCASTER_WINDOWS_CURL);$(dep LINKCASTER_WINDOWS_SQLITE);$(dep LINKCASTER_WINDOWS_PUGIXML);$(dep LINKCASTER_WINDOWS_LIBXML2)"
cmake --build "$windows_build"
# The .zip a Windows user unpacks: the window and the two tools, the DLLs the window imports with
# Qt's plugins and Chinese, db1.mdb, the Chinese guide, the licence and the third-party notices
# with the licence texts they name. The installer beside it holds the same folder.
(cd "$windows_build" && cpack -G ZIP)
# The installer's shortcut starts the window, so without the window there is no installer.
msi=
if [ "$window" = ON ]; then
    cmake --build "$windows_build" --target msi
    msi=$(ls "$windows_build"/linkcaster-*-win64.msi)
else
    echo "test-windows: NOTE: without the window no installer is made or tried" >&2
fi
zip=$(ls "$windows_build"/linkcaster-*-win64.zip)
(cd "$windows_build" && cmake -E tar tf "$zip") >"$windows_build/zip-contents"
wanted=(linkcaster-cli.exe linkcaster-mkdb.exe db1.mdb README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt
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
if grep -q "^[^/]*/README.md\$" "$windows_build/zip-contents"; then
    echo "test-windows: $(basename "$zip") holds the developer README" >&2
    exit 1
fi
if [ -n "$msi" ]; then
    # The installer's files are the zip's.
    msiinfo export "$msi" File | awk -F'\t' 'NR > 3 {print $3}' | sed 's/^[^|]*|//' | sort \
        >"$windows_build/msi-contents"
    sed 's|^[^/]*/||; s|.*/||; /^$/d' "$windows_build/zip-contents" | sort |
        diff - "$windows_build/msi-contents" || {
        echo "test-windows: $(basename "$msi") and $(basename "$zip") hold different files" >&2
        exit 1
    }
    echo "test-windows: $(basename "$msi"): $(du -k "$msi" | cut -f1) KiB; $(basename "$zip"): $(du -k "$zip" | cut -f1) KiB"
fi

if [ -n "${LINKCASTER_SIGN_PKCS12:-}" ] && [ -n "${LINKCASTER_SIGN_CA:-}" ]; then
    # Each signature as a Windows user's system would check it, against the certificate given.
    signed=$(mktemp -d)
    (cd "$signed" && cmake -E tar xf "$zip")
    for file in "$signed"/*/linkcaster*.exe ${msi:+"$msi"}; do
        osslsigncode verify -CAfile "$LINKCASTER_SIGN_CA" -in "$file" >"$signed/verify.log" 2>&1 || {
            cat "$signed/verify.log" >&2
            echo "test-windows: the signature of $(basename "$file") does not verify" >&2
            exit 1
        }
        echo "test-windows: $(basename "$file"): signature verified"
    done
    rm -rf "$signed"
fi

# Everything that runs under Wine, inside a network namespace that has only loopback: the tests'
# servers are all there, and nothing Wine or a program might look up or reach gets further.
under_wine() {
    # A prefix of this build's own, which cmake/wine-run.sh uses too: another checkout's run at
    # the same time has its own server and journal, and stopping ours leaves it be.
    export WINEPREFIX=${WINEPREFIX:-$windows_build/wine}
    export WINEDEBUG=-all
    mkdir -p "$WINEPREFIX"
    # A persistent server first, settled by a program whose output goes nowhere: the services
    # the first Wine program starts inherit its standard streams, and ctest would wait on them
    # forever.
    if wineserver -p 2>/dev/null; then
        trap 'wineserver -k 2>/dev/null || true' EXIT
    fi  # else one runs already, and stays
    cmake/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1
    # The tools' default journal in the prefix starts empty, as on a fresh machine: the tests
    # that keep no journal of their own write there.
    rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/Linkcaster

    ctest --test-dir "$windows_build" --output-on-failure -j "$(nproc)" "$@"
    ctest --test-dir "$linux_build" --output-on-failure \
        -R '^Windows(Programs\.|ModernRun$|ToolRun\.)'

    # The zip unpacked into a Wine prefix of its own, with no other files: the tool runs a
    # loopback list, and the window starts, runs it and shows the completion message under a
    # virtual X server and a window manager.
    if [ "$window" = OFF ]; then
        return 0
    fi
    xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 tests/windows/window_under_wine.py \
        --zip "$zip" --mkdb "$linux_build/linkcaster-mkdb" --wine-run cmake/wine-run.sh \
        --screenshot "$windows_build/window-under-wine.png"
    # The installer into a fresh prefix: upgrade from a lower version, the shortcut, the
    # installed programs, the uninstall.
    local version_h="$windows_build/generated/linkcaster/version.h"
    xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 tests/windows/msi_under_wine.py \
        --msi "$msi" --settings "$windows_build/msi/msi_settings.cmake" \
        --make-msi cmake/make_msi.cmake --stage "$windows_build/msi/stage" \
        --title "$(sed -n 's/^#define LINKCASTER_PRODUCT_TITLE "\(.*\)"$/\1/p' "$version_h")" \
        --version "$(sed -n 's/^#define LINKCASTER_VERSION "\(.*\)"$/\1/p' "$version_h")" \
        --maker "$(sed -n 's/^LINKCASTER_MAKER_HOST:STRING=//p' "$windows_build/CMakeCache.txt")" \
        --mkdb "$linux_build/linkcaster-mkdb" --wine-run cmake/wine-run.sh
}
export windows_build linux_build window zip msi
export -f under_wine
unshare --net bash -c 'set -euo pipefail; ip link set lo up; under_wine "$@"' bash "$@"
