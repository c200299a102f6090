#!/usr/bin/python3
"""The real musor window heard through Orca, the screen reader, and worked
with the keyboard alone, as a blind user works it.

Usage: orca_driver.py [--keep] [--beside-another-orca] --schedule FOUR-ENTRIES-FILE PATH-TO-MUSOR

A private desktop (an X server under openbox, with its own session and
accessibility buses) is started by the shared helper tools/desktop.py;
speech-dispatcher runs on it with its dummy output module, which speaks
nothing, and Orca with its debug log, in which every utterance is a line
"SPEECH OUTPUT: '...'".  The program is started in a folder of its own, and
keys are typed through XTest (xdotool): Tab through every control, Up and
Down in the counter, Space on both buttons, Down through the list, a load
without musor.txt, Return in the boxes, Enter on a button.  After each key
the utterances that must follow are awaited in the log, in order, each
within a bounded time; what the program supplies is in them: the names and
roles, the counter's value after each step, the list's lines, the boxes'
captions and texts, an error box announced as an alert and the outcome as a
dialog, and no default button in the main window.  A step whose utterances
do not come is reported with what Orca said instead, and the next step goes
on; the run fails if any did.

Orca's launcher refuses to start while another Orca runs for the same user
anywhere on the machine (it looks with pgrep -u, which reads /proc).  Where
none runs, the run's Orca is started plainly.  Where one runs, it is started
in a PID namespace of its own, whose /proc shows none of the processes
outside it (Orca has no D-Bus name of its own, and its buses are the
desktop's); where no PID namespace can be had (as root it takes the right to
make one, and where the root folder is not a mount point, as in a chroot, a
/proc that is one; as another user, a user namespace the kernel allows too),
the run is skipped, saying why.  With --beside-another-orca the run starts
another Orca first, on a bare desktop of its own, as a user's own would run
(unless one runs already), to show that the case runs beside it; that run
always needs the namespace.

A skip prints one line "skip: REASON" (scripts/test puts it into its
summary) and exits with 77, ctest's SKIP_RETURN_CODE for these cases.
"""

import argparse
import contextlib
import os
import re
import select
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import desktop as desktops  # noqa: E402  (the shared helper, found beside us)

Failure = desktops.Failure

SKIPPED = 77         # ctest's SKIP_RETURN_CODE for this case
START_WAIT = 60.0    # Orca and the program on a busy machine
SPEECH_WAIT = 10.0   # for each utterance after a key
FOCUS_WAIT = 10.0    # for the keyboard to reach the window the speech is about
POLL = 0.05

FRAME = "Form1"
TITLE = "musor"

# Orca's debug log line of one utterance; what follows the closing quote
# is the voice it was given.
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'(?=\s*(?:voice=|\{|ACSS|$))")


def log(text):
    print(f"orca: {text}", flush=True)


def said(pattern):
    """One utterance, whole, as a regular expression over the utterances
    since a key, joined by " | " with their closing periods dropped (Orca
    adds or leaves them by context and version)."""
    return re.compile(rf"(?:^|\| )(?:{pattern})(?= \||$)")


BUTTON = r"(?:push )?button"
LOAD = said(r"1\.feladat Adatok beolvasása " + BUTTON)
TALLY = said(r"2\.feladat Kilistázás " + BUTTON)
OK = said(r"OK " + BUTTON)
FRAME_SAID = said(r"Form1(?: frame)?")


def counter(value):
    # Orca 43 speaks the value before the role, later ones after it.
    return said(rf"Számláló (?:{value} spin button|spin button {value})")


def value(number):
    return said(str(number))


def list_entered(lines, orca, first=None):
    """The list's name and its size, one utterance or two.  Orca 48 keeps the
    size it read when the list was first entered (first), as Qt 6.8 tells it
    of no line added to a list: under that Orca alone that size may be heard
    instead."""
    counts = [lines] + ([first] if orca == 48 and first is not None else [])
    return said(rf"Eredmények(?: \|)? List with (?:{'|'.join(map(str, counts))}) items")


def line(station, count):
    return said(rf"{station}\.adón: {count}")


