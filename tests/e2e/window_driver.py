#!/usr/bin/python3
"""End-to-end check of the real musor window on a real desktop, worked the
way a screen reader works it: through the AT-SPI accessibility bus.

Usage: window_driver.py [--desktop KIND] [--pointer] [--keep]
                        [--desktop-file FILE --icon FILE] PATH-TO-MUSOR

The desktop (one of the kinds of tools/desktop.py: a bare X server, X under
openbox, mutter or KWin, weston, or mutter or KWin on Wayland with or
without Xwayland) is started for this run alone by that shared helper and
shut down on every path.  The desktop entry and the icon, when given, are
put where an installed program's are, in a data folder of the run's own.

One run of the program goes through three loads: a good file, a file that
announces more entries than it holds, and a missing file; each box's caption,
text and icon are read; while it is open the main window must be out of
reach (not sensitive, and a press of either button does nothing: through
the action read before the box opened, as a screen reader that kept it
would press, or a pointer click); then its
OK is pressed, the counter is read, and the tally is listed.  On X11 the
window's frame and controls must stand where they were designed, the boxes
in the middle of the screen, transient for the window, modal and, under a
window manager, closable only; the window's class and icon must match the
desktop entry; under KWin the window must show the colours of the session's
Plasma colour scheme; at the end the window is closed as a window manager
closes it and the program must exit with status 0.  On Wayland the protocol
requests the program makes are read instead (WAYLAND_DEBUG): the window's
size, the boxes' parent, the app id.  Every wait is a bounded poll; on a
failure the accessible tree and the program's output are printed.
"""

import argparse
import configparser
import faulthandler
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import desktop as desktops  # noqa: E402  (the shared helper, found beside us)

WAIT = 20.0          # seconds any single wait may take
START_WAIT = 60.0    # for the program's first appearance: a sanitizer build on a busy machine
POLL = 0.1
SCREEN = (1280, 1024)
SETTLE = 0.5         # how long a press that must do nothing is given to do something

FRAME = "Form1"
TITLE = "musor"
LOAD = "Adatok beolvasása"
TALLY = "Kilistázás"
COUNTER = "Számláló"
RESULTS = "Eredmények"
OK = "OK"

# The window's outer rectangle and its controls' places in its client area,
# as designed.
DESIGNED_FRAME = (185, 105, 840, 118)
DESIGNED_CONTROLS = {LOAD: (56, 8, 113, 25), COUNTER: (16, 40, 73, 22),
                     TALLY: (184, 40, 75, 25), RESULTS: (264, 8, 105, 65)}
# The labels size themselves to their text; where they start is designed.
DESIGNED_LABELS = {"1.feladat": (8, 16), "2.feladat": (192, 16)}

# The colour scheme of a Plasma session's, as Plasma writes it into the
# user's kdeglobals: a dark one, far from Qt's own light palette.  Qt's KDE
# theme gives the window's face (clBtnFace, Qt's window colour) the
# scheme's window background and the list the view background.
PLASMA_WINDOW, PLASMA_VIEW = (42, 46, 50), (27, 30, 32)
KDEGLOBALS = f"""[General]
ColorScheme=Musor Dark

[Colors:Window]
BackgroundNormal={",".join(map(str, PLASMA_WINDOW))}
ForegroundNormal=252,252,252

[Colors:View]
BackgroundNormal={",".join(map(str, PLASMA_VIEW))}
ForegroundNormal=252,252,252

[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=252,252,252

[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252
"""
# Patches of the client area (x, y, width, height) that show the window's
# face alone, right of every control, and the inside of the list while it
# is empty.
FACE_PATCH = (400, 20, 16, 16)
LIST_PATCH = (294, 38, 16, 16)

# The Motif window manager hints (_MOTIF_WM_HINTS): which fields are set,
# and the functions and decorations asked for.
MWM_FUNCTIONS, MWM_DECORATIONS = 1, 2
MWM_FUNC_ALL, MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE = 1, 8, 16, 32
MWM_DECOR_ALL, MWM_DECOR_MINIMIZE, MWM_DECOR_MAXIMIZE = 1, 32, 64

# The names the window managers give themselves (_NET_SUPPORTING_WM_CHECK).
WINDOW_MANAGERS = {None: None, "openbox": "Openbox", "mutter": "Mutter", "kwin": "KWin"}

Failure = desktops.Failure
exit_text = desktops.exit_text


def log(text):
    if watchdog is not None:
        watchdog.beat()
    print(f"e2e: {text}", flush=True)


class Watchdog:
    """Ends the run when the driver makes no progress for a long time: an
    accessibility call that blocks past its own time-out (a registration
    that never answers) would otherwise hold it until the test runner's
    time-out, with nothing said.  Progress is every poll and every log."""

    LIMIT = 150.0

    def __init__(self):
        self.last = time.monotonic()
        self.on_fire = None
        thread = threading.Thread(target=self._watch, daemon=True)
        thread.start()

    def beat(self):
        self.last = time.monotonic()

    def _watch(self):
        while True:
            time.sleep(1.0)
            if time.monotonic() - self.last > self.LIMIT:
                print(f"e2e: FAIL: no progress for {self.LIMIT:.0f} s; the driver is "
                      "stuck here:", file=sys.stderr, flush=True)
                faulthandler.dump_traceback(file=sys.stderr, all_threads=True)
                try:
                    if self.on_fire is not None:
                        self.on_fire()
                finally:
                    os._exit(1)


watchdog = None


# --------------------------------------------------------------- polling

