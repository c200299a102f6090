#!/usr/bin/python3
"""Private desktops for the tests, the benchmarks and the screenshots.

A desktop is one of
  xvfb             an X server (Xvfb) with no window manager;
  openbox          that X server with Debian's openbox managing its windows;
  mutter-x11       that X server with mutter, GNOME's, as its window manager;
  kwin-x11         that X server with kwin_x11, as in Plasma's X11 session;
  weston           a Wayland compositor, weston on its headless backend;
  mutter           mutter as a headless Wayland compositor;
  mutter-xwayland  the same with its Xwayland, as a GNOME session has it,
                   where a program may take X11 by its own choice (this one
                   does);
  kwin             KDE's Wayland compositor on a virtual screen;
  kwin-xwayland    the same, its programs X11 clients of its Xwayland.
Under KWin the session is Plasma's (XDG_CURRENT_DESKTOP, KDE_SESSION_VERSION),
with KWin's Breeze frames.  mutter and KWin on Wayland can also run in a
window on a private Xvfb (nested), whose screen then shows everything they
draw.  Each desktop has its own runtime folder, display or Wayland socket,
configuration folder and D-Bus session; with the accessibility (AT-SPI) bus
and registry, turned on, when asked.  All of it belongs to the one user that
started it and ends with it, on every path, signals included: every process
gets a marker in its environment, so that those which D-Bus activation
starts (and which are not our children) are found and ended too.

Also here, once: closing an X11 window the way a window manager's close
button does, what the tests read of X11 windows and click with
(python3-xlib, with its XTest extension), and KWin's own account of the
windows it shows.

Command line:
  desktop.py run [--desktop KIND] [--nested] [--dpi N] [--screen WxH]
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
import json
import os
import re
import select
import shutil
import signal
import socket as socketlib
import stat
import subprocess
import sys
import tempfile
import time
import typing
import uuid

WAIT = 20.0     # seconds any start-up step may take
POLL = 0.05
AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class Failure(Exception):
    pass


def exit_on_signals():
    """Turns SIGTERM, SIGHUP and SIGINT into SystemExit, so that the finally
    blocks and context managers that shut desktops down run on them too."""
    def stop(signum, _frame):
        raise SystemExit(128 + signum)
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, stop)


def poll(what, probe, timeout=WAIT):
    """Calls probe until it gives a true value; Failure after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise Failure(f"nothing came within {timeout:.0f} s (waiting for {what})")
        time.sleep(POLL)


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

    def spawn(self, name, argv, env, **kwargs):
        """Starts argv with its output in the log file of that name."""
        with open(self.log_path(name), "ab") as out:
            proc = subprocess.Popen(argv, env=self.env(env), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT,
                                    start_new_session=True, preexec_fn=_end_with_parent,
                                    **kwargs)
        self.started.append((name, proc))
        return proc

    def spawn_reporting(self, name, argv, env):
        """Starts a server that writes one line to a pipe once it is ready
        ({fd} in argv names the pipe) and returns that line."""
        r, w = os.pipe()
        try:
            proc = self.spawn(name, [arg.replace("{fd}", str(w)) for arg in argv], env,
                              pass_fds=(w,))
        finally:
            os.close(w)
        try:
            data = b""
            deadline = time.monotonic() + WAIT
            while b"\n" not in data:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"{name} did not report within {WAIT:.0f} s")
                ready, _, _ = select.select([r], [], [], min(left, 0.25))
                if ready:
                    chunk = os.read(r, 256)
                    if not chunk:
                        raise Failure(f"{name} exited before reporting ({exit_text(proc.wait())})")
                    data += chunk
                elif proc.poll() is not None:
                    raise Failure(f"{name} {exit_text(proc.returncode)}")
        finally:
            os.close(r)
        return data.split(b"\n", 1)[0].decode().strip()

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


def need(tool, package):
    if shutil.which(tool) is None:
        raise Failure(f"{tool} not found (Debian package {package})")


def first_major_version(text):
    """The major version of the first version number in text, or None:
    "Orca version 48.1, AT-SPI2 version: 2.56.2" is Orca 48."""
    found = re.search(r"\b(\d+)\.\d+", text)
    return int(found.group(1)) if found else None