def steps(orca):
    """The keys and what must be heard after each, in order: (keys, window
    that has the keyboard when they are typed, utterances), for Orca of that
    major version.  The schedule file, four entries of stations 1, 2, 3 and
    1, is put in place by a step of its own."""
    return [
        ("Tab", FRAME, [counter(0)]),
        ("Up", FRAME, [value(1)]),
        ("Up", FRAME, [value(2)]),
        ("Down", FRAME, [value(1)]),
        ("Tab", FRAME, [TALLY]),
        # The tally of the empty table appends three lines; nothing is said.
        ("space", FRAME, []),
        ("Tab", FRAME, [list_entered(3, orca), line(1, 0)]),
        ("Down", FRAME, [line(2, 0)]),
        ("Down", FRAME, [line(3, 0)]),
        ("Tab", FRAME, [LOAD]),
        # No musor.txt: the error box.
        ("space", FRAME, [said(r"alert musor"), said("File not found"), OK]),
        ("Return", TITLE, [FRAME_SAID, LOAD]),
        ("schedule", None, []),
        # Enter on a focused button presses it too: the outcome box.
        # Orca 48 says a dialog's description a second time.
        ("Return", FRAME, [said(r"musor dialog Végig beolvastam!(?: Végig beolvastam!)?"), OK]),
        ("Return", TITLE, [FRAME_SAID, LOAD]),
        ("Tab", FRAME, [counter(4)]),
        ("Tab", FRAME, [TALLY]),
        ("space", FRAME, []),
        # The list is entered again on the line it was left on.
        ("Tab", FRAME, [list_entered(6, orca, first=3), line(3, 0)]),
        ("Down", FRAME, [line(1, 2)]),
        ("Down", FRAME, [line(2, 1)]),
        ("Down", FRAME, [line(3, 1)]),
    ]


# What Orca's launcher says, in English, when it finds another Orca.
OTHER_ORCA_RUNS = "Another screen reader process is already running"

# Never heard while the main window has the keyboard: it has no default
# button.
NOT_IN_WINDOW = re.compile(r"default", re.IGNORECASE)


def joined(utterances):
    return " | ".join(text[:-1] if text.endswith(".") else text for text in utterances)


class Speech:
    """The utterances of Orca's debug log as they are written.

    Orca writes the log through a Python file, which flushes at every line
    only when it is a terminal: the log is a pseudo-terminal, read here as it
    comes and kept in a file beside."""

    def __init__(self, keep_path):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)   # no CR LF for LF
        self.path = os.ttyname(self.slave)
        self.keep = open(keep_path, "wb")
        self.heard = []
        self.lock = threading.Lock()
        self.stopping = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        partial = b""
        while not self.stopping:
            ready, _, _ = select.select([self.master], [], [], 0.2)
            if not ready:
                continue
            try:
                data = os.read(self.master, 1 << 16)
            except OSError:
                return
            self.keep.write(data)
            lines = (partial + data).split(b"\n")
            partial = lines.pop()
            for raw in lines:
                match = SPEECH.search(raw.decode("utf-8", "replace"))
                if match:
                    with self.lock:
                        self.heard.append(match.group(1).strip())

    def close(self):
        self.stopping = True
        self.reader.join(2)
        for fd in (self.master, self.slave):
            os.close(fd)
        self.keep.close()

    def since(self, mark):
        with self.lock:
            return self.heard[mark:]

    def mark(self):
        with self.lock:
            return len(self.heard)


class Skip(Exception):
    pass


def need_tools():
    for tool, package in (("orca", "orca"), ("speech-dispatcher", "speech-dispatcher"),
                          ("xdotool", "xdotool"), ("pgrep", "procps"), ("unshare", "util-linux")):
        desktops.need(tool, package)
    for folder in ("/usr/lib/speech-dispatcher-modules",
                   f"/usr/lib/{sysconfig.get_config_var('MULTIARCH')}/speech-dispatcher-modules",
                   "/usr/libexec/speech-dispatcher-modules"):
        if os.access(os.path.join(folder, "sd_dummy"), os.X_OK):
            return
    raise Failure("speech-dispatcher's dummy output module sd_dummy not found "
                  "(Debian package speech-dispatcher)")


