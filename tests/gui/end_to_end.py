#!/usr/bin/env python3
"""The window program as a user meets it, under a virtual X server.

A copy of the program sits beside a fixture db1.mdb whose templates point at this script's own
loopback HTTP server. With --window-manager it starts that window manager first and expects the
window's frame centred on the screen. It presses Alt+S with the domain box empty and expects the
prompt, captioned exactly "提示" as the X server has it. It types a domain, presses Alt+S, and
reads the rows back through the accessibility bus, as a screen reader would, and the completion
message's caption from the X server. It then starts a second run whose requests the server never
answers, closes the window as a window manager would, and expects the program to exit at once
with code 0.

Run it under xvfb-run and dbus-run-session, with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (and, as
root, QTWEBENGINE_DISABLE_SANDBOX=1). --screenshot FILE also saves the screen after the run.
"""
import argparse
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import pyatspi
from Xlib import X, XK, display, protocol
from Xlib.ext import xtest

WAIT = 30.0  # seconds: the bound of every wait, so that a broken program fails the check
EXIT_WAIT = 5.0  # seconds the program may take to exit once its window is closed
POLL = 0.1
TITLE = "QuenmoorV1.1"
PROMPT_CAPTION = "提示"
DOMAIN = "example.com"
PANE_PAGE = (b"<!doctype html><meta charset=utf-8><body style='font:13px sans-serif;margin:8px'>"
             b"<b>Linkcaster</b> &mdash; the maker's page shows here.</body>")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.paths = []
        self.hang = False
        self.hanging = 0
        self.stopping = threading.Event()
        self.lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        # The browser pane asks through this server as its proxy, naming the whole address.
        if self.path.startswith("http://"):
            self.path = "/" + self.path.split("/", 3)[3]
        with server.lock:
            server.paths.append(self.path)
            hang = server.hang and not self.path.startswith("/Varsk/")
            if hang:
                server.hanging += 1
        if hang:
            # Never answers; the wait ends when the check is over.
            server.stopping.wait(WAIT)
            return
        if self.path.startswith("/fail"):
            self.send_error(500)
            return
        body = PANE_PAGE if self.path.startswith("/Varsk/") else b"ok"
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def wait_for(what, check, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(POLL)
    raise AssertionError("timed out waiting for " + what)


def find_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name in ("linkcaster", TITLE):
            return app
    return None


def find(root, role, name=None):
    def matches(node):
        return node is not None and node.getRole() == role and (name is None or node.name == name)
    return pyatspi.findDescendant(root, matches, breadth_first=True)


def table_rows(table):
    cells = table.queryTable()
    return [[cells.getAccessibleAt(r, c).name for c in range(cells.nColumns)]
            for r in range(cells.nRows)]


class Keyboard:
    def __init__(self, x):
        self.x = x

    def _code(self, name):
        return self.x.keysym_to_keycode(XK.string_to_keysym(name))

    def tap(self, name, *modifiers):
        codes = [self._code(m) for m in modifiers]
        for code in codes:
            xtest.fake_input(self.x, X.KeyPress, code)
        xtest.fake_input(self.x, X.KeyPress, self._code(name))
        xtest.fake_input(self.x, X.KeyRelease, self._code(name))
        for code in reversed(codes):
            xtest.fake_input(self.x, X.KeyRelease, code)
        self.x.sync()

    def type(self, text):
        names = {".": "period", "-": "minus"}
        for ch in text:
            self.tap(names.get(ch, ch))


def click(x, component):
    box = component.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xtest.fake_input(x, X.MotionNotify, x=box.x + box.width // 2, y=box.y + box.height // 2)
    xtest.fake_input(x, X.ButtonPress, 1)
    xtest.fake_input(x, X.ButtonRelease, 1)
    x.sync()


def native_title(x, window):
    # What the window system shows: _NET_WM_NAME, or WM_NAME without it.
    prop = window.get_full_property(x.intern_atom("_NET_WM_NAME"), 0)
    if prop is not None and isinstance(prop.value, bytes):
        return prop.value.decode()
    return window.get_wm_name()


def shown_windows(x):
    # The program's windows on screen, each with its frame: the root's child holding it, which is
    # the window itself where no window manager framed it. The toolkit keeps unmapped helper
    # windows too; the ones on screen are those that take part in closing.
    delete = x.intern_atom("WM_DELETE_WINDOW")
    found = []

    def walk(window, frame, depth):
        for child in window.query_tree().children:
            outer = frame or child
            try:
                if (child.get_attributes().map_state == X.IsViewable
                        and delete in (child.get_wm_protocols() or [])):
                    found.append((child, outer))
                elif depth < 3:
                    walk(child, outer, depth + 1)
            except Exception:  # a window that went away meanwhile
                pass

    walk(x.screen().root, None, 0)
    return found


def titles_on_screen(x):
    return [native_title(x, window) for window, _ in shown_windows(x)]


def top_window(x, title):
    for window, _ in shown_windows(x):
        if native_title(x, window) == title:
            return window
    return None


def frame_of(x, title):
    for window, frame in shown_windows(x):
        if native_title(x, window) == title:
            return frame
    return None


def close_window(x, window):
    # What a window manager sends when the user clicks the close button.
    protocols = x.intern_atom("WM_PROTOCOLS")
    delete = x.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    x.flush()


class Extents:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height


def save_png(x, box, path):
    image = x.screen().root.get_image(box.x, box.y, box.width, box.height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    rows = []
    for r in range(box.height):
        row = bytearray(b"\0")
        line = data[r * box.width * 4:(r + 1) * box.width * 4]
        for c in range(0, len(line), 4):
            row += bytes((line[c + 2], line[c + 1], line[c]))
        rows.append(bytes(row))

    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload +
                struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", box.width, box.height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--mkdb", required=True)
    parser.add_argument("--screenshot")
    parser.add_argument("--window-manager")
    args = parser.parse_args()

    server = Server()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    work = tempfile.mkdtemp(prefix="linkcaster-e2e-")
    program = None
    manager = None
    try:
        # The program looks for db1.mdb beside itself, so a copy of it goes beside the fixture.
        shutil.copy2(args.program, work)
        templates = os.path.join(work, "templates.txt")
        with open(templates, "w", encoding="utf-8") as f:
            f.write("3\t%s/ok?d=@#$@#$\n2\t%s/fail?d=@#$@#$\n1\t%s/ok2?d=@#$@#$\n" % (base, base, base))
        subprocess.run([args.mkdb, templates, os.path.join(work, "db1.mdb")], check=True,
                       stdout=subprocess.DEVNULL)

        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   # The run settings come from a configuration of the check's own.
                   XDG_CONFIG_HOME=os.path.join(work, "config"),
                   # And the journal of runs too.
                   XDG_STATE_HOME=os.path.join(work, "state"),
                   # The pane's page comes through this server too, never from the network.
                   QTWEBENGINE_CHROMIUM_FLAGS="--proxy-server=" + base)
        # The program joins the accessibility bus only if its registry is already up.
        pyatspi.Registry.getDesktop(0)
        x = display.Display()
        if args.window_manager:
            manager = subprocess.Popen([args.window_manager], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            supporting = x.intern_atom("_NET_SUPPORTING_WM_CHECK")
            wait_for("the window manager",
                     lambda: x.screen().root.get_full_property(supporting, 0) is not None)
        log = open(os.path.join(work, "program.log"), "w")
        program = subprocess.Popen([os.path.join(work, os.path.basename(args.program))],
                                   env=env, stdout=log, stderr=subprocess.STDOUT)

        keyboard = Keyboard(x)
        app = wait_for("the program on the accessibility bus", find_app)
        frame = wait_for("the main window", lambda: find(app, pyatspi.ROLE_FRAME, TITLE))
        edit = wait_for("the domain box", lambda: find(frame, pyatspi.ROLE_TEXT, "输入域名:"))
        wait_for("the main window on the X server", lambda: top_window(x, TITLE))
        if args.window_manager:
            # Centred by its frame, title bar and borders included, once the window manager has
            # framed it.
            screen = x.screen()

            def centred():
                outer = frame_of(x, TITLE)
                if outer is None or outer == top_window(x, TITLE):
                    return None
                box = outer.get_geometry()
                width = box.width + 2 * box.border_width
                height = box.height + 2 * box.border_width
                want = (max(0, (screen.width_in_pixels - width) // 2),
                        max(0, (screen.height_in_pixels - height) // 2))
                return (box.x, box.y) == want and (box.x, box.y, width, height)

            try:
                placed = wait_for("the frame centred on the screen", centred, timeout=5.0)
            except AssertionError:
                outer = frame_of(x, TITLE)
                box = outer.get_geometry() if outer is not None else None
                raise AssertionError("frame not centred: %r on %dx%d" % (
                    box and (box.x, box.y, box.width, box.height, box.border_width),
                    screen.width_in_pixels, screen.height_in_pixels))
            print("frame at %d,%d, %dx%d" % placed)

        # As a user would: click into the box (without a window manager nothing else gives the
        # window the keyboard), type the domain, then press Alt+S.
        click(x, edit)
        wait_for("the focus in the domain box",
                 lambda: edit.getState().contains(pyatspi.STATE_FOCUSED))
        # With the box empty, Alt+S brings the prompt, captioned as written and nothing more.
        keyboard.tap("s", "Alt_L")
        wait_for("the prompt", lambda: [t for t in titles_on_screen(x)
                                        if t.startswith(PROMPT_CAPTION)])
        assert [t for t in titles_on_screen(x) if t.startswith(PROMPT_CAPTION)] == [
            PROMPT_CAPTION], titles_on_screen(x)
        keyboard.tap("Return")
        wait_for("the prompt to go", lambda: top_window(x, PROMPT_CAPTION) is None)
        if args.window_manager:
            wait_for("the main window active again",
                     lambda: frame.getState().contains(pyatspi.STATE_ACTIVE))
        click(x, edit)
        wait_for("the focus in the domain box",
                 lambda: edit.getState().contains(pyatspi.STATE_FOCUSED))
        if args.window_manager:
            main_window = top_window(x, TITLE)
            wait_for("the keyboard on the main window",
                     lambda: x.get_input_focus().focus == main_window)
        keyboard.type(DOMAIN)
        try:
            wait_for("the typed domain", lambda: edit.queryText().getText(0, -1) == DOMAIN)
        except AssertionError:
            raise AssertionError("the domain box holds %r" % edit.queryText().getText(0, -1))
        keyboard.tap("s", "Alt_L")

        table = wait_for("the result list", lambda: find(frame, pyatspi.ROLE_TABLE))
        wait_for("three rows", lambda: len(table_rows(table)) == 3)
        expected = [["1", base + "/ok?d=" + DOMAIN, "成功"],
                    ["2", base + "/fail?d=" + DOMAIN, "失败"],
                    ["3", base + "/ok2?d=" + DOMAIN, "成功"]]
        rows = table_rows(table)
        assert rows == expected, rows
        wait_for("the progress text", lambda: find(frame, pyatspi.ROLE_LABEL, "共条3记录，当前第3条"))
        message = wait_for("the completion message",
                           lambda: find(app, pyatspi.ROLE_LABEL, "  全部外链已发布完成    ")
                           or find(app, pyatspi.ROLE_LABEL, "全部外链已发布完成"))
        print("rows read back:", *rows, sep="\n  ")
        wait_for("the completion message on the X server",
                 lambda: [t for t in titles_on_screen(x) if t.startswith(PROMPT_CAPTION)])
        assert [t for t in titles_on_screen(x) if t.startswith(PROMPT_CAPTION)] == [
            PROMPT_CAPTION], titles_on_screen(x)

        if args.screenshot:
            # The message, which blocks nothing, goes to the screen's top-right corner so that it
            # covers none of the window; the screen is saved whole, frames and captions included.
            screen = x.screen()
            message_window = top_window(x, PROMPT_CAPTION)
            box = frame_of(x, PROMPT_CAPTION).get_geometry()
            inside = message_window.translate_coords(x.screen().root, 0, 0)
            # The client's place is asked for; the frame's top-left goes 8 pixels from the corner.
            message_window.configure(
                x=screen.width_in_pixels - box.width - 2 * box.border_width - 8 - inside.x - box.x,
                y=8 - inside.y - box.y)
            x.sync()
            time.sleep(2)  # the pane paints its page, the window manager moves the message
            save_png(x, Extents(0, 0, screen.width_in_pixels, screen.height_in_pixels),
                     args.screenshot)
            print("screenshot:", args.screenshot)

        # A second run whose service never answers, and the window closed in the middle of it.
        with server.lock:
            server.hang = True
        click(x, find(frame, pyatspi.ROLE_PUSH_BUTTON, "提交(S)")
              or find(frame, pyatspi.ROLE_PUSH_BUTTON, "提交(&S)"))
        wait_for("a request in flight", lambda: server.hanging > 0)
        window = wait_for("the main window on the X server", lambda: top_window(x, TITLE))
        closed_at = time.monotonic()
        close_window(x, window)
        try:
            code = program.wait(EXIT_WAIT)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not exit within %.0f s of its window closing"
                                 % EXIT_WAIT)
        print("exited %.2f s after the window closed, code %d"
              % (time.monotonic() - closed_at, code))
        assert code == 0, code
        program = None
        print("PASS")
    except BaseException:
        log_path = os.path.join(work, "program.log")
        if os.path.exists(log_path):
            sys.stderr.write(open(log_path, encoding="utf-8", errors="replace").read()[-4000:])
        raise
    finally:
        if program is not None:
            program.kill()
            program.wait()
        if manager is not None:
            manager.terminate()
            manager.wait()
        server.stopping.set()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