def major_version(program, env=None):
    """The major version `program --version` prints first."""
    reply = subprocess.run([program, "--version"], env=env, capture_output=True, text=True,
                           timeout=WAIT)
    major = first_major_version(reply.stdout)
    if reply.returncode != 0 or major is None:
        raise Failure(f"cannot tell the version of {program}: "
                      f"{(reply.stdout + reply.stderr).strip()}")
    return major


# --------------------------------------------------------------- X11

# Where every X server on the machine puts its socket.
X11_SOCKETS = "/tmp/.X11-unix"


def ensure_x11_sockets_folder():
    """Sees that the X servers' socket folder is there as the system sets it
    up at boot: a folder anyone may write to, with the sticky bit.  A machine
    or container that never booted may have none.  mutter then makes it
    itself, with the mode cut by the umask, and refuses it as not writable;
    KWin refuses a missing one.  A folder of another owner is left alone:
    only the system or its owner may set it right."""
    try:
        os.mkdir(X11_SOCKETS, 0o1777)
    except FileExistsError:
        pass
    except OSError as failure:
        raise Failure(f"cannot make {X11_SOCKETS}: {failure.strerror}")
    info = os.lstat(X11_SOCKETS)
    if not stat.S_ISDIR(info.st_mode):
        raise Failure(f"{X11_SOCKETS} is not a folder")
    if info.st_uid == os.geteuid() and stat.S_IMODE(info.st_mode) != 0o1777:
        # mkdir's mode is cut by the umask; x11-common sets it the same way.
        os.chmod(X11_SOCKETS, 0o1777)


def _xlib():
    """python3-xlib, imported when an X server is first talked to: the
    Wayland desktops need none of it."""
    try:
        from Xlib import X, display, error, protocol
        from Xlib.ext import xtest
    except ImportError:
        raise Failure("python3-xlib is missing (Debian package python3-xlib)")
    return X, display, error, protocol, xtest


