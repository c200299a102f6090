#!/usr/bin/env python3
"""End-to-end check of the real musor window, worked the way a screen reader
works it: through the AT-SPI accessibility bus, in an X server of its own.

Usage: window_driver.py [--pointer] [--keep] PATH-TO-MUSOR

One run of the program goes through three loads: a good file, a file that
announces more entries than it holds, and a missing file; each dialog's
caption, text and icon are read before its OK is pressed, the counter is
read, and the tally is listed.  At the end the window is closed and the
program must exit with status 0.  Every wait is a bounded poll; on a failure the
accessible tree and the program's output are printed.  Every process the
driver starts is ended on every path.
"""

import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import uuid

WAIT = 20.0          # seconds any single wait may take
START_WAIT = 60.0    # for the program's first appearance: a sanitizer build on a busy machine
POLL = 0.1
SCREEN = (1280, 1024)

FRAME = "Form1"
TITLE = "musor"
LOAD = "Adatok beolvasása"
TALLY = "Kilistázás"
COUNTER = "Számláló"
RESULTS = "Eredmények"
OK = "OK"


class Failure(Exception):
    pass


def log(text):
    print(f"e2e: {text}", flush=True)


# --------------------------------------------------------------- processes

class Processes:
    """Starts helper processes in sessions of their own and ends them all.

    Every child gets a marker in its environment, so that processes which
    D-Bus activation starts on our private buses (and which are not our
    children) are found and ended too."""

    def __init__(self, logdir):
        self.logdir = logdir
        self.marker = f"MUSOR_E2E_RUN={uuid.uuid4().hex}"
        self.started = []   # (name, Popen)

    def env(self, base):
        env = dict(base)
        key, value = self.marker.split("=", 1)
        env[key] = value
        return env

    def spawn(self, name, argv, env, **kwargs):
        out = open(os.path.join(self.logdir, f"{name}.log"), "wb")
        try:
            proc = subprocess.Popen(argv, env=self.env(env), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT,
                                    start_new_session=True, **kwargs)
        finally:
            out.close()
        self.started.append((name, proc))
        return proc

    def output(self, name):
        try:
            with open(os.path.join(self.logdir, f"{name}.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def _marked(self):
        needle = self.marker.encode() + b"\0"
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if needle in f.read():
                        found.append(int(entry))
            except OSError:
                pass
        return found

    def close(self):
        for name, proc in reversed(self.started):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except OSError:
                    pass
        for name, proc in reversed(self.started):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except OSError:
                    pass
                proc.wait(timeout=5)
        for sig in (signal.SIGTERM, signal.SIGKILL):
            stray = self._marked()
            if not stray:
                break
            for pid in stray:
                try:
                    os.kill(pid, sig)
                except OSError:
                    pass
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline and self._marked():
                time.sleep(POLL)


def read_line_from(fd, what, proc):
    """Reads one line that a starting server writes to a pipe."""
    data = b""
    deadline = time.monotonic() + WAIT
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise Failure(f"{what} did not report within {WAIT:.0f} s")
        ready, _, _ = select.select([fd], [], [], min(left, POLL * 5))
        if ready:
            chunk = os.read(fd, 256)
            if not chunk:
                raise Failure(f"{what} exited before reporting (status {proc.poll()})")
            data += chunk
        elif proc.poll() is not None:
            raise Failure(f"{what} exited with status {proc.returncode}")
    return data.split(b"\n", 1)[0].decode().strip()


def find_libexec(name):
    for folder in ("/usr/libexec", "/usr/lib/at-spi2-core", "/usr/lib/at-spi2"):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    found = shutil.which(name)
    if found:
        return found
    raise Failure(f"{name} not found (Debian package at-spi2-core)")


def start_desktop(procs, base_env, rundir):
    """An X server, a private D-Bus session, the AT-SPI bus and its registry."""
    env = {k: v for k, v in base_env.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                        "AT_SPI_BUS_ADDRESS", "XAUTHORITY", "SESSION_MANAGER")}
    env["XDG_RUNTIME_DIR"] = rundir

    r, w = os.pipe()
    xvfb = procs.spawn("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                                "-nolisten", "tcp", "-noreset"], env, pass_fds=(w,))
    os.close(w)
    try:
        display = ":" + read_line_from(r, "Xvfb", xvfb)
    finally:
        os.close(r)
    env["DISPLAY"] = display
    log(f"X server on {display}")

    r, w = os.pipe()
    bus = procs.spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                               f"--print-address={w}"], env, pass_fds=(w,))
    os.close(w)
    try:
        env["DBUS_SESSION_BUS_ADDRESS"] = read_line_from(r, "dbus-daemon", bus)
    finally:
        os.close(r)

    # The program must find the accessibility bus over the session bus only.
    # Qt 6.4 also takes the address from AT_SPI_BUS_ADDRESS or from the root
    # window's AT_SPI_BUS property, which the launcher sets when it has a
    # display; found that way the bus is connected before Qt listens for the
    # connection, and the application is never registered.  So the launcher
    # gets no display, and the program no AT_SPI_BUS_ADDRESS.
    launcher_env = {k: v for k, v in env.items() if k != "DISPLAY"}
    launcher = procs.spawn("at-spi-bus",
                           [find_libexec("at-spi-bus-launcher"), "--launch-immediately"],
                           launcher_env)

    # Ask for the address only once the launcher owns its name, or the call
    # would start a second launcher by D-Bus activation.
    def launcher_ready():
        if launcher.poll() is not None:
            raise Failure(f"at-spi-bus-launcher exited with status {launcher.returncode}")
        reply = subprocess.run(["dbus-send", "--session", "--print-reply=literal",
                                "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                               env=env, capture_output=True, text=True, timeout=10)
        return reply.returncode == 0 and reply.stdout.split()[-1:] == ["true"]
    poll("at-spi-bus-launcher to own org.a11y.Bus", launcher_ready)

    def a11y_address():
        reply = subprocess.run(["dbus-send", "--session", "--print-reply=literal",
                                "--reply-timeout=2000", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"], env=env, capture_output=True,
                               text=True, timeout=10)
        return reply.stdout.strip() if reply.returncode == 0 else None

    address = poll("the accessibility bus", a11y_address)
    # Asking the registry for the desktop starts it by D-Bus activation if
    # the launcher did not; either way it must answer before the app starts.
    def registry():
        reply = subprocess.run(["dbus-send", f"--bus={address}", "--print-reply=literal",
                                "--reply-timeout=2000", "--dest=org.a11y.atspi.Registry",
                                "/org/a11y/atspi/accessible/root",
                                "org.freedesktop.DBus.Properties.Get",
                                "string:org.a11y.atspi.Accessible", "string:ChildCount"],
                               env=env, capture_output=True, text=True, timeout=10)
        return reply.returncode == 0
    poll("the AT-SPI registry daemon", registry)
    env["AT_SPI_BUS_ADDRESS"] = address
    return env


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


def exit_text(status):
    if status < 0:
        return f"was killed by {signal.Signals(-status).name}"
    return f"exited with status {status}"


def poll(what, probe, timeout=WAIT, watch=None, dump=None, report=None):
    """Calls probe until it gives a true value, for at most timeout seconds.

    watch is the program's process: its end stops the wait at once.  On a
    time-out the failure says what was awaited, or what report() says was
    found instead, followed by dump()."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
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
        if role(acc) not in want_role:
            continue
        if want_name is not None and name(acc) != want_name:
            continue
        if only_showing and not showing(acc):
            continue
        return acc
    return None


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class X11:
    """Just enough of Xlib to close a window as a window manager does."""

    def __init__(self, display):
        path = ctypes.util.find_library("X11") or "libX11.so.6"
        self.lib = ctypes.CDLL(path)
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise Failure(f"cannot open X display {display}")

    def close_window(self, window):
        protocols = self.lib.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        delete = self.lib.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        event = XEvent()
        event.xclient.type = 33          # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = protocols
        event.xclient.format = 32
        event.xclient.data[0] = delete
        event.xclient.data[1] = 0        # CurrentTime
        if not self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event)):
            raise Failure("XSendEvent refused the close request")
        self.lib.XFlush(self.dpy)

    def disconnect(self):
        self.lib.XCloseDisplay(self.dpy)


# --------------------------------------------------------------- the program

def schedule(lines, count):
    """A schedule file as the program's users write them: Windows-1250, CR LF."""
    text = "".join(f"{line}\r\n" for line in [str(count)] + lines)
    return text.encode("cp1250")


GOOD = schedule(["3 1 30 Kovács Piroska:Reggeli krónika",
                 "1 12 5 Szűts Ödön:Időjárás",
                 "3 20 45 Bárány Éva:Esti mese"], 3)
GOOD_TALLY = ["1.adón: 1", "2.adón: 0", "3.adón: 2"]

# Announces five entries but holds three: the load reads the three and
# reports the difference.
SHORT = schedule(["2 7 15 Fehér Gyula:Hírek",
                  "2 9 0 Lőrincz Ágnes:Sport",
                  "3 21 30 Nagy Ilona:Zene"], 5)
SHORT_TALLY = ["1.adón: 0", "2.adón: 2", "3.adón: 1"]


class Window:
    def __init__(self, procs, env, program, workdir, pointer):
        self.pointer = pointer
        self.procs = procs
        self.env = env
        self.workdir = workdir
        app_env = {k: v for k, v in env.items() if k != "AT_SPI_BUS_ADDRESS"}
        app_env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        app_env["QT_ACCESSIBILITY"] = "1"
        app_env["QT_QPA_PLATFORM"] = "xcb"
        self.proc = procs.spawn("musor", [program], app_env, cwd=workdir)
        self.app = None
        self.frame = None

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

        def application():
            for app in children(desktop):
                if safe(app.get_process_id) == self.proc.pid:
                    return app
            return None
        self.app = self.wait("the program on the accessibility bus", application,
                             timeout=START_WAIT)
        # Read every property afresh: the library's cache follows the tree
        # only through events, which may lag behind or be missed.
        from gi.repository import Atspi
        safe(lambda: self.app.set_cache_mask(Atspi.Cache.NONE))
        safe(self.app.clearCache)
        # A top-level window of the application; Qt gives a plain top-level
        # widget the role "filler" and a main window "frame".
        def frame():
            for acc in children(self.app):
                if name(acc) == FRAME and showing(acc):
                    return acc
            return None
        self.frame = self.wait(f'the window "{FRAME}"', frame)
        self.load_button = self.wait(f'the button "{LOAD}"',
                                     lambda: find(self.frame, ("push button",), LOAD))
        self.tally_button = self.wait(f'the button "{TALLY}"',
                                      lambda: find(self.frame, ("push button",), TALLY))
        self.counter = self.wait(f'the spin button "{COUNTER}"',
                                 lambda: find(self.frame, ("spin button",), COUNTER))
        self.results = self.wait(f'the list "{RESULTS}"',
                                 lambda: find(self.frame, ("list", "list box"), RESULTS))
        log(f"found {describe(self.frame)}")

    def press(self, acc, label):
        """Presses a button through its action, or clicks it where it is shown."""
        if not self.pointer:
            try:
                action = acc.queryAction()
                for i in range(action.nActions):
                    if action.getName(i).lower() in ("press", "click"):
                        if action.doAction(i):
                            return
            except NotImplementedError:
                pass
        ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if ext.width <= 0 or ext.height <= 0:
            raise Failure(f'"{label}" has no action and no extents to click\n' + self.dump())
        x, y = ext.x + ext.width // 2, ext.y + ext.height // 2
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"],
                       env=self.env, check=True, timeout=WAIT)

    def dialogs(self):
        return [acc for acc in children(self.app) if name(acc) != FRAME and showing(acc)]

    def answer_dialog(self, expected_text, step, error_box):
        """Waits for the modal box with the title as caption and the expected
        text, then presses its OK and waits for it to go.  An outcome message
        has no icon and stands in the middle of the screen; an error box
        shows an icon (the stop sign)."""
        def box():
            for dialog in self.dialogs():
                if name(dialog) == TITLE:
                    return dialog
            return None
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
        icon = any(role(acc) == "image" and showing(acc) for acc, _ in walk(dialog))
        if icon != error_box:
            raise Failure(f'{step}: the dialog "{TITLE}" shows '
                          f'{"an" if icon else "no"} icon\n' + self.dump())
        if not error_box:
            place = []

            def centred():
                ext = dialog.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                place[:] = [ext.x, ext.y, ext.width, ext.height]
                centre = (ext.x + ext.width / 2, ext.y + ext.height / 2)
                return all(abs(c - full / 2) <= 8 for c, full in zip(centre, SCREEN))
            self.wait(f"the message in the middle of the screen ({step})", centred, timeout=5,
                      report=lambda: f"{step}: the message stands at {place[0]},{place[1]} "
                                     f"{place[2]}x{place[3]}, not in the middle of the "
                                     f"{SCREEN[0]}x{SCREEN[1]} screen")
        ok = self.wait(f'the "{OK}" button of the dialog ({step})',
                       lambda: find(dialog, ("push button",), OK))
        self.press(ok, OK)
        self.wait(f"the dialog to close ({step})", lambda: not self.dialogs() or None)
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
        return [name(item) for item in children(self.results)
                if role(item) in ("list item", "table cell", "label")]

    def tally(self, expected, step):
        self.press(self.tally_button, TALLY)
        seen = []

        def listed():
            seen[:] = self.list_lines()
            return seen == expected
        self.wait(f"the list to hold {expected} ({step})", listed,
                  report=lambda: f"{step}: the list holds {seen}")
        log(f"{step}: list holds {len(seen)} lines, the last three {seen[-3:]}")

    def close(self):
        def window_id():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                    str(self.proc.pid), "--name", f"^{FRAME}$"],
                                   env=self.env, capture_output=True, text=True, timeout=10)
            ids = found.stdout.split()
            return int(ids[0]) if ids else None
        window = self.wait(f'the X window "{FRAME}"', window_id)
        x11 = X11(self.env["DISPLAY"])
        try:
            x11.close_window(window)
        finally:
            x11.disconnect()
        try:
            status = self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failure(f"musor did not exit within {WAIT:.0f} s of closing its window\n"
                          + self.dump())
        if status != 0:
            raise Failure(f"musor {exit_text(status)} after its window was closed")
        log("window closed, musor exited with status 0")