def own_pid_namespace():
    """The command that runs a program in a PID namespace of its own, with
    its own /proc: as root a PID namespace alone, else (or where root may
    not make one) within a user namespace of its own.  The user stays the
    same inside, as D-Bus tells its peers apart by it.  None where neither
    can be had, with what each way answered.

    By default unshare makes every mount of the new mount namespace private,
    starting at the root folder, and fails where that is not a mount point,
    as in a chroot.  Root then asks again with the mounts' propagation left
    as it is: unshare makes /proc alone private before it mounts the new one
    there, so nothing of ours reaches the mounts outside."""
    tried = []
    pid_namespace = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"]
    ways = [["--user", "--map-current-user"]]
    if os.geteuid() == 0:
        ways[:0] = [[], ["--propagation", "unchanged"]]
    for way in ways:
        argv = pid_namespace[:1] + way + pid_namespace[1:]
        probe = subprocess.run(argv + ["true"], capture_output=True, text=True, timeout=30)
        if probe.returncode == 0:
            return argv, tried
        answer = probe.stderr.strip() or desktops.exit_text(probe.returncode)
        tried.append(f"{' '.join(argv)}: {answer}")
    return None, tried


def namespace_or_skip(why):
    """The PID namespace that the run needs (why says for what), or Skip
    with what every way of making one answered."""
    argv, tried = own_pid_namespace()
    if argv is None:
        raise Skip(f"{why}; no PID namespace to hide it can be had here ({'; '.join(tried)})")
    return argv


def other_orcas():
    """The Orcas of this user that Orca's launcher finds, as it finds them."""
    return subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                          capture_output=True, text=True).stdout.split()


def orca_env(desktop, home, socket):
    """Orca's environment on that desktop: speech through our server, and
    settings of its own and no user's."""
    env = dict(desktop.env)
    env.update({
        "SPEECHD_ADDRESS": f"unix_socket:{socket}",
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "GSETTINGS_BACKEND": "memory",
        # The role names it speaks, in English whatever the machine's
        # language.
        "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "LANGUAGE": "",
    })
    return env


