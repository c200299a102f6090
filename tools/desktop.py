#!/usr/bin/python3
"""Private desktops for the tests, the benchmarks and the screenshots.

A desktop is one of
  xvfb     an X server (Xvfb) with no window manager;
  openbox  the same X server with Debian's openbox managing its windows;
  weston   a Wayland compositor, weston on its headless backend;
each with its own runtime folder, display or Wayland socket, and D-Bus
session; with the accessibility (AT-SPI) bus and registry when asked.  All of
it belongs to the one user that started it and ends with it, on every path,
signals included: every process gets a marker in its environment, so that
those which D-Bus activation starts (and which are not our children) are
found and ended too.

Also here, once: closing an X11 window the way a window manager's close
button does, and the bits of Xlib that the tests read windows with.

Command line:
  desktop.py run [--desktop xvfb|openbox|weston] [--dpi N] [--screen WxH]
                 [--accessibility] [--no-session-bus] -- COMMAND [ARG...]
      runs COMMAND on a new desktop (DISPLAY or WAYLAND_DISPLAY and the bus
      addresses set, QT_QPA_PLATFORM naming the matching Qt platform) and
      exits with its status once the desktop is shut down;
  desktop.py close WINDOW
      asks the X11 window WINDOW (decimal or 0x hex, as xdotool prints) on
      $DISPLAY to close, through the window manager when one runs.
"""

import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import socket as socketlib
import subprocess
import sys
import tempfile
import time
import uuid

WAIT = 20.0     # seconds any start-up step may take
POLL = 0.05
KINDS = ("xvfb", "openbox", "weston")


class Failure(Exception):
    pass


def exit_on_signals():
    """Turns SIGTERM, SIGHUP and SIGINT into SystemExit, so that the finally
    blocks and context managers that shut desktops down run on them too."""
    def stop(signum, _frame):
        raise SystemExit(128 + signum)
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, stop)