def pump_events():
    """Lets the accessibility library take in the events that keep its cache
    of the tree current; the driver runs no main loop of its own."""
    if pyatspi is None:
        return
    from gi.repository import GLib
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def poll(what, probe, timeout=WAIT, watch=None, dump=None, report=None):
    """Calls probe until it gives a true value, for at most timeout seconds.

    watch is the program's process: its end stops the wait at once.  On a
    time-out the failure says what was awaited, or what report() says was
    found instead, followed by dump()."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        watchdog.beat()
        pump_events()
        if watch is not None and watch.poll() is not None:
            raise Failure(f"musor {exit_text(watch.returncode)} while waiting for {what}")
        try:
            result = probe()
        except Failure:
            raise
        except Exception as error:   # an object that vanished mid-walk, a D-Bus time-out
            result, last_error = None, error
        if result:
            return result
        if time.monotonic() >= deadline:
            if watch is not None and watch.poll() is not None:
                continue
            text = (report() if report is not None
                    else f"nothing came within {timeout:.0f} s") + f" (waiting for {what})"
            if last_error is not None:
                text += f"\nlast error: {last_error}"
            if dump is not None:
                text += "\n" + dump()
            raise Failure(text)
        time.sleep(POLL)


# --------------------------------------------------------------- accessibility

pyatspi = None   # imported once the private buses exist


def safe(fn, default=None):
    try:
        return fn()
    except Exception:
        return default


def children(acc):
    count = safe(lambda: acc.childCount, 0) or 0
    for i in range(count):
        child = safe(lambda: acc.getChildAtIndex(i))
        if child is not None:
            yield child


def walk(acc, depth=0, limit=12):
    yield acc, depth
    if depth < limit:
        for child in children(acc):
            yield from walk(child, depth + 1, limit)


def role(acc):
    return safe(acc.getRoleName, "?")


def role_is(acc, roles):
    """Roles are compared by their numbers: their names change between
    versions of at-spi2-core ("push button" became "button")."""
    return safe(acc.getRole) in roles


def sensitive(acc):
    return safe(lambda: acc.getState().contains(pyatspi.STATE_SENSITIVE), None)


def name(acc):
    return safe(lambda: acc.name, "") or ""


def showing(acc):
    return safe(lambda: acc.getState().contains(pyatspi.STATE_SHOWING), False)


def text_of(acc):
    def read():
        text = acc.queryText()
        return text.getText(0, -1)
    return safe(read)


def value_of(acc):
    return safe(lambda: acc.queryValue().currentValue)


def describe(acc):
    parts = [f"[{role(acc)}]", repr(name(acc))]
    desc = safe(lambda: acc.description, "")
    if desc:
        parts.append(f"description={desc!r}")
    text = text_of(acc)
    if text:
        parts.append(f"text={text!r}")
    value = value_of(acc)
    if value is not None:
        parts.append(f"value={value}")
    ext = safe(lambda: acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    if ext is not None:
        parts.append(f"at {ext.x},{ext.y} {ext.width}x{ext.height}")
    if not showing(acc):
        parts.append("(not showing)")
    if sensitive(acc) is False:
        parts.append("(not sensitive)")
    return " ".join(parts)


def dump_tree(root):
    if root is None:
        return "(no accessible tree)"
    lines = ["accessible tree:"]
    for acc, depth in walk(root):
        lines.append("  " * (depth + 1) + describe(acc))
    return "\n".join(lines)


def find(root, want_role, want_name=None, only_showing=True):
    for acc, _ in walk(root):
        if not role_is(acc, want_role):
            continue
        if want_name is not None and name(acc) != want_name:
            continue
        if only_showing and not showing(acc):
            continue
        return acc
    return None


# --------------------------------------------------------------- the program

def schedule(lines, count):
    """A schedule file as the program's users write them: Windows-1250, CR LF."""
    text = "".join(f"{line}\r\n" for line in [str(count)] + lines)
    return text.encode("cp1250")


GOOD = schedule(["3 1 30 Kovács Piroska:Reggeli krónika",
                 "1 12 5 Szűts Ödön:Időjárás",
                 "3 20 45 Bárány Éva:Esti mese"], 3)
GOOD_TALLY = ["1.adón: 1", "2.adón: 0", "3.adón: 2"]

# Announces six entries but holds four: the load reads the four and reports
# the difference.  Four, not three, so that the counter tells this load from
# the good one.
SHORT = schedule(["2 7 15 Fehér Gyula:Hírek",
                  "2 9 0 Lőrincz Ágnes:Sport",
                  "3 21 30 Nagy Ilona:Zene",
                  "1 22 0 Kis Tamás:Éjféli jazz"], 6)
SHORT_TALLY = ["1.adón: 1", "2.adón: 2", "3.adón: 1"]


