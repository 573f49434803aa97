#!/usr/bin/env python3
"""The Windows installer as a user meets it, under Wine in a prefix of its own. Run it inside a
loopback-only network namespace, under xvfb-run.

An installer of a lower version (the same folder with one file more) is installed first and its
tool runs a loopback list, which starts the user's journal; the settings get a line of the
user's. Then the installer under test: one Add/Remove entry at its version with the maker as
publisher and a full icon, the older version's extra file gone, the journal and the settings as
they were, the Start-menu shortcut naming the installed window; the installed tool runs the list,
and the installed window starts. Uninstalling leaves no installed file, folder or shortcut, and
the journal and settings as they were.

Usage: msi_under_wine.py --msi MSI --settings MSI_SETTINGS --make-msi MAKE_MSI --stage DIR
                         --title TITLE --version V --maker HOST --mkdb MKDB --wine-run WINE_RUN
"""
import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_under_wine import window_titled  # noqa: E402
from wine_session import WAIT, WineSession, wait_for  # noqa: E402

from Xlib import X, display, protocol  # noqa: E402

DOMAIN = "example.com"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def shortcut_target(data):
    """The local path a Windows shortcut (.lnk) points at: its LinkInfo's base path and suffix."""
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", data, at)[0]
    assert flags & 0x2, "the shortcut has no LinkInfo"
    info = data[at:]
    base_offset, suffix_offset = struct.unpack_from("<I", info, 16)[0], \
        struct.unpack_from("<I", info, 24)[0]

    def text(offset):
        return info[offset:info.index(b"\0", offset)].decode("mbcs" if os.name == "nt"
                                                            else "latin-1")

    return text(base_offset) + text(suffix_offset)


def icon_sizes(path):
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data)
    assert (reserved, kind) == (0, 1), path
    return sorted((data[6 + 16 * i] or 256) for i in range(count))


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Prefix:
    def __init__(self, wine_run, env):
        self.wine_run, self.env = wine_run, env
        drive = os.path.join(env["WINEPREFIX"], "drive_c")
        self.user = os.path.join(drive, "users", os.environ.get("USER") or "root")

    def run(self, *args, check=True):
        done = subprocess.run([self.wine_run, *args], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=WAIT)
        out = done.stdout.decode("utf-8", "replace").replace("\r", "")
        if check:
            assert done.returncode == 0, (args, done.returncode, out, done.stderr)
        return out

    def installed(self):
        """The Add/Remove Programs entries, as (product code, name)."""
        lines = self.run("uninstaller", "--list").splitlines()
        return [(line.split("|||")[0], line.split("|||")[1]) for line in lines if "|||" in line]

    def registry(self, key):
        values = {}
        for line in self.run("reg", "query", key, check=False).splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2] if len(parts) == 3 else ""
        return values