def poll(what, probe, timeout=WAIT, interval=POLL):
    """Calls probe until it gives a true value; Failure after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise Failure(f"nothing came within {timeout:.0f} s (waiting for {what})")
        time.sleep(interval)


def exit_text(status):
    if status < 0:
        return f"was killed by {signal.Signals(-status).name}"
    return f"exited with status {status}"


# --------------------------------------------------------------- processes

_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _end_with_parent():
    """In the child before exec: a SIGKILL of this script (a time-out of the
    test runner) still ends the servers."""
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)

class Processes:
    """Starts processes in sessions of their own, logs each to a file, and
    ends them all, strays that carry the marker included."""

    def __init__(self, logdir):
        self.logdir = logdir
        self.marker = ("MUSOR_DESKTOP_RUN", uuid.uuid4().hex)
        self.started = []   # (name, Popen)

    def env(self, base):
        env = dict(base)
        env[self.marker[0]] = self.marker[1]
        return env

    def log_path(self, name):
        return os.path.join(self.logdir, f"{name}.log")

    def spawn(self, name, argv, env, output=None, **kwargs):
        """output: None for the log file of that name, or a file object."""
        out = open(self.log_path(name), "ab") if output is None else output
        try:
            proc = subprocess.Popen(argv, env=self.env(env), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT,
                                    start_new_session=True, preexec_fn=_end_with_parent,
                                    **kwargs)
        finally:
            if output is None:
                out.close()
        self.started.append((name, proc))
        return proc

    def output(self, name):
        try:
            with open(self.log_path(name), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def _marked(self):
        needle = f"{self.marker[0]}={self.marker[1]}".encode() + b"\0"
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

    def stop(self, proc, timeout=5):
        """Ends one process group: SIGTERM, then SIGKILL."""
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except OSError:
                pass
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except OSError:
                pass
            proc.wait(timeout=timeout)

    def close(self):
        # Signals are held off while this runs: a second SIGTERM must not
        # leave half of the desktop behind.
        held = signal.pthread_sigmask(signal.SIG_BLOCK,
                                      {signal.SIGTERM, signal.SIGHUP, signal.SIGINT})
        try:
            for _, proc in reversed(self.started):
                if proc.poll() is None:
                    try:
                        os.killpg(proc.pid, signal.SIGTERM)
                    except OSError:
                        pass
            for _, proc in reversed(self.started):
                self.stop(proc)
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
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)


def read_line_from(fd, what, proc):
    """Reads the one line that a starting server writes to a pipe."""
    data = b""
    deadline = time.monotonic() + WAIT
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise Failure(f"{what} did not report within {WAIT:.0f} s")
        ready, _, _ = select.select([fd], [], [], min(left, 0.25))
        if ready:
            chunk = os.read(fd, 256)
            if not chunk:
                raise Failure(f"{what} exited before reporting ({exit_text(proc.wait())})")
            data += chunk
        elif proc.poll() is not None:
            raise Failure(f"{what} {exit_text(proc.returncode)}")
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


def need(tool, package):
    if shutil.which(tool) is None:
        raise Failure(f"{tool} not found (Debian package {package})")


# --------------------------------------------------------------- Xlib

class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent),
                ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
                ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2
MAP_NOTIFY = 19
UNMAP_NOTIFY = 18
DESTROY_NOTIFY = 17
CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
BUTTON_PRESS, BUTTON_RELEASE = 4, 5


def _lib(name, soname):
    return ctypes.CDLL(ctypes.util.find_library(name) or soname)


class X11:
    """A connection to an X server with just enough of Xlib for the tests:
    window properties, geometry, watching windows being mapped, a close as
    a window manager asks for it, and pointer clicks through XTest."""

    def __init__(self, display=None):
        x = self.x = _lib("X11", "libX11.so.6")
        vp, ul, ui, ci = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_int
        x.XOpenDisplay.restype = vp
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ul
        x.XDefaultRootWindow.argtypes = [vp]
        x.XInternAtom.restype = ul
        x.XInternAtom.argtypes = [vp, ctypes.c_char_p, ci]
        x.XGetAtomName.restype = ctypes.c_void_p
        x.XGetAtomName.argtypes = [vp, ul]
        x.XGetWindowProperty.argtypes = [
            vp, ul, ul, ctypes.c_long, ctypes.c_long, ci, ul, ctypes.POINTER(ul),
            ctypes.POINTER(ci), ctypes.POINTER(ul), ctypes.POINTER(ul), ctypes.POINTER(vp)]
        x.XFree.argtypes = [vp]
        x.XSendEvent.argtypes = [vp, ul, ci, ctypes.c_long, ctypes.POINTER(XEvent)]
        x.XSelectInput.argtypes = [vp, ul, ctypes.c_long]
        x.XPending.argtypes = [vp]
        x.XNextEvent.argtypes = [vp, ctypes.POINTER(XEvent)]
        x.XConnectionNumber.argtypes = [vp]
        x.XFlush.argtypes = [vp]
        x.XSync.argtypes = [vp, ci]
        x.XCloseDisplay.argtypes = [vp]
        x.XGetGeometry.argtypes = [vp, ul, ctypes.POINTER(ul), ctypes.POINTER(ci),
                                   ctypes.POINTER(ci), ctypes.POINTER(ui), ctypes.POINTER(ui),
                                   ctypes.POINTER(ui), ctypes.POINTER(ui)]
        x.XTranslateCoordinates.argtypes = [vp, ul, ul, ci, ci, ctypes.POINTER(ci),
                                            ctypes.POINTER(ci), ctypes.POINTER(ul)]
        x.XGetWindowAttributes.argtypes = [vp, ul, ctypes.POINTER(XWindowAttributes)]
        x.XQueryTree.argtypes = [vp, ul, ctypes.POINTER(ul), ctypes.POINTER(ul),
                                 ctypes.POINTER(ctypes.POINTER(ul)), ctypes.POINTER(ui)]
        name = display if display is not None else os.environ.get("DISPLAY", "")
        self.dpy = x.XOpenDisplay(name.encode())
        if not self.dpy:
            raise Failure(f"cannot open X display {name!r}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self._atoms = {}
        self._xtest = None

    def disconnect(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.disconnect()

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.x.XInternAtom(self.dpy, name.encode(), 0)
        return self._atoms[name]

    def atom_name(self, atom):
        pointer = self.x.XGetAtomName(self.dpy, atom)
        if not pointer:
            return None
        try:
            return ctypes.string_at(pointer).decode()
        finally:
            self.x.XFree(pointer)

    def property(self, window, name):
        """The property's value: bytes for 8-bit data, a list of numbers for
        16- and 32-bit data, None when the window has no such property."""
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = self.x.XGetWindowProperty(
            self.dpy, window, self.atom(name), 0, 1 << 24, 0, 0, ctypes.byref(kind),
            ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or kind.value == 0:
            if data.value:
                self.x.XFree(data)
            return None
        try:
            if fmt.value == 8:
                return ctypes.string_at(data.value, count.value)
            # Xlib hands 32-bit items over as C longs.
            item = ctypes.c_long if fmt.value == 32 else ctypes.c_short
            array = ctypes.cast(data, ctypes.POINTER(item * count.value)).contents
            return [v & 0xffffffff if fmt.value == 32 else v for v in array]
        finally:
            if data.value:
                self.x.XFree(data)

    def atoms_of(self, window, name):
        return [self.atom_name(a) for a in self.property(window, name) or []]

    def title(self, window):
        for name in ("_NET_WM_NAME", "WM_NAME"):
            value = self.property(window, name)
            if isinstance(value, bytes) and value:
                return value.decode("utf-8", "replace")
        return ""

    def geometry(self, window):
        """(x, y, width, height) of the window's inside, x and y on the root."""
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not self.x.XGetGeometry(self.dpy, window, ctypes.byref(root), ctypes.byref(x),
                                   ctypes.byref(y), ctypes.byref(w), ctypes.byref(h),
                                   ctypes.byref(border), ctypes.byref(depth)):
            raise Failure(f"no geometry for window {window:#x}")
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.dpy, window, self.root, 0, 0, ctypes.byref(rx),
                                     ctypes.byref(ry), ctypes.byref(child))
        return rx.value, ry.value, w.value, h.value

    def frame_geometry(self, window):
        """The outer rectangle, frame included, from _NET_FRAME_EXTENTS."""
        x, y, w, h = self.geometry(window)
        left, right, top, bottom = self.property(window, "_NET_FRAME_EXTENTS") or (0, 0, 0, 0)
        return x - left, y - top, w + left + right, h + top + bottom

    def window_manager(self):
        """The name of the running EWMH window manager, or None."""
        check = self.property(self.root, "_NET_SUPPORTING_WM_CHECK")
        if not check:
            return None
        return self.title(check[0]) or "unnamed"

    def viewable(self, window):
        attributes = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == IS_VIEWABLE

    def top_levels(self):
        """The programs' shown top-level windows: under a window manager the
        client windows it manages (they have a WM_STATE), without one the
        shown children of the root."""
        found = []
        managed = self.window_manager() is not None

        def tree(window):
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if not self.x.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent),
                                     ctypes.byref(kids), ctypes.byref(n)):
                return []
            try:
                return [kids[i] for i in range(n.value)]
            finally:
                if kids:
                    self.x.XFree(kids)

        def visit(window, depth):
            if self.property(window, "WM_STATE") is not None:
                if self.viewable(window):
                    found.append(window)
                return
            if depth < 3:
                for child in tree(window):
                    visit(child, depth + 1)
        for child in tree(self.root):
            if managed:
                visit(child, 1)
            elif self.viewable(child) and self.property(child, "WM_NAME") is not None:
                found.append(child)
        return found

    def plain_window(self, title):
        """A window of our own with nothing but a title, shown; for what a
        window manager gives a window that asks for nothing."""
        x = self.x
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
        x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        window = x.XCreateSimpleWindow(self.dpy, self.root, 0, 0, 64, 64, 0, 0, 0)
        x.XStoreName(self.dpy, window, title.encode())
        x.XMapWindow(self.dpy, window)
        x.XSync(self.dpy, 0)
        return window

    def destroy_window(self, window):
        self.x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XDestroyWindow(self.dpy, window)
        self.x.XSync(self.dpy, 0)

    def send_client_message(self, window, target, message_type, data, mask):
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.atom(message_type)
        event.xclient.format = 32
        for i, value in enumerate(data):
            event.xclient.data[i] = value
        if not self.x.XSendEvent(self.dpy, target, 0, mask, ctypes.byref(event)):
            raise Failure(f"the X server refused the {message_type} message")
        self.x.XFlush(self.dpy)

    def close_window(self, window):
        """Closes the window as a window manager's close button does: with a
        window manager, by asking it (_NET_CLOSE_WINDOW); without one, with
        the WM_DELETE_WINDOW message it would send."""
        if self.window_manager() is not None:
            # Source 2: a pager or taskbar acting for the user.
            self.send_client_message(window, self.root, "_NET_CLOSE_WINDOW", [0, 2],
                                     SUBSTRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_REDIRECT_MASK)
        else:
            self.send_client_message(window, window, "WM_PROTOCOLS",
                                     [self.atom("WM_DELETE_WINDOW"), 0], 0)

    # ---- watching windows appear

    def watch_maps(self):
        """From now on, MapNotify of the root's children come to us (with no
        window manager these are the programs' top-level windows)."""
        self.x.XSelectInput(self.dpy, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XSync(self.dpy, 0)

    def drain(self):
        event = XEvent()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(event))

    def wait_event(self, kind, title, timeout, alive=lambda: True):
        """The window of the first (kind) event of a window with that title."""
        fd = self.x.XConnectionNumber(self.dpy)
        event = XEvent()
        deadline = time.monotonic() + timeout
        while True:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(event))
                if event.type == kind:
                    window = event.xmap.window
                    if kind == UNMAP_NOTIFY or self.title(window) == title:
                        return window
                if event.type == DESTROY_NOTIFY and kind == UNMAP_NOTIFY:
                    return event.xmap.window
            if not alive():
                raise Failure(f"the program ended while waiting for the window {title!r}")
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"no window {title!r} within {timeout:.0f} s")
            select.select([fd], [], [], min(left, POLL))

    def wait_mapped(self, title, timeout, alive=lambda: True):
        return self.wait_event(MAP_NOTIFY, title, timeout, alive)

    def wait_unmapped(self, window, timeout, alive=lambda: True):
        """Until that window is unmapped (or destroyed)."""
        deadline = time.monotonic() + timeout
        while self.wait_event(UNMAP_NOTIFY, "", max(0.0, deadline - time.monotonic()),
                              alive) != window:
            pass

    # ---- a real pointer

    def click(self, x, y, button=1):
        """Moves the pointer and clicks, as a mouse does, through XTest."""
        if self._xtest is None:
            t = self._xtest = _lib("Xtst", "libXtst.so.6")
            t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                               ctypes.c_int, ctypes.c_ulong]
            t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                               ctypes.c_ulong]
        self._xtest.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self._xtest.XTestFakeButtonEvent(self.dpy, button, 1, 0)
        self._xtest.XTestFakeButtonEvent(self.dpy, button, 0, 0)
        self.x.XSync(self.dpy, 0)


