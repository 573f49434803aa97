#!/usr/bin/env bash
# Builds the release preset (warnings as errors), makes the .deb, installs it with apt-get so that
# its dependencies resolve, and tries the installed programs: linkcaster-cli --version, a run of
# the installed tool against a loopback server with a database made by the installed
# linkcaster-mkdb, the same tool moved to another prefix, and the installed window started
# offscreen until it has read the installed db1.mdb. Then it purges the package and checks that
# nothing of it is left. Needs root or sudo; refuses to touch a linkcaster package installed
# before it started. Build directory: LINKCASTER_RELEASE_DIR (build-release).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package

build=${LINKCASTER_RELEASE_DIR:-build-release}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

fail() {
    echo "test-package: $*" >&2
    exit 1
}

if dpkg-query -W -f='${Status}' linkcaster 2>/dev/null | grep -q 'installed'; then
    fail "a linkcaster package is installed already; remove it first (apt-get remove --purge linkcaster)"
fi

echo "== release build ($build)"
cmake --preset release -B "$build" -DLINKCASTER_WERROR=ON
cmake --build "$build"
rm -f "$build"/linkcaster_*.deb
(cd "$build" && cpack -G DEB)
deb=$(cd "$build" && pwd)/$(cd "$build" && ls linkcaster_*.deb)
dpkg-deb --field "$deb" Depends

