#!/usr/bin/env bash
# Builds the libraries the Windows build needs and Debian does not ship for mingw-w64: libcurl
# (Schannel, Windows' own TLS, as its only TLS back-end), SQLite, pugixml, libxml2 and Qt's base module, each from
# Debian's own source package (apt-get source; nothing else is downloaded), into a cache directory
# keyed by the source version, which later builds reuse.
#
# Prints what a build needs, one KEY=VALUE a line:
#   LINKCASTER_WINDOWS_QT=DIR  LINKCASTER_WINDOWS_CURL=DIR  LINKCASTER_WINDOWS_SQLITE=DIR
#   LINKCASTER_WINDOWS_PUGIXML=DIR  LINKCASTER_WINDOWS_LIBXML2=DIR
# Environment:
#   LINKCASTER_WINDOWS_DEPS_CACHE  the cache (default ~/.cache/linkcaster/windows-deps)
#   LINKCASTER_WINDOWS_QT          a Qt base module for mingw-w64 to use as it is
# Qt is taken from LINKCASTER_WINDOWS_QT, else from ../shared/windows-deps beside the repository
# when its version is Debian's, else from the cache; it is built (about an hour on two cores) only
# when none of these holds it.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${LINKCASTER_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/linkcaster/windows-deps}
triple=x86_64-w64-mingw32
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)

log() { echo "build-windows-deps: $*" >&2; }
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt waits this long for another program's hold on its lists or on dpkg, instead of failing.
apt_wait=(-o DPkg::Lock::Timeout=600)

# apt-get source needs deb-src lines; ours copy the deb lines of Debian 12 and its security
# updates, and go again when the script ends (with the lists they brought), as the machine had
# none. Only a build that is not cached needs them.
deb_src=/etc/apt/sources.list.d/linkcaster-deb-src.sources
remove_deb_src() {
    log "removing the deb-src lines it added"
    as_root rm -f "$deb_src"
    as_root apt-get "${apt_wait[@]}" update -qq || log "apt-get update failed after removing $deb_src"
}
ensure_deb_src() {
    if [ -n "$(apt-cache showsrc curl 2>/dev/null)" ]; then
        return
    fi
    log "adding deb-src lines for bookworm"
    trap remove_deb_src EXIT
    as_root tee "$deb_src" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    as_root apt-get "${apt_wait[@]}" update -qq
}

# The version of source package $1, from its binary package $2 that apt would install: Debian
# gives both one version (a rebuild of binaries only adds +bN), so that a warm cache needs no
# deb-src lines.
source_version() {
    local v
    v=$(apt-cache policy "$2" 2>/dev/null | awk '/Candidate:/ {print $2}')
    if [ -z "$v" ] || [ "$v" = "(none)" ]; then
        log "apt knows no package $2 (of the source package $1)"
        exit 1
    fi
    echo "${v%+b[0-9]*}"
}

# Unpacks source package $1 at version $2, Debian's patches applied, into $3.
unpack_source() {
    local work
    work=$(dirname "$3")
    (cd "$work" && apt-get source -qq --download-only "$1=$2" >/dev/null 2>&1) || {
        log "apt-get source $1=$2 failed"
        exit 1
    }
    # apt has checked the files against Debian's signed lists; dpkg-source's own signature check
    # wants Debian's keyring, and its warning is noise.
    dpkg-source -x "$work/$1_${2#*:}.dsc" "$3" >"$work/unpack.log" 2>&1 || {
        cat "$work/unpack.log" >&2
        exit 1
    }
}

# Runs `$2 SRC PREFIX` to fill cache entry $1 unless it is there; the entry appears whole or
# not at all.
cached_build() {
    local entry=$cache/$1 work
    if [ -f "$entry/.complete" ]; then
        echo "$entry"
        return
    fi
    work=$(mktemp -d "${TMPDIR:-/tmp}/linkcaster-$1.XXXXXX")
    trap 'rm -rf "$work"' RETURN
    mkdir -p "$cache"
    rm -rf "$entry.partial"
    local started=$SECONDS
    "$2" "$work" "$entry.partial"
    touch "$entry.partial/.complete"
    rm -rf "$entry"
    mv "$entry.partial" "$entry"
    log "$1 built in $((SECONDS - started)) s"
    echo "$entry"
}

