#!/usr/bin/env python3
"""Acceptance suite: the built viewer driven the way a user drives it.

    run.py VORN_BINARY [--shots DIR] [unittest options]

Each scenario starts `vorn` on a private virtual X display (Xvfb, no window
manager, so the window sits at the origin) with a throw-away user, home and
settings folder, moves the pointer and presses keys with xdotool, and checks
the screen (ImageMagick `import -window root`) and the files the program
writes. The program is closed the way a window manager closes it, with a
WM_DELETE_WINDOW message, so its normal shutdown runs. Every screenshot taken
is kept as a PNG in the shots folder (default: ./acceptance-shots).
"""
import json
import os
import re
import select
import shlex
import shutil
import subprocess
import sys
import time
import unittest
import zlib
import struct


def _need_xlib():
    try:
        import Xlib  # noqa: F401
    except ImportError:
        # A private Python (pyenv, venv) first on PATH may lack the system's
        # python3-xlib; the system interpreter has it.
        system = "/usr/bin/python3"
        if os.path.realpath(sys.executable) != os.path.realpath(system) and os.path.exists(system):
            os.execv(system, [system] + sys.argv)
        raise


_need_xlib()
from Xlib import X, display as xdisplay  # noqa: E402
from Xlib.ext import damage  # noqa: E402
from Xlib.protocol import event as xevent  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.normpath(os.path.join(HERE, "..", "data"))
VORN = None
SHOTS = os.path.abspath("acceptance-shots")
SCREEN_W, SCREEN_H = 1280, 800
TOGGLE_KEYS = "bcis"  # letter shortcuts that change the drawing
TIMEOUT = 20.0  # seconds any awaited screen or process state may take

# First-use layout of the windows (no layout file yet) on the 1280 x 720
# window: the places a user clicks.
OPEN_BUTTON = (26, 60)
SAVE_BUTTON = (128, 60)
FORMAT_COMBO = (100, 36)
FORMAT_LIST = (8, 50, 200, 102)       # the list the combo opens
CHOOSER_AREA = (0, 0, 300, 455)       # the chooser, grown for a long reason
SIDE_BOX = (1080, 0, 1280, 570)       # Activity and Tools share the place
DIALOG_TITLE = (640, 150)             # "Open File", centred
DIALOG_PATH = (580, 540)
DIALOG_CANCEL = (884, 540)
BACKGROUND_RED = (35, 561)            # "R:" field of the background colour
IMAGES_X_PLUS = (1178, 122)           # "+" of the x images counter
IMAGES_X_MINUS = (1155, 122)
SCENE_BOX = (300, 0, 1080, 720)       # between the windows of the first-use layout
DEFAULT_BG = (18, 87, 120)            # (0.07, 0.34, 0.47) in 8 bits
TITLE_ACTIVE = (41, 74, 122)
FONT_ADVANCE = 7                      # the toolkit's built-in fixed font
CONTENT_X = 1088                      # text start inside the side windows


# ---------------------------------------------------------------- screen


class Shot:
    """An RGB screenshot with a few pixel queries."""

    def __init__(self, width, height, data):
        self.w, self.h, self.data = width, height, data

    def px(self, x, y):
        i = 3 * (y * self.w + x)
        return tuple(self.data[i:i + 3])

    def points(self, pred, box, step=1):
        x0, y0, x1, y1 = box
        return [(x, y) for y in range(y0, y1, step) for x in range(x0, x1, step) if pred(self.px(x, y))]

    def bbox(self, pred, box, step=3):
        pts = self.points(pred, box, step)
        if not pts:
            return None
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        return min(xs), min(ys), max(xs), max(ys)

    def centroid(self, pred, box, step=3):
        pts = self.points(pred, box, step)
        if not pts:
            return None
        return sum(p[0] for p in pts) / len(pts), sum(p[1] for p in pts) / len(pts)

    def region(self, box):
        x0, y0, x1, y1 = box
        return b"".join(self.data[3 * (y * self.w + x0):3 * (y * self.w + x1)] for y in range(y0, y1))

    def blobs(self, pred, box, step=4, min_size=20):
        """Number of separate patches of matching pixels (4-connected on a
        grid of `step`) with at least `min_size` grid points: atoms, not the
        glints and rims of others."""
        pts = set(self.points(pred, box, step))
        count = 0
        while pts:
            todo = [pts.pop()]
            size = 0
            while todo:
                x, y = todo.pop()
                size += 1
                for n in ((x + step, y), (x - step, y), (x, y + step), (x, y - step)):
                    if n in pts:
                        pts.remove(n)
                        todo.append(n)
            count += size >= min_size
        return count

    def save_png(self, path):
        raw = b"".join(b"\0" + self.data[3 * y * self.w:3 * (y + 1) * self.w] for y in range(self.h))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 3)))
            f.write(chunk(b"IEND", b""))


def near(c, ref, tol=12):
    return all(abs(a - b) <= tol for a, b in zip(c, ref))


def not_bg(ref):
    return lambda c: not near(c, ref, 6)


def white_text(c):
    return min(c) > 180