work=$(mktemp -d)
server_pid=
window_pid=
installed=false
# strace started with a program shields itself from fatal signals: the window itself is stopped,
# and strace ends with it.
stop_window() {
    local program
    program=$(pgrep -P "$window_pid" -x linkcaster || true)
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$window_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -z "$program" ] || kill -KILL "$program" 2>/dev/null || true
    wait "$window_pid" 2>/dev/null || true
    window_pid=
}
cleanup() {
    [ -z "$window_pid" ] || stop_window
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    if $installed; then
        "${sudo[@]}" apt-get remove --purge -y -qq linkcaster >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "== install $(basename "$deb")"
installed=true
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "$deb"
dpkg -L linkcaster | sort >"$work/listing"
for f in /usr/bin/linkcaster /usr/bin/linkcaster-cli /usr/bin/linkcaster-mkdb \
         /usr/share/linkcaster/db1.mdb /usr/share/applications/linkcaster.desktop \
         /usr/share/icons/hicolor/48x48/apps/linkcaster.png \
         /usr/share/icons/hicolor/256x256/apps/linkcaster.png \
         /usr/share/man/man1/linkcaster-cli.1.gz /usr/share/man/man1/linkcaster-mkdb.1.gz \
         /usr/share/man/man1/linkcaster.1.gz /usr/share/doc/linkcaster/README.md \
         /usr/share/doc/linkcaster/docs/manual.md \
         /usr/share/doc/linkcaster/copyright /usr/share/doc/linkcaster/changelog.Debian.gz; do
    grep -qx "$f" "$work/listing" || fail "the package does not hold $f"
    [ -e "$f" ] || fail "$f is not in place after the install"
done
# The licence, stated the way Debian's tools read it, and this version's changelog entry.
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    /usr/share/doc/linkcaster/copyright &&
    grep -qx 'License: MIT' /usr/share/doc/linkcaster/copyright ||
    fail "/usr/share/doc/linkcaster/copyright does not state the MIT licence in Debian's format"
package_version=$(dpkg-query -W -f='${Version}' linkcaster)
zcat /usr/share/doc/linkcaster/changelog.Debian.gz >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$package_version" ] ||
    fail "the changelog's newest entry is not version $package_version"
if [ -e /usr/bin/db1.mdb ]; then
    fail "/usr/bin/db1.mdb exists: the data directory check would prove nothing"
fi

echo "== installed linkcaster-cli --version"
[ "$(command -v linkcaster-cli)" = /usr/bin/linkcaster-cli ] || fail "linkcaster-cli is not the installed one"
version=$(linkcaster-cli --version)
echo "$version"
[[ $version == linkcaster-cli* ]] || fail "unexpected --version output: $version"

# A loopback server of our own: /ok answers 200, anything else 404, and every request line is
# written to its log. It also stands as the window's proxy, so the browser pane reaches nothing
# beyond it. It ends by itself after two minutes at the latest.
cat >"$work/server.py" <<'EOF'
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[1], "a") as log:
            log.write(self.path + "\n")
        ok = self.path.startswith("/ok")
        body = b"ok" if ok else b"not here"
        self.send_response(200 if ok else 404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
EOF
timeout 120 python3 "$work/server.py" "$work/requests" >"$work/port" &
server_pid=$!
for _ in $(seq 50); do
    [ -s "$work/port" ] && break
    sleep 0.1
done
port=$(cat "$work/port")
[ -n "$port" ] || fail "the loopback server did not start"
base=http://127.0.0.1:$port

echo "== installed linkcaster-mkdb and linkcaster-cli against $base"
printf '2\t%s/ok?d=@#$@#$\n1\t%s/missing/@#$@#$\n' "$base" "$base" >"$work/list.txt"
linkcaster-mkdb "$work/list.txt" "$work/links.mdb"
expected=$(printf '1\t%s/ok?d=example.com\t成功\n2\t%s/missing/example.com\t失败' "$base" "$base")
rows=$(timeout 30 linkcaster-cli --db "$work/links.mdb" example.com 2>"$work/cli.err") ||
    fail "linkcaster-cli failed: $(cat "$work/cli.err")"
[ "$rows" = "$expected" ] || fail "unexpected rows from linkcaster-cli:
$rows"
grep -qx '/ok?d=example.com' "$work/requests" || fail "the server saw no request for /ok"
echo "$rows"

# The same program under another prefix finds db1.mdb in that prefix's data directory, and when
# none is there, names both places it looked.
echo "== linkcaster-cli moved to $work/prefix"
mkdir -p "$work/prefix/bin" "$work/prefix/share/linkcaster"
cp /usr/bin/linkcaster-cli "$work/prefix/bin/"
cp "$work/links.mdb" "$work/prefix/share/linkcaster/db1.mdb"
rows=$(timeout 30 "$work/prefix/bin/linkcaster-cli" example.com 2>"$work/cli.err") ||
    fail "the moved linkcaster-cli failed: $(cat "$work/cli.err")"
[ "$rows" = "$expected" ] || fail "unexpected rows from the moved linkcaster-cli:
$rows"
rm "$work/prefix/share/linkcaster/db1.mdb"
status=0
timeout 30 "$work/prefix/bin/linkcaster-cli" example.com >/dev/null 2>"$work/cli.err" || status=$?
message="linkcaster-cli: Could not find file '$work/prefix/bin/db1.mdb' or '$work/prefix/share/linkcaster/db1.mdb'."
[ "$status" -eq 1 ] && grep -qxF "$message" "$work/cli.err" ||
    fail "no database: exit $status, expected 1 and \"$message\", got: $(cat "$work/cli.err")"
echo "$message"

# The window reads db1.mdb while it starts: strace shows it looking beside itself first and then
# opening and reading the installed copy. Nothing is submitted, so the shipped list (public
# hosts) is never run; the browser pane goes through the loopback server as its proxy, and every
# other name resolves to nothing.
echo "== installed window, offscreen"
window_env=(QT_QPA_PLATFORM=offscreen
            "QTWEBENGINE_CHROMIUM_FLAGS=--proxy-server=$base --host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1")
# Qt WebEngine will not start as root with its sandbox on: off for this start only.
[ "$(id -u)" -eq 0 ] && window_env+=(QTWEBENGINE_DISABLE_SANDBOX=1)
env "${window_env[@]}" strace -qq -e trace=newfstatat,openat,read -o "$work/trace" \
    linkcaster >"$work/window.log" 2>&1 &
window_pid=$!
read_db=
for _ in $(seq 300); do
    fd=
    [ -f "$work/trace" ] && fd=$(sed -n \
        's|^openat(AT_FDCWD, "/usr/share/linkcaster/db1.mdb", O_RDONLY[^)]*) = \([0-9]*\)$|\1|p' \
        "$work/trace" | head -n 1)
    if [ -n "$fd" ] && grep -q "^read($fd, .*Standard Jet DB" "$work/trace"; then
        read_db=yes
        break
    fi
    kill -0 "$window_pid" 2>/dev/null || break
    sleep 0.1
done
sleep 2  # an error box or a crash would come now
alive=yes
kill -0 "$window_pid" 2>/dev/null || alive=
stop_window
if [ -z "$read_db" ] || [ -z "$alive" ]; then
    tail -n 20 "$work/window.log" >&2
    fail "the installed window did not open and read /usr/share/linkcaster/db1.mdb (or ended)"
fi
grep -q '^newfstatat(AT_FDCWD, "/usr/bin/db1.mdb", .*ENOENT' "$work/trace" ||
    fail "the window did not look for db1.mdb beside itself first"
if grep -q 'linkcaster:' "$work/window.log"; then
    fail "the window reported: $(cat "$work/window.log")"
fi
echo "the window looked for /usr/bin/db1.mdb, then opened and read /usr/share/linkcaster/db1.mdb"
# Qt's own Chinese, from the package the .deb depends on, so its buttons read 确定 and 取消.
grep -q '^openat(AT_FDCWD, "/usr/share/qt6/translations/qtbase_zh_CN.qm", O_RDONLY[^)]*) = [0-9]' \
    "$work/trace" || fail "the window did not read Qt's Chinese translation"
echo "the window read /usr/share/qt6/translations/qtbase_zh_CN.qm"

echo "== remove --purge"
"${sudo[@]}" apt-get remove --purge -y -qq linkcaster >/dev/null
installed=false
if dpkg-query -W -f='${Status}' linkcaster 2>/dev/null | grep -q 'installed'; then
    fail "linkcaster is still installed"
fi
left=()
while read -r f; do
    # Shared directories such as /usr/share/man stay; our own files and directories must go.
    if [ -e "$f" ] && { [ ! -d "$f" ] || [[ $f == */linkcaster ]]; }; then
        left+=("$f")
    fi
done <"$work/listing"
[ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
echo "removed: none of its $(wc -l <"$work/listing") paths is left"
