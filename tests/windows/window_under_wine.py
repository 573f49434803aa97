#!/usr/bin/env python3
"""The Windows .zip as a user meets it, under Wine in a prefix of its own, with a virtual X server
and a window manager. Run it inside a loopback-only network namespace, under xvfb-run.

The zip is unpacked into a fresh folder and its db1.mdb replaced by one listing this script's
loopback server (the shipped list names public hosts). Then, with no other files: the tool runs
the list; the window starts, its caption and size are read from the X server, a domain is typed
and submitted, the server sees every request, the completion message appears, and the screen is
saved; closing the window ends the program. Started again with its page checks on, over a page
whose script draws its link, the window records the page as drawn by scripts and leaves it so:
this build has no browser to draw it. Its 提交记录 lists and exports what the tool sent IndexNow.

Usage: window_under_wine.py --zip ZIP --mkdb MKDB --wine-run WINE_RUN [--screenshot PNG]
"""
import argparse
import csv
import html.parser
import json
import os
import struct
import subprocess
import sys
import time
import zipfile
import zlib

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import WAIT, WineSession, wait_for  # noqa: E402

TITLE = "QuenmoorV1.1"
PROMPT_CAPTION = "提示"
# Wine leaves the frame to the window manager, so the X window is the Windows client area: the
# window's 455 x 516 less a Windows frame's borders and caption.
CLIENT_SIZE = (447, 482)
# In the client area: a spot on the list's first row, and its state cell.
FIRST_ROW = (200, 127)
STATE_CELL = (376, 127)
LEDGER_CAPTION = "提交记录"
EXPORT_CAPTION = "导出结果"
DOMAIN = "example.com"


def title_of(x, window):
    prop = window.get_full_property(x.intern_atom("_NET_WM_NAME"), 0)
    if prop is not None and isinstance(prop.value, bytes):
        return prop.value.decode()
    return window.get_wm_name()


def shown_windows(x):
    """(window, title) of every mapped window a user could close, below any frame."""
    delete = x.intern_atom("WM_DELETE_WINDOW")
    found = []

    def walk(window, depth):
        for child in window.query_tree().children:
            try:
                if (child.get_attributes().map_state == X.IsViewable
                        and delete in (child.get_wm_protocols() or [])):
                    found.append((child, title_of(x, child)))
                elif depth < 3:
                    walk(child, depth + 1)
            except Exception:  # gone meanwhile
                pass

    walk(x.screen().root, 0)
    return found


def window_titled(x, title):
    return next((w for w, t in shown_windows(x) if t == title), None)


def tap(x, name, *modifiers):
    code = lambda n: x.keysym_to_keycode(XK.string_to_keysym(n))  # noqa: E731
    for m in modifiers:
        xtest.fake_input(x, X.KeyPress, code(m))
    xtest.fake_input(x, X.KeyPress, code(name))
    xtest.fake_input(x, X.KeyRelease, code(name))
    for m in reversed(modifiers):
        xtest.fake_input(x, X.KeyRelease, code(m))
    x.sync()
    time.sleep(0.05)


def save_png(x, path):
    screen = x.screen()
    width, height = screen.width_in_pixels, screen.height_in_pixels
    data = screen.root.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data
    rows = []
    for r in range(height):
        line = data[r * width * 4:(r + 1) * width * 4]
        row = bytearray(b"\0")
        for c in range(0, len(line), 4):
            row += bytes((line[c + 2], line[c + 1], line[c]))
        rows.append(bytes(row))

    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload +
                struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


def client_message(x, window, kind, data):
    """A request to the window manager about `window`, as a pager or a task bar sends one."""
    event = protocol.event.ClientMessage(window=window, client_type=x.intern_atom(kind),
                                         data=(32, data))
    x.screen().root.send_event(event, event_mask=X.SubstructureRedirectMask |
                               X.SubstructureNotifyMask)
    x.flush()


def frame_of(window):
    """The window manager's frame around `window`: its outermost parent below the root."""
    frame = window
    while True:
        parent = frame.query_tree().parent
        if parent is None or parent == frame.query_tree().root:
            return frame
        frame = parent