class X11:
    """A connection to an X server with what the tests read and do: window
    properties, geometry, watching windows being mapped, a close as a window
    manager asks for it, and pointer clicks through XTest."""

    def __init__(self, display=None, xauthority=None):
        self.X, xdisplay, self.error, self.protocol, self.xtest = _xlib()
        name = display if display is not None else os.environ.get("DISPLAY", "")
        # python3-xlib reads the cookie file's name from the environment.
        saved = os.environ.get("XAUTHORITY")
        if xauthority is not None:
            os.environ["XAUTHORITY"] = xauthority
        try:
            self.dpy = xdisplay.Display(name)
        except (self.error.DisplayError, self.error.ConnectionClosedError) as failure:
            raise Failure(f"cannot open X display {name!r}: {failure}")
        finally:
            if xauthority is not None:
                if saved is None:
                    os.environ.pop("XAUTHORITY", None)
                else:
                    os.environ["XAUTHORITY"] = saved
        # Windows come and go while they are read: a request about one that
        # is gone answers None (or raises, for those with a reply), and is
        # not printed.
        self.dpy.set_error_handler(lambda *_: None)
        self.root = self.dpy.screen().root.id
        self._atoms = {}

    def disconnect(self):
        if self.dpy is not None:
            self.dpy.close()
            self.dpy = None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.disconnect()

    def _window(self, window):
        return self.dpy.create_resource_object("window", window)

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.dpy.intern_atom(name)
        return self._atoms[name]

    def atom_name(self, atom):
        try:
            return self.dpy.get_atom_name(atom)
        except self.error.XError:
            return None

    def property(self, window, name):
        """The property's value: bytes for 8-bit data, a list of numbers for
        16- and 32-bit data, None when the window has no such property (or
        is gone)."""
        try:
            found = self._window(window).get_full_property(self.atom(name),
                                                           self.X.AnyPropertyType)
        except self.error.XError:
            return None
        if found is None:
            return None
        if found.format == 8:
            value = found.value
            return value.encode("latin-1") if isinstance(value, str) else bytes(value)
        return list(found.value)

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
        try:
            size = self._window(window).get_geometry()
            place = self._window(self.root).translate_coords(self._window(window), 0, 0)
        except self.error.XError:
            raise Failure(f"no geometry for window {window:#x}")
        return place.x, place.y, size.width, size.height

    def frame_geometry(self, window):
        """The outer rectangle, frame included, from _NET_FRAME_EXTENTS."""
        x, y, w, h = self.geometry(window)
        left, right, top, bottom = self.property(window, "_NET_FRAME_EXTENTS") or (0, 0, 0, 0)
        return x - left, y - top, w + left + right, h + top + bottom

    def colours(self, window, x, y, width, height):
        """The colours, as (red, green, blue), that a rectangle of the
        window's inside shows on a 24-bit screen."""
        try:
            image = self._window(window).get_image(x, y, width, height, self.X.ZPixmap,
                                                   0xFFFFFFFF)
        except self.error.XError as failure:
            raise Failure(f"cannot read the pixels of window {window:#x}: {failure}")
        # 32 bits a pixel, blue first.
        data = image.data
        return {(data[i + 2], data[i + 1], data[i]) for i in range(0, len(data), 4)}

    def is_xwayland(self):
        """Whether the X server is Xwayland. Xwayland 23.1 and later have
        an extension of that name; earlier ones name their outputs
        (RandR) XWAYLAND0 and on, later ones as the compositor does."""
        if "XWAYLAND" in self.dpy.list_extensions():
            return True
        resources = self._window(self.root).xrandr_get_screen_resources()
        return any(self.dpy.xrandr_get_output_info(output, resources.config_timestamp)
                   .name.startswith("XWAYLAND") for output in resources.outputs)

    def window_manager(self):
        """The name of the running EWMH window manager, or None."""
        check = self.property(self.root, "_NET_SUPPORTING_WM_CHECK")
        if not check:
            return None
        return self.title(check[0]) or "unnamed"

    def viewable(self, window):
        try:
            return self._window(window).get_attributes().map_state == self.X.IsViewable
        except self.error.XError:
            return False

    def children(self, window):
        try:
            return [child.id for child in self._window(window).query_tree().children]
        except self.error.XError:
            return []

    def top_levels(self):
        """The programs' shown top-level windows: under a window manager the
        client windows it manages (they have a WM_STATE), without one the
        shown children of the root."""
        found = []
        managed = self.window_manager() is not None

        def visit(window, depth):
            if self.property(window, "WM_STATE") is not None:
                if self.viewable(window):
                    found.append(window)
                return
            if depth < 3:
                for child in self.children(window):
                    visit(child, depth + 1)
        for child in self.children(self.root):
            if managed:
                visit(child, 1)
            elif self.viewable(child) and self.property(child, "WM_NAME") is not None:
                found.append(child)
        return found

    def plain_window(self, title):
        """A window of our own with nothing but a title, shown; for what a
        window manager gives a window that asks for nothing."""
        screen = self.dpy.screen()
        window = screen.root.create_window(0, 0, 64, 64, 0, screen.root_depth)
        window.set_wm_name(title)
        window.map()
        self.dpy.sync()
        return window.id

    def destroy_window(self, window):
        self._window(window).destroy()
        self.dpy.sync()

    def send_client_message(self, window, target, message_type, data, mask):
        event = self.protocol.event.ClientMessage(
            window=self._window(window), client_type=self.atom(message_type),
            data=(32, (list(data) + [0] * 5)[:5]))
        self._window(target).send_event(event, event_mask=mask)
        self.dpy.sync()

    def close_window(self, window):
        """Closes the window as a window manager's close button does: with a
        window manager, by asking it (_NET_CLOSE_WINDOW); without one, with
        the WM_DELETE_WINDOW message it would send."""
        X = self.X
        if self.window_manager() is not None:
            # Source 2: a pager or taskbar acting for the user.
            self.send_client_message(window, self.root, "_NET_CLOSE_WINDOW", [0, 2],
                                     X.SubstructureNotifyMask | X.SubstructureRedirectMask)
        else:
            self.send_client_message(window, window, "WM_PROTOCOLS",
                                     [self.atom("WM_DELETE_WINDOW"), X.CurrentTime], 0)

    # ---- watching windows appear

    def watch_maps(self):
        """From now on, MapNotify of the root's children come to us (with no
        window manager these are the programs' top-level windows)."""
        self._window(self.root).change_attributes(event_mask=self.X.SubstructureNotifyMask)
        self.dpy.sync()

    def drain(self):
        while self.dpy.pending_events():
            self.dpy.next_event()

    def wait_event(self, kind, title, timeout, alive=lambda: True):
        """The window of the first (kind) event of a window with that title."""
        X = self.X
        deadline = time.monotonic() + timeout
        while True:
            while self.dpy.pending_events():
                event = self.dpy.next_event()
                if event.type == kind:
                    window = event.window.id
                    if kind == X.UnmapNotify or self.title(window) == title:
                        return window
                if event.type == X.DestroyNotify and kind == X.UnmapNotify:
                    return event.window.id
            if not alive():
                raise Failure(f"the program ended while waiting for the window {title!r}")
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"no window {title!r} within {timeout:.0f} s")
            select.select([self.dpy.fileno()], [], [], min(left, POLL))

    def wait_mapped(self, title, timeout, alive=lambda: True):
        return self.wait_event(self.X.MapNotify, title, timeout, alive)

    def wait_unmapped(self, window, timeout, alive=lambda: True):
        """Until that window is unmapped (or destroyed)."""
        deadline = time.monotonic() + timeout
        while self.wait_event(self.X.UnmapNotify, "",
                              max(0.0, deadline - time.monotonic()), alive) != window:
            pass

    # ---- a real pointer

    def click(self, x, y, button=1):
        """Moves the pointer and clicks, as a mouse does, through XTest."""
        X = self.X
        self.xtest.fake_input(self.dpy, X.MotionNotify, x=x, y=y)
        self.xtest.fake_input(self.dpy, X.ButtonPress, button)
        self.xtest.fake_input(self.dpy, X.ButtonRelease, button)
        self.dpy.sync()