def main():
    parser = argparse.ArgumentParser()
    for option in ("msi", "settings", "make-msi", "stage", "title", "version", "maker", "mkdb",
                   "wine-run"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()

    with WineSession(args.wine_run, "linkcaster-msi-") as session:
        work, base, env = session.work, session.base, session.env
        wine = Prefix(args.wine_run, env)
        # The older installer: this one's folder with one file more, at a lower version.
        older_stage = os.path.join(work, "older", "stage")
        shutil.copytree(args.stage, older_stage)
        with open(os.path.join(older_stage, "gone-in-the-next-version.txt"), "w") as f:
            f.write("an older version's file\n")
        older = os.path.join(work, "older", "older.msi")
        subprocess.run(["cmake", "-DSETTINGS=" + args.settings, "-DSTAGE=" + older_stage,
                        "-DOUT=" + older, "-DVERSION=1.0.0", "-P", args.make_msi], check=True,
                       stdout=subprocess.DEVNULL)
        database = os.path.join(work, "loopback.mdb")
        session.write_link_database(args.mkdb, database)
        session.start_wine()
        local = os.path.join(wine.user, "AppData", "Local")
        folder = os.path.join(local, "Programs", "Linkcaster")
        menu = os.path.join(wine.user, "AppData", "Roaming", "Microsoft", "Windows",
                            "Start Menu", "Programs")
        shortcut = os.path.join(menu, args.title + ".lnk")
        journal = os.path.join(local, "Linkcaster", "journal.sqlite3")
        settings = os.path.join(wine.user, "AppData", "Roaming", "Linkcaster", "linkcaster.ini")

        def tool(*options):
            return wine.run(os.path.join(folder, "linkcaster-cli.exe"), *options)

        def run_list():
            out = tool("--db", windows_path(database), DOMAIN)
            for path, outcome in [("/ok?d=", "成功"), ("/fail?d=", "失败"), ("/ok2?d=", "成功")]:
                assert any(base + path + DOMAIN in line and outcome in line
                           for line in out.splitlines()), out

        started = time.monotonic()
        wine.run("msiexec", "/i", windows_path(older), "/qn")
        assert os.path.isfile(os.path.join(folder, "gone-in-the-next-version.txt"))
        run_list()
        os.makedirs(os.path.dirname(settings), exist_ok=True)
        with open(settings, "a") as f:
            f.write("[user]\nkept=1\n")
        kept = {journal: digest(journal), settings: digest(settings)}
        print("older version installed, its tool ran, in %.1f s" % (time.monotonic() - started))

        started = time.monotonic()
        wine.run("msiexec", "/i", windows_path(args.msi), "/qn")
        entries = wine.installed()
        assert [name for _, name in entries] == [args.title], entries
        code = entries[0][0]
        entry = wine.registry("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                              + code)
        assert (entry.get("DisplayVersion"), entry.get("Publisher")) == \
            (args.version, args.maker), entry
        # Windows Installer keys a product by its code packed: the first three groups
        # reversed, each byte of the rest with its two digits swapped.
        parts = code.strip("{}").split("-")
        packed = (parts[0][::-1] + parts[1][::-1] + parts[2][::-1] +
                  "".join(p[i + 1] + p[i] for p in parts[3:] for i in range(0, len(p), 2)))
        product = wine.registry("HKCU\\Software\\Microsoft\\Installer\\Products\\" + packed)
        icon = product.get("ProductIcon", "")
        assert icon.lower().startswith("c:\\"), product
        icon = os.path.join(env["WINEPREFIX"], "drive_c", *icon[3:].split("\\"))
        assert icon_sizes(icon) == ICON_SIZES, icon_sizes(icon)
        assert not os.path.exists(os.path.join(folder, "gone-in-the-next-version.txt"))
        for path, was in kept.items():
            assert digest(path) == was, path + " changed in the upgrade"
        with open(shortcut, "rb") as f:
            target = shortcut_target(f.read())
        wanted = "C:\\" + os.path.relpath(os.path.join(folder, "linkcaster.exe"),
                                          os.path.join(env["WINEPREFIX"], "drive_c")) \
            .replace("/", "\\")
        assert target.lower() == wanted.lower(), (target, wanted)
        print("upgraded in %.1f s: one entry %r %s by %s, icon of %s px, shortcut to %s, "
              "journal and settings kept" % (time.monotonic() - started, args.title,
                                             args.version, args.maker, ICON_SIZES, target))

        run_list()
        runs = [line for line in tool("--list-runs").splitlines()
                if line.split() and line.split()[0].isdigit()]
        assert len(runs) == 2, runs
        print("installed tool: 3 rows, the older version's run still listed")

        x = display.Display()
        session.start_window_manager(x)
        started = time.monotonic()
        session.program = subprocess.Popen(
            [args.wine_run, os.path.join(folder, "linkcaster.exe")], env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = wait_for("the installed window", lambda: window_titled(x, args.title))
        print("installed window: %r after %.1f s" % (args.title, time.monotonic() - started))
        event = protocol.event.ClientMessage(
            window=window, client_type=x.intern_atom("WM_PROTOCOLS"),
            data=(32, [x.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        x.flush()
        assert session.program.wait(WAIT) == 0
        session.program = None

        started = time.monotonic()
        wine.run("msiexec", "/x", windows_path(args.msi), "/qn")
        assert wine.installed() == [], wine.installed()
        left = [os.path.join(root, name) for root, dirs, files in os.walk(folder)
                for name in dirs + files]
        assert not os.path.exists(folder), left
        assert not os.path.exists(os.path.join(local, "Programs")), "Programs left behind"
        assert not os.path.exists(shortcut)
        for path, was in kept.items():
            assert os.path.isfile(path), path + " removed by the uninstall"
        print("uninstalled in %.1f s: no file, folder or shortcut left; journal and settings "
              "kept" % (time.monotonic() - started))


if __name__ == "__main__":
    sys.exit(main())