def parse_wayland(text):
    """The xdg toplevels a WAYLAND_DEBUG=client log shows the program make, in
    order: each with its title, app id, parent (the index of another), and
    the window geometries set on its surface.  Object ids are reused once
    destroyed, so each id names the latest toplevel made under it."""
    toplevels, by_id, surface_of, decoration_of = [], {}, {}, {}
    # libwayland 1.22 writes "xdg_toplevel@14", 1.23 "xdg_toplevel#14".
    request = re.compile(r"->\s+(\w+)[@#](\d+)\.(\w+)\((.*)\)\s*$")
    # The compositor's answer to a toplevel's decoration: 1 the client draws
    # its frame, 2 the compositor does.
    configure = re.compile(r"zxdg_toplevel_decoration_v1[@#](\d+)\.configure\((\d+)\)")
    for line in text.splitlines():
        answer = configure.search(line)
        if answer and answer.group(1) in decoration_of:
            toplevels[decoration_of[answer.group(1)]]["decoration"] = int(answer.group(2))
            continue
        found = request.search(line)
        if not found:
            continue
        kind, number, method, args = found.groups()
        if kind == "zxdg_decoration_manager_v1" and method == "get_toplevel_decoration":
            ids = re.findall(r"(?:zxdg_toplevel_decoration_v1|xdg_toplevel)[@#](\d+)", args)
            if len(ids) == 2 and ids[1] in by_id:
                decoration_of[ids[0]] = by_id[ids[1]]
            continue
        if kind == "xdg_surface" and method == "get_toplevel":
            new = re.search(r"xdg_toplevel[@#](\d+)", args)
            if new:
                by_id[new.group(1)] = len(toplevels)
                surface_of[number] = len(toplevels)
                toplevels.append({"title": None, "app_id": None, "parent": None,
                                  "geometry": [], "decoration": 1})
        elif kind == "xdg_surface" and method == "set_window_geometry" and number in surface_of:
            toplevels[surface_of[number]]["geometry"].append(
                tuple(int(n) for n in args.split(",")))
        elif kind == "xdg_toplevel" and number in by_id:
            top = toplevels[by_id[number]]
            if method in ("set_title", "set_app_id"):
                top[method[4:]] = args.strip().strip('"')
            elif method == "set_parent":
                parent = re.search(r"xdg_toplevel[@#](\d+)", args)
                top["parent"] = by_id.get(parent.group(1)) if parent else None
    return toplevels