# libcurl, static: the programs link it in and stay files of their own, as the toolchain's
# static runtime keeps them, needing no DLL beyond Windows' own. HTTP and HTTPS only, Schannel
# for TLS (Windows' certificate store), Windows' own IDN and Unicode file names.
build_curl() {
    local src=$1/src
    unpack_source curl "$curl_version" "$src"
    cmake -S "$src" -B "$1/build" -G Ninja --toolchain "$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$2" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
        -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
        -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON \
        -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
        -DENABLE_UNICODE=ON -DCURL_DISABLE_LDAP=ON >"$1/configure.log" 2>&1 || {
        tail -30 "$1/configure.log" >&2
        exit 1
    }
    cmake --build "$1/build" --parallel "$jobs" >"$1/build.log" 2>&1 || {
        tail -30 "$1/build.log" >&2
        exit 1
    }
    cmake --install "$1/build" >/dev/null
    mkdir -p "$2/share/licenses"
    cp "$src/COPYING" "$2/share/licenses/curl.txt"
}

# SQLite as Debian builds it: the amalgamation made from Debian's source by its own Makefile
# (host compiler and tclsh), compiled with Debian's options, loading of extensions left out,
# into a static library.
build_sqlite() {
    local src=$1/src
    unpack_source sqlite3 "$sqlite_version" "$src"
    (cd "$src" && ./configure >"$1/configure.log" 2>&1 && make sqlite3.c >"$1/make.log" 2>&1) || {
        tail -30 "$1"/*.log >&2
        exit 1
    }
    local flags=(-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
                 -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1
                 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1
                 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW
                 -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_JSON1
                 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1
                 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK
                 -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB
                 -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_OMIT_LOAD_EXTENSION)
    mkdir -p "$2/include" "$2/lib" "$2/share/licenses"
    "$triple-gcc-posix" "${flags[@]}" -c "$src/sqlite3.c" -o "$1/sqlite3.o"
    "$triple-ar" rcs "$2/lib/libsqlite3.a" "$1/sqlite3.o"
    cp "$src/sqlite3.h" "$src/sqlite3ext.h" "$2/include/"
    cp "$src/LICENSE.md" "$2/share/licenses/sqlite.txt"
}

# pugixml, which reads the replies of XML-RPC ping services: its own CMake build, static.
build_pugixml() {
    local src=$1/src
    unpack_source pugixml "$pugixml_version" "$src"
    cmake -S "$src" -B "$1/build" -G Ninja --toolchain "$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$2" \
        -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF >"$1/configure.log" 2>&1 || {
        tail -30 "$1/configure.log" >&2
        exit 1
    }
    cmake --build "$1/build" --parallel "$jobs" >"$1/build.log" 2>&1 || {
        tail -30 "$1/build.log" >&2
        exit 1
    }
    cmake --install "$1/build" >/dev/null
    mkdir -p "$2/share/licenses"
    cp "$src/LICENSE.md" "$2/share/licenses/pugixml.txt"
}

# libxml2, whose HTML parser reads the pages a check fetches: its own CMake build, static, the
# HTML parser and little else (the pages come to it as UTF-8, so it needs no iconv).
build_libxml2() {
    local src=$1/src
    unpack_source libxml2 "$libxml2_version" "$src"
    cmake -S "$src" -B "$1/build" -G Ninja --toolchain "$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$2" -DBUILD_SHARED_LIBS=OFF \
        -DLIBXML2_WITH_HTML=ON -DLIBXML2_WITH_THREADS=ON -DLIBXML2_WITH_ICONV=OFF \
        -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
        -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF \
        -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_MODULES=OFF \
        >"$1/configure.log" 2>&1 || {
        tail -30 "$1/configure.log" >&2
        exit 1
    }
    cmake --build "$1/build" --parallel "$jobs" >"$1/build.log" 2>&1 || {
        tail -30 "$1/build.log" >&2
        exit 1
    }
    cmake --install "$1/build" >/dev/null
    mkdir -p "$2/share/licenses"
    cp "$src/Copyright" "$2/share/licenses/libxml2.txt"
}

# Qt's base module with ../shared/windows-deps/README.md's recipe: Debian's source, Qt's tablet
# header taken from Wine's headers (Debian's source leaves it out), OpenGL guarded in the Windows
# platform plugin, only what the window uses.
build_qt() {
    local src=$1/src wine_headers=/usr/include/wine/wine/windows
    [ -f "$wine_headers/wintab.h" ] || as_root apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends libwine-dev
    unpack_source qt6-base "$qt_version" "$src"
    mkdir -p "$src/src/3rdparty/wintab"
    {
        printf '%s\n' '#include <windows.h>' '#ifndef DECL_WINELIB_TYPE_AW' \
            '#define DECL_WINELIB_TYPE_AW(type) typedef type##W type;' '#endif' \
            '#ifndef API' '#define API WINAPI' '#endif'
        cat "$wine_headers/wintab.h"
    } >"$src/src/3rdparty/wintab/wintab.h"
    cp "$wine_headers/pktdef.h" "$src/src/3rdparty/wintab/"
    sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
        "$src/src/plugins/platforms/windows/qwindowswindow.cpp"
    cmake -S "$src" -B "$1/build" -G Ninja --toolchain "$toolchain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$2" \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF \
        -DFEATURE_sql=OFF -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_network=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_freetype=OFF >"$1/configure.log" 2>&1 || {
        tail -30 "$1/configure.log" >&2
        exit 1
    }
    cmake --build "$1/build" --parallel "$jobs" >"$1/build.log" 2>&1 || {
        tail -30 "$1/build.log" >&2
        exit 1
    }
    cmake --install "$1/build" >/dev/null
}

# A Qt tree whose version is Debian's: its directory says so, or the user named it.
qt_tree_ok() {
    [ -f "$1/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -f "$1/bin/Qt6Widgets.dll" ]
}

curl_version=$(source_version curl libcurl4-openssl-dev)
sqlite_version=$(source_version sqlite3 libsqlite3-dev)
qt_version=$(source_version qt6-base qt6-base-dev-tools)
pugixml_version=$(source_version pugixml libpugixml-dev)
libxml2_version=$(source_version libxml2 libxml2-dev)
for entry in "curl-$curl_version" "sqlite3-$sqlite_version" "pugixml-$pugixml_version" \
    "libxml2-$libxml2_version"; do
    [ -f "$cache/$entry-mingw64/.complete" ] || ensure_deb_src
done

curl_dir=$(cached_build "curl-$curl_version-mingw64" build_curl)
sqlite_dir=$(cached_build "sqlite3-$sqlite_version-mingw64" build_sqlite)
pugixml_dir=$(cached_build "pugixml-$pugixml_version-mingw64" build_pugixml)
libxml2_dir=$(cached_build "libxml2-$libxml2_version-mingw64" build_libxml2)

qt_name=qt6-base-$qt_version-mingw64
if [ -n "${LINKCASTER_WINDOWS_QT:-}" ]; then
    qt_tree_ok "$LINKCASTER_WINDOWS_QT" || {
        log "LINKCASTER_WINDOWS_QT=$LINKCASTER_WINDOWS_QT holds no Qt base module for mingw-w64"
        exit 1
    }
    qt_dir=$LINKCASTER_WINDOWS_QT
elif qt_tree_ok "$repo/../shared/windows-deps/$qt_name"; then
    qt_dir=$(cd "$repo/../shared/windows-deps/$qt_name" && pwd)
elif [ -f "$cache/$qt_name/.complete" ] || [ "${LINKCASTER_WINDOWS_BUILD_QT:-}" = 1 ]; then
    [ -f "$cache/$qt_name/.complete" ] || {
        log "no $qt_name at hand: building it (about an hour on two cores)"
        ensure_deb_src
    }
    qt_dir=$(cached_build "$qt_name" build_qt)
else
    # An hour of building is asked for, never started behind the caller's back: the window is
    # then left out of the Windows build, which says so.
    log "no $qt_name at hand (LINKCASTER_WINDOWS_QT, ../shared/windows-deps or the cache):" \
        "the window is left out; LINKCASTER_WINDOWS_BUILD_QT=1 builds it (about an hour)"
    qt_dir=
fi

echo "LINKCASTER_WINDOWS_QT=$qt_dir"
echo "LINKCASTER_WINDOWS_CURL=$curl_dir"
echo "LINKCASTER_WINDOWS_SQLITE=$sqlite_dir"
echo "LINKCASTER_WINDOWS_PUGIXML=$pugixml_dir"
echo "LINKCASTER_WINDOWS_LIBXML2=$libxml2_dir"