class XServer:
    """A private Xvfb on the first free display number."""

    def __init__(self):
        self.proc = None
        for n in range(120, 200):
            if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
                continue
            self.name = ":%d" % n
            self.proc = subprocess.Popen(
                ["Xvfb", self.name, "-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H), "-nolisten", "tcp", "-noreset"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + TIMEOUT
            while not os.path.exists("/tmp/.X11-unix/X%d" % n) and self.proc.poll() is None:
                if time.time() > deadline:
                    raise RuntimeError("Xvfb %s did not start" % self.name)
                time.sleep(0.05)
            if self.proc.poll() is None:
                break  # else another server took the number meanwhile
        if self.proc is None or self.proc.poll() is not None:
            raise RuntimeError("no free X display number")
        self.x = xdisplay.Display(self.name)
        self.x.damage_query_version()  # the extension serves a client only after this

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.x.close()
            self.proc.terminate()
            self.proc.wait(10)


SERVER = None


def setUpModule():
    global SERVER
    os.makedirs(SHOTS, exist_ok=True)
    for old in os.listdir(SHOTS):
        if old.endswith((".png", ".out")):
            os.remove(os.path.join(SHOTS, old))
    SERVER = XServer()


def tearDownModule():
    if SERVER:
        SERVER.stop()


# ---------------------------------------------------------------- the program


class Vorn:
    """One run of the viewer with its own user, home and settings root."""

    def __init__(self, test, sandbox, user="accept"):
        self.test = test
        self.sandbox = sandbox
        self.user = user
        self.settings_root = os.path.join(sandbox, "users")
        self.home = os.path.join(self.settings_root, user)
        self.work = os.path.join(sandbox, "work")
        os.makedirs(self.home, exist_ok=True)
        os.makedirs(self.work, exist_ok=True)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": SERVER.name,
            "USER": user,
            "HOME": self.home,
            "VORN_SETTINGS_ROOT": self.settings_root,
            "LANG": "C.UTF-8",
        }
        self.proc = None
        self.window = None

    @property
    def settings_dir(self):
        return os.path.join(self.settings_root, self.user, ".config", "vorn")

    def start(self):
        self.log_path = os.path.join(self.sandbox, "vorn-%d.out" % time.time_ns())
        with open(self.log_path, "w") as log:
            self.proc = subprocess.Popen([VORN], cwd=self.work, env=self.env, stdout=log,
                                         stderr=subprocess.STDOUT)
        self.window = self.wait(self._find_window, "the viewer's window")
        # Every frame the viewer shows damages its window: the clock inputs wait on.
        self.damage = self.window.damage_create(damage.DamageReportNonEmpty)
        # No window manager: give the window the keyboard as a manager would.
        self.xdo("windowfocus", "--sync", str(self.window.id))
        self.wait_shot(lambda s: s.px(*OPEN_BUTTON) != (0, 0, 0) and s.px(150, 100) != (0, 0, 0), "a first frame")
        return self

    def _find_window(self):
        if self.proc.poll() is not None:
            self.test.fail("vorn exited with %s:\n%s" % (self.proc.returncode, self.output()))
        for w in SERVER.x.screen().root.query_tree().children:
            try:
                pid = w.get_full_property(SERVER.x.intern_atom("_NET_WM_PID"), X.AnyPropertyType)
                attrs = w.get_attributes()
            except Exception:
                continue
            if pid and pid.value[0] == self.proc.pid and attrs.map_state == X.IsViewable:
                return w
        return None

    def title(self):
        prop = self.window.get_full_property(SERVER.x.intern_atom("_NET_WM_NAME"), X.AnyPropertyType)
        if prop:
            v = prop.value
            return v.decode("utf-8") if isinstance(v, bytes) else v
        return self.window.get_wm_name()

    def output(self):
        """What the program has printed so far."""
        with open(self.log_path) as f:
            return f.read()

    def close(self):
        """Asks the window to close as a window manager does; the exit status."""
        self.request_close()
        return self.wait_exit()

    def request_close(self):
        """Sends the window manager's close request, and returns at once."""
        d = SERVER.x
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        ev = xevent.ClientMessage(window=self.window, client_type=protocols,
                                  data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        self.window.send_event(ev, event_mask=X.NoEventMask)
        d.flush()

    def wait_exit(self):
        """The exit status, once the program has ended by itself."""
        try:
            code = self.proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            self.test.fail("vorn did not close on WM_DELETE_WINDOW")
        self.proc = None
        return code

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    # --- screen

    def shot(self, label=None):
        data = subprocess.run(["import", "-display", SERVER.name, "-window", "root", "-depth", "8", "ppm:-"],
                              check=True, stdout=subprocess.PIPE).stdout
        # One blank ends the header: the first pixel byte may itself be one.
        head = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        if not head:
            self.test.fail("unexpected screenshot format %r" % data[:20])
        s = Shot(int(head.group(1)), int(head.group(2)), data[head.end():])
        if label:
            self.keep(s, label)
        return s

    def keep(self, s, label):
        self.test.shot_count += 1
        s.save_png(os.path.join(SHOTS, "%s-%02d-%s.png" % (self.test.id().split(".")[-1],
                                                           self.test.shot_count, label)))

    def wait(self, probe, what, timeout=TIMEOUT):
        """Polls `probe` until it gives something; that. A screenshot and a
        failure when `timeout` seconds pass first."""
        deadline = time.time() + timeout
        while True:
            r = probe()
            if r:
                return r
            if time.time() > deadline:
                self.shot("timeout")
                self.test.fail("timed out waiting for %s" % what)
            time.sleep(0.05)

    def wait_shot(self, cond, what, label=None, timeout=TIMEOUT):
        """Screenshots until `cond` holds for one; that one."""
        def probe():
            s = self.shot()
            return s if cond(s) else None

        s = self.wait(probe, what, timeout)
        if label:
            self.keep(s, label)
        return s

    def settle(self, label=None):
        """A screenshot once two in a row agree (the frames after an input are drawn)."""
        prev = [self.shot().data]

        def cond(s):
            same = s.data == prev[0]
            prev[0] = s.data
            return same

        return self.wait_shot(cond, "the screen to settle", label)

    # --- input

    def xdo(self, *args):
        subprocess.run(["xdotool"] + list(args), check=True, env=self.env)

    def frames(self, n):
        """Waits until the viewer has shown `n` more frames."""
        d = SERVER.x
        while d.pending_events():
            d.next_event()  # frames shown before now
        d.damage_subtract(self.damage)
        d.flush()
        deadline = time.time() + TIMEOUT
        while n > 0:
            if self.proc.poll() is not None:
                self.test.fail("vorn exited with %s:\n%s" % (self.proc.returncode, self.output()))
            if time.time() > deadline:
                self.test.fail("no frame drawn for %d s" % TIMEOUT)
            if not d.pending_events():
                select.select([d.fileno()], [], [], 0.2)
                continue
            if d.next_event().type == d.extension_event.DamageNotify:
                n -= 1
                d.damage_subtract(self.damage)
                d.flush()

    def frames_within(self, seconds):
        """How many frames the viewer shows in the next `seconds`."""
        d = SERVER.x
        while d.pending_events():
            d.next_event()
        d.damage_subtract(self.damage)
        d.flush()
        count, end = 0, time.time() + seconds
        while time.time() < end:
            if not d.pending_events():
                select.select([d.fileno()], [], [], max(0.0, min(0.2, end - time.time())))
                continue
            if d.next_event().type == d.extension_event.DamageNotify:
                count += 1
                d.damage_subtract(self.damage)
                d.flush()
        return count

    def cpu_seconds(self):
        """Processor time the viewer's process has used so far."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def pause(self):
        # Between separate input events: the frame drawing when the event came
        # may have read the input before it, the next one has seen it. So the
        # toolkit sees a press and its release (or a held Ctrl and the key) in
        # different frames, as it must.
        self.frames(2)

    def move(self, x, y):
        # A move to where the pointer already is makes no event, and an idle
        # viewer draws no frame for it: nothing to wait for.
        if getattr(self, "pointer", None) == (int(x), int(y)):
            return
        self.pointer = (int(x), int(y))
        self.xdo("mousemove", str(int(x)), str(int(y)))
        self.pause()

    def click(self, x, y, button=1):
        self.move(x, y)
        self.xdo("mousedown", str(button))
        self.pause()
        self.xdo("mouseup", str(button))
        self.pause()

    def click_to_close(self, x, y):
        """A click whose release ends the program: no frames to wait for after it."""
        self.move(x, y)
        self.xdo("mousedown", "1")
        self.pause()
        self.xdo("mouseup", "1")

    def ctrl_click(self, x, y):
        self.move(x, y)
        self.xdo("keydown", "ctrl")
        self.pause()
        self.click(x, y)
        self.xdo("keyup", "ctrl")
        self.pause()

    def drag(self, x0, y0, x1, y1, steps=8):
        self.move(x0, y0)
        self.xdo("mousedown", "1")
        self.pause()
        for i in range(1, steps + 1):
            self.move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)
        self.xdo("mouseup", "1")
        self.pause()

    def wheel(self, x, y, up=True, times=1):
        self.move(x, y)
        for _ in range(times):
            self.xdo("click", "4" if up else "5")
            self.pause()

    def key(self, *keys):
        """Presses each key (or chord such as ctrl+t), holding it for a frame:
        the toolkit misses a key pressed and released between two frames."""
        for k in keys:
            parts = k.split("+")
            for p in parts:
                self.xdo("keydown", p)
                self.pause()
            for p in reversed(parts):
                self.xdo("keyup", p)
            self.pause()

    def tap(self, *keys):
        """Short taps, as xdotool key makes them: press and release may fall
        between two frames, and each must still act once."""
        for k in keys:
            self.xdo("key", "--delay", "0", k)
        self.pause()

    def type(self, text):
        self.xdo("type", "--delay", "15", text)
        self.pause()

    # --- the file chooser

    def choose_format(self, name):
        """Picks a format in the chooser's combo, a list of 17-pixel rows."""
        row = {"XYZ": 0, "VASP": 1, "PDB": 2}[name]
        self.move(700, 710)
        before = self.shot()
        self.click(*FORMAT_COMBO)
        self.wait_shot(lambda s: s.region(FORMAT_LIST) != before.region(FORMAT_LIST), "the format list")
        self.click(40, FORMAT_LIST[1] + 10 + 17 * row)
        self.move(700, 710)  # off the buttons under the list
        self.wait_shot(lambda s: s.region(FORMAT_LIST) == before.region(FORMAT_LIST), "the list to close")

    def open_dialog(self):
        self.click(*OPEN_BUTTON)
        return self.wait_shot(lambda s: near(s.px(*DIALOG_TITLE), TITLE_ACTIVE), "the Open File dialog")

    def type_path(self, path):
        """Types a path into the open dialog's path field and presses Enter."""
        self.click(*DIALOG_PATH)
        self.type(path)
        self.key("Return")
        return self.wait_shot(lambda s: not near(s.px(*DIALOG_TITLE), TITLE_ACTIVE), "the dialog to close")

    def open_file(self, path, fmt=None):
        if fmt:
            self.choose_format(fmt)
        self.open_dialog()
        self.type_path(path)

    def open_structure(self, path, fmt=None):
        self.open_file(path, fmt)
        self.wait(lambda: self.title() == "Vorn " + path, "the title \"Vorn %s\"" % path)


# ---------------------------------------------------------------- helpers


def atoms_of(s, bg=DEFAULT_BG):
    """Grid points of the scene that are not background."""
    return s.points(not_bg(bg), SCENE_BOX, 4)


def red_atom(c):
    # Oxygen (1.0, 0.05, 0.05) where the light falls: green and blue alike,
    # both far below red but not nil (the cell box is pure red; the orange of
    # a picked atom has more green than blue).
    return c[0] > 100 and 12 <= c[1] < c[0] / 2.5 and abs(c[1] - c[2]) <= 6


def white_atom(c):
    return c[0] > 150 and abs(c[0] - c[1]) < 12 and abs(c[1] - c[2]) < 12


def left_hydrogen(s):
    """A point on the left hydrogen of the water molecule, clear of its label."""
    x, y = s.centroid(white_atom, (SCENE_BOX[0], SCENE_BOX[1], 640, SCENE_BOX[3]))
    return int(x) - 20, int(y) - 25


def pie_delete(v, x, y, label=None):
    """Right click at (x, y) and "Delete" in the pie menu: the fifth of six
    slots, at 240 degrees (up and to the left of the centre)."""
    v.click(x, y, button=3)
    v.wait_shot(lambda s: near(s.px(x - 50, y - 87), (70, 70, 70), 3), "the pie menu", label)
    v.click(x - 30, y - 52)


def modal_buttons(v, what):
    """Waits for a question window (the scene behind it dimmed) and returns
    the centres of its buttons, left to right."""
    button = lambda c: near(c, (38, 72, 112), 3)  # not the title bar's (41, 74, 122)
    found = []
    v.move(640, 710)  # a hovered button has another colour

    def probe(s):
        for y in range(200, 520):
            xs = [x for x in range(200, 1080) if button(s.px(x, y))]
            if len(xs) < 60:
                continue
            runs, start = [], xs[0]
            for a, b in zip(xs, xs[1:] + [None]):
                if b is None or b - a > 3:
                    runs.append((start, a))
                    start = b
            runs = [r for r in runs if r[1] - r[0] > 20]
            if len(runs) == 3 and all(b - a < 300 for a, b in runs):
                # The window settles in place over a frame or two: the same
                # buttons on two shots in a row.
                now = [((a + b) // 2, y + 8) for a, b in runs]
                same = now == found
                found[:] = now
                return same
        return False
    v.wait_shot(probe, what, what.replace(" ", "-"))
    return found


def fe_colour(c):
    # Jmol's iron (0.88, 0.4, 0.2), lit: red about twice green,
    # green about twice blue (the oxygen's green is far lower); the shaded
    # limb, which the cell box can cut off, not counted.
    return c[0] > 100 and 1.8 * c[1] <= c[0] <= 2.6 * c[1] and 1.4 * c[2] <= c[1] <= 2.6 * c[2]


def popup_corner(before, after):
    """Top left corner of a popup that appeared between two screenshots left
    of the side windows: the first changed column and row."""
    left = top = None
    row = 3 * before.w
    for y in range(before.h):
        a, b = before.data[y * row:(y + 1) * row], after.data[y * row:(y + 1) * row]
        if a == b:
            continue
        x = len(os.path.commonprefix([a, b])) // 3
        if x < SIDE_BOX[0]:
            left = x if left is None else min(left, x)
            top = y if top is None else top
    return left, top


def picked_colour(c):
    # Lit (1.5, 0.75, 0.45): red saturated, green about half, blue lowest.
    return c[0] > 200 and 90 < c[1] < 240 and c[2] < c[1] - 30


def glyph_cells(s, top, cells=30):
    """The character cells of the built-in fixed font along the text line
    whose highest ink is at row `top`, each cut to its own ink, so that a
    letter compares equal wherever the line's tallest letter starts."""
    out = []
    for i in range(cells):
        x0 = CONTENT_X + i * FONT_ADVANCE
        rows = ["".join("#" if white_text(s.px(x0 + dx, y)) else "." for dx in range(FONT_ADVANCE))
                for y in range(top - 3, top + 13)]
        rows = [r for r in rows if "#" in r]
        if rows:
            left = min(r.index("#") for r in rows)
            right = max(r.rindex("#") for r in rows)
            rows = [r[left:right + 1] for r in rows]
        out.append("\n".join(rows))
    return out


def text_lines(s, box):
    """(top, bottom) rows of the white text lines inside `box`."""
    x0, y0, x1, y1 = box
    rows = [any(white_text(s.px(x, y)) for x in range(x0, x1)) for y in range(y0, y1)]
    tops = []
    y = 0
    while y < len(rows):
        if rows[y]:
            top = y
            while y < len(rows) and rows[y]:
                y += 1
            tops.append((y0 + top, y0 + y))
        y += 1
    return tops


def xyz_atoms(path):
    with open(path) as f:
        lines = f.read().splitlines()
    n = int(lines[0].split()[0])
    return lines[1], [ln.split()[0] for ln in lines[2:2 + n]]


# ---------------------------------------------------------------- scenarios


class Scenario(unittest.TestCase):
    runs_made = 0

    def setUp(self):
        # A name free of the viewer's letter shortcuts (see Vorn.type_path).
        Scenario.runs_made += 1
        self.sandbox = "/tmp/vorn-run-%d-%d" % (os.getpid(), Scenario.runs_made)
        shutil.rmtree(self.sandbox, ignore_errors=True)
        os.makedirs(self.sandbox)
        self.runs = []
        self.shot_count = 0

    def tearDown(self):
        # What each run printed goes beside the screenshots.
        for n, v in enumerate(self.runs, 1):
            v.kill()
            with open(os.path.join(SHOTS, "%s-vorn-%d.out" % (self.id().split(".")[-1], n)), "w") as f:
                f.write(v.output())
        shutil.rmtree(self.sandbox, ignore_errors=True)

    def vorn(self, **kw):
        v = Vorn(self, self.sandbox, **kw)
        self.runs.append(v)
        return v.start()

    def fixture(self, v, rel, name):
        """A copy of tests/data/`rel` in the program's working folder."""
        dst = os.path.join(v.work, name)
        shutil.copyfile(os.path.join(DATA, rel), dst)
        return dst

    def opened(self, rel, name):
        """A new run with a copy of tests/data/`rel` opened through the
        dialog: the run, the copy's path and the settled screen."""
        v = self.vorn()
        path = self.fixture(v, rel, name)
        v.open_structure(path)
        return v, path, v.settle(name.split(".")[0])

    def pick_oxygen(self, v, shot, below):
        """Clicks the oxygen `below` pixels under its middle, clear of its
        label, and waits for the highlight there; the point."""
        x, y = shot.centroid(red_atom, SCENE_BOX)
        x, y = int(x), int(y) + below
        self.assertTrue(red_atom(shot.px(x, y)), shot.px(x, y))
        v.click(x, y)
        v.wait_shot(lambda s: picked_colour(s.px(x, y)), "the oxygen picked")
        return x, y

    def assertClosesCleanly(self, v):
        self.assertEqual(v.close(), 0, v.output())


class FirstStart(Scenario):
    def test_default_windows_colour_title_and_saved_settings(self):
        v = self.vorn()
        s = v.settle("first-start")
        self.assertEqual(v.title(), "Vorn")
        self.assertTrue(near(s.px(640, 360), DEFAULT_BG, 2), s.px(640, 360))
        self.assertTrue(near(s.px(700, 700), DEFAULT_BG, 2))
        # The file chooser, Settings and Activity windows, nothing else: their
        # dark bodies at their first-use places, the background between them.
        for name, (x, y) in {"chooser": (200, 115), "settings": (200, 700), "activity": (1180, 300)}.items():
            self.assertLess(max(s.px(x, y)), 40, "%s window missing: %s" % (name, s.px(x, y)))
        self.assertTrue(near(s.px(1180, 650), DEFAULT_BG, 2), "a fourth window under Activity")
        for x, y in ((150, 300), (330, 200), (640, 100), (900, 500)):  # (330, 200): no About window
            self.assertTrue(near(s.px(x, y), DEFAULT_BG, 2), (x, y, s.px(x, y)))
        self.assertFalse(os.path.exists(os.path.join(v.settings_dir, "vorndata.ini")))
        # A first start is worth no line about the settings.
        self.assertNotIn("settings", v.output())

        self.assertClosesCleanly(v)
        layout = os.path.join(v.settings_dir, "vorn.ini")
        # No colour was ever set: an empty settings file.
        self.assertEqual(os.path.getsize(os.path.join(v.settings_dir, "vorndata.ini")), 0)
        with open(layout) as f:
            text = f.read()
        for window in ("Choose File (ctrl+f)", "Settings (ctrl+s)", "Activity (ctrl+a)"):
            self.assertIn("[Window][%s]" % window, text)


class OpenAndView(Scenario):
    def test_open_xyz_by_typed_path_then_turn_zoom_pan_and_reset(self):
        v, path, s0 = self.opened("app/water.xyz", "water.xyz")
        box0 = s0.bbox(not_bg(DEFAULT_BG), SCENE_BOX)
        self.assertIsNotNone(box0, "nothing drawn")
        self.assertTrue(s0.points(red_atom, SCENE_BOX, 4), "no red oxygen")
        self.assertEqual(s0.blobs(white_atom, SCENE_BOX, 4), 2, "two white hydrogens")
        cx0, cy0 = s0.centroid(not_bg(DEFAULT_BG), SCENE_BOX)
        self.assertLess(abs(cx0 - 640), 60)
        self.assertLess(abs(cy0 - 360), 80)

        # Drag up: the molecule turns about the horizontal axis; the hydrogens,
        # side by side in front of the oxygen's lower half, move up behind it
        # or down in front, either way the picture changes but stays centred.
        v.drag(640, 600, 640, 450)
        s1 = v.settle("turned")
        self.assertNotEqual(s0.region(SCENE_BOX), s1.region(SCENE_BOX), "drag did not turn")
        box1 = s1.bbox(not_bg(DEFAULT_BG), SCENE_BOX)

        # The wheel adds a tenth per notch to the zoom factor, which scales
        # the part of space shown: up shows more, so the molecule shrinks.
        v.wheel(640, 650, up=True, times=3)
        s2 = v.settle("wheel-up")
        box2 = s2.bbox(not_bg(DEFAULT_BG), SCENE_BOX)
        w1, w2 = box1[2] - box1[0], box2[2] - box2[0]
        self.assertLess(w2, w1 * 0.85)
        v.wheel(640, 650, up=False, times=3)
        s2b = v.settle()
        self.assertEqual(s2b.region(SCENE_BOX), s1.region(SCENE_BOX), "wheel back and forth is no zoom")

        v.key("Right", "Right")
        s3 = v.settle("panned-right")
        self.assertGreater(s3.centroid(not_bg(DEFAULT_BG), SCENE_BOX)[0],
                           s1.centroid(not_bg(DEFAULT_BG), SCENE_BOX)[0] + 20)
        v.key("Up")
        s4 = v.settle("panned-up")
        self.assertLess(s4.centroid(not_bg(DEFAULT_BG), SCENE_BOX)[1],
                        s3.centroid(not_bg(DEFAULT_BG), SCENE_BOX)[1] - 10)

        v.wheel(640, 650, up=False, times=2)
        v.key("Escape")
        s5 = v.settle("reset")
        # Escape takes back zoom and pan, not the turn.
        self.assertEqual(s5.region(SCENE_BOX), s1.region(SCENE_BOX))
        self.assertClosesCleanly(v)


class PickAndDelete(Scenario):
    def test_click_picks_and_names_the_atom_pie_delete_removes_one(self):
        v, path, s0 = self.opened("app/water.xyz", "water.xyz")
        self.pick_oxygen(v, s0, 45)
        s1 = v.settle("oxygen-picked")
        self.assertFalse(s1.points(red_atom, SCENE_BOX, 4), "oxygen still in its own colour")
        self.assertEqual(s1.blobs(white_atom, SCENE_BOX, 4), 2, "hydrogens changed with the pick")
        self.assertNamed(s0, s1, "O", "H")

        # Right click on the left hydrogen, then "Delete" in the pie menu: the
        # slot straight up-left of the centre (fifth of six, at 240 degrees).
        hx, hy = left_hydrogen(s1)
        self.assertTrue(white_atom(s1.px(hx, hy)), s1.px(hx, hy))
        pie_delete(v, hx, hy, "pie")
        s2 = v.settle("hydrogen-deleted")
        self.assertEqual(s2.blobs(white_atom, SCENE_BOX, 4), 1, "one hydrogen left")
        self.assertTrue(near(s2.px(hx, hy), DEFAULT_BG, 6) or not white_atom(s2.px(hx, hy)))

        v.click(*SAVE_BUTTON)
        v.wait(lambda: xyz_atoms(path)[1] == ["O", "H"], "the saved file to hold O and H only")
        self.assertClosesCleanly(v)

    def assertNamed(self, before, after, symbol, other):
        """The Activity window names the picked atom: its symbol's letter, as
        the element census lines show it, appears in the lines the pick
        changed, and the other element's letter does not."""
        side = (CONTENT_X, 20, 1270, 560)
        census = [t for t, _ in text_lines(before, side)
                  if [bool(c) for c in glyph_cells(before, t, 6)] == [False, False, False, True, False, True]]
        self.assertEqual(len(census), 2, "census lines O and H")
        letter = {symbol: glyph_cells(before, census[0], 4)[3], other: glyph_cells(before, census[1], 4)[3]}
        changed = [t for t, _ in text_lines(after, side)
                   if after.region((CONTENT_X, t, 1270, t + 13)) != before.region((CONTENT_X, t, 1270, t + 13))]
        cells = [c for t in changed for c in glyph_cells(after, t)]
        self.assertTrue(letter[symbol] in cells, "the Activity window does not name %s" % symbol)
        self.assertFalse(letter[other] in cells, "the Activity window names %s" % other)


class Frames(Scenario):
    def test_period_and_comma_step_through_an_xyz_trajectory(self):
        v, path, s0 = self.opened("frames/Cu108_5frames.xyz", "run.xyz")
        # The Activity window's "k / N" line: a digit, a slash, a digit.
        side = (CONTENT_X, 20, 1270, 140)
        pattern = [True, False, True, False, True, False]
        line = [t for t, _ in text_lines(s0, side) if [bool(c) for c in glyph_cells(s0, t, 6)] == pattern]
        self.assertEqual(len(line), 1, "no frame number line in the Activity window")
        top = line[0]

        def frame_digit(s):
            return glyph_cells(s, top, 1)[0]

        zero = frame_digit(s0)
        v.key("period", "period")
        s2 = v.settle("frame-2")
        self.assertNotEqual(frame_digit(s2), zero)
        self.assertNotEqual(s2.region(SCENE_BOX), s0.region(SCENE_BOX), "the atoms did not move")
        # Short taps step as well; past the last frame nothing moves.
        v.tap("period", "period", "period")
        s4 = v.settle("frame-4")
        self.assertNotIn(frame_digit(s4), (zero, frame_digit(s2)))
        # The last digit of "4 / 5" is the frame count.
        self.assertEqual(glyph_cells(s4, top, 5)[4], glyph_cells(s0, top, 5)[4])
        v.key("comma", "comma", "comma", "comma")
        back = v.settle("frame-0-again")
        self.assertEqual(frame_digit(back), zero)
        # Same frame, same view: the view is not refitted to each frame.
        self.assertEqual(back.region(SCENE_BOX), s0.region(SCENE_BOX))
        self.assertClosesCleanly(v)


class EditAndImages(Scenario):
    def test_element_to_fe_and_two_images_saved_and_reopened(self):
        v, path, s0 = self.opened("pick/pair_in_cell.xyz", "on.xyz")
        self.pick_oxygen(v, s0, 35)

        # Activity window: Edit unlocks the editor, "Symbol:" opens the table.
        edit = self.find_button(v.settle("picked"), "Edit")
        v.click(*edit)
        unlocked = v.settle("editor")
        v.click(edit[0], edit[1] - 115)  # "Symbol:", above the four coordinate rows
        table = v.settle("periodic-table")
        # The table opens at the pointer, moved left to fit on the screen;
        # Fe's button is 217 across and 90 down from its corner.
        left, top = popup_corner(unlocked, table)
        v.click(left + 217 + 15, top + 90 + 10)
        v.click(1000, 650)  # empty scene: nothing picked, so Fe shows its own colour
        v.key("ctrl+z")  # looking down z: the atoms in a row along x
        v.wheel(1000, 650, up=True, times=12)  # zoom out, room for the image
        s2 = v.settle("fe")
        self.assertFalse(s2.points(red_atom, SCENE_BOX, 4), "oxygen still drawn")
        self.assertEqual(s2.blobs(fe_colour, SCENE_BOX, 4), 1, "no Fe drawn")

        v.click(*IMAGES_X_PLUS)
        s3 = v.settle("two-images")
        self.assertEqual(s3.blobs(fe_colour, SCENE_BOX, 4), 2, "the image's Fe not drawn")
        # Images are a view: Save asks whether to write them.
        v.click(*SAVE_BUTTON)
        structure, supercell, cancel = modal_buttons(v, "the images question")
        v.click(*supercell)
        v.wait(lambda: len(xyz_atoms(path)[1]) == 4, "the saved file to hold four atoms")
        comment, atoms = xyz_atoms(path)
        self.assertEqual(atoms, ["Fe", "N", "Fe", "N"])
        self.assertEqual(float(comment.split("Cell=")[1].strip('"').split()[0]), 8.0, comment)

        v.open_structure(path)
        v.settle("reopened")
        # The box starts at the cell's origin, on the first Fe atom, and its
        # edges would cut that atom's patch in two: counted with the box hidden.
        v.key("c")
        s4 = v.settle("reopened-without-box")
        # Another file starts with one image: the saved double cell once.
        self.assertEqual(s4.blobs(fe_colour, SCENE_BOX, 4), 2, "the two Fe atoms of the file")
        self.assertClosesCleanly(v)

    def find_button(self, s, label):
        """The "Edit" button: the last button-coloured row of the Activity window."""
        button = lambda c: near(c, (35, 71, 113), 25) or near(c, (25, 45, 67), 12)
        rows = [y for y in range(30, 560) if button(s.px(1092, y))]
        self.assertTrue(rows, "no %s button" % label)
        return 1100, rows[-1] - 4


class BadFile(Scenario):
    def test_bad_file_shows_reason_keeps_structure_and_is_never_written(self):
        v, good, s0 = self.opened("app/water.xyz", "water.xyz")
        bad = self.fixture(v, "bad/xyz_nan_coordinate.xyz", "nan.xyz")
        with open(bad, "rb") as f:
            bad_bytes = f.read()
        # An unsaved edit: pick a hydrogen and delete it with the pie menu.
        hx, hy = left_hydrogen(s0)
        pie_delete(v, hx, hy)
        s1 = v.settle("edited")
        self.assertEqual(s1.blobs(white_atom, SCENE_BOX, 4), 1)

        # The edit is unsaved: opening asks first; going on with the bad
        # file keeps the structure all the same.
        v.open_file(bad)
        v.click(*modal_buttons(v, "the unsaved edits question")[1])  # Discard
        red_text = lambda c: c[0] > 200 and c[1] < 120 and c[2] < 120
        s2 = v.wait_shot(lambda s: s.points(red_text, CHOOSER_AREA, 1), "a red reason", "reason")
        self.assertEqual(v.title(), "Vorn " + good)
        self.assertEqual(s2.region(SCENE_BOX), s1.region(SCENE_BOX), "the structure changed")

        v.click(*SAVE_BUTTON)
        v.wait(lambda: xyz_atoms(good)[1] == ["O", "H"], "the save to go to the structure's own file")
        with open(bad, "rb") as f:
            self.assertEqual(f.read(), bad_bytes)
        self.assertClosesCleanly(v)


class UnsavedEdits(Scenario):
    def test_closing_with_an_edit_asks_and_saves_on_request(self):
        v, path, s0 = self.opened("app/water.xyz", "water.xyz")
        with open(path) as f:
            original = f.read()
        v.request_close()  # nothing to lose: closes at once
        self.assertEqual(v.wait_exit(), 0, v.output())

        v, path, s0 = self.opened("app/water.xyz", "water.xyz")
        hx, hy = left_hydrogen(s0)
        pie_delete(v, hx, hy)
        v.settle("edited")
        v.request_close()
        save, discard, cancel = modal_buttons(v, "the unsaved edits question")
        v.click(*cancel)
        v.settle("cancelled")
        self.assertIsNone(v.proc.poll(), "closed although the question was cancelled")
        with open(path) as f:
            self.assertEqual(f.read(), original)
        v.request_close()
        v.click_to_close(*modal_buttons(v, "the question again")[0])  # Save
        self.assertEqual(v.wait_exit(), 0, v.output())
        self.assertEqual(xyz_atoms(path)[1], ["O", "H"])


class Typing(Scenario):
    def test_letters_typed_into_a_field_leave_the_view_alone(self):
        v, path, s0 = self.opened("app/water.xyz", "water.xyz")
        v.open_dialog()
        v.click(*DIALOG_PATH)
        v.type(TOGGLE_KEYS + "BCIS")
        v.key("ctrl+a")  # the field's select-all, not the Activity window
        s1 = v.settle("after-typing")
        # The Settings checkboxes (cell, bonds, symbol, index) and the
        # Activity window are as they were.
        settings = (0, 620, 300, 640)
        self.assertEqual(s1.region(settings), s0.region(settings), "a typed letter toggled the drawing")
        above_frame_time = (SIDE_BOX[0], SIDE_BOX[1], SIDE_BOX[2], 230)  # the frame time changes
        self.assertEqual(s1.region(above_frame_time), s0.region(above_frame_time),
                         "Ctrl+A in the field hid the Activity window")
        self.assertClosesCleanly(v)


BONDS_BOX = (66, 620, 88, 640)      # the Settings window's "Bonds" checkbox
CELL_BOX = (8, 620, 30, 640)        # its "Cell" checkbox


class Interaction(Scenario):
    def test_quick_taps_each_act_once(self):
        v, path, s0 = self.opened("app/water.xyz", "water.xyz")
        v.tap("b")
        s1 = v.settle("bonds-on")
        self.assertNotEqual(s1.region(BONDS_BOX), s0.region(BONDS_BOX), "the tap on B was lost")
        v.tap("b", "c")  # two taps before the next frame: both act
        s2 = v.settle("bonds-off-cell-on")
        self.assertEqual(s2.region(BONDS_BOX), s0.region(BONDS_BOX), "B acted twice or not at all")
        self.assertNotEqual(s2.region(CELL_BOX), s0.region(CELL_BOX), "the tap on C was lost")
        self.assertClosesCleanly(v)

    def test_one_selection_deleted_with_its_bonds(self):
        v, path, s0 = self.opened("app/water.xyz", "water.xyz")
        v.tap("b")
        s0 = v.settle("bonds")
        hx, hy = left_hydrogen(s0)
        v.click(hx, hy)
        v.wait_shot(lambda s: picked_colour(s.px(hx, hy)), "the hydrogen picked")
        # Ctrl+click adds the oxygen: it becomes the picked one, the hydrogen
        # stays selected (pink).
        ox, oy = s0.centroid(red_atom, SCENE_BOX)
        ox, oy = int(ox), int(oy) + 30
        v.ctrl_click(ox, oy)
        s1 = v.wait_shot(lambda s: picked_colour(s.px(ox, oy)), "the oxygen added", "two-selected")
        self.assertFalse(picked_colour(s1.px(hx, hy)))
        self.assertTrue(not_bg(DEFAULT_BG)(s1.px(hx, hy)), "the hydrogen left the selection")
        v.tap("Delete")
        s2 = v.settle("deleted")
        # One hydrogen left, and nothing drawn where the other two atoms and
        # their bonds were.
        self.assertEqual(s2.blobs(white_atom, SCENE_BOX, 4), 1)
        self.assertFalse(s2.points(red_atom, SCENE_BOX, 4), "the oxygen is still drawn")
        grey_bond = lambda c: abs(c[0] - c[1]) < 12 and abs(c[1] - c[2]) < 12 and 60 < c[0] < 200
        self.assertFalse(s2.points(grey_bond, (hx - 5, hy - 5, ox + 5, oy + 5), 2), "a bond left behind")
        # A click on empty space clears the selection: Delete deletes nothing.
        v.click(1000, 650)
        v.tap("Delete")
        self.assertEqual(v.settle("nothing-selected").blobs(white_atom, SCENE_BOX, 4), 1)
        v.request_close()
        v.click_to_close(*modal_buttons(v, "the unsaved edits question")[1])  # Discard
        self.assertEqual(v.wait_exit(), 0, v.output())
        with open(path) as f:
            self.assertEqual(f.read().split()[0], "3", "the file was written")

    def test_home_brings_back_the_starting_view(self):
        v, path, s0 = self.opened("app/methane.xyz", "methane.xyz")
        v.drag(600, 300, 700, 420)
        v.wheel(1000, 650, up=True, times=3)
        v.tap("Right", "Up")
        s1 = v.settle("turned")
        self.assertNotEqual(s1.region(SCENE_BOX), s0.region(SCENE_BOX))
        v.tap("Home")
        s2 = v.settle("home")
        self.assertEqual(s2.region(SCENE_BOX), s0.region(SCENE_BOX), "Home did not restore the view")
        self.assertClosesCleanly(v)

    def test_tools_beside_activity_and_images_refit_the_view(self):
        v = self.vorn()
        poscar = self.fixture(v, "app/NaCl_POSCAR", "fm3m")
        v.open_structure(poscar, "VASP")
        v.settle("one-cell")
        v.key("ctrl+t")
        s = v.settle("tools-and-activity")
        # Both title bars in sight, side by side: Tools from 880, Activity
        # from 1080.
        title = lambda c: near(c, TITLE_ACTIVE, 6) or near(c, (10, 10, 10), 4)
        for x in (885, 1075, 1085, 1275):
            self.assertTrue(title(s.px(x, 1)), (x, s.px(x, 1)))
        self.assertTrue(near(s.px(870, 1), DEFAULT_BG, 2), "Tools reaches further left than its place")
        box_red = lambda c: c[0] > 200 and c[1] < 40 and c[2] < 40
        cell1 = s.bbox(box_red, SCENE_BOX, 1)
        for _ in range(2):
            v.click(*IMAGES_X_PLUS)
        s3 = v.settle("three-images")
        # Zoomed out to three cells across: the cell box shrinks, and the
        # left end of the row is in the window with room to spare.
        cell3 = s3.bbox(box_red, SCENE_BOX, 1)
        self.assertLess(cell3[2] - cell3[0], 0.8 * (cell1[2] - cell1[0]), (cell1, cell3))
        left = s3.bbox(not_bg(DEFAULT_BG), (0, 160, 300, 450), 1)  # between chooser and Settings
        self.assertIsNotNone(left, "the images are not drawn")
        self.assertGreater(left[0], 5, "the supercell runs off the window")
        self.assertClosesCleanly(v)


CLOSE_STRUCTURE = (115, 100)        # the chooser's "Close structure"


class IdleWindow(Scenario):
    def test_an_idle_window_draws_nothing_and_wakes_at_a_key(self):
        v, path, s0 = self.opened("xyz/caffeine.xyz", "caffeine.xyz")
        time.sleep(1.0)  # the frames that follow the last input are over
        cpu = v.cpu_seconds()
        self.assertEqual(v.frames_within(3.0), 0, "frames drawn with nothing to draw")
        self.assertLess(v.cpu_seconds() - cpu, 0.15, "an idle window keeps the processor busy")
        v.tap("b")  # waits for the frames the key brings
        s1 = v.settle("idle-woken")
        self.assertNotEqual(s1.region(SCENE_BOX), s0.region(SCENE_BOX), "the key did not redraw the scene")
        self.assertClosesCleanly(v)


class CloseAndDialog(Scenario):
    def test_dialog_hides_the_structure_and_close_structure_empties_the_scene(self):
        v, path, s0 = self.opened("app/water.xyz", "water.xyz")
        # The dialog is opaque: where the oxygen is drawn, its list shows
        # only its own background.
        ox, oy = s0.centroid(red_atom, SCENE_BOX)
        d = v.open_dialog()
        v.keep(d, "dialog")
        self.assertFalse(red_atom(d.px(int(ox), int(oy))), "the structure shows through the dialog")
        v.click(*DIALOG_CANCEL)
        v.wait_shot(lambda s: not near(s.px(*DIALOG_TITLE), TITLE_ACTIVE), "the dialog to close")

        v.click(*CLOSE_STRUCTURE)
        s1 = v.settle("closed")
        self.assertIsNone(s1.bbox(not_bg(DEFAULT_BG), (300, 130, 1080, 450)), "the structure is still drawn")
        self.assertEqual(v.title(), "Vorn")
        self.assertClosesCleanly(v)


class Background(Scenario):
    def test_colour_set_in_settings_comes_back_at_next_start(self):
        v = self.vorn()
        v.ctrl_click(*BACKGROUND_RED)
        v.key("ctrl+a")
        v.type("200")
        v.key("Return")
        s = v.wait_shot(lambda s: near(s.px(640, 360), (200, 87, 120), 2), "the new background", "red-200")
        self.assertTrue(near(s.px(700, 700), (200, 87, 120), 2))
        self.assertClosesCleanly(v)
        with open(os.path.join(v.settings_dir, "vorndata.ini")) as f:
            text = f.read()
        self.assertIn("[settings]", text)
        self.assertIn("bgr = 0.784314", text)

        again = self.vorn()
        s = again.settle("second-start")
        self.assertTrue(near(s.px(640, 360), (200, 87, 120), 2), s.px(640, 360))
        self.assertNotIn("settings", again.output())
        self.assertClosesCleanly(again)


class Formats(Scenario):
    def test_pdb_protein_and_poscar_with_its_cell_box(self):
        v = self.vorn()
        pdb = self.fixture(v, "pdb/1ubq.pdb", "mol-1")
        v.open_structure(pdb, "PDB")
        s1 = v.settle("protein")
        self.assertGreater(len(atoms_of(s1)), 2000, "protein hardly drawn")
        self.assertGreater(s1.blobs(not_bg(DEFAULT_BG), SCENE_BOX, 4), 0)

        poscar = self.fixture(v, "app/NaCl_POSCAR", "fm3m")
        v.open_structure(poscar, "VASP")
        s2 = v.settle("poscar")
        box_red = lambda c: c[0] > 200 and c[1] < 40 and c[2] < 40
        self.assertGreater(len(s2.points(box_red, SCENE_BOX, 1)), 200, "no red cell box")
        green_cl = lambda c: c[1] > 120 and c[1] > c[0] + 40 and c[1] > c[2] + 40
        self.assertTrue(s2.points(green_cl, SCENE_BOX, 4), "no chlorine drawn")
        self.assertClosesCleanly(v)


class VornWithArguments(Vorn):
    """A run started as `vorn ARGS...`: through a script that execs the
    viewer with them, so the process (and its window's pid) is the viewer's."""

    def __init__(self, test, sandbox, args):
        Vorn.__init__(self, test, sandbox)
        self.args = args

    def start(self):
        global VORN
        wrapper = os.path.join(self.sandbox, "vorn-with-arguments")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s\n" % " ".join(shlex.quote(a) for a in [VORN] + self.args))
        os.chmod(wrapper, 0o755)
        viewer, VORN = VORN, wrapper
        try:
            return Vorn.start(self)
        finally:
            VORN = viewer


class CommandLineAndCif(Scenario):
    def run_with(self, rel, name, *options):
        v = VornWithArguments(self, self.sandbox, [name] + list(options))
        self.fixture(v, rel, name)
        self.runs.append(v)
        return v.start()

    def test_cif_named_on_the_command_line_opens_with_its_cell(self):
        v = self.run_with("cif/rutile_symmetrized.cif", "rutile.cif")
        v.wait(lambda: v.title() == "Vorn " + os.path.join(v.work, "rutile.cif"), "the CIF's title")
        s = v.settle("cif-command-line")
        box_red = lambda c: c[0] > 200 and c[1] < 40 and c[2] < 40
        self.assertGreater(len(s.points(box_red, SCENE_BOX, 1)), 200, "no red cell box")
        self.assertTrue(s.points(red_atom, SCENE_BOX, 4), "no oxygen drawn")
        self.assertClosesCleanly(v)

    def test_bad_file_on_the_command_line_still_starts_and_says_why(self):
        v = self.run_with("bad/cif_no_cell.cif", "broken.cif")
        s = v.settle("cif-bad-command-line")
        self.assertEqual(v.title(), "Vorn")
        error_red = lambda c: c[0] > 200 and 80 < c[1] < 130 and 80 < c[2] < 130
        self.assertTrue(s.points(error_red, (0, 90, 300, 200), 1), "no reason shown in the chooser")
        self.assertIn("the cell has no _cell_length_a", v.output())
        self.assertClosesCleanly(v)

    def test_info_and_convert_run_without_a_display(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.sandbox, "LANG": "C.UTF-8"}
        cif = os.path.join(DATA, "cif", "nacl_symmetrized.cif")
        r = subprocess.run([VORN, "info", cif, "--atoms"], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        info = json.loads(r.stdout)
        self.assertEqual(info["atoms"], 8)
        self.assertEqual(info["formula"], {"Cl": 4, "Na": 4})
        self.assertTrue(info["periodic"])
        self.assertEqual(len(info["positions"]), 8)
        out = os.path.join(self.sandbox, "nacl.pdb")
        r = subprocess.run([VORN, "convert", cif, out], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(out))
        bad_out = os.path.join(self.sandbox, "bad.xyz")
        r = subprocess.run([VORN, "convert", os.path.join(DATA, "bad", "cif_garbage.cif"), bad_out], env=env,
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn("line 1", r.stderr)
        self.assertFalse(os.path.exists(bad_out))
        r = subprocess.run([VORN, "--no-such-option"], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 2)
        self.assertIn("usage: vorn", r.stderr)


class WorkOnAStructure(Scenario):
    def test_measure_then_delete_undone_leaves_nothing_to_save(self):
        v, path, s0 = self.opened("app/water.xyz", "water.xyz")
        v.tap("s")  # no symbol labels over the atoms read below
        s0 = v.settle("no-labels")
        whites = s0.blobs(white_atom, SCENE_BOX, 4)
        hx, hy = left_hydrogen(s0)
        ox, oy = s0.centroid(red_atom, SCENE_BOX)
        ox, oy = int(ox), int(oy) + 30
        # Oxygen, then Ctrl+click the hydrogen: a dashed yellow line with the
        # distance between them.
        v.click(ox, oy)
        v.wait_shot(lambda s: picked_colour(s.px(ox, oy)), "the oxygen picked")
        v.ctrl_click(hx, hy)
        # (255, 230, 90); the orange of a picked atom has more blue for its green.
        measure_yellow = lambda c: c[0] > 230 and c[1] > 205 and c[2] < 115 and c[1] - c[2] > 110
        s1 = v.wait_shot(lambda s: len(s.points(measure_yellow, SCENE_BOX, 1)) > 30, "the measurement line", "measured")
        self.assertFalse(s0.points(measure_yellow, SCENE_BOX, 1), "yellow before anything was measured")
        # The hydrogen alone, deleted; Ctrl+Shift+Z brings it back, Ctrl+Shift+Y
        # deletes it again.
        v.click(hx, hy)
        v.wait_shot(lambda s: not s.points(measure_yellow, SCENE_BOX, 1), "the measurement gone with the selection")
        v.tap("Delete")
        self.assertEqual(v.settle("deleted").blobs(white_atom, SCENE_BOX, 4), whites - 1)
        v.key("ctrl+shift+z")
        self.assertEqual(v.settle("undone").blobs(white_atom, SCENE_BOX, 4), whites)
        v.key("ctrl+shift+y")
        self.assertEqual(v.settle("redone").blobs(white_atom, SCENE_BOX, 4), whites - 1)
        v.key("ctrl+shift+z")
        v.settle("undone-again")
        # Back at the file as read: the window closes without asking.
        self.assertClosesCleanly(v)
        with open(path) as f:
            self.assertEqual(f.read().split()[0], "3", "the file was written")

    def test_render_draws_a_picture_without_a_window(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.sandbox, "LANG": "C.UTF-8",
               "DISPLAY": SERVER.name}
        cif = os.path.join(DATA, "cif", "rutile_symmetrized.cif")
        out = os.path.join(self.sandbox, "rutile.png")

        def render(*args):
            return subprocess.run([VORN, "render"] + list(args), env=env, capture_output=True, text=True,
                                  timeout=120)

        r = render(cif, out, "--size", "640x480", "--images", "2,2,1", "--view", "z", "--transparent")
        self.assertEqual(r.returncode, 0, r.stderr)
        # Nothing asked for on standard output, and a font that loads says nothing.
        self.assertEqual(r.stdout, "")
        self.assertNotIn("FREETYPE", r.stderr)
        with open(out, "rb") as f:
            head = f.read(26)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (640, 480))
        self.assertEqual(head[25], 6, "RGBA")
        for args, reason in (((cif, os.path.join(self.sandbox, "none", "x.png")), "x.png"),
                             ((cif, out + "2", "--size", "0x10"), "positive"),
                             ((cif, out + "2", "--size", "9000x10"), "at most 8192"),
                             ((os.path.join(DATA, "bad", "cif_garbage.cif"), out + "2"), "line 1")):
            r = render(*args)
            self.assertEqual(r.returncode, 1, (args, r.stderr))
            self.assertIn(reason, r.stderr)
        self.assertEqual(sorted(os.listdir(self.sandbox)), ["rutile.png"], "a file left by a failed render")
        self.assertEqual(render(cif).returncode, 2)


def read_png(path):
    """Width, height and RGBA rows of an 8-bit RGBA PNG, as the renderers write them."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
            assert body[8:10] == b"\x08\x06", "8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + size
    raw, stride, rows, prev = zlib.decompress(idat), 4 * width, [], bytearray(4 * width)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = prev[i], prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


class RayTracedPictures(unittest.TestCase):
    def setUp(self):
        self.sandbox = os.path.join(SHOTS, "raytrace")
        shutil.rmtree(self.sandbox, ignore_errors=True)
        os.makedirs(self.sandbox)

    def render(self, *args, display=False):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.sandbox, "LANG": "C.UTF-8"}
        if display:
            env["DISPLAY"] = SERVER.name
        return subprocess.run([VORN, "render"] + list(args), env=env, capture_output=True, text=True, timeout=300)

    def test_render_without_a_display_traces_the_opengl_picture(self):
        cif = os.path.join(DATA, "cif", "rutile_symmetrized.cif")
        traced, drawn = os.path.join(self.sandbox, "traced.png"), os.path.join(self.sandbox, "drawn.png")
        common = ("--size", "320x240", "--images", "2,2,1")
        r = self.render(cif, traced, *common)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        r = self.render(cif, drawn, *common, "--renderer", "opengl", display=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        (w, h, a), (_, _, b) = read_png(traced), read_png(drawn)
        self.assertEqual((w, h), (320, 240))
        # The axes stand in the OpenGL picture's lower right corner only.
        apart = sum(1 for y in range(h) for x in range(w) if not (x >= w * 4 // 5 and y >= h * 3 // 5)
                    and max(abs(a[y][4 * x + k] - b[y][4 * x + k]) for k in range(3)) > 24)
        self.assertLess(apart, w * h // 100, "pixels apart between the traced and the drawn picture")
        # Effects need the ray tracer, which takes them without a display.
        r = self.render(cif, traced, *common, "--shadows", "--ao", "4", "--outline", "--samples", "2")
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.render(cif, drawn, "--renderer", "opengl", "--ao", "4")
        self.assertEqual(r.returncode, 2)
        self.assertIn("need the ray tracer", r.stderr)
        # OpenGL asked for with no display: said so, nothing written.
        r = self.render(cif, os.path.join(self.sandbox, "none.png"), "--renderer", "opengl")
        self.assertEqual(r.returncode, 1)
        self.assertIn("no display", r.stderr)
        self.assertEqual(sorted(os.listdir(self.sandbox)), ["drawn.png", "traced.png"])

    def test_films_of_frames_and_turns(self):
        frames = os.path.join(DATA, "frames", "Cu108_5frames.xyz")
        film = os.path.join(self.sandbox, "cu.mp4")
        r = self.render(frames, film, "--frames", "0:4", "--size", "160x120")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(film, "rb") as f:
            self.assertEqual(f.read(12)[4:8], b"ftyp")
        r = self.render(frames, os.path.join(self.sandbox, "turn_%02d.png"), "--turntable", "90", "--size", "96x64")
        self.assertEqual(r.returncode, 0, r.stderr)
        turns = sorted(n for n in os.listdir(self.sandbox) if n.startswith("turn_"))
        self.assertEqual(turns, ["turn_%02d.png" % k for k in range(30)])
        self.assertNotEqual(read_png(os.path.join(self.sandbox, turns[0]))[2],
                            read_png(os.path.join(self.sandbox, turns[15]))[2], "the structure turns")
        # Frames past the end, and a folder that is not there: nothing left.
        for args, reason in (((frames, os.path.join(self.sandbox, "x.mp4"), "--frames", "3:5"), "has 5 frames"),
                             ((frames, os.path.join(self.sandbox, "none", "x.mp4"), "--frames", "0:1"), "x.mp4")):
            r = self.render(*args)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn(reason, r.stderr)
        self.assertEqual(sorted(os.listdir(self.sandbox)), ["cu.mp4"] + turns)


def main():
    global VORN, SHOTS
    args = sys.argv[1:]
    if not args or args[0].startswith("-"):
        sys.exit(__doc__)
    VORN = os.path.abspath(args.pop(0))
    if len(args) >= 2 and args[0] == "--shots":
        SHOTS = os.path.abspath(args[1])
        args = args[2:]
    unittest.main(argv=[sys.argv[0]] + args, verbosity=2)


if __name__ == "__main__":
    main()