class Session:
    def __init__(self, desktop, other_desktop, program, schedule, root, orca, namespace):
        """other_desktop: where another Orca is started beside ours, or None;
        namespace: the command that gives ours a PID namespace, or None to
        choose when it starts."""
        self.desktop = desktop
        self.other_desktop = other_desktop
        self.schedule = schedule
        self.root = root
        self.orca_version = orca
        self.namespace = namespace
        self.failures = []
        self.speech = None
        self.other_speech = None
        self.program = program
        self.proc = None

    # ---- starting

    def start_speech(self):
        """speech-dispatcher on a socket of its own, with the dummy module
        and no sound card: ALSA's null device takes what it would play."""
        config = os.path.join(self.root, "speechd")
        os.makedirs(config)
        with open(os.path.join(config, "speechd.conf"), "w") as f:
            f.write('AddModule "dummy" "sd_dummy" ""\n'
                    'DefaultModule dummy\n'
                    'AudioOutputMethod "alsa"\n'
                    'AudioALSADevice "null"\n')
        socket = os.path.join(self.desktop.rundir, "speechd.sock")
        server = self.desktop.spawn(
            "speech-dispatcher",
            ["speech-dispatcher", "--run-single", "--timeout", "0",
             "--communication-method", "unix_socket", "--socket-path", socket,
             "--config-dir", config, "--log-dir", self.desktop.logdir],
            self.desktop.env)

        def listening():
            if server.poll() is not None:
                raise Failure(f"speech-dispatcher {desktops.exit_text(server.returncode)}:\n"
                              + self.desktop.output("speech-dispatcher")[-3000:])
            return os.path.exists(socket)
        desktops.poll("speech-dispatcher to listen", listening, timeout=START_WAIT)
        return socket

    def launch_orca(self, name, desktop, socket, prefix=()):
        """Orca on that desktop with its debug log, once it speaks: past its
        launcher, which refuses to go on where it finds another Orca."""
        home = os.path.join(self.root, name, "home")
        prefs = os.path.join(self.root, name, "prefs")
        os.makedirs(home)
        os.makedirs(prefs)
        speech = Speech(os.path.join(self.root, f"{name}-debug.out"))
        orca = desktop.spawn("orca", [*prefix, "orca", "--debug-file", speech.path,
                                      "--user-prefs", prefs], orca_env(desktop, home, socket))

        def speaking():
            if orca.poll() is not None:
                raise Failure(f"{name} {desktops.exit_text(orca.returncode)}:\n"
                              + desktop.output("orca")[-3000:])
            return speech.mark() > 0
        try:
            desktops.poll(f"the first utterance of {name}", speaking, timeout=START_WAIT)
        except Failure:
            speech.close()
            raise
        return orca, speech

    def start_other_orca(self, socket):
        """Another Orca of this user, as the user's own runs: in no namespace,
        on a bare desktop of its own; unless one runs already."""
        found = other_orcas()
        if found:
            log(f"another Orca of this user runs already (pid {', '.join(found)})")
            return
        try:
            self.other_orca, self.other_speech = self.launch_orca("other-orca",
                                                                  self.other_desktop, socket)
        except Failure:
            # It refuses to start only where it finds another Orca: one of a
            # run that started at the same time, beside which ours starts
            # just as well.
            if OTHER_ORCA_RUNS not in self.other_desktop.output("orca"):
                raise
            found = other_orcas()
            log(f"the other Orca gave way to another of this user that came up meanwhile "
                f"(pid {', '.join(found) if found else 'gone since'})")
            return
        log(f"another Orca of this user runs (pid {self.other_orca.pid})")

    def start_orca(self, socket):
        """Ours: plainly where no other Orca of this user runs, else in a PID
        namespace of its own, where Orca's launcher sees none."""
        if self.namespace is None:
            found = other_orcas()
            if found:
                log(f"another Orca of this user runs (pid {', '.join(found)}): "
                    "ours needs a PID namespace of its own")
                self.namespace = namespace_or_skip(
                    f"another Orca of this user runs (pid {', '.join(found)}), beside which "
                    "Orca's launcher refuses to start ours")
        if self.namespace is None:
            try:
                self.orca, self.speech = self.launch_orca("orca", self.desktop, socket)
                log(f"Orca started plainly, as no other Orca of this user runs: "
                    f"{self.speech.heard[0]!r}")
                return
            except Failure:
                if OTHER_ORCA_RUNS not in self.desktop.output("orca"):
                    raise
            # Another run's Orca came up between our look and the launcher's.
            found = other_orcas()
            which = f"pid {', '.join(found)}" if found else "gone since"
            log(f"Orca refused to start: another Orca of this user came up meanwhile ({which}); "
                "starting ours again, in a PID namespace of its own")
            self.namespace = namespace_or_skip(
                f"another Orca of this user came up as ours started ({which}), beside which "
                "Orca's launcher refuses to start ours")
        self.orca, self.speech = self.launch_orca("orca-in-namespace", self.desktop, socket,
                                                  self.namespace)
        log(f"Orca started in a PID namespace of its own: {self.speech.heard[0]!r}")

    def start_program(self):
        self.workdir = os.path.join(self.root, "work")
        os.makedirs(self.workdir)
        # As a user's program starts: it finds accessibility on, as the
        # desktop turned it on, and registers.
        self.proc = self.desktop.spawn("musor", [self.program], self.desktop.program_env(),
                                       cwd=self.workdir)

    # ---- the keyboard

    def focused_title(self):
        reply = subprocess.run(["xdotool", "getwindowfocus"], env=self.desktop.env,
                               capture_output=True, text=True, timeout=10)
        if reply.returncode != 0 or not reply.stdout.strip().isdigit():
            return None
        with self.desktop.x11() as x:
            return x.title(int(reply.stdout))

    def wait_keyboard(self, title):
        """Orca speaks of a window as soon as it is activated; the window
        manager hands it the keyboard a little later."""
        seen = []

        def there():
            self.alive()
            seen[:] = [self.focused_title()]
            return seen[0] == title
        try:
            desktops.poll(f"the keyboard on the window {title!r}", there, timeout=FOCUS_WAIT)
        except Failure:
            raise Failure(f"the keyboard stayed on {seen[0] if seen else None!r}, "
                          f"not on the window {title!r}")

    def key(self, name):
        subprocess.run(["xdotool", "key", name], env=self.desktop.env, check=True, timeout=10)

    def alive(self):
        if self.proc is not None and self.proc.poll() is not None:
            raise Failure(f"musor {desktops.exit_text(self.proc.returncode)}:\n"
                          + self.desktop.output("musor")[-3000:])
        if self.orca.poll() is not None:
            raise Failure(f"orca {desktops.exit_text(self.orca.returncode)}")

    # ---- hearing

    def expect(self, mark, patterns, step):
        """Waits for the utterances, in order, among those said since mark."""
        position = 0
        for pattern in patterns:
            deadline = time.monotonic() + SPEECH_WAIT
            while True:
                self.alive()
                found = pattern.search(joined(self.speech.since(mark)), position)
                if found is not None:
                    position = found.end()
                    break
                if time.monotonic() >= deadline:
                    self.failures.append(
                        f"{step}: Orca never said {pattern.pattern!r}; it said "
                        f"{self.speech.since(mark)!r}")
                    log(self.failures[-1])
                    return
                time.sleep(POLL)

    def run(self):
        socket = self.start_speech()
        if self.other_desktop is not None:
            self.start_other_orca(socket)
        self.start_orca(socket)
        mark = self.speech.mark()
        self.start_program()
        self.expect(mark, [FRAME_SAID, LOAD], "start")
        # Where each step's utterances begin, and whether the main window had
        # the keyboard for all of them (no box opened).
        segments = [(mark, True)]
        for number, (keys, window, patterns) in enumerate(steps(self.orca_version), 1):
            step = f"step {number} ({keys})"
            if keys == "schedule":
                shutil.copyfile(self.schedule, os.path.join(self.workdir, "musor.txt"))
                continue
            self.wait_keyboard(window)
            mark = self.speech.mark()
            segments.append((mark, window == FRAME and OK not in patterns))
            self.key(keys)
            self.expect(mark, patterns, step)
            log(f"{step}: heard {self.speech.since(mark)!r}")
        heard = self.speech.since(0)
        ends = [begin for begin, _ in segments[1:]] + [len(heard)]
        for (begin, in_window), end in zip(segments, ends):
            for text in heard[begin:end]:
                if in_window and NOT_IN_WINDOW.search(text):
                    self.failures.append(f"the main window spoke of a default button: {text!r}")
                    log(self.failures[-1])

    def transcript(self):
        return self.speech.since(0) if self.speech is not None else []

    def close(self):
        for speech in (self.speech, self.other_speech):
            if speech is not None:
                speech.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--keep", action="store_true",
                        help="keep the desktop's folder (logs, Orca's debug log)")
    parser.add_argument("--beside-another-orca", action="store_true",
                        help="start another Orca of this user first, on a bare desktop of its "
                             "own, and ours in a PID namespace of its own beside it")
    parser.add_argument("--schedule", required=True,
                        help="the schedule to load: four entries, of stations 1, 2, 3 and 1")
    parser.add_argument("program")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    schedule = os.path.abspath(args.schedule)
    desktops.exit_on_signals()
    root = tempfile.mkdtemp(prefix="musor-orca-")
    session = None
    try:
        need_tools()
        namespace = None
        if args.beside_another_orca:
            namespace = namespace_or_skip(
                "this case starts another Orca of this user, beside which Orca's launcher "
                "refuses to start ours")
        orca = desktops.major_version("orca")
        log(f"Orca {orca}")
        with contextlib.ExitStack() as stack:
            desktop = stack.enter_context(desktops.Desktop(
                "openbox", accessibility=True, root=os.path.join(root, "desktop")))
            other_desktop = None
            if args.beside_another_orca:
                other_desktop = stack.enter_context(desktops.Desktop(
                    "xvfb", accessibility=True, root=os.path.join(root, "other-desktop")))
            session = Session(desktop, other_desktop, program, schedule, root, orca, namespace)
            try:
                session.run()
            finally:
                stack.close()
                session.close()
            if session.failures:
                raise Failure(f"{len(session.failures)} step(s) were not heard as they should be")
        log("transcript: " + " | ".join(session.transcript()))
        log("every step was heard as it should be")
        return 0
    except Failure as failure:
        if session is not None:
            log("transcript: " + " | ".join(session.transcript()))
        print(f"orca: FAILED: {failure}", file=sys.stderr, flush=True)
        return 1
    except Skip as why:
        # One line that scripts/test finds by its prefix.
        print(f"skip: {why}", flush=True)
        return SKIPPED
    finally:
        if args.keep:
            print(f"orca: kept {root}", file=sys.stderr)
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