# --------------------------------------------------------------- desktops

class Desktop:
    """One private desktop; a context manager that shuts it down.

    env is the environment for the programs run on it: DISPLAY or
    WAYLAND_DISPLAY, XDG_RUNTIME_DIR, the D-Bus session, and QT_QPA_PLATFORM
    naming the Qt platform that fits.  With accessibility, also
    AT_SPI_BUS_ADDRESS, for the driver that reads the tree (a Qt program
    must not get it: see start_accessibility)."""

    def __init__(self, kind="xvfb", dpi=96, screen=(1280, 1024), session_bus=True,
                 accessibility=False, root=None, base_env=None):
        if kind not in KINDS:
            raise Failure(f"no such desktop: {kind} (one of {', '.join(KINDS)})")
        self.kind = kind
        self.dpi = dpi
        # The scale a desktop gives a high-density screen: a whole factor of
        # 96 dpi.  The logical screen stays the same size.
        self.scale = max(1, round(dpi / 96))
        self.screen = screen
        self.session_bus = session_bus or accessibility
        self.accessibility = accessibility
        self.base_env = dict(os.environ if base_env is None else base_env)
        self.own_root = root is None
        self.root = root or tempfile.mkdtemp(prefix=f"musor-{kind}-")
        self.rundir = os.path.join(self.root, "run")
        self.logdir = os.path.join(self.root, "logs")
        self.confdir = os.path.join(self.root, "config")
        for folder in (self.rundir, self.logdir, self.confdir):
            os.makedirs(folder, 0o700, exist_ok=True)
        self.procs = Processes(self.logdir)
        self.env = None
        self.display = None
        self.wayland_display = None

    # ---- the parts

    def _clean_env(self):
        env = {k: v for k, v in self.base_env.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                            "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XAUTHORITY",
                            "SESSION_MANAGER", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR",
                            "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                            "QT_ENABLE_HIGHDPI_SCALING", "XDG_SESSION_TYPE",
                            "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION")}
        env["XDG_RUNTIME_DIR"] = self.rundir
        # Our own configuration: a user's openbox or weston set-up stays out.
        env["XDG_CONFIG_HOME"] = self.confdir
        return env

    def _start_x(self, env):
        need("Xvfb", "xvfb")
        width, height = (n * self.scale for n in self.screen)
        r, w = os.pipe()
        try:
            xvfb = self.procs.spawn("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0",
                                             f"{width}x{height}x24", "-dpi", str(self.dpi),
                                             "-nolisten", "tcp", "-noreset"],
                                    env, pass_fds=(w,))
        finally:
            os.close(w)
        try:
            self.display = ":" + read_line_from(r, "Xvfb", xvfb)
        finally:
            os.close(r)
        env["DISPLAY"] = self.display
        env["QT_QPA_PLATFORM"] = "xcb"
        env["XDG_SESSION_TYPE"] = "x11"
        if self.dpi != 96:
            # Desktops tell programs the screen's density through Xft.dpi.
            need("xprop", "x11-utils")
            subprocess.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                            "RESOURCE_MANAGER", f"Xft.dpi:\t{self.dpi}"],
                           env=env, check=True, timeout=WAIT)

    def _start_openbox(self, env):
        need("openbox", "openbox")
        self.procs.spawn("openbox", ["openbox", "--sm-disable"], env)
        with X11(self.display) as x:
            poll("openbox to manage the screen", lambda: x.window_manager() is not None)
        env["XDG_CURRENT_DESKTOP"] = "openbox"

    def _start_weston(self, env):
        need("weston", "weston")
        socket = f"wayland-musor-{os.getpid()}"
        # The headless output is sized in logical pixels; its scale makes the
        # buffers larger.
        width, height = self.screen
        version = subprocess.run(["weston", "--version"], capture_output=True, text=True,
                                 timeout=WAIT).stdout.split()[-1:]
        major = int(version[0].split(".")[0]) if version and version[0][:1].isdigit() else 0
        # Weston 12 renamed the backend and renderer options; 10 (Debian 12)
        # knows only the old spellings.
        if major >= 12:
            backend = ["--backend=headless", "--renderer=pixman"]
        else:
            backend = ["--backend=headless-backend.so", "--use-pixman"]
        # --debug lets weston-screenshooter in.
        weston = self.procs.spawn("weston", ["weston", *backend, f"--socket={socket}",
                                             f"--width={width}", f"--height={height}",
                                             f"--scale={self.scale}", "--idle-time=0",
                                             "--debug"], env)
        path = os.path.join(self.rundir, socket)

        def listening():
            if weston.poll() is not None:
                raise Failure(f"weston {exit_text(weston.returncode)}:\n"
                              + self.procs.output("weston")[-4000:])
            probe = socketlib.socket(socketlib.AF_UNIX, socketlib.SOCK_STREAM)
            try:
                probe.connect(path)
                return True
            except OSError:
                return False
            finally:
                probe.close()
        poll("weston to take clients", listening)
        self.wayland_display = socket
        env["WAYLAND_DISPLAY"] = socket
        env["QT_QPA_PLATFORM"] = "wayland"
        env["XDG_SESSION_TYPE"] = "wayland"
        env["XDG_CURRENT_DESKTOP"] = "weston"

    def _start_session_bus(self, env):
        need("dbus-daemon", "dbus")
        r, w = os.pipe()
        try:
            bus = self.procs.spawn("dbus", ["dbus-daemon", "--session", "--nofork",
                                            "--nopidfile", f"--print-address={w}",
                                            f"--address=unix:dir={self.rundir}"],
                                   env, pass_fds=(w,))
        finally:
            os.close(w)
        try:
            env["DBUS_SESSION_BUS_ADDRESS"] = read_line_from(r, "dbus-daemon", bus)
        finally:
            os.close(r)

    def _start_accessibility(self, env):
        # The program must find the accessibility bus over the session bus
        # only.  Qt 6.4 also takes the address from AT_SPI_BUS_ADDRESS or
        # from the root window's AT_SPI_BUS property, which the launcher sets
        # when it has a display; found that way the bus is connected before
        # Qt listens for the connection, and the application is never
        # registered.  So the launcher gets no display, and the program no
        # AT_SPI_BUS_ADDRESS.
        launcher_env = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        launcher = self.procs.spawn("at-spi-bus",
                                    [find_libexec("at-spi-bus-launcher"), "--launch-immediately"],
                                    launcher_env)

        def dbus_send(*args):
            return subprocess.run(["dbus-send", "--print-reply=literal", *args], env=env,
                                  capture_output=True, text=True, timeout=10)

        # Ask for the address only once the launcher owns its name, or the
        # call would start a second launcher by D-Bus activation.
        def launcher_ready():
            if launcher.poll() is not None:
                raise Failure(f"at-spi-bus-launcher {exit_text(launcher.returncode)}")
            reply = dbus_send("--session", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus")
            return reply.returncode == 0 and reply.stdout.split()[-1:] == ["true"]
        poll("at-spi-bus-launcher to own org.a11y.Bus", launcher_ready)

        def address():
            reply = dbus_send("--session", "--reply-timeout=2000", "--dest=org.a11y.Bus",
                              "/org/a11y/bus", "org.a11y.Bus.GetAddress")
            return reply.stdout.strip() if reply.returncode == 0 else None
        bus = poll("the accessibility bus", address)

        # Asking the registry for the desktop starts it by D-Bus activation
        # if the launcher did not; either way it must answer first.
        def registry():
            reply = dbus_send(f"--bus={bus}", "--reply-timeout=2000",
                              "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                              "org.freedesktop.DBus.Properties.Get",
                              "string:org.a11y.atspi.Accessible", "string:ChildCount")
            return reply.returncode == 0
        poll("the AT-SPI registry daemon", registry)
        env["AT_SPI_BUS_ADDRESS"] = bus

    def start(self):
        env = self._clean_env()
        if self.kind in ("xvfb", "openbox"):
            self._start_x(env)
            if self.kind == "openbox":
                self._start_openbox(env)
        else:
            self._start_weston(env)
        if self.session_bus:
            self._start_session_bus(env)
        if self.accessibility:
            self._start_accessibility(env)
        self.env = env
        return self

    def close(self):
        self.procs.close()
        if self.own_root:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.close()
            raise

    def __exit__(self, *_):
        self.close()

    # ---- for the programs on it

    def program_env(self, extra=None):
        """The environment for a program under test: no AT_SPI_BUS_ADDRESS."""
        env = {k: v for k, v in self.env.items() if k != "AT_SPI_BUS_ADDRESS"}
        env.update(extra or {})
        return env

    def spawn(self, name, argv, env=None, **kwargs):
        return self.procs.spawn(name, argv, self.program_env() if env is None else env, **kwargs)

    def output(self, name):
        return self.procs.output(name)

    def x11(self):
        if self.display is None:
            raise Failure(f"the {self.kind} desktop has no X server")
        return X11(self.display)

    def close_window(self, window):
        with self.x11() as x:
            x.close_window(window)

    def screenshot(self, path):
        """A PNG of the whole screen."""
        if self.display is not None:
            need("import", "imagemagick")
            subprocess.run(["import", "-display", self.display, "-window", "root", path],
                           env=self.env, check=True, timeout=WAIT)
            return
        # weston's screenshooter writes into its current folder; --debug
        # lets it in.
        need("weston-screenshooter", "weston")
        shots = os.path.join(self.root, "shots")
        os.makedirs(shots, exist_ok=True)
        for old in os.listdir(shots):
            os.remove(os.path.join(shots, old))
        subprocess.run(["weston-screenshooter"], cwd=shots, env=self.env, check=True,
                       timeout=WAIT, stdout=subprocess.DEVNULL)
        taken = [f for f in os.listdir(shots) if f.endswith(".png")]
        if not taken:
            raise Failure("weston-screenshooter wrote no picture")
        shutil.move(os.path.join(shots, taken[0]), path)


# --------------------------------------------------------------- command line

def parse_screen(text):
    try:
        w, h = (int(n) for n in text.lower().split("x"))
        return w, h
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a screen size: {text}")


def command_run(args):
    if not args.command:
        print("desktop.py run: no command", file=sys.stderr)
        return 2
    with Desktop(args.desktop, dpi=args.dpi, screen=args.screen,
                 session_bus=not args.no_session_bus,
                 accessibility=args.accessibility) as desktop:
        # The command is ours, not the desktop's: in our process group, so
        # that a terminal's Ctrl-C or ctest's time-out reach it, and waited
        # for here.
        env = dict(desktop.env)
        env["MUSOR_DESKTOP"] = args.desktop
        proc = subprocess.Popen(args.command, env=env)
        try:
            return proc.wait()
        finally:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()


def command_close(args):
    window = int(args.window, 0)
    with X11() as x:
        x.close_window(window)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="action", required=True)
    run = sub.add_parser("run", help="run a command on a private desktop")
    run.add_argument("--desktop", choices=KINDS, default="xvfb")
    run.add_argument("--dpi", type=int, default=96)
    run.add_argument("--screen", type=parse_screen, default=(1280, 1024),
                     help="logical size, WxH (1280x1024)")
    run.add_argument("--accessibility", action="store_true",
                     help="start the AT-SPI bus and registry too")
    run.add_argument("--no-session-bus", action="store_true")
    run.add_argument("command", nargs=argparse.REMAINDER)
    close = sub.add_parser("close", help="close an X11 window as a window manager would")
    close.add_argument("window")
    args = parser.parse_args()
    if args.action == "run" and args.command[:1] == ["--"]:
        args.command = args.command[1:]
    exit_on_signals()
    try:
        return command_run(args) if args.action == "run" else command_close(args)
    except Failure as failure:
        print(f"desktop.py: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