def run(program, root, pointer):
    global pyatspi
    rundir = os.path.join(root, "run")
    workdir = os.path.join(root, "cwd")
    logdir = os.path.join(root, "logs")
    for folder in (rundir, workdir, logdir):
        os.mkdir(folder, 0o700)

    procs = Processes(logdir)
    window = None
    try:
        env = start_desktop(procs, os.environ, rundir)
        # pyatspi finds its bus through these when it is first imported.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                    "XDG_RUNTIME_DIR"):
            os.environ[key] = env[key]
        import pyatspi as atspi_module
        pyatspi = atspi_module

        data = os.path.join(workdir, "musor.txt")
        with open(data, "wb") as f:
            f.write(GOOD)

        window = Window(procs, env, program, workdir, pointer)
        window.open()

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
        window.expect_counter(3, step)
        window.tally(GOOD_TALLY + SHORT_TALLY, step)

        step = "missing file"
        os.remove(data)
        window.press(window.load_button, LOAD)
        window.answer_dialog("File not found.", step, error_box=True)
        window.expect_counter(3, step)
        window.tally(GOOD_TALLY + SHORT_TALLY + SHORT_TALLY, step)

        window.close()
        return 0
    except Failure as failure:
        print(f"e2e: FAIL: {failure}", file=sys.stderr, flush=True)
        if window is not None:
            output = procs.output("musor")
            if output:
                print("---- musor's output ----\n" + output[-8000:], file=sys.stderr)
        return 1
    finally:
        procs.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the musor executable")
    parser.add_argument("--pointer", action="store_true",
                        help="click the buttons with the X pointer instead of their "
                             "accessible action")
    parser.add_argument("--keep", action="store_true",
                        help="keep the temporary folder (logs, files) for a look")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        print(f"e2e: FAIL: {program} is not an executable", file=sys.stderr)
        return 1

    def stop(signum, _frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)

    root = tempfile.mkdtemp(prefix="musor-e2e-")
    try:
        return run(program, root, args.pointer)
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
