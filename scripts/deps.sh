#!/usr/bin/env bash
# Installs the Debian 12 packages a build needs, only those missing, as root or through sudo.
# Usage: scripts/deps.sh [--list] run|test|bench|fuzz|windows|package
#   --list: prints the packages wanted, one a line, and installs nothing.
set -euo pipefail
list=false
if [ "${1:-}" = --list ]; then
    list=true
    shift
fi

# libcurl carries the modern run; without it the build still works and that run says it is missing.
# OpenSSL's headers let that run check a CA file's certificates at its start. SQLite keeps the
# journal of runs; without it a build records nothing and says so at every run. pugixml reads
# the replies of XML-RPC ping services and sitemaps; zlib inflates gzip sitemaps. libxml2's HTML
# parser reads the pages a check fetches, and libidn2 folds their links' hosts.
build=(cmake ninja-build g++ pkg-config libcurl4-openssl-dev libssl-dev libsqlite3-dev libpugixml-dev
       zlib1g-dev libxml2-dev libidn2-dev)
# The window: Qt 6 Widgets and WebEngine, a font with Chinese glyphs for its texts, Qt's
# translation tools (lupdate, lrelease) for its .ts files and Qt's own Chinese texts (确定, 取消).
# Qt's moc and rcc (qt6-base-dev-tools) build the window and, as host tools, its Windows build.
qt=(qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-tools-dev qt6-l10n-tools
    qt6-translations-l10n fonts-noto-cjk)
run=("${build[@]}" "${qt[@]}")
# The window's end-to-end check: a virtual X server, a D-Bus session and the accessibility bus,
# read from the system's Python, and a window manager to frame the window. Java runs the
# Access-file library that judges our files. The modern run's tests serve http and https from
# Python with a certificate authority that openssl makes. clang-format judges the layout.
test=("${build[@]}" libgtest-dev libgmock-dev mdbtools mdbtools-dev "${qt[@]}"
      xvfb xauth dbus-x11 at-spi2-core python3-pyatspi python3-xlib openbox
      openjdk-17-jdk-headless libcommons-lang3-java libcommons-logging-java
      python3 openssl clang-format git)
# The page check's bench measures gumbo, the other HTML5 parser, beside it; nginx serves its pages.
bench=("${build[@]}" libbenchmark-dev mdbtools curl python3 openssl time libgumbo-dev nginx-light
       "${qt[@]}")
fuzz=(cmake ninja-build clang libclang-rt-14-dev)
# The -posix compilers: the win32-threads ones have no std::thread. The Linux build beside the
# Windows one (without the window) makes the programs compared with; locales has localedef.
# scripts/build-windows-deps.sh unpacks Debian's sources (dpkg-dev) and makes SQLite's
# amalgamation (tcl); Qt's host tools build the window. Its checks under Wine serve http and
# https from Python with an authority openssl makes, and read the window from a virtual X server
# with a window manager. wixl makes the installer, msitools' msiinfo reads it back, osslsigncode
# signs and checks the programs, and Debian's pefile reads their resources back.
windows=("${build[@]}" libgtest-dev libgmock-dev mdbtools-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
         locales dpkg-dev tcl qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools
         qt6-translations-l10n python3 openssl xvfb xauth openbox python3-xlib
         wixl msitools osslsigncode python3-pefile)
# The package check (scripts/test-package.sh): dpkg-shlibdeps works out the .deb's dependencies;
# strace watches the installed window open its database; Python serves the loopback pages.
package=("${run[@]}" dpkg-dev strace python3)

case "${1:-}" in
    run) wanted=("${run[@]}") ;;
    test) wanted=("${test[@]}") ;;
    bench) wanted=("${bench[@]}") ;;
    fuzz) wanted=("${fuzz[@]}") ;;
    windows) wanted=("${windows[@]}") ;;
    package) wanted=("${package[@]}") ;;
    *) echo "usage: $0 [--list] run|test|bench|fuzz|windows|package" >&2; exit 2 ;;
esac
if $list; then
    printf '%s\n' "${wanted[@]}"
    exit 0
fi

missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
# The tests read our files back with the npm package mdb-reader too; any Node.js with npm serves.
if [ "$1" = test ] && ! command -v npm >/dev/null; then
    missing+=(nodejs npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Another program holding the package manager is waited for, as long as an install may take.
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
