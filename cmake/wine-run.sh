#!/bin/sh
# Runs a Windows program under Wine as a Chinese Windows would (code page 936), quietly: the
# crossing emulator of the mingw-w64 build.
#
# WINEPREFIX defaults to a directory of our own; Wine creates it on first use (some seconds).
# Start `wineserver -p` before a batch of runs (scripts/test-windows.sh does): the services the
# first run starts inherit its output, and whoever reads that pipe would wait for them.
set -eu

: "${WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/linkcaster/wine}"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installer prompts; no crash debugger printing a backtrace to standard output.
# No menu entries made on this machine for the shortcuts an installer puts in a prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"

# Wine takes its ANSI code page from the Unix locale; zh_CN gives 936. The locale is compiled
# once beside the prefix, into a temporary name first so parallel runs never see half of it.
locales="${LINKCASTER_WINE_LOCPATH:-${WINEPREFIX%/}.locales}"
if [ ! -d "$locales/zh_CN.UTF-8" ]; then
    mkdir -p "$locales"
    partial="$(mktemp -d "$locales/.partial.XXXXXX")"
    localedef -i zh_CN -f UTF-8 "$partial/zh_CN.UTF-8" >/dev/null 2>&1 || true
    mv -T "$partial/zh_CN.UTF-8" "$locales/zh_CN.UTF-8" 2>/dev/null || true
    rm -rf "$partial"
    if [ ! -d "$locales/zh_CN.UTF-8" ]; then
        echo "wine-run.sh: cannot make the zh_CN.UTF-8 locale in $locales (localedef)" >&2
        exit 1
    fi
fi
export LOCPATH="$locales" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8

exec wine "$@"