def hold_size(x, window):
    """Maximising, a resize asked of the window manager and a drag of the frame's corner leave
    the window at its size, every pixel of it painted."""
    frame = frame_of(window)
    framed = frame.get_geometry()
    maximised = [x.intern_atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                 x.intern_atom("_NET_WM_STATE_MAXIMIZED_HORZ")]

    def drag_corner():
        place = frame.translate_coords(x.screen().root, 0, 0)
        corner = (-place.x + framed.width - 2, -place.y + framed.height - 2)
        xtest.fake_input(x, X.MotionNotify, x=corner[0], y=corner[1])
        xtest.fake_input(x, X.ButtonPress, 1)
        for step in range(1, 11):
            xtest.fake_input(x, X.MotionNotify, x=corner[0] + 15 * step, y=corner[1] + 10 * step)
            x.sync()
            time.sleep(0.03)
        xtest.fake_input(x, X.ButtonRelease, 1)
        x.sync()

    attempts = [
        ("maximised", lambda: client_message(x, window, "_NET_WM_STATE", [1, *maximised, 1, 0])),
        ("restored", lambda: client_message(x, window, "_NET_WM_STATE", [0, *maximised, 1, 0])),
        # Width and height given, by a pager (source 2), north-west gravity.
        ("resized by the window manager", lambda: client_message(
            x, window, "_NET_MOVERESIZE_WINDOW", [(1 << 10) | (1 << 11) | (2 << 12) | 1,
                                                  0, 0, 700, 650])),
        ("corner dragged", drag_corner),
    ]
    for what, attempt in attempts:
        attempt()
        time.sleep(1.5)
        geometry = window.get_geometry()
        outer = frame.get_geometry()
        assert (geometry.width, geometry.height) == CLIENT_SIZE, \
            (what, geometry.width, geometry.height)
        assert (outer.width, outer.height) == (framed.width, framed.height), \
            (what, outer.width, outer.height)
        # The program paints its whole X window: its corner is the status bar, never black.
        corner = window.get_image(CLIENT_SIZE[0] - 4, CLIENT_SIZE[1] - 4, 4, 4, X.ZPixmap,
                                  0xFFFFFFFF).data
        assert any(corner[i:i + 3] != b"\0\0\0" for i in range(0, len(corner), 4)), what
    print("window: held at %d x %d when maximised, resized and dragged" % CLIENT_SIZE)


def start_window(session, x, app, log_name):
    """The window from the unpacked folder, once the X server shows it."""
    log = open(os.path.join(session.work, log_name), "w")
    started = time.monotonic()
    session.program = subprocess.Popen([session.wine_run, os.path.join(app, "linkcaster.exe")],
                                       env=session.env, stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT)
    window = wait_for("the main window", lambda: window_titled(x, TITLE))
    print("window: %r after %.1f s" % (TITLE, time.monotonic() - started))
    return window


def type_text(x, text):
    """`text` typed on a US keyboard."""
    shifted = {":": "colon", "_": "underscore"}
    for ch in text:
        if ch in shifted:
            tap(x, shifted[ch], "Shift_L")
        elif ch.isupper():
            tap(x, ch.lower(), "Shift_L")
        else:
            tap(x, {".": "period", "\\": "backslash", "-": "minus"}.get(ch, ch))


def submit(x):
    """DOMAIN typed into the domain box, which has the keyboard from the start; Alt+S submits.
    Returns once the completion message shows."""
    time.sleep(1)
    type_text(x, DOMAIN)
    tap(x, "s", "Alt_L")
    wait_for("the completion message", lambda: window_titled(x, PROMPT_CAPTION))