# --------------------------------------------------------------- desktops

class Kind(typing.NamedTuple):
    manager: str | None   # the window manager or compositor
    wayland: bool         # the manager is a Wayland compositor (else: an X server of ours)
    x11_clients: bool     # the programs on it are X11 clients


KINDS = {
    "xvfb": Kind(None, False, True),
    "openbox": Kind("openbox", False, True),
    "mutter-x11": Kind("mutter", False, True),
    "kwin-x11": Kind("kwin", False, True),
    "weston": Kind("weston", True, False),
    "mutter": Kind("mutter", True, False),
    "mutter-xwayland": Kind("mutter", True, True),
    "kwin": Kind("kwin", True, False),
    "kwin-xwayland": Kind("kwin", True, True),
}
X11_KINDS = tuple(name for name, kind in KINDS.items() if kind.x11_clients)


def nests(kind):
    """Whether that kind of desktop can draw into a window on an X server
    instead: mutter's and KWin's Wayland compositors can."""
    return KINDS[kind].wayland and KINDS[kind].manager in ("mutter", "kwin")


def dbus_send(env, *args, timeout=10):
    return subprocess.run(["dbus-send", "--print-reply=literal", *args], env=env,
                          capture_output=True, text=True, timeout=timeout)


def owns_name(env, name):
    reply = dbus_send(env, "--session", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.NameHasOwner", f"string:{name}")
    return reply.returncode == 0 and reply.stdout.split()[-1:] == ["true"]


def kwin_wayland_program(folder):
    """kwin_wayland, or a copy of it in folder without its file capability
    where this system cannot grant that."""
    need("kwin_wayland", "kwin-wayland")
    path = shutil.which("kwin_wayland")
    try:
        capable = bool(os.getxattr(path, "security.capability"))
    except OSError:
        capable = False
    with open("/proc/self/status") as f:
        bounding = next(int(line.split()[1], 16) for line in f if line.startswith("CapBnd:"))
    CAP_SYS_RESOURCE = 24
    if not capable or bounding & (1 << CAP_SYS_RESOURCE):
        return path
    # Debian gives kwin_wayland cap_sys_resource (to raise its own limits);
    # where the bounding set lacks it, exec fails with "Operation not
    # permitted", so a copy without the capability runs instead, under the
    # same name (KWin 6 takes its own Qt platform only by it).
    copy = os.path.join(folder, "kwin_wayland")
    shutil.copyfile(path, copy)
    os.chmod(copy, 0o700)
    return copy


def plasma_session(kwin, env):
    """What Plasma's session start sets for its programs: with it Qt's KDE
    platform theme reads the session's kdeglobals (colours, fonts), which
    it does only for the KDE version it is told of."""
    return {"XDG_CURRENT_DESKTOP": "KDE", "KDE_FULL_SESSION": "true",
            "KDE_SESSION_VERSION": str(major_version(kwin, env))}


class Desktop:
    """One private desktop; a context manager that shuts it down.

    env is the environment for the programs run on it: DISPLAY or
    WAYLAND_DISPLAY, XDG_RUNTIME_DIR, the D-Bus session, the desktop's own
    session variables, and QT_QPA_PLATFORM naming the Qt platform that fits.
    With accessibility, also AT_SPI_BUS_ADDRESS, for the driver that reads
    the tree (a Qt program must not get it: see _start_accessibility).
    confdir is the session's XDG_CONFIG_HOME, empty until a caller puts a
    setting there before start()."""

    def __init__(self, kind="xvfb", dpi=96, screen=(1280, 1024), session_bus=True,
                 accessibility=False, root=None, base_env=None, nested=False):
        if kind not in KINDS:
            raise Failure(f"no such desktop: {kind} (one of {', '.join(KINDS)})")
        self.kind = kind
        self.manager, self.wayland, self.x11_clients = KINDS[kind]
        if nested and not nests(kind):
            raise Failure(f"the {kind} desktop does not run nested")
        # A compositor in a window on an X server of its own: that server's
        # screen shows what it draws, and its pointer is the compositor's.
        self.nested = nested
        self.dpi = dpi
        # The scale a desktop gives a high-density screen: a whole factor of
        # 96 dpi.  The logical screen stays the same size.
        self.scale = max(1, round(dpi / 96))
        self.screen = screen
        # mutter and KWin take names on the session bus as they start.
        self.session_bus = session_bus or accessibility or self.manager in ("mutter", "kwin")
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
        self.display = None          # the X server the programs are clients of
        self.wayland_display = None
        self.screen_display = None   # the X server whose screen shows it all
        self.xauthority = None       # the cookie file that display asks for

    # ---- the parts, in the order start() puts them together

    def _clean_env(self):
        env = {k: v for k, v in self.base_env.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                            "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XAUTHORITY",
                            "SESSION_MANAGER", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR",
                            "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                            "QT_ENABLE_HIGHDPI_SCALING", "XDG_SESSION_TYPE",
                            "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                            "KDE_SESSION_VERSION")}
        env["XDG_RUNTIME_DIR"] = self.rundir
        # Our own configuration: a user's openbox, KWin or weston set-up stays out.
        env["XDG_CONFIG_HOME"] = self.confdir
        env["XDG_SESSION_TYPE"] = "wayland" if self.wayland else "x11"
        return env

    def _start_x(self, env):
        """Xvfb on the first free display, which it reports itself."""
        need("Xvfb", "xvfb")
        width, height = (n * self.scale for n in self.screen)
        display = self.procs.spawn_reporting(
            "xvfb", ["Xvfb", "-displayfd", "{fd}", "-screen", "0", f"{width}x{height}x24",
                     "-dpi", str(self.dpi), "-nolisten", "tcp", "-noreset"], env)
        self.display = self.screen_display = env["DISPLAY"] = f":{display}"
        env["QT_QPA_PLATFORM"] = "xcb"
        if self.dpi != 96:
            # Desktops tell programs the screen's density through Xft.dpi.
            need("xprop", "x11-utils")
            subprocess.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                            "RESOURCE_MANAGER", f"Xft.dpi:\t{self.dpi}"],
                           env=env, check=True, timeout=WAIT)

    def _start_session_bus(self, env):
        # Not dbus-run-session: the address is needed here, and the services
        # it starts by activation outlive it.  They get the display, as in a
        # session.
        need("dbus-daemon", "dbus")
        env["DBUS_SESSION_BUS_ADDRESS"] = self.procs.spawn_reporting(
            "dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                     "--print-address={fd}", f"--address=unix:dir={self.rundir}"], env)

    def _start_accessibility(self, env):
        """The accessibility bus and registry, turned on; its address."""
        # The program must find the accessibility bus over the session bus
        # only.  Qt 6.4 also takes the address from AT_SPI_BUS_ADDRESS or
        # from the root window's AT_SPI_BUS property, which the launcher sets
        # when it has a display; found that way the bus is connected before
        # Qt listens for the connection, and the application is never
        # registered.  So the launcher gets no display, and it starts before
        # anything (mutter's GTK, say) could have the session bus start one
        # with the display.
        launcher_env = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        if not os.access(AT_SPI_BUS_LAUNCHER, os.X_OK):
            raise Failure(f"{AT_SPI_BUS_LAUNCHER} not found (Debian package at-spi2-core)")
        launcher = self.procs.spawn("at-spi-bus", [AT_SPI_BUS_LAUNCHER, "--launch-immediately"],
                                    launcher_env)

        # Ask for the address only once the launcher owns its name, or the
        # call would start a second launcher by D-Bus activation.
        def launcher_ready():
            if launcher.poll() is not None:
                raise Failure(f"at-spi-bus-launcher {exit_text(launcher.returncode)}")
            return owns_name(env, "org.a11y.Bus")
        poll("at-spi-bus-launcher to own org.a11y.Bus", launcher_ready)

        def address():
            reply = dbus_send(env, "--session", "--reply-timeout=2000", "--dest=org.a11y.Bus",
                              "/org/a11y/bus", "org.a11y.Bus.GetAddress")
            return reply.stdout.strip() if reply.returncode == 0 else None
        bus = poll("the accessibility bus", address)

        # Asking the registry for the desktop starts it by D-Bus activation
        # if the launcher did not; either way it must answer first.
        def registry():
            reply = dbus_send(env, f"--bus={bus}", "--reply-timeout=2000",
                              "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                              "org.freedesktop.DBus.Properties.Get",
                              "string:org.a11y.atspi.Accessible", "string:ChildCount")
            return reply.returncode == 0
        poll("the AT-SPI registry daemon", registry)
        # As on a desktop whose accessibility setting is on: programs then
        # register without being told to, for any reader, not only for one
        # that says it is a screen reader.
        reply = dbus_send(env, "--session", "--reply-timeout=2000", "--dest=org.a11y.Bus",
                          "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                          "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true")
        if reply.returncode != 0:
            raise Failure(f"the accessibility bus would not be turned on: {reply.stderr.strip()}")
        return bus

    def _wait_window_manager(self, name, proc):
        def managing():
            if proc.poll() is not None:
                raise Failure(f"{name} {exit_text(proc.returncode)}:\n"
                              + self.procs.output(name)[-4000:])
            return x.window_manager() is not None
        with X11(self.display) as x:
            # A window manager's first start builds its caches and shaders.
            poll(f"{name} to manage the screen", managing, timeout=3 * WAIT)

    def _start_openbox(self, env):
        need("openbox", "openbox")
        env["XDG_CURRENT_DESKTOP"] = "openbox"
        self._wait_window_manager("openbox", self.procs.spawn(
            "openbox", ["openbox", "--sm-disable"], env))

    def _start_mutter_x11(self, env):
        need("mutter", "mutter")
        env["XDG_CURRENT_DESKTOP"] = "GNOME"
        self._wait_window_manager("mutter", self.procs.spawn(
            "mutter", ["mutter", "--x11", "--sm-disable"], env))

    def _start_kwin_x11(self, env):
        need("kwin_x11", "kwin-x11")
        env.update(plasma_session("kwin_x11", env))
        # Its scripts' output goes to its log (see compositor_windows).
        kwin = self.procs.spawn("kwin", ["kwin_x11"],
                                dict(env, QT_LOGGING_RULES="kwin_scripting.debug=true"))
        self._wait_window_manager("kwin", kwin)
        poll("KWin on the session bus", lambda: owns_name(env, "org.kde.KWin"))

    def _start_weston(self, env):
        need("weston", "weston")
        socket = f"wayland-musor-{os.getpid()}"
        # The headless output is sized in logical pixels; its scale makes the
        # buffers larger.
        width, height = self.screen
        # Weston 12 renamed the backend and renderer options; 10 (Debian 12)
        # knows only the old spellings.
        if major_version("weston") >= 12:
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
        self.wayland_display = env["WAYLAND_DISPLAY"] = socket
        env["QT_QPA_PLATFORM"] = "wayland"
        env["XDG_CURRENT_DESKTOP"] = "weston"

    def _start_compositor(self, name, argv, env, own_env=None):
        """Starts mutter or KWin on Wayland with a small program of ours as
        its session: started once the compositor takes clients, Xwayland
        included, it writes down the displays it was given and waits.
        own_env: what the compositor alone gets beside env."""
        report = os.path.join(self.root, "displays")
        script = os.path.join(self.root, "session")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%s %s %s\\n" "${WAYLAND_DISPLAY:--}" "${DISPLAY:--}" '
                    '"${XAUTHORITY:--}" '
                    f'> "{report}.part" && mv "{report}.part" "{report}"\n'
                    'exec sleep 86400\n')
        os.chmod(script, 0o700)
        compositor = self.procs.spawn(name, argv + [script], dict(env, **(own_env or {})))

        def reported():
            if compositor.poll() is not None:
                raise Failure(f"{name} {exit_text(compositor.returncode)}:\n"
                              + self.procs.output(name)[-4000:])
            try:
                with open(report) as f:
                    return f.read().split()
            except OSError:
                return None
        # A compositor's first start builds its caches and shaders.
        wayland, display, xauthority = poll(f"{name} to take clients", reported,
                                            timeout=3 * WAIT)
        self.wayland_display = env["WAYLAND_DISPLAY"] = wayland
        self.display = None
        env.pop("DISPLAY", None)
        env["QT_QPA_PLATFORM"] = "wayland"
        if self.x11_clients:
            if display == "-":
                raise Failure(f"{name} started no Xwayland")
            self.display = env["DISPLAY"] = display
            if xauthority != "-":
                self.xauthority = env["XAUTHORITY"] = xauthority
            env["QT_QPA_PLATFORM"] = "xcb"

    def _start_mutter(self, env):
        need("mutter", "mutter")
        width, height = self.screen
        argv = ["mutter", "--wayland", f"--wayland-display=wayland-musor-{os.getpid()}",
                "--sm-disable"]
        own = {}
        if self.nested:
            # The nested window takes the size of mutter's dummy mode.
            own["MUTTER_DEBUG_DUMMY_MODE_SPECS"] = f"{width}x{height}"
            argv += ["--nested"]
        else:
            argv += ["--headless", f"--virtual-monitor={width}x{height}"]
        if not self.x11_clients:
            argv += ["--no-x11"]
        env["XDG_CURRENT_DESKTOP"] = "GNOME"
        self._start_compositor("mutter", argv + ["--"], env, own)
        if self.x11_clients:
            # Under GNOME a program may choose Xwayland itself (ours does):
            # it is left to, as in a GNOME session.
            env.pop("QT_QPA_PLATFORM")

    def _start_kwin(self, env):
        width, height = self.screen
        kwin = kwin_wayland_program(self.root)
        session = plasma_session(kwin, env)
        argv = [kwin, f"--socket=wayland-musor-{os.getpid()}", f"--width={width}",
                f"--height={height}", "--no-lockscreen", "--no-global-shortcuts"]
        if self.nested:
            argv += [f"--x11-display={self.screen_display}"]
        else:
            argv += ["--virtual"]
        if self.x11_clients:
            argv += ["--xwayland"]
        # Its scripts' output goes to its log (see compositor_windows).
        self._start_compositor("kwin", argv, env, {"QT_LOGGING_RULES": "kwin_scripting.debug=true"})
        # The session is its programs'. KWin 6.3 itself, told of a full KDE
        # session, crashes in Qt's own KDE theme where Plasma's platform
        # theme is not installed (Qt 6.8, Debian 13).
        env.update(session)

    def start(self):
        env = self._clean_env()
        if self.x11_clients or self.nested:
            ensure_x11_sockets_folder()
        if not self.wayland:
            self._start_x(env)
        if self.session_bus:
            self._start_session_bus(env)
        accessibility_bus = self._start_accessibility(env) if self.accessibility else None
        if self.nested:
            self._start_x(env)
        starters = {(False, "openbox"): self._start_openbox,
                    (False, "mutter"): self._start_mutter_x11,
                    (False, "kwin"): self._start_kwin_x11,
                    (True, "weston"): self._start_weston,
                    (True, "mutter"): self._start_mutter,
                    (True, "kwin"): self._start_kwin}
        if self.manager is not None:
            starters[self.wayland, self.manager](env)
        if accessibility_bus is not None:
            env["AT_SPI_BUS_ADDRESS"] = accessibility_bus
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

    _KWIN_SCRIPT = """
function rect(r) { return r ? [r.x, r.y, r.width, r.height] : null; }
var list = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < list.length; ++i) {
    var w = list[i];
    print("TOKEN " + JSON.stringify({pid: w.pid, caption: w.caption,
        frame: rect(w.frameGeometry), desktop_file: w.desktopFileName,
        resource_class: String(w.resourceClass), closeable: w.closeable,
        minimizable: w.minimizable, maximizable: w.maximizable, modal: w.modal,
        no_border: w.noBorder, transient_for: w.transientFor ? w.transientFor.caption : null}));
}
print("TOKEN end");
"""

    def compositor_windows(self, pid=None):
        """The window manager's own account of the windows it shows (of one
        process, if given): for each a dict of its caption, pid, frame
        (x, y, width, height) on the screen, desktop file name, resource
        class, whether it can be closed, minimised and maximised and is
        modal, and the caption of the window it is transient for.  KWin
        gives it to a script it runs; other desktops give none (None)."""
        if self.manager != "kwin":
            return None
        token = f"musor-windows-{uuid.uuid4().hex}"
        script = os.path.join(self.root, f"{token}.js")
        with open(script, "w") as f:
            f.write(self._KWIN_SCRIPT.replace("TOKEN", token))

        def call(path, method, *args):
            reply = dbus_send(self.env, "--session", "--reply-timeout=5000",
                              "--dest=org.kde.KWin", path, method, *args, timeout=WAIT)
            if reply.returncode != 0:
                raise Failure(f"KWin: {method}: {reply.stderr.strip()}")
            return reply.stdout.split()
        number = call("/Scripting", "org.kde.kwin.Scripting.loadScript", f"string:{script}",
                      f"string:{token}")[-1]
        try:
            # KWin 5 names a script's object by its number, KWin 6 under
            # /Scripting.
            try:
                call(f"/Scripting/Script{number}", "org.kde.kwin.Script.run")
            except Failure:
                call(f"/{number}", "org.kde.kwin.Script.run")

            def told():
                lines = [line.split(token, 1)[1].strip()
                         for line in self.procs.output("kwin").splitlines() if token in line]
                return lines if "end" in lines else None
            lines = poll("KWin's script to report", told)
        finally:
            call("/Scripting", "org.kde.kwin.Scripting.unloadScript", f"string:{token}")
            os.remove(script)
        windows = [json.loads(line) for line in lines if line != "end"]
        return [w for w in windows if pid is None or w["pid"] == pid]

    def x11(self):
        if self.display is None:
            raise Failure(f"the {self.kind} desktop has no X server")
        return X11(self.display, self.xauthority)

    def close_window(self, window):
        with self.x11() as x:
            x.close_window(window)

    def screenshot(self, path):
        """A PNG of the whole screen."""
        if self.screen_display is not None:
            need("import", "imagemagick")
            subprocess.run(["import", "-display", self.screen_display, "-window", "root", path],
                           env=self.env, check=True, timeout=WAIT)
            return
        if self.kind != "weston":
            raise Failure(f"the {self.kind} desktop shows no screen to take a picture of "
                          "(run it nested)")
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
                 accessibility=args.accessibility, nested=args.nested) as desktop:
        # The command is ours, not the desktop's: in our process group, so
        # that a terminal's Ctrl-C or ctest's time-out reach it, and waited
        # for here.  It gets what a program under test gets: a Qt program
        # handed the accessibility bus's address never registers on it, and
        # a reader finds the bus over the session bus as well.
        proc = subprocess.Popen(args.command, env=desktop.program_env())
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
    run.add_argument("--nested", action="store_true",
                     help="mutter or KWin in a window on an X server of its own")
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