class Window:
    def __init__(self, desktop, program, workdir, pointer, datadir, app_id):
        self.desktop = desktop
        self.pointer = pointer
        self.workdir = workdir
        self.app_id = app_id
        self.x11 = desktop.x11() if desktop.display is not None else None
        extra = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"}
        if datadir is not None:
            extra["XDG_DATA_DIRS"] = f"{datadir}:/usr/local/share:/usr/share"
        if self.x11 is None:
            extra["WAYLAND_DEBUG"] = "client"
        self.proc = desktop.spawn("musor", [program], desktop.program_env(extra), cwd=workdir)
        self.app = None
        self.frame = None
        self.window = None    # the X11 window
        self.faults = []

    def fault(self, text):
        """A check that failed but leaves the run able to go on: every such
        fault is reported, and the run fails at its end."""
        self.faults.append(text)
        print(f"e2e: FAULT: {text}", file=sys.stderr, flush=True)

    def expect(self, what, probe, timeout, report):
        """Like wait, but a time-out is a fault, not the end of the run."""
        try:
            self.wait(what, probe, timeout=timeout, report=report)
            return True
        except Failure as failure:
            if self.proc.poll() is not None:
                raise
            self.fault(str(failure).split("\naccessible tree:")[0])
            return False

    def disconnect(self):
        if self.x11 is not None:
            self.x11.disconnect()

    def dump(self):
        root = self.app
        if root is None:
            root = safe(lambda: pyatspi.Registry.getDesktop(0))
        return dump_tree(root)

    def wait(self, what, probe, timeout=WAIT, report=None):
        return poll(what, probe, timeout=timeout, watch=self.proc, dump=self.dump,
                    report=report)

    def open(self):
        desktop = pyatspi.Registry.getDesktop(0)

        # A process may be registered more than once (a toolkit that a
        # platform theme brings up registers itself too): the program is the
        # registration that holds its window.
        def application():
            for app in children(desktop):
                if safe(app.get_process_id) == self.proc.pid and any(
                        name(window) == FRAME for window in children(app)):
                    return app
            return None
        self.app = self.wait("the program on the accessibility bus", application,
                             timeout=START_WAIT)
        # Read every property afresh: the library's cache follows the tree
        # only through events, which may lag behind or be missed.
        from gi.repository import Atspi
        safe(lambda: self.app.set_cache_mask(Atspi.Cache.NONE))
        safe(self.app.clearCache)

        def frame():
            for acc in children(self.app):
                if name(acc) == FRAME and showing(acc):
                    return acc
            return None
        self.frame = self.wait(f'the window "{FRAME}"', frame)
        self.load_button = self.wait(f'the button "{LOAD}"',
                                     lambda: find(self.frame, BUTTON, LOAD))
        self.tally_button = self.wait(f'the button "{TALLY}"',
                                      lambda: find(self.frame, BUTTON, TALLY))
        self.counter = self.wait(f'the spin button "{COUNTER}"',
                                 lambda: find(self.frame, SPIN, COUNTER))
        self.results = self.wait(f'the list "{RESULTS}"',
                                 lambda: find(self.frame, LIST, RESULTS))
        self.labels = {text: self.wait(f'the label "{text}"',
                                       lambda text=text: find(self.frame, LABEL, text))
                       for text in DESIGNED_LABELS}
        self.buttons = {LOAD: self.load_button, TALLY: self.tally_button}
        # Read while the window is in reach, to be used behind the boxes.
        self.actions = {label: self.press_action(acc) for label, acc in self.buttons.items()}
        log(f"found {describe(self.frame)}")
        if self.x11 is not None:
            self.window = self.wait(f'the X window "{FRAME}"',
                                    lambda: self.x_window(FRAME))

    # ---- X11

    def x_window(self, title):
        for window in self.x11.top_levels():
            pid = self.x11.property(window, "_NET_WM_PID")
            if pid and pid[0] == self.proc.pid and self.x11.title(window) == title:
                return window
        return None

    def check_frame(self):
        """The outer rectangle as designed, and every control where it was
        designed in the client area."""
        seen = []

        def placed():
            seen[:] = [self.x11.frame_geometry(self.window)]
            return seen[0] == DESIGNED_FRAME
        self.wait(f"the frame at {DESIGNED_FRAME}", placed, timeout=5,
                  report=lambda: f"the window's outer rectangle (x, y, width, height) is "
                                 f"{seen[0]}, designed {DESIGNED_FRAME}")
        cx, cy, cw, ch = self.x11.geometry(self.window)
        log(f"frame at {seen[0]}, client area {cx},{cy} {cw}x{ch}")
        if self.x11.window_manager() is not None and (cw, ch) == DESIGNED_FRAME[2:]:
            self.fault(f"the window manager {self.x11.window_manager()!r} drew no frame "
                       "around the window")
        wrong = []
        places = {LOAD: self.load_button, COUNTER: self.counter, TALLY: self.tally_button,
                  RESULTS: self.results}
        for label, acc in places.items():
            ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            got = (ext.x - cx, ext.y - cy, ext.width, ext.height)
            if got != DESIGNED_CONTROLS[label]:
                wrong.append(f'"{label}" at {got}, designed {DESIGNED_CONTROLS[label]}')
        for text, acc in self.labels.items():
            ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            got = (ext.x - cx, ext.y - cy)
            if got != DESIGNED_LABELS[text]:
                wrong.append(f'"{text}" starts at {got}, designed {DESIGNED_LABELS[text]}')
        if wrong:
            raise Failure("controls out of place in the client area:\n  " + "\n  ".join(wrong))
        log("every control at its designed place")

    def check_palette(self):
        """Under KWin, whose session is Plasma's, the window shows the
        session's colour scheme, as every Qt program there does."""
        seen = {}

        def painted():
            for what, patch in (("face", FACE_PATCH), ("list", LIST_PATCH)):
                seen[what] = self.x11.colours(self.window, *patch)
            return seen == {"face": {PLASMA_WINDOW}, "list": {PLASMA_VIEW}}
        if self.expect("the window in the colours of the Plasma session", painted, timeout=5,
                       report=lambda: f"under Plasma's colour scheme the window's face shows "
                                      f"{sorted(seen['face'])}, the scheme's {PLASMA_WINDOW}; "
                                      f"the empty list {sorted(seen['list'])}, the scheme's "
                                      f"{PLASMA_VIEW}"):
            log(f"the window's face shows {PLASMA_WINDOW} and the list {PLASMA_VIEW}, "
                "as the Plasma colour scheme has them")

    # ---- what the compositor shows

    def compositor_view(self, caption, step):
        """The compositor's own account of the program's window of that
        caption, where it gives one (KWin), else None."""
        found = []

        def shown():
            found[:] = [w for w in self.desktop.compositor_windows(self.proc.pid) or []
                        if w["caption"] == caption]
            return found
        if self.desktop.compositor_windows(self.proc.pid) is None:
            return None
        self.wait(f'{self.desktop.manager} to show "{caption}" ({step})', shown)
        return found[0]

    def check_controls_shown(self):
        """On Wayland, where the window's place on the screen is not known:
        every control lies wholly inside the window, none cut by its edge."""
        window = self.frame.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        cut = []
        for label, acc in [(LOAD, self.load_button), (COUNTER, self.counter),
                           (TALLY, self.tally_button), (RESULTS, self.results)]:
            ext = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            if (ext.x < window.x or ext.y < window.y or ext.x + ext.width > window.x + window.width
                    or ext.y + ext.height > window.y + window.height):
                cut.append(f'"{label}" at {ext.x},{ext.y} {ext.width}x{ext.height}')
        if cut:
            self.fault(f"controls cut by the edge of the {window.width}x{window.height} window: "
                       + ", ".join(cut))
        else:
            log(f"every control inside the {window.width}x{window.height} window")

    def check_shown_window(self):
        """The window as the compositor shows it: on X11 its frame as
        designed; on Wayland, where the compositor draws a frame the program
        is not told of, the designed size inside that frame; its app id."""
        shown = self.compositor_view(FRAME, "the window")
        if shown is None:
            return
        x, y, w, h = shown["frame"]
        if self.x11 is not None:
            if (x, y, w, h) != DESIGNED_FRAME:
                self.fault(f"{self.desktop.manager} shows the window's frame at {x},{y} "
                           f"{w}x{h}, designed {DESIGNED_FRAME}")
            # KWin takes an X11 window's entry from hints Qt does not set; the
            # class is the entry's StartupWMClass.
            if self.expected_class() and shown["resource_class"] != self.expected_class():
                self.fault(f"{self.desktop.manager} knows the window by the class "
                           f"{shown['resource_class']!r}, the entry's is {self.expected_class()!r}")
        else:
            inside = DESIGNED_FRAME[2:]
            if shown["no_border"] or w < inside[0] or h <= inside[1]:
                self.fault(f"{self.desktop.manager} shows the window at {w}x{h}"
                           f"{' without a frame' if shown['no_border'] else ''}: not a frame "
                           f"around the designed {inside[0]}x{inside[1]}")
            if self.app_id and shown["desktop_file"] != self.app_id:
                self.fault(f"{self.desktop.manager} takes the window for the entry "
                           f"{shown['desktop_file']!r}, not {self.app_id!r}")
        log(f"{self.desktop.manager} shows the window's frame at {x},{y} {w}x{h}, entry "
            f"{shown['desktop_file']!r}, class {shown['resource_class']!r}")

    def check_shown_box(self, step):
        """The box as the compositor shows it: framed, over the window,
        closable and not maximisable; on X11 also modal and in the middle
        of the screen.  Wayland lets a program say neither (the compositor
        alone places a window there), and whether a box can be minimised is
        the compositor's own choice on both."""
        shown = self.compositor_view(TITLE, step)
        if shown is None:
            return
        x, y, w, h = shown["frame"]
        checks = [(f"transient for {shown['transient_for']!r}", shown["transient_for"] != FRAME),
                  ("not closable", not shown["closeable"]),
                  ("maximisable", shown["maximizable"]), ("without a frame", shown["no_border"])]
        if self.x11 is not None:
            checks += [("not modal", not shown["modal"]),
                       (f"not in the middle of the {SCREEN[0]}x{SCREEN[1]} screen", not all(
                           abs(c - full / 2) <= 8
                           for c, full in zip((x + w / 2, y + h / 2), SCREEN)))]
        wrong = [what for what, bad in checks if bad]
        if wrong:
            self.fault(f"{step}: {self.desktop.manager} shows the box at {x},{y} {w}x{h} "
                       + ", ".join(wrong))
        else:
            log(f"{step}: {self.desktop.manager} shows the box framed at {x},{y} {w}x{h}, "
                f"transient for the window, {'modal, ' if shown['modal'] else ''}closable, "
                f"{'' if shown['minimizable'] else 'not '}minimisable, not maximisable")

    def expected_class(self):
        return self.desktop_class or self.app_id

    def check_identity(self, window, what):
        """WM_CLASS as the desktop entry expects, and an icon."""
        wm_class = (self.x11.property(window, "WM_CLASS") or b"").split(b"\0")
        klass = wm_class[1].decode() if len(wm_class) > 1 else None
        if self.expected_class() and klass != self.expected_class():
            self.fault(f"{what}: WM_CLASS is {wm_class[:2]}, the desktop entry expects the "
                       f"class {self.expected_class()!r}")
        icon = self.x11.property(window, "_NET_WM_ICON") or []
        if len(icon) < 3 or icon[0] * icon[1] + 2 > len(icon):
            self.fault(f"{what}: no icon (_NET_WM_ICON holds {len(icon)} values)")
        elif icon == self.stock_icon():
            self.fault(f"{what}: only the window manager's stock icon, none of its own")
        else:
            log(f"{what}: WM_CLASS {klass!r}, icon {icon[0]}x{icon[1]}")

    def stock_icon(self):
        """What the window manager puts in _NET_WM_ICON of a window that
        brings no icon of its own (openbox does)."""
        if not hasattr(self, "_stock_icon"):
            self._stock_icon = None
            if self.desktop.manager is not None:
                plain = self.x11.plain_window("no icon")
                try:
                    # Once the window manager manages it (WM_STATE), it has
                    # given it whatever icon it gives.
                    poll("the window manager to take a plain window",
                         lambda: self.x11.property(plain, "WM_STATE") is not None, timeout=WAIT)
                    self._stock_icon = self.x11.property(plain, "_NET_WM_ICON")
                finally:
                    self.x11.destroy_window(plain)
        return self._stock_icon

    def check_x_box(self, step):
        """The box as a window: transient for the main window, modal, in the
        middle of the screen; under a window manager, closable only."""
        box = self.wait(f'the X window "{TITLE}" ({step})', lambda: self.x_window(TITLE))
        transient = self.x11.property(box, "WM_TRANSIENT_FOR") or []
        if transient[:1] != [self.window]:
            self.fault(f"{step}: the box is transient for {transient}, not for the main "
                       f"window {self.window:#x}")
        place = []

        def centred():
            place[:] = self.x11.frame_geometry(box)
            x, y, w, h = place
            return all(abs(c - full / 2) <= 8 for c, full in zip((x + w / 2, y + h / 2), SCREEN))
        self.expect(f"the box in the middle of the screen ({step})", centred, timeout=5,
                  report=lambda: f"{step}: the box's frame stands at {place[0]},{place[1]} "
                                 f"{place[2]}x{place[3]}, not in the middle of the "
                                 f"{SCREEN[0]}x{SCREEN[1]} screen")
        # What the program asks of any window manager: a frame with a close
        # button and no minimise or maximise, in the Motif hints that
        # window managers read for it.
        hints = self.x11.property(box, "_MOTIF_WM_HINTS") or [0, 0, 0]
        flags, functions, decorations = (hints + [0, 0, 0])[:3]
        asks_close_only = (flags & MWM_FUNCTIONS and functions & MWM_FUNC_CLOSE
                           and not functions & (MWM_FUNC_ALL | MWM_FUNC_MINIMIZE
                                                | MWM_FUNC_MAXIMIZE)
                           and (not flags & MWM_DECORATIONS
                                or not decorations & (MWM_DECOR_ALL | MWM_DECOR_MINIMIZE
                                                      | MWM_DECOR_MAXIMIZE)))
        if not asks_close_only:
            self.fault(f"{step}: the box does not ask for a close-only frame "
                       f"(_MOTIF_WM_HINTS {hints[:3]})")
        if self.x11.window_manager() is not None:
            def modal():
                return "_NET_WM_STATE_MODAL" in self.x11.atoms_of(box, "_NET_WM_STATE")
            self.expect(f"the box's modal state ({step})", modal, timeout=5,
                        report=lambda: f"{step}: the box's _NET_WM_STATE is "
                                       f"{self.x11.atoms_of(box, '_NET_WM_STATE')}")
            # Openbox lets no hint take its minimise away ("don't let mwm
            # hints kill any buttons"); closing and maximising are what it
            # decides by the hints and the box's fixed size.
            allowed = []

            def closable_not_maximisable():
                allowed[:] = self.x11.atoms_of(box, "_NET_WM_ALLOWED_ACTIONS")
                return ("_NET_WM_ACTION_CLOSE" in allowed
                        and not any(a in allowed for a in ("_NET_WM_ACTION_MAXIMIZE_HORZ",
                                                           "_NET_WM_ACTION_MAXIMIZE_VERT",
                                                           "_NET_WM_ACTION_RESIZE")))
            self.expect(f"a frame that closes and does not maximise ({step})",
                        closable_not_maximisable, timeout=5,
                        report=lambda: f"{step}: the window manager allows the box {allowed}")
        self.check_identity(box, f"{step}: the box")
        log(f"{step}: the box's frame at {place}")

    # ---- input

    @staticmethod
    def press_action(acc):
        """The button's action interface and the index of its press, or None
        where it offers none."""
        try:
            action = acc.queryAction()
            for i in range(action.nActions):
                if action.getName(i).lower() in ("press", "click"):
                    return action, i
        except NotImplementedError:
            pass
        return None

    def press(self, acc, label):
        """Presses a button through its action, or clicks it where it is
        shown."""
        if not self.pointer:
            found = self.press_action(acc)
            if found is not None:
                action, index = found
                action.doAction(index)
                return
        self.click(acc, label)

    def click(self, acc, label):
        if self.x11 is None:
            raise Failure(f'"{label}" has no press action, and this desktop has no pointer\n'
                          + self.dump())
        ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if ext.width <= 0 or ext.height <= 0:
            raise Failure(f'"{label}" has no action and no extents to click\n' + self.dump())
        self.x11.click(ext.x + ext.width // 2, ext.y + ext.height // 2)

    def press_behind_box(self, label):
        """Presses a button of the window behind a box as a screen reader
        that read its actions before the box opened would (a disabled
        button offers none now), or clicks where it is shown; says what was
        done."""
        acc = self.buttons[label]
        if self.pointer:
            self.click(acc, label)
            return f'clicked "{label}"'
        if self.actions[label] is None:
            return f'"{label}": no action offered'
        action, index = self.actions[label]
        try:
            done = action.doAction(index)
        except Exception as error:   # the program refuses an action it no longer offers
            why = re.sub(r"^atspi_error: |\s*\(\d+\)$", "", str(error).splitlines()[0])
            return f'pressed "{label}" (refused: {why})'
        return f'pressed "{label}" ({"taken" if done else "refused"})'

    def dialogs(self):
        return [acc for acc in children(self.app) if name(acc) != FRAME and showing(acc)]

    def boxes(self):
        return [d for d in self.dialogs() if name(d) == TITLE]

    def main_controls(self):
        return [(FRAME, self.frame), (LOAD, self.load_button), (TALLY, self.tally_button),
                (COUNTER, self.counter)]

    def check_out_of_reach(self, step):
        """While a box is open the main window and its controls are not
        sensitive, and pressing either button does nothing."""
        reachable = []

        def insensitive():
            reachable[:] = [label for label, acc in self.main_controls() if sensitive(acc)]
            return not reachable
        self.expect(f"the main window to be out of reach ({step})", insensitive, timeout=5,
                  report=lambda: f"{step}: with the box open, AT-SPI reports "
                                 f"{', '.join(reachable)} sensitive")
        counter, lines = self.counter_value(), self.list_lines()
        done = [self.press_behind_box(label) for label in (LOAD, TALLY)]
        deadline = time.monotonic() + SETTLE
        while time.monotonic() < deadline:
            pump_events()
            time.sleep(POLL)
        boxes = len(self.boxes())
        if boxes != 1:
            # A second load stacked its own box on ours: answer it first.
            self.fault(f'{step}: pressing "{LOAD}" behind the box opened {boxes - 1} more')
            while len(self.boxes()) > 1:
                self.press(find(self.boxes()[-1], BUTTON, OK), OK)
                self.wait(f"the stacked box to close ({step})",
                          lambda n=len(self.boxes()): len(self.boxes()) < n)
        elif (self.counter_value(), self.list_lines()) != (counter, lines):
            self.fault(f"{step}: presses behind the box reached the window: the counter "
                       f"went from {counter} to {self.counter_value()}, the list from "
                       f"{len(lines)} to {len(self.list_lines())} lines")
        else:
            log(f"{step}: behind the box, {'; '.join(done)}: nothing happened")

    def answer_dialog(self, expected_text, step, error_box):
        """Waits for the modal box with the title as caption and the expected
        text, checks it, then presses its OK and waits for it to go.  An
        outcome message has no icon; an error box shows one (the stop sign)."""
        def box():
            found = self.boxes()
            return found[0] if found else None
        dialog = self.wait(f'a dialog captioned "{TITLE}" ({step})', box)

        def texts():
            found = set()
            for acc, _ in walk(dialog):
                for piece in (name(acc), safe(lambda: acc.description, ""), text_of(acc)):
                    if piece:
                        found.add(piece.strip())
            return found

        def has_text():
            return expected_text in texts()
        self.wait(f'the text "{expected_text}" in the dialog ({step})', has_text, timeout=5,
                  report=lambda: f'{step}: the dialog "{TITLE}" shows {sorted(texts())}')
        icon = any(role_is(acc, IMAGE) and showing(acc) for acc, _ in walk(dialog))
        if icon != error_box:
            raise Failure(f'{step}: the dialog "{TITLE}" shows '
                          f'{"an" if icon else "no"} icon\n' + self.dump())
        if self.x11 is not None:
            self.check_x_box(step)
        self.check_shown_box(step)
        self.check_out_of_reach(step)
        ok = self.wait(f'the "{OK}" button of the dialog ({step})',
                       lambda: find(dialog, BUTTON, OK))
        self.press(ok, OK)
        self.wait(f"the dialog to close ({step})", lambda: not self.dialogs() or None)
        reachable = []

        def back():
            reachable[:] = [label for label, acc in self.main_controls() if sensitive(acc)]
            return len(reachable) == len(self.main_controls())
        self.expect(f"the main window to be in reach again ({step})", back, timeout=5,
                  report=lambda: f"{step}: with the box closed, only {reachable} are sensitive")
        log(f'{step}: dialog "{TITLE}" said "{expected_text}", pressed {OK}')

    def counter_value(self):
        value = value_of(self.counter)
        if value is not None:
            return int(value) if float(value).is_integer() else value
        text = text_of(self.counter)
        if text is None:
            for acc, _ in walk(self.counter):
                text = text_of(acc) or text
        return int(text) if text is not None and text.strip().lstrip("+-").isdigit() else text

    def expect_counter(self, expected, step):
        seen = []

        def matches():
            seen[:] = [self.counter_value()]
            return seen[0] == expected
        self.wait(f"the counter to read {expected} ({step})", matches, timeout=5,
                  report=lambda: f"{step}: the counter reads {seen[0] if seen else None!r}")
        log(f"{step}: counter reads {expected}")

    def list_lines(self):
        safe(self.results.clearCache)
        return [name(item) for item in children(self.results) if role_is(item, ITEM)]

    def tally(self, added, step):
        """The tally appends exactly these three lines to what the list holds."""
        before = self.list_lines()
        expected = before + added
        self.press(self.tally_button, TALLY)
        seen = []

        def listed():
            seen[:] = self.list_lines()
            return seen == expected
        self.wait(f"the list to hold {expected} ({step})", listed,
                  report=lambda: f"{step}: the list holds {seen}")
        log(f"{step}: list holds {len(seen)} lines, the last three {seen[-3:]}")

    # ---- Wayland

    def check_wayland(self):
        """The window's size, the boxes' parent and the app id, from the
        requests the program made."""
        tops = parse_wayland(self.desktop.output("musor"))
        mains = [i for i, t in enumerate(tops) if t["title"] == FRAME]
        if not mains:
            raise Failure("the program made no toplevel titled "
                          f'"{FRAME}" (the Wayland log holds {len(tops)} toplevels)')
        main = tops[mains[0]]
        last = main["geometry"][-1] if main["geometry"] else None
        size = last[2:] if last else None
        # Where the program draws its frame (Qt's own title bar), the
        # geometry is the frame's; where the compositor draws one it does
        # not tell of, the inside's: the designed size either way.  Qt's
        # Adwaita title bar counts its shadow, which is drawn outside the
        # geometry and not shown as the window, in the frame it tells of:
        # the window then shows smaller by that shadow, which the program
        # cannot know apart from the frame.
        # The inside is then kept no smaller than its controls need.
        shadowed = last and last[0] > 0 and (last[2] + 2 * last[0], last[3] + 2 * last[1])
        if size == DESIGNED_FRAME[2:]:
            pass
        elif shadowed and shadowed[0] == DESIGNED_FRAME[2] and shadowed[1] >= DESIGNED_FRAME[3]:
            log(f"the window shows at {size}: its title bar's shadow, "
                f"{last[0]} pixels a side, counted in its frame")
        else:
            self.fault(f"the window's geometry is {size}, designed {DESIGNED_FRAME[2:]} "
                       f"(all set: {main['geometry']})")
        framed_by = "the compositor" if main["decoration"] == 2 else "the program"
        # A compositor that draws frames (KWin) is let draw them.
        if self.desktop.manager == "kwin" and main["decoration"] != 2:
            self.fault("the window draws its own frame under KWin, which offers its own")
        boxes = [t for t in tops if t["title"] == TITLE]
        orphans = [i for i, t in enumerate(boxes) if t["parent"] not in mains]
        if not boxes or orphans:
            self.fault(f"of {len(boxes)} boxes, {len(orphans)} are not transient for the "
                       f"window (parents {[t['parent'] for t in boxes]})")
        ids = {t["app_id"] for t in [main] + boxes}
        if self.app_id and ids != {self.app_id}:
            self.fault(f"the app ids are {sorted(map(str, ids))}, the desktop entry is "
                       f"{self.app_id!r}")
        log(f"Wayland: window {size}, framed by {framed_by}, {len(boxes)} boxes, parents "
            f"{[t['parent'] for t in boxes]}, app ids {sorted(map(str, ids))}")

    def close(self):
        if self.x11 is None:
            # A headless compositor has no input to close a window with, and
            # a client cannot close another's; the desktop's shutdown ends
            # the program.
            self.check_wayland()
            return
        self.desktop.close_window(self.window)
        try:
            status = self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failure(f"musor did not exit within {WAIT:.0f} s of closing its window\n"
                          + self.dump())
        if status != 0:
            raise Failure(f"musor {exit_text(status)} after its window was closed")
        how = "through the window manager" if self.x11.window_manager() else "directly"
        log(f"window closed {how}, musor exited with status 0")


def check_desktop(desktop):
    """The desktop is what its name says: its window manager runs, and its
    X server is Xwayland exactly where a Wayland compositor runs it."""
    with desktop.x11() as x:
        manager = x.window_manager()
        xwayland = x.is_xwayland()
    wrong = []
    if manager != WINDOW_MANAGERS[desktop.manager]:
        wrong.append(f"its window manager is {manager!r}, not "
                     f"{WINDOW_MANAGERS[desktop.manager]!r}")
    if xwayland != desktop.wayland:
        wrong.append(f"its X server is {'' if xwayland else 'not '}Xwayland")
    if wrong:
        raise Failure(f"the {desktop.kind} desktop is not what its name says: "
                      + "; ".join(wrong))
    log(f"the X server is {'Xwayland' if xwayland else 'Xvfb'}, under "
        f"{manager or 'no window manager'}")


def stage_data(root, desktop_file, icon):
    """A data folder laid out as the package installs it."""
    if desktop_file is None and icon is None:
        return None, None, None
    datadir = os.path.join(root, "share")
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    app_id, wm_class = None, None
    if desktop_file is not None:
        entry.read(desktop_file, encoding="utf-8")
        app_id = os.path.basename(desktop_file).removesuffix(".desktop")
        wm_class = entry.get("Desktop Entry", "StartupWMClass", fallback=None)
        os.makedirs(os.path.join(datadir, "applications"))
        shutil.copy(desktop_file, os.path.join(datadir, "applications"))
    if icon is not None:
        name = entry.get("Desktop Entry", "Icon", fallback=app_id) or "musor"
        apps = os.path.join(datadir, "icons", "hicolor", "scalable", "apps")
        os.makedirs(apps)
        shutil.copy(icon, os.path.join(apps, name + os.path.splitext(icon)[1]))
    return datadir, app_id, wm_class


def run(program, root, kind, pointer, desktop_file, icon):
    global pyatspi, BUTTON, SPIN, LIST, ITEM, LABEL, IMAGE
    workdir = os.path.join(root, "cwd")
    os.mkdir(workdir, 0o700)
    datadir, app_id, wm_class = stage_data(root, desktop_file, icon)

    window = None
    # The entry and icon are installed for the whole desktop, as a package
    # installs them: the compositor finds the program's entry by its app id.
    base_env = dict(os.environ)
    if datadir is not None:
        base_env["XDG_DATA_DIRS"] = f"{datadir}:/usr/local/share:/usr/share"
    desktop = desktops.Desktop(kind, screen=SCREEN, accessibility=True,
                               root=os.path.join(root, "desktop"), base_env=base_env)
    if desktop.manager == "kwin":
        with open(os.path.join(desktop.confdir, "kdeglobals"), "w") as f:
            f.write(KDEGLOBALS)
    watchdog.on_fire = desktop.close
    try:
        desktop.start()
        log(f"{kind} desktop on {desktop.display or desktop.wayland_display}")
        if desktop.display is not None:
            check_desktop(desktop)
        # pyatspi finds its bus through these when it is first imported.
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                    "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ.pop(key, None)
            if key in desktop.env:
                os.environ[key] = desktop.env[key]
        import pyatspi as atspi_module
        pyatspi = atspi_module
        BUTTON = {pyatspi.ROLE_PUSH_BUTTON}
        SPIN = {pyatspi.ROLE_SPIN_BUTTON}
        LIST = {pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX}
        ITEM = {pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_LABEL}
        LABEL = {pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC}
        IMAGE = {pyatspi.ROLE_IMAGE, pyatspi.ROLE_ICON}
        # A press that a broken modality lets through may not return before
        # its box is closed; it must not hold the driver for long.
        from gi.repository import Atspi
        Atspi.set_timeout(5000, int(START_WAIT * 1000))

        data = os.path.join(workdir, "musor.txt")
        with open(data, "wb") as f:
            f.write(GOOD)

        window = Window(desktop, program, workdir, pointer, datadir, app_id)
        window.desktop_class = wm_class
        window.open()
        if window.x11 is not None:
            window.check_frame()
            window.check_identity(window.window, "the window")
            if desktop.manager == "kwin":
                window.check_palette()
        else:
            window.check_controls_shown()
        window.check_shown_window()

        step = "good file"
        window.press(window.load_button, LOAD)
        window.answer_dialog("Végig beolvastam!", step, error_box=False)
        window.expect_counter(3, step)
        window.tally(GOOD_TALLY, step)

        step = "file ending early"
        with open(data, "wb") as f:
            f.write(SHORT)
        window.press(window.load_button, LOAD)
        window.answer_dialog("Hiba történt!", step, error_box=False)
        window.expect_counter(4, step)
        window.tally(SHORT_TALLY, step)

        step = "missing file"
        os.remove(data)
        window.press(window.load_button, LOAD)
        window.answer_dialog("File not found.", step, error_box=True)
        window.expect_counter(4, step)
        window.tally(SHORT_TALLY, step)

        window.close()
        if window.faults:
            raise Failure(f"{len(window.faults)} check(s) failed:\n  "
                          + "\n  ".join(window.faults))
        return 0
    except Failure as failure:
        print(f"e2e: FAIL ({kind}{', pointer' if pointer else ''}): {failure}",
              file=sys.stderr, flush=True)
        if window is not None:
            output = desktop.output("musor")
            if output:
                if kind == "weston":
                    output = "\n".join(line for line in output.splitlines()
                                       if not line.startswith("["))
                print("---- musor's output ----\n" + output[-8000:], file=sys.stderr)
        return 1
    finally:
        if window is not None:
            window.disconnect()
        desktop.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the musor executable")
    parser.add_argument("--desktop", choices=desktops.KINDS, default="xvfb")
    parser.add_argument("--pointer", action="store_true",
                        help="click the buttons with the X pointer instead of their "
                             "accessible action")
    parser.add_argument("--desktop-file", help="the desktop entry, as installed")
    parser.add_argument("--icon", help="the program's icon, as installed")
    parser.add_argument("--keep", action="store_true",
                        help="keep the temporary folder (logs, files) for a look")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        print(f"e2e: FAIL: {program} is not an executable", file=sys.stderr)
        return 1
    if args.pointer and args.desktop not in desktops.X11_KINDS:
        parser.error("a Wayland client cannot tell where to point")
    desktops.exit_on_signals()
    global watchdog
    watchdog = Watchdog()

    root = tempfile.mkdtemp(prefix="musor-e2e-")
    try:
        return run(program, root, args.desktop, args.pointer, args.desktop_file, args.icon)
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        if args.keep:
            log(f"kept {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