def ask_to_close(x, title):
    """The window titled `title` asked to close, as a window manager asks; False if none shows."""
    target = window_titled(x, title)
    if target is None:
        return False
    event = protocol.event.ClientMessage(
        window=target, client_type=x.intern_atom("WM_PROTOCOLS"),
        data=(32, [x.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    target.send_event(event, event_mask=X.NoEventMask)
    x.flush()
    return True


def close_window(session, x):
    """Closed as a window manager closes it: the message first, then the window."""
    for title in (PROMPT_CAPTION, TITLE):
        if ask_to_close(x, title):
            time.sleep(0.5)
    code = session.program.wait(WAIT)
    assert code == 0, code
    session.program = None
    print("window closed, exit code 0")


def point_at(x, window, spot):
    """The pointer at `spot` of the window's client area, moved there in steps as a hand moves
    it, so that the window sees it come in and hover."""
    place = window.translate_coords(x.screen().root, 0, 0)
    for step in range(4, -1, -1):
        xtest.fake_input(x, X.MotionNotify, x=-place.x + spot[0] - 4 * step,
                         y=-place.y + spot[1])
        x.sync()
        time.sleep(0.1)


def click(x, window, spot, button=1):
    point_at(x, window, spot)
    xtest.fake_input(x, X.ButtonPress, button)
    xtest.fake_input(x, X.ButtonRelease, button)
    x.sync()
    time.sleep(0.5)


def choose_from_list_menu(x, window, key):
    """The list's menu opened on its first row, and the entry whose accelerator is `key`."""
    click(x, window, FIRST_ROW, button=3)
    tap(x, key)


def run_tool(session, app, *args):
    done = subprocess.run([session.wine_run, os.path.join(app, "linkcaster-cli.exe"), *args],
                          env=session.env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=WAIT)
    assert done.returncode == 0, (args, done.returncode, done.stdout, done.stderr)
    return [json.loads(line) for line in done.stdout.decode().splitlines()]


def submit_pages(session, app, mkdb, pages):
    """`pages` sent to the loopback server's IndexNow endpoint by the tool, into the journal the
    window reads, whose ledger then lists them."""
    urls = os.path.join(session.work, "urls.txt")
    with open(urls, "w") as f:
        f.write("".join(page + "\n" for page in pages))
    database = os.path.join(session.work, "indexnow.mdb")
    session.write_templates(mkdb, database, ["indexnow:" + session.base + "/indexnow"])
    session.forget_paths()
    rows = run_tool(session, app, "--mode", "modern", "--json", "--db", database, "--site-url",
                    session.base + "/", "--indexnow-key", "k1234567-abc", "--skip-key-check",
                    "--urls", urls, "x.cn")
    assert [r["ok"] for r in rows] == [True], rows
    assert session.paths() == ["POST /indexnow"], session.paths()


def pages_drawn_by_scripts_stay_so(session, x, window, app, screenshot):
    """A page whose script draws the link, looked at after the submission and again by 验证外链,
    is recorded as drawn by scripts each time: a build without a browser leaves it so, though
    the settings ask for the browser, and no browser asks for the page."""
    page = "/script?d=" + DOMAIN

    def last_check():
        rows = run_tool(session, app, "--show", "last", "--json")
        assert [r["address"] for r in rows] == [session.base + page], rows
        return rows[0].get("verify")

    def fetches():
        """How often the page was asked for; only robots.txt besides."""
        paths = session.paths()
        assert set(paths) <= {page, "/robots.txt"}, paths
        return paths.count(page)

    assert wait_for("the page check in the journal", last_check)["link"] == "script"
    assert fetches() == 2  # the submission and the check
    tap(x, "Return")  # the completion message
    wait_for("the message to close", lambda: window_titled(x, PROMPT_CAPTION) is None)
    choose_from_list_menu(x, window, "y")  # 验证外链
    wait_for("验证外链 to fetch the page", lambda: fetches() == 3)
    # Longer than a browser takes to load the page and let its script draw.
    time.sleep(5)
    assert fetches() == 3
    assert last_check()["link"] == "script"
    print("page checks: drawn by scripts, after the run and by 验证外链, and left so")
    if screenshot:
        point_at(x, window, STATE_CELL)  # its tooltip tells the state
        time.sleep(2)
        save_png(x, screenshot)
        print("screenshot:", screenshot)


def save_in_file_dialog(x, path, last_type=False):
    """`path` typed into Windows' own save dialog, as a Windows user types a name, and saved, in
    the first file type or the last; returns once the file is there."""
    dialog = wait_for("the file dialog", lambda: window_titled(x, EXPORT_CAPTION))
    time.sleep(1)
    # Its name box, at the foot of Wine's dialog, left of the type list.
    size = dialog.get_geometry()
    click(x, dialog, (size.width * 55 // 100, size.height - 54))
    if last_type:
        # Chosen first: a change of type changes the extension of a name typed before.
        tap(x, "Tab")  # to the type list
        tap(x, "End")
        tap(x, "Tab", "Shift_L")
    type_text(x, "Z:" + path.replace("/", "\\"))
    tap(x, "Return")
    wait_for("the file " + path, lambda: os.path.exists(path))
    wait_for("the file dialog to close", lambda: window_titled(x, EXPORT_CAPTION) is None)


class ReportRows(html.parser.HTMLParser):
    """The cells of each row of an HTML report's table of rows, and how many elements load
    something from elsewhere or run a script."""

    def __init__(self, text):
        super().__init__()
        self.rows, self.external, self.in_rows, self.cell = [], 0, False, None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.external += tag == "script" or "src" in attrs or tag == "link"
        if tag == "table":
            self.in_rows = attrs.get("id") == "rows"
        elif self.in_rows and tag == "tr":
            self.rows.append([])
        elif self.in_rows and tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "table":
            self.in_rows = False
        elif tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def list_exports_its_report(session, x, window, page):
    """The list's export in HTML is the run's report, which tells the row drawn by scripts so."""
    exported = os.path.join(session.work, "report.html")
    choose_from_list_menu(x, window, "e")  # 导出结果
    save_in_file_dialog(x, exported, last_type=True)
    with open(exported, encoding="utf-8") as f:
        report = ReportRows(f.read())
    assert report.external == 0, report.external
    assert [r[:6] for r in report.rows] == [
        ["seq", "address", "status", "class", "reason", "link"],
        ["1", session.base + page, "成功", "ok", "status 200", "script"]], report.rows
    print("list exported as the run's report: row 1 drawn by scripts")


def ledger_lists_and_exports(session, x, window, submitted, screenshot):
    """提交记录 opens from the list's menu and exports what it lists, through Windows' own file
    dialog, to a name typed as a Windows user types one."""
    choose_from_list_menu(x, window, "b")
    wait_for("提交记录", lambda: window_titled(x, LEDGER_CAPTION))
    time.sleep(1)
    if screenshot:
        save_png(x, screenshot)
        print("screenshot:", screenshot)
    exported = os.path.join(session.work, "ledger.csv")
    tap(x, "e", "Alt_L")
    save_in_file_dialog(x, exported)
    with open(exported, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    assert records[0][:3] == ["服务", "网页", "首次提交"], records
    assert sorted(r[1] for r in records[1:]) == submitted, records
    ask_to_close(x, LEDGER_CAPTION)
    wait_for("提交记录 to close", lambda: window_titled(x, LEDGER_CAPTION) is None)
    print("提交记录: %d pages listed and exported" % len(submitted))


def page_checks_and_ledger(session, x, app, mkdb, screenshots):
    """The window again, with 提交后自动验证 and 用浏览器核验 both set, as a Linux desktop's
    settings may hold them, over a page drawn by scripts; the journal holds what an IndexNow run
    of the tool submitted."""
    user = os.path.join(session.env["WINEPREFIX"], "drive_c", "users",
                        os.environ.get("USER") or "root")
    settings = os.path.join(user, "AppData", "Roaming", "Linkcaster", "linkcaster.ini")
    os.makedirs(os.path.dirname(settings), exist_ok=True)
    with open(settings, "a") as f:
        f.write("[verify]\nafterSubmit=true\nwithBrowser=true\n")
    submitted = [session.base + "/blog/p%d" % i for i in range(3)]
    submit_pages(session, app, mkdb, submitted)
    session.write_link_database(mkdb, os.path.join(app, "db1.mdb"), pages=["/script"])
    session.forget_paths()
    window = start_window(session, x, app, "program-page-checks.log")
    submit(x)
    pages_drawn_by_scripts_stay_so(session, x, window, app,
                                   screenshots and screenshots + "-scripts.png")
    list_exports_its_report(session, x, window, "/script?d=" + DOMAIN)
    ledger_lists_and_exports(session, x, window, submitted,
                             screenshots and screenshots + "-ledger.png")
    close_window(session, x)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--mkdb", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()

    with WineSession(args.wine_run, "linkcaster-wine-") as session:
        work, base = session.work, session.base
        with zipfile.ZipFile(args.zip) as z:
            z.extractall(os.path.join(work, "unpacked"))
        top = os.listdir(os.path.join(work, "unpacked"))
        assert len(top) == 1, top
        app = os.path.join(work, "unpacked", top[0])
        session.write_link_database(args.mkdb, os.path.join(app, "db1.mdb"))
        session.start_wine()

        # The tool, from the unpacked folder alone.
        started = time.monotonic()
        done = subprocess.run([args.wine_run, os.path.join(app, "linkcaster-cli.exe"), DOMAIN],
                              env=session.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=WAIT)
        out = done.stdout.decode("utf-8", "replace").replace("\r", "")
        assert done.returncode == 0, (done.returncode, out, done.stderr)
        for path, outcome in [("/ok?d=", "成功"), ("/fail?d=", "失败"), ("/ok2?d=", "成功")]:
            assert any(base + path + DOMAIN in line and outcome in line
                       for line in out.splitlines()), out
        print("tool: 3 rows in %.1f s" % (time.monotonic() - started))
        session.forget_paths()

        x = display.Display()
        session.start_window_manager(x)
        window = start_window(session, x, app, "program.log")
        geometry = window.get_geometry()
        size = (geometry.width, geometry.height)
        assert size == CLIENT_SIZE, size
        print("window: %d x %d" % size)
        hold_size(x, window)

        submit(x)
        paths = session.paths()
        assert paths == ["/ok?d=" + DOMAIN, "/fail?d=" + DOMAIN, "/ok2?d=" + DOMAIN], paths
        print("run: requests", paths, "then the completion message")
        if args.screenshot:
            time.sleep(1)
            save_png(x, args.screenshot)
            print("screenshot:", args.screenshot)
        close_window(session, x)

        page_checks_and_ledger(session, x, app, args.mkdb,
                               args.screenshot and os.path.splitext(args.screenshot)[0])


if __name__ == "__main__":
    sys.exit(main())
