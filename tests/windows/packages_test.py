#!/usr/bin/python3
"""What a Windows user gets, tried under Wine the way a user meets it.

  packages_test.py zip --zip FILE --stage DIR --source DIR --release-date YYYY-MM-DD
                       --probe EXE --work DIR
      The portable zip: its entries are the program, the sample schedule and
      the README and licence; the texts are Windows text (CR LF) and the
      README's and licence's own, the README the one for a Windows user
      (UTF-8 that Notepad reads as such, every message of the program
      explained, nothing of the repository's); the sample is kept byte for
      byte; every entry carries the release's date. Unpacked into a folder whose path
      has blanks and accented letters, the program starts there as a double
      click in Explorer starts it and reads the sample beside it.

  packages_test.py installer --setup FILE --stage DIR --version X.Y.Z
                             --other-setup FILE --other-version X.Y.Z --probe EXE
                             --fixture FILE --fonts DIR --work DIR [--case NAME]...
      The installer, silent (/S) but where it says so: it asks for no
      administrator rights; it puts the files, the Start menu entry and the
      uninstaller's entry in "Apps" where a per-user install belongs and
      nothing anywhere else; the shortcut starts the installed program in
      the user's Documents, which reads the musor.txt the user keeps there;
      the silent uninstall, as Apps runs it, followed by a restart, leaves
      the user's folders and the registry as they were, but for the files
      the user put in the install folder and in Documents, which stay.
      The Apps entry's uninstall command ends with the uninstall's status:
      0 once all is gone, 2 when it changed nothing. Both touch only what is
      theirs: a schedule, README or licence of the user's in the install
      folder (/D=, Documents and the profile folder too) stays, and so does
      the sample once the user edited it, and a folder that was there
      before, though the record is edited to claim it or is left from an
      install that made one of that name; beside a program,
      an uninstaller or a Start menu entry not of theirs they do not go.
      While the program runs from the install folder, another program holds
      the uninstaller, or another setup or uninstall runs, they change
      nothing, and say so. An install that fails halfway leaves nothing of
      it, an earlier install as it was; one over an install of the same
      version or of the other installer's keeps one entry in Apps and the
      user's files; over one recorded without digests it says what to do.
      Files of ours made read-only are replaced and removed, tried as a
      user who is not root, in a prefix of that user's own made with Wine's
      fonts from --fonts. --case NAME runs that case only (the first part
      of its tags).

WINEPREFIX names the Wine prefix: a fresh one, for the tests of what a user
installs alone. Each check prints "ok TAG" or "FAIL TAG: why"; the exit
status is 1 when any failed. Every wait is bounded.
"""

import argparse
import os
import queue
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

STEP = 120           # seconds any one Wine command may take
FILES = ("musor.exe", "musor.txt", "README.txt", "LICENSE.txt")
UNINSTALL_KEYS = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall"
TITLE = "Műsor"
PUBLISHER = "The musor authors"
# What a user adds to a schedule: one more entry.
EDIT = "2 20 30 Esti:híradó\r\n".encode("cp1250")

failures = []


def check(tag, ok, why=""):
    print(f"ok {tag}" if ok else f"FAIL {tag}: {why}", flush=True)
    if not ok:
        failures.append(tag)


class Failure(Exception):
    pass


def run_wine(args, merged):
    """Runs a Windows program under Wine and waits for it to end: the
    finished process, or Failure when it did not end in time. A Windows
    program that Wine starts takes its starter's standard error with it,
    and Wine's own (its desktop, its services, the server itself) are
    started by whichever program first needs them and then stay as long as
    the prefix runs: a command's output read through a pipe to its end
    would wait for them too, for as long as a program of the case keeps the
    prefix running. So the output goes to files, which nobody has to close,
    and what is waited for is the command itself (the uninstaller runs in
    place and ends with its work)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(["wine", *args], stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=out if merged else err)
        try:
            process.wait(timeout=STEP)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=STEP)
            raise Failure(f"wine {' '.join(args)} did not end within {STEP} s; running in the prefix: "
                          f"{', '.join(prefix_programs()) or 'nothing'}")
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(process.args, process.returncode, out.read(),
                                           None if merged else err.read())


def command_line(pid):
    """A process's command line, its arguments joined by blanks."""
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()


def prefix_programs():
    """The command lines of the Windows programs of this Wine prefix and of
    its server: what a program that did not end may wait for."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"WINEPREFIX={os.environ['WINEPREFIX']}".encode() not in f.read().split(b"\0"):
                    continue
            line = command_line(pid)
            if ".exe" in line.lower() or "wineserver" in line:
                found.append(line)
        except OSError:
            pass
    return found


def wine(*args, merged=False):
    """A Windows program's output, or Failure when its status is not 0.
    merged: its standard error goes with its output into the one pipe,
    without which Wine 10's own uninstaller, a GUI program, writes nothing."""
    done = run_wine(args, merged)
    if done.returncode != 0:
        said = (done.stderr or done.stdout).decode("utf-8", "replace").strip()
        raise Failure(f"wine {' '.join(args)} exited with status {done.returncode}: "
                      f"{said or 'it wrote nothing'}; running in the prefix: "
                      f"{', '.join(prefix_programs()) or 'nothing'}")
    return done.stdout.decode("utf-8", "replace")


def wine_status(*args):
    """A Windows program's exit status and output, its errors in it."""
    done = run_wine(args, merged=True)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def settle():
    """Waits until every Windows process of the prefix has ended and the
    registry is written to its files."""
    try:
        subprocess.run(["wineserver", "-w"], timeout=STEP, check=True)
    except subprocess.TimeoutExpired:
        raise Failure(f"the prefix's processes did not end within {STEP} s")


def probe(probe_exe, *args):
    """explorer_probe's "name: value" lines, as a dict of lists."""
    found = {}
    for line in wine(probe_exe, *args).splitlines():
        name, _, value = line.rstrip("\r").partition(": ")
        found.setdefault(name, []).append(value)
    return found


def windows_path(path):
    """The Windows name of a file of the build machine: drive Z: is its root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def is_windows_text(data, original):
    """Every line of data ends with CR LF, and its text is original's."""
    bare = data.replace(b"\r\n", b"")
    return b"\n" not in bare and b"\r" not in bare and \
        data.replace(b"\r\n", b"\n") == original.replace(b"\r\n", b"\n")


def check_started(tag, run, program, box_text):
    """The probe's report of a program opened and worked: the program named,
    the box it showed, its exit status 0."""
    check(f"{tag}.program", run.get("program") == [program],
          f"the window came from {run.get('program')}, not {program}")
    check(f"{tag}.box", box_text in run.get("box", []),
          f"the box said {run.get('box')}, not {box_text!r}")
    check(f"{tag}.exit", run.get("exit") == ["0"], f"exit status {run.get('exit')}")


# ------------------------------------------------------------------- the zip

def test_zip(args):
    package = os.path.splitext(os.path.basename(args.zip))[0]
    source = {
        "README.txt": open(os.path.join(args.source, "packaging", "windows", "README.txt"), "rb").read(),
        "LICENSE.txt": open(os.path.join(args.source, "LICENSE"), "rb").read(),
    }
    released = tuple(int(part) for part in args.release_date.split("-")) + (0, 0, 0)
    with zipfile.ZipFile(args.zip) as archive:
        names = archive.namelist()
        check("zip.entries", sorted(names) == sorted(f"{package}/{name}" for name in FILES),
              f"holds {names}")
        entries = {name.partition("/")[2]: archive.read(name) for name in names}
        dates = {info.filename: info.date_time for info in archive.infolist()}
        # (tag, entry, whether it is right)
        rows = [
            # UTF-8 with the byte order mark, which Notepad reads as UTF-8.
            ("zip.readme_is_windows_text", "README.txt",
             lambda data: data.startswith(BOM) and is_windows_text(data[len(BOM):], source["README.txt"])),
            ("zip.licence_is_windows_text", "LICENSE.txt",
             lambda data: is_windows_text(data, source["LICENSE.txt"])),
            # Windows-1250 with CR LF already: neither re-encoded nor re-ended.
            ("zip.sample_as_it_is", "musor.txt",
             lambda data: data == open(os.path.join(args.source, "examples", "musor.txt"),
                                       "rb").read()),
            ("zip.program_stripped_build", "musor.exe",
             lambda data: data == staged(args, "musor.exe")),
        ]
        for tag, entry, right in rows:
            check(tag, entry in entries and right(entries[entry]), f"{entry} is not as it should be")
        check("zip.release_date", set(dates.values()) == {released},
              f"dated {sorted(set(dates.values()))}, not {released}")
        check_readme(entries.get("README.txt", b""))

        # Where a user might unpack it: blanks and accented letters.
        folder = os.path.join(args.work, "Letöltött programok")
        shutil.rmtree(folder, ignore_errors=True)
        archive.extractall(folder)
    unpacked = os.path.join(folder, package)
    program = windows_path(os.path.join(unpacked, "musor.exe"))
    run = probe(args.probe, "open", program, program, windows_path(unpacked))
    check_started("zip.runs_unpacked", run, program, "Végig beolvastam!")
    settle()


# What the README of the zip and the install folder tells a Windows user, in
# Hungarian and in English: (tag, a text it must hold). Each message the
# program can show is explained there.
README_TELLS = [
    ("readme.message_all_read", "Végig beolvastam!"),
    ("readme.message_count_differs", "Hiba történt!"),
    ("readme.message_not_found", "File not found."),
    ("readme.message_bad_path", "Invalid filename."),
    ("readme.message_too_many_files", "Too many open files."),
    ("readme.message_access_denied", "File access denied."),
    ("readme.message_bad_number", "Invalid numeric input."),
    ("readme.message_held_open", "I/O error 32."),
    ("readme.where_hungarian", "Dokumentumok"),
    ("readme.where_english", "Documents"),
    ("readme.beside_the_program", "musor.exe"),
    ("readme.remove_hungarian", "Gépház > Alkalmazások"),
    ("readme.remove_english", "Settings > Apps"),
    ("readme.remove_the_zip", "delete its folder"),
    ("readme.format_example", "1 12 30 Kovács Piroska:Reggeli krónika"),
]
# What is the repository's and means nothing to someone who unpacked the
# zip: (tag, a text it must not hold).
README_LEAVES_OUT = [
    ("readme.no_markdown_code", "```"),
    ("readme.no_markdown_links", "]("),
    ("readme.no_developer_scripts", "scripts/"),
    ("readme.no_docs_folder", "docs/"),
    ("readme.no_debian_install", "apt install"),
]
BOM = b"\xef\xbb\xbf"


def check_readme(data):
    """The README a Windows user gets says what the program does for them,
    in text Notepad shows as it is, and nothing of the repository's."""
    try:
        text = data[len(BOM):].decode("utf-8")
    except UnicodeDecodeError as error:
        check("readme.utf8", False, str(error))
        return
    for tag, needle in README_TELLS:
        check(tag, needle in text, f"the README does not say {needle!r}")
    for tag, needle in README_LEAVES_OUT:
        check(tag, needle not in text, f"the README holds {needle!r}")


# ------------------------------------------------------------- the installer

def read_key(key, where):
    """One key's values as reg export writes them: {name: value}, a quoted
    string's value unescaped, any other as its text in the file; None when
    there is no such key."""
    out = os.path.join(where, "export.reg")
    status, _ = wine_status("reg", "export", key, out, "/y")
    if status != 0:
        return None
    with open(out, "rb") as f:
        text = f.read().decode("utf-16")
    os.remove(out)
    values = {}
    for line in text.splitlines():
        name, equals, value = line.partition("=")
        if equals and name.startswith('"'):
            if value.startswith('"') and value.endswith('"'):
                value = value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
            values[name.strip('"')] = value
    return values


def read_registry(prefix):
    """The current user's registry and the machine's software keys, from the
    files Wine keeps them in (written by its server when it ends), as
    {(file, key): its value lines}; the times Wine notes beside each key
    left out. The machine's other keys are the system's own state (devices,
    services, boot counts), which Windows and Wine rewrite on their own."""
    registry = {}
    for name, keep in (("user.reg", ""), ("system.reg", "[Software\\\\")):
        with open(os.path.join(prefix, name), encoding="utf-8", errors="surrogateescape") as f:
            lines = None
            for line in f:
                line = line.rstrip("\n")
                if line.startswith("["):
                    key = line.rpartition("]")[0] + "]"
                    lines = registry.setdefault((name, key), []) if key.startswith(keep) else None
                elif lines is not None and line and not line.startswith("#"):
                    lines.append(line)
    return registry


def drive_files(drive_c, temp, times=False):
    """Every file and folder of drive C: with each file's size, and with its
    time of change when times. Of the temporary folder only the files count:
    the uninstaller moves its own file there, which Windows deletes at the
    next start (an older one went on from a copy of itself there, in a
    folder of its own), and a folder there is left to the cleaning of that
    folder."""
    files = set()
    for top, dirs, names in os.walk(drive_c):
        if os.path.commonpath([top, temp]) != temp:
            for name in dirs:
                files.add((os.path.relpath(os.path.join(top, name), drive_c), "dir"))
        for name in names:
            path = os.path.join(top, name)
            info = os.lstat(path)
            files.add((os.path.relpath(path, drive_c), info.st_size,
                       *((info.st_mtime_ns,) if times else ())))
    return files


def snapshot(prefix, temp):
    """What an install may change: drive C: (drive_files) and the registry
    (read_registry), once every program of the prefix has ended."""
    settle()
    return drive_files(os.path.join(prefix, "drive_c"), temp), read_registry(prefix)


def asks_no_elevation(exe):
    """The program's manifest runs it with the rights of whoever starts it."""
    with open(exe, "rb") as f:
        return b'<requestedExecutionLevel level="asInvoker"' in f.read()


def version_string(exe, name):
    """The value of NAME in the first string table of EXE's version
    resource, or None."""
    with open(exe, "rb") as f:
        data = f.read()
    key = (name + "\0").encode("utf-16-le")
    at = data.find(key)
    while at > 0 and at % 2:
        at = data.find(key, at + 1)
    if at < 6:
        return None
    # A String entry: its length, its value's length in characters and its
    # type, the key, and the value after the key on a four-byte boundary.
    start = at - 6
    _, length, _ = struct.unpack_from("<HHH", data, start)
    value = start + ((6 + len(key) + 3) & ~3)
    return data[value:value + 2 * length].decode("utf-16-le").rstrip("\0")


# The keys Wine's crash handler writes when one of Wine's own programs
# crashes (its debugger's settings and its console's): never the doing of
# a setup or an uninstaller, whose own crash their exit status shows. Seen
# once in five Windows stages under Wine 10, in a row whose every command
# ended with status 0.
WINE_CRASH_KEYS = {("user.reg", "[Console]"), ("user.reg", "[Software\\\\Wine\\\\WineDbg]")}
crash_said = False


def registry_changes(before, after):
    """The keys added, removed or changed between two registries, but for
    those of Wine's crash handler, which are said once instead."""
    global crash_said
    changed = {key for key in set(before) | set(after) if before.get(key) != after.get(key)}
    if changed & WINE_CRASH_KEYS and not crash_said:
        crash_said = True
        print(f"note: one of Wine's own programs crashed: its crash handler wrote "
              f"{', '.join(sorted(key for _, key in changed & WINE_CRASH_KEYS))}", flush=True)
    return changed - WINE_CRASH_KEYS


def wine_key(key):
    """The name of a key of the current user as Wine's user.reg has it."""
    return ("user.reg", "[" + key.partition("\\")[2].replace("\\", "\\\\") + "]")


def staged(args, name):
    """The bytes of a file of the package as built (--stage)."""
    with open(os.path.join(args.stage, name), "rb") as f:
        return f.read()


def check_state(tag, before, after, new=()):
    """after is before with the files and folders new (paths relative to
    drive C:) added, and nothing else changed."""
    new = set(new)
    added = {path for path, _ in after[0] - before[0]}
    gone = before[0] - after[0]
    changed = registry_changes(before[1], after[1])
    check(tag, added == new and not gone and not changed,
          f"added {sorted(added - new)}, missing {sorted(new - added)}, "
          f"removed or changed {sorted(gone)}, changed keys {sorted(changed)}")


def wine_text(escaped):
    """A string as Wine's debug output writes it, unescaped."""
    special = {"n": "\n", "r": "\r", "t": "\t"}
    return re.sub(r"\\(?:([0-9a-fA-F]{4})|(.))",
                  lambda m: chr(int(m.group(1), 16)) if m.group(1)
                  else special.get(m.group(2), m.group(2)), escaped)


class Machine:
    """The Wine prefix as a user's machine, and the places of an install."""

    def __init__(self, args):
        self.prefix = os.environ["WINEPREFIX"]
        self.drive_c = os.path.join(self.prefix, "drive_c")
        users = os.path.join(self.drive_c, "users")
        user = next(name for name in os.listdir(users) if name != "Public")
        self.profile = f"C:\\users\\{user}"
        self.programs = self.profile + r"\AppData\Local\Programs"
        self.install_dir = self.programs + r"\musor"
        self.program = self.install_dir + r"\musor.exe"
        self.uninstaller = self.install_dir + r"\uninstall.exe"
        self.menu = self.profile + r"\AppData\Roaming\Microsoft\Windows\Start Menu\Programs"
        self.shortcut = self.menu + f"\\{TITLE}.lnk"
        self.documents = self.profile + r"\Documents"
        # A folder of the user's own, one name with an accented letter.
        self.user_folder = self.documents + r"\Műsor"
        self.key = UNINSTALL_KEYS + r"\musor"
        self.work = args.work
        os.makedirs(self.work, exist_ok=True)
        self.temp = self.unix(wine("cmd", "/c", "echo %TEMP%").strip())

    def unix(self, path):
        return os.path.join(self.drive_c, *path[3:].split("\\"))

    def rel(self, path):
        return os.path.relpath(self.unix(path), self.drive_c)

    def read(self, path):
        with open(self.unix(path), "rb") as f:
            return f.read()

    def write(self, path, data):
        os.makedirs(os.path.dirname(self.unix(path)), exist_ok=True)
        with open(self.unix(path), "wb") as f:
            f.write(data)

    def state(self):
        return snapshot(self.prefix, self.temp)

    def files(self):
        """drive_files with each file's time of change, but for the
        temporary folder, without waiting for the programs of the prefix:
        what a program running through the case leaves alone. A file
        written again has a new time even when its bytes are the same. (The
        temporary folder holds the uninstaller's file until the next
        start.)"""
        return {entry for entry in drive_files(self.drive_c, self.temp, times=True)
                if os.path.commonpath([os.path.join(self.drive_c, entry[0]), self.temp]) != self.temp}

    def check_unchanged(self, tag, files):
        """No file or folder changed since files (self.files())."""
        now = self.files()
        check(tag, now == files,
              f"added or written {sorted(now - files)}, removed or written {sorted(files - now)}")

    def entry(self):
        return read_key(self.key, self.work)

    def listed(self):
        """The lines of Wine's list of programs that are the program's."""
        return [line for line in wine("uninstaller", "--list", merged=True).splitlines()
                if line.startswith("musor|||")]

    def quiet_uninstall(self):
        """The silent uninstall command of the Apps entry, as the program
        and its arguments: a quoted program, then its arguments, the last of
        them _?=FOLDER, which takes the rest of the line whatever it holds."""
        quiet = (self.entry() or {}).get("QuietUninstallString", "")
        found = re.fullmatch(r'"([^"]+)"(.*)', quiet)
        if not found:
            raise Failure(f"no quiet uninstall command to run: {quiet!r}")
        rest, folder, path = found.group(2).partition(" _?=")
        if " " in path:
            raise Failure(f"the test cannot pass a folder with blanks through wine: {quiet!r}")
        return [found.group(1), *rest.split(), *([folder.strip() + path] if folder else [])]

    def uninstall(self):
        """The silent uninstall, as a deployment tool runs it: the Apps
        entry's command, whose status must say it removed all; then a
        restart."""
        wine(*self.quiet_uninstall())
        settle()
        wine("wineboot", "-r")

    def made_folders(self, before):
        """The folders an install into the usual place makes beyond its own,
        from before (a state()): the Programs folder where it was not there."""
        return [] if (self.rel(self.programs), "dir") in before[0] else [self.programs]

    def tidy(self, before, *mine):
        """Brings the prefix back to before for the next case, whatever this
        one left: removes the files and folders mine (the user's, made by
        the case), the install folders and the Start menu entry, and the
        Apps entry and keys that were not there."""
        for path in (*mine, self.install_dir, self.user_folder, self.shortcut):
            path = self.unix(path)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            elif os.path.lexists(path):
                os.remove(path)
        programs = self.unix(self.programs)
        if self.made_folders(before) and os.path.isdir(programs) and not os.listdir(programs):
            os.rmdir(programs)
        for key in (self.key, UNINSTALL_KEYS):
            if wine_key(key) not in before[1]:
                wine_status("reg", "delete", key, "/f")
        settle()


def running_programs():
    """The prefix's programs by the last part of their command lines."""
    return {line.rpartition("\\")[2].lower() for line in prefix_programs()}


def detach_services():
    """Starts Wine's service manager and its RPC service, which a setup
    needs for its shortcut, with their output detached, while another
    program keeps the prefix running (see Running)."""
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    try:
        # Its status says whether it started the service or found it
        # started; what counts is that it runs.
        subprocess.run(["wine", "net", "start", "RpcSs"], timeout=STEP, **quiet)
    except subprocess.TimeoutExpired:
        raise Failure(f"wine net start RpcSs did not end within {STEP} s")
    deadline = time.monotonic() + STEP
    while not {"services.exe", "rpcss.exe"} <= running_programs():
        if time.monotonic() > deadline:
            raise Failure(f"Wine's services were not running within {STEP} s: "
                          f"{sorted(running_programs())}")
        time.sleep(0.05)


class Running:
    """The installed program, started as the Start menu starts it (in
    Documents) and running until end(); running once Wine has mapped its
    file, which is what holds the file against writing, and Wine's desktop
    (explorer.exe /desktop) and its services (services.exe and the RPC
    service, rpcss.exe) are up. A program Wine starts takes the standard
    error of the program that started it, and these stay as long as the
    prefix runs, which this program keeps it doing. The first program that
    needs a window starts the desktop, and the first that needs COM (a
    setup does, for its shortcut) starts the service manager and the RPC
    service, each as it comes: started by a command whose trace of boxes is
    read through a pipe to its end (answer_box, Watched), they would keep it
    from ending (the command gone, its pipe still open). So they are started
    here, with their output detached; run_wine needs no pipe."""

    def __init__(self, machine, program):
        quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                 "stderr": subprocess.DEVNULL}
        self.process = subprocess.Popen(["wine", program], cwd=machine.unix(machine.documents),
                                        **quiet)
        image = os.path.realpath(machine.unix(program))
        self.wait_until(program, lambda: self.maps(image) and
                        "explorer.exe /desktop" in running_programs())
        try:
            detach_services()
        except Failure:
            self.end()
            raise

    def wait_until(self, program, ready):
        deadline = time.monotonic() + STEP
        while not ready():
            if self.process.poll() is not None:
                raise Failure(f"{program} ended with status {self.process.returncode} at its start")
            if time.monotonic() > deadline:
                self.end()
                raise Failure(f"{program}, Wine's desktop and its services were not running "
                              f"within {STEP} s: {sorted(running_programs())}")
            time.sleep(0.05)

    def maps(self, image):
        try:
            with open(f"/proc/{self.process.pid}/maps") as f:
                return any(line.rstrip("\n").endswith(" " + image) for line in f)
        except FileNotFoundError:
            return False

    def end(self):
        self.process.kill()
        self.process.wait(timeout=STEP)


class Watched:
    """A Windows program run with Wine's trace of CHANNELS on (its own
    messages, with the process each comes from), whose trace lines a case
    waits for while it runs."""

    def __init__(self, command, channels):
        env = dict(os.environ, WINEDEBUG=f"-all,+pid,{channels}")
        self.command = command
        self.process = subprocess.Popen(["wine", *command], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stderr:
            self.lines.put(line.decode("utf-8", "replace").rstrip("\n"))
        self.lines.put(None)

    def next_line(self):
        try:
            return self.lines.get(timeout=max(0.0, self.deadline - time.monotonic()))
        except queue.Empty:
            self.process.kill()
            raise Failure(f"wine {' '.join(self.command)} neither showed what was awaited "
                          f"nor ended within {STEP} s")

    def wait_for(self, pattern):
        """The first trace line that matches pattern, or None when the
        program ended first."""
        self.deadline = time.monotonic() + STEP
        while (line := self.next_line()) is not None:
            if found := re.search(pattern, line):
                return found
        return None

    def box(self):
        """The text of the message box it shows, and the process it is in
        (None when it ended with none): from Wine's trace of message
        boxes."""
        box = self.wait_for(r"([0-9a-f]+):[0-9a-f]+:trace:msgbox:MSGBOX_OnInit L\"(.*)\"$")
        return (wine_text(box.group(2)), int(box.group(1), 16)) if box else (None, None)

    def end(self, pid=None, force=False):
        """Ends it (the process pid of it, as a box's close button does, or
        by force) and waits for it and what it started: its exit status."""
        if pid is not None:
            wine("taskkill", *(["/f"] if force else []), "/pid", str(pid))
        self.deadline = time.monotonic() + STEP
        while self.next_line() is not None:
            pass
        return self.process.wait(timeout=STEP)


def answer_box(*command):
    """Runs a Windows program that shows a message box before it changes
    anything, waits for the box, closes it as its close button does (a
    Retry/Cancel box's answer is then Cancel) and waits for the program and
    what it started: the box's text (None when none came) and the exit
    status."""
    watched = Watched(command, "+msgbox")
    text, pid = watched.box()
    return text, watched.end(pid)


def test_fresh(m, args, before):
    """Into a new user's profile, and out again."""
    # A new user's profile has no folder for programs of its own yet, which
    # the install then makes and the uninstall removes again.
    made = m.made_folders(before)

    check("installer.asks_no_elevation", asks_no_elevation(args.setup),
          "the installer asks for more than the user's rights")
    wine(args.setup, "/S")
    files_installed, registry_installed = m.state()

    # Where every file belongs, and nothing else.
    stage = {name: staged(args, name) for name in FILES}
    expected = {m.rel(path) for path in (
        *made, m.install_dir, m.uninstaller, m.shortcut, *(m.install_dir + "\\" + name for name in FILES))}
    added = {path for path, _ in files_installed - before[0]}
    check("install.files_where_they_belong", added == expected,
          f"added {sorted(added - expected)}, missing {sorted(expected - added)}")
    check("install.nothing_else_changed", before[0] <= files_installed,
          f"changed or removed {sorted(before[0] - files_installed)}")
    for name in FILES:
        check(f"install.{name}_as_packed", m.read(m.install_dir + "\\" + name) == stage[name],
              f"{name} differs from the package's")
    check("uninstaller.asks_no_elevation", asks_no_elevation(m.unix(m.uninstaller)),
          "the uninstaller asks for more than the user's rights")

    # The Start menu entry: the installed program, started in Documents.
    link = probe(args.probe, "shortcut", m.shortcut)
    rows = [
        ("shortcut.target", "target", m.program),
        ("shortcut.no_arguments", "arguments", ""),
        ("shortcut.working_folder_documents", "folder", m.documents),
    ]
    for tag, name, value in rows:
        check(tag, link.get(name) == [value], f"{name} is {link.get(name)}, not {value!r}")

    # The entry in Apps, in the user's part of the registry only.
    size = sum(os.path.getsize(m.unix(m.install_dir + "\\" + name))
               for name in (*FILES, "uninstall.exe")) // 1024
    entry = m.entry() or {}
    rows = [
        ("apps.name", "DisplayName", TITLE),
        ("apps.version", "DisplayVersion", args.version),
        ("apps.publisher", "Publisher", PUBLISHER),
        ("apps.icon_of_the_program", "DisplayIcon", m.program),
        ("apps.install_folder", "InstallLocation", m.install_dir),
        # In place (_?=), so that the command's status is the uninstall's.
        ("apps.uninstall", "UninstallString", f'"{m.uninstaller}" _?={m.install_dir}'),
        ("apps.silent_uninstall", "QuietUninstallString", f'"{m.uninstaller}" /S _?={m.install_dir}'),
        ("apps.no_modify", "NoModify", "dword:00000001"),
        ("apps.no_repair", "NoRepair", "dword:00000001"),
    ]
    for tag, name, value in rows:
        check(tag, entry.get(name) == value, f"{name} is {entry.get(name)!r}, not {value!r}")
    estimated = int(entry.get("EstimatedSize", "dword:0").partition(":")[2], 16)
    check("apps.size_in_kib", abs(estimated - size) <= 1,
          f"EstimatedSize {estimated} KiB, the folder holds {size} KiB")
    changed = registry_changes(before[1], registry_installed)
    check("apps.only_its_entry",
          changed <= {wine_key(m.key), wine_key(UNINSTALL_KEYS)} and wine_key(m.key) in changed,
          f"changed {sorted(changed)}")
    listed = m.listed()
    check("apps.listed", len(listed) == 1, f"Wine's list of programs has {listed}")

    # Started from the Start menu: the installed program, reading Documents.
    run = probe(args.probe, "open", m.shortcut, m.program)
    check_started("shortcut.starts", run, m.program, "Hiba történt!")

    # A file the user put in the install folder stays, and so its folder.
    note = m.install_dir + r"\jegyzet.txt"
    m.write(note, b"mine\r\n")
    status, output = wine_status(*m.quiet_uninstall())
    check("uninstall.status_0", status == 0, f"exit status {status}: {output.strip()}")
    settle()
    wine("wineboot", "-r")
    files_after, registry_after = m.state()
    kept = {m.rel(path) for path in (*made, m.install_dir, note)}
    left = {path for path, _ in files_after - before[0]}
    gone = before[0] - files_after
    check("uninstall.removes_what_it_installed", left == kept,
          f"left {sorted(left - kept)}, removed the user's {sorted(kept - left)}")
    check("uninstall.removes_nothing_else", not gone, f"removed or changed {sorted(gone)}")
    check("uninstall.keeps_documents", m.read(m.documents + r"\musor.txt") == args.schedule,
          "the user's musor.txt in Documents changed")
    changed = registry_changes(before[1], registry_after)
    check("uninstall.registry_as_before", not changed, f"left changed {sorted(changed)}")
    m.tidy(before, note)


def test_folders(m, args, before):
    """The folders the install made go with the uninstall, after an
    upgrade too, which carries the record over; the user's Programs
    folder, there before, stays (other installers share it); and a folder
    above those the install made stays though the record is edited to say
    the install made it too, or is left from an earlier install that made
    a folder of that name, made again since."""
    # (tag, whether Programs is there before the install, the /D= folder or
    # None, a folder of the user's, empty, made before, or None, the folder
    # the record is then edited to say the install made, or None, and the
    # installer of an install before it in that folder, or None)
    a = m.documents + r"\a"
    rows = [
        ("folders.made_ones_go", False, None, None, None, None),
        ("folders.programs_there_before_stays", True, None, None, None, None),
        ("folders.made_ones_go_after_an_upgrade", False, None, None, None, args.other_setup),
        ("folders.above_the_made_ones_stay.users_folder", True, a + r"\b\c", a, a, None),
        # Documents is empty here but for what the install puts in it.
        ("folders.above_the_made_ones_stay.documents", True, a + r"\b", None, m.documents, None),
    ]
    schedule = m.documents + r"\musor.txt"
    aside = os.path.join(m.work, "musor.txt")
    for tag, there, folder, users, claimed, first in rows:
        if there:
            os.makedirs(m.unix(m.programs), exist_ok=True)
        if users:
            os.makedirs(m.unix(users), exist_ok=True)
        if claimed == m.documents:
            shutil.move(m.unix(schedule), aside)
        try:
            start = m.state()
            for setup in (first, args.setup) if first else (args.setup,):
                wine(setup, "/S", *(["/D=" + folder] if folder else []))
            if claimed:
                wine("reg", "add", m.key, "/v", "MadeFolder", "/t", "REG_SZ", "/d", claimed, "/f")
            m.uninstall()
            after = m.state()
        finally:
            if claimed == m.documents:
                os.makedirs(m.unix(m.documents), exist_ok=True)
                shutil.move(aside, m.unix(schedule))
        if not claimed:
            check_state(tag, start, after)
        else:
            # The edited record no longer shows which folders the install
            # made: those may stay, but every other folder stays.
            made = set()
            while folder.lower() != (users or m.documents).lower():
                made.add(m.rel(folder))
                folder = folder.rpartition("\\")[0]
            added = {path for path, _ in after[0] - start[0]}
            gone = start[0] - after[0]
            changed = registry_changes(start[1], after[1])
            check(tag, not gone and added <= made and not changed,
                  f"removed {sorted(gone)}, left {sorted(added - made)}, changed keys {sorted(changed)}")
        m.tidy(before, a)

    # An install into a folder of a name an earlier install made, made again
    # since by the user, over that install's record: the earlier install's
    # folders were removed by hand, its Apps entry left. The one made again
    # is made while the other still is, as Linux may give a removed folder's
    # number (Wine's file index) to the next one made.
    start = m.state()
    wine(args.setup, "/S", "/D=" + a + r"\b")
    shutil.move(m.unix(a), m.unix(a + "-old"))
    os.makedirs(m.unix(a))
    shutil.rmtree(m.unix(a + "-old"))
    os.remove(m.unix(m.shortcut))
    wine(args.setup, "/S", "/D=" + a + r"\b")
    m.uninstall()
    check_state("folders.made_again_stays", start, m.state(), {m.rel(a)})
    m.tidy(before, a)


def test_edited_sample(m, args, before):
    """A sample the user edited is the user's: the uninstall leaves it."""
    wine(args.setup, "/S")
    sample = m.install_dir + r"\musor.txt"
    edited = m.read(sample) + EDIT
    m.write(sample, edited)
    m.uninstall()
    made = m.made_folders(before)
    check("sample.edited_stays", os.path.isfile(m.unix(sample)) and m.read(sample) == edited,
          "the edited musor.txt is gone or changed")
    check_state("sample.the_rest_goes", before, m.state(),
                {m.rel(path) for path in (*made, m.install_dir, sample)})
    m.tidy(before)


def test_user_folder(m, args, before):
    """Into a folder of the user's that holds a schedule, a README and a
    licence of the user's (/D=): those stay through the install and the
    uninstall, and the install's own are not copied there. So too in
    Documents itself and in the user's profile folder, which the uninstall
    leaves."""
    mine = {
        "musor.txt": args.schedule,
        "README.txt": "Saját jegyzetek\r\n".encode("cp1250"),
        "LICENSE.txt": b"Mine\r\n",
    }
    # (tag, the /D= folder)
    rows = [
        ("user_folder", m.user_folder),
        ("documents", m.documents),
        ("profile", m.profile),
    ]
    for tag, folder in rows:
        # The user's schedule in Documents is there already.
        written = [folder + "\\" + name for name in mine
                   if not os.path.exists(m.unix(folder + "\\" + name))]
        for name, data in mine.items():
            m.write(folder + "\\" + name, data)
        start = m.state()
        status, output = wine_status(args.setup, "/S", "/D=" + folder)
        check(f"{tag}.installed", status == 0, f"exit status {status}: {output.strip()}")
        for name, data in mine.items():
            check(f"{tag}.keeps_their_{name}", m.read(folder + "\\" + name) == data,
                  f"the user's {name} was replaced")
        program = folder + r"\musor.exe"
        entry = m.entry() or {}
        check(f"{tag}.program_installed",
              os.path.isfile(m.unix(program)) and m.read(program) == staged(args, "musor.exe")
              and os.path.isfile(m.unix(folder + r"\uninstall.exe"))
              and entry.get("InstallLocation") == folder,
              f"the program, its uninstaller or its entry (at {entry.get('InstallLocation')}) is missing")
        m.uninstall()
        for name, data in mine.items():
            path = m.unix(folder + "\\" + name)
            check(f"{tag}.uninstall_keeps_their_{name}",
                  os.path.isfile(path) and open(path, "rb").read() == data,
                  f"the user's {name} is gone or changed")
        check_state(f"{tag}.uninstall_removes_the_rest", start, m.state())
        m.tidy(before, *written)

def test_foreign(m, args, before):
    """Beside a program, an uninstaller or a Start menu entry that no install
    of ours made, the install does not go: it exits with a status that is
    not 0 and changes nothing."""
    # (tag, the file not of ours, its content, the /D= folder or None)
    rows = [
        ("foreign.program", m.user_folder + r"\musor.exe",
         staged(args, "musor.exe"), m.user_folder),
        ("foreign.uninstaller", m.user_folder + r"\uninstall.exe", b"MZ another program's", m.user_folder),
        ("foreign.start_menu_entry", m.shortcut, b"a shortcut of the user's", None),
    ]
    for tag, path, data, folder in rows:
        m.write(path, data)
        start = m.state()
        status, output = wine_status(args.setup, "/S", *(["/D=" + folder] if folder else []))
        check(f"{tag}.refused", status != 0, f"exit status {status}")
        check_state(f"{tag}.nothing_changed", start, m.state())
        check(f"{tag}.kept", m.read(path) == data, f"{path} was replaced")
        m.tidy(before, path)


def test_running(m, args, before):
    """While the program runs from the install folder, neither an install
    over it nor the uninstall changes anything: silently they exit with
    status 2, interactively they say so first."""
    wine(args.setup, "/S")
    start = m.state()
    program = Running(m, m.program)
    try:
        # (tag, the command)
        rows = [
            ("running.install_silent", [args.setup, "/S"]),
            ("running.uninstall_silent", [m.uninstaller, "/S", "_?=" + m.install_dir]),
            # As a deployment tool runs it: the Apps entry's command.
            ("running.uninstall_as_apps", m.quiet_uninstall()),
        ]
        files = m.files()
        for tag, command in rows:
            status, output = wine_status(*command)
            check(f"{tag}.refused", status == 2, f"exit status {status}")
            m.check_unchanged(f"{tag}.changes_nothing", files)
        # (tag, the command)
        rows = [
            ("running.install_box", [args.setup]),
            ("running.uninstall_box", [m.uninstaller, "_?=" + m.install_dir]),
        ]
        says = f"{TITLE} is running from {m.install_dir}, or another program holds "
        for tag, command in rows:
            text, status = answer_box(*command)
            check(f"{tag}_says_so", text is not None and text.startswith(says),
                  f"the box said {text!r}")
            m.check_unchanged(f"{tag}_changes_nothing", files)
            check(f"{tag}_cancelled", status == 2, f"exit status {status}")
    finally:
        program.end()
    settle()
    wine("wineboot", "-r")
    check_state("running.registry_as_before", start, m.state())
    m.uninstall()
    check_state("running.uninstall_once_it_ends", before, m.state())
    m.tidy(before)

def test_half(m, args, before):
    """An install that fails halfway, when it cannot make its Start menu
    entry after its files are in place, leaves nothing of it: into a new
    folder nothing at all, over an earlier install (of the other version,
    every file of which differs) that install as it was, its record too,
    which then uninstalls."""
    menu = m.unix(m.menu)
    aside = os.path.join(m.work, "Start menu programs")
    # (tag, the installer of the earlier install, or None)
    rows = [
        ("half.fresh", None),
        ("half.upgrade", args.other_setup),
    ]
    for tag, first in rows:
        if first:
            wine(first, "/S")
        shutil.rmtree(aside, ignore_errors=True)
        shutil.move(menu, aside)
        try:
            with open(menu, "wb") as f:
                f.write(b"a file where the Start menu's folder was\r\n")
            start = m.state()
            status, output = wine_status(args.setup, "/S")
            after = m.state()
        finally:
            os.remove(menu)
            shutil.move(aside, menu)
        check(f"{tag}.refused", status == 2, f"exit status {status}")
        check_state(f"{tag}.nothing_left", start, after)
        if first:
            m.uninstall()
            check_state(f"{tag}.earlier_uninstalls", before, m.state())
        m.tidy(before)

def test_reinstall(m, args, before):
    """An install over an install, of the same version or another one, keeps
    one entry in Apps and the user's files, and replaces its own."""
    stage = {name: staged(args, name) for name in FILES}
    sample = m.install_dir + r"\musor.txt"
    note = m.install_dir + r"\jegyzet.txt"
    made = m.made_folders(before)
    # (tag, the installer the first install runs, its version)
    rows = [
        ("reinstall.same", args.setup, args.version),
        ("reinstall.other", args.other_setup, args.other_version),
    ]
    for tag, first, version in rows:
        wine(first, "/S")
        entry = m.entry() or {}
        check(f"{tag}.first_installed", entry.get("DisplayVersion") == version,
              f"the entry's version is {entry.get('DisplayVersion')!r}")
        if first != args.setup:
            # So that an install over it that left one out would show.
            same = [name for name in FILES if m.read(m.install_dir + "\\" + name) == stage[name]]
            check(f"{tag}.every_file_differs", not same, f"the same in both: {same}")
        edited = m.read(sample) + EDIT
        m.write(sample, edited)
        m.write(note, b"mine\r\n")
        status, output = wine_status(args.setup, "/S")
        check(f"{tag}.installed", status == 0, f"exit status {status}: {output.strip()}")
        entry = m.entry() or {}
        listed = m.listed()
        check(f"{tag}.one_apps_entry", len(listed) == 1 and entry.get("DisplayVersion") == args.version,
              f"Wine lists {listed}; the entry's version is {entry.get('DisplayVersion')!r}")
        check(f"{tag}.keeps_edited_sample", m.read(sample) == edited, "the edited musor.txt was replaced")
        check(f"{tag}.keeps_users_file", m.read(note) == b"mine\r\n", "the user's file changed")
        differ = [name for name in FILES
                  if name != "musor.txt" and m.read(m.install_dir + "\\" + name) != stage[name]]
        check(f"{tag}.replaces_its_own", not differ, f"differ from the package's: {differ}")
        if tag == "reinstall.same":
            # Not into a second folder while installed in one.
            files = m.files()
            status, output = wine_status(args.setup, "/S", "/D=" + m.user_folder)
            check("reinstall.elsewhere_refused", status != 0, f"exit status {status}")
            m.check_unchanged("reinstall.elsewhere_changes_nothing", files)
        m.uninstall()
        check_state(f"{tag}.uninstall_leaves_the_users", before, m.state(),
                    {m.rel(path) for path in (*made, m.install_dir, sample, note)})
        m.tidy(before)


def test_in_place(m, args, before):
    """The uninstaller run in its folder (_?=FOLDER), silently, with nothing
    running: it removes all, its own file and the folder too, and says so
    with status 0."""
    wine(args.setup, "/S")
    status, output = wine_status(m.uninstaller, "/S", "_?=" + m.install_dir)
    check("in_place.status_0", status == 0, f"exit status {status}: {output.strip()}")
    settle()
    wine("wineboot", "-r")
    check_state("in_place.removes_all", before, m.state())
    m.tidy(before)


def test_uninstaller_held(m, args, before):
    """While another program holds the uninstaller's file (here a second
    uninstaller, waiting on its box), the uninstall cannot remove it, and
    so removes nothing: status 2, and the install, its record included,
    stays as it was."""
    wine(args.setup, "/S")
    start = m.state()
    files = m.files()
    holder = Watched([m.uninstaller, "_?=" + m.documents], "+msgbox")
    try:
        text, pid = holder.box()
        if text is None:
            raise Failure(f"the uninstaller started in {m.documents} showed no box")
        detach_services()
        status, output = wine_status(*m.quiet_uninstall())
        check("uninstaller_held.refused", status == 2, f"exit status {status}: {output.strip()}")
        m.check_unchanged("uninstaller_held.changes_nothing", files)
    finally:
        holder.end(pid)
    check_state("uninstaller_held.record_kept", start, m.state())
    m.uninstall()
    m.tidy(before)


def test_two_at_once(m, args, before):
    """One at a time: while an uninstaller waits on its confirm page, a setup
    is refused, silently with status 2, interactively with a box that says
    so; and the files the uninstaller judged ours no other program can
    change before it removes them."""
    wine(args.setup, "/S")
    start = m.state()
    files = m.files()
    waiting = Watched([m.uninstaller, "_?=" + m.install_dir], "+dialog")
    pid = None
    try:
        page = waiting.wait_for(r"([0-9a-f]+):[0-9a-f]+:trace:dialog:")
        if page is None:
            raise Failure("the uninstaller showed no page")
        pid = int(page.group(1), 16)
        detach_services()
        status, output = wine_status(args.setup, "/S")
        check("two_at_once.setup_silent.refused", status == 2, f"exit status {status}: {output.strip()}")
        text, status = answer_box(args.setup)
        check("two_at_once.setup_box_says_so",
              text == f"Another setup or uninstall of {TITLE} is running. Let it finish, then try again.",
              f"the box said {text!r}")
        check("two_at_once.setup_box_refused", status == 2, f"exit status {status}")
        # cmd says what stopped it, but exits with 0 all the same.
        status, output = wine_status("cmd", "/c", f"echo changed> {m.program}")
        check("two_at_once.judged_file_cannot_change", m.read(m.program) == staged(args, "musor.exe"),
              f"another program changed it: {output.strip()}")
        m.check_unchanged("two_at_once.changes_nothing", files)
    finally:
        waiting.end(pid)
    check_state("two_at_once.install_as_it_was", start, m.state())
    m.uninstall()
    m.tidy(before)


def test_unrecorded(m, args, before):
    """Over an install made before the install recorded its files' digests
    (here: the digests taken out of the record), the setup says what is
    there and what to do, and changes nothing."""
    wine(args.setup, "/S")
    for name in (*FILES, "uninstall.exe"):
        wine("reg", "delete", m.key, "/v", f"SHA256 {name}", "/f")
    start = m.state()
    status, output = wine_status(args.setup, "/S")
    check("unrecorded.silent_refused", status == 2, f"exit status {status}: {output.strip()}")
    text, status = answer_box(args.setup)
    says = (f"{TITLE} is installed in {m.install_dir} by an earlier setup, which did not record "
            "which files are its own. Uninstall it in Apps first, then run this setup again.")
    check("unrecorded.box_says_what_to_do", text == says, f"the box said {text!r}")
    check("unrecorded.box_refused", status == 2, f"exit status {status}")
    check_state("unrecorded.nothing_changed", start, m.state())
    m.tidy(before)


def test_read_only(m, args, before):
    """Files of ours made read-only (as a user may, or a copy from a CD):
    an install over them replaces them and leaves nothing of the earlier
    ones beside them, and the uninstall removes them. NSIS writes over a
    file without clearing its read-only attribute, and fails on it. As root
    Wine writes a read-only file, as Linux lets root: so a run as root runs
    this case as a user who is not, in a prefix of that user's own."""
    if os.geteuid() == 0:
        as_another_user(args, "read_only")
        return
    wine(args.setup, "/S")
    names = (*FILES, "uninstall.exe")

    def make_read_only():
        for name in names:
            if os.path.isfile(m.unix(m.install_dir + "\\" + name)):
                os.chmod(m.unix(m.install_dir + "\\" + name), 0o444)

    make_read_only()
    status, output = wine_status(args.setup, "/S")
    check("read_only.reinstalled", status == 0, f"exit status {status}: {output.strip()}")
    there = set(os.listdir(m.unix(m.install_dir))) if os.path.isdir(m.unix(m.install_dir)) else set()
    check("read_only.nothing_beside", there == set(names),
          f"in the install folder: {sorted(there)}, not {sorted(names)}")
    differ = [name for name in FILES if name not in there
              or m.read(m.install_dir + "\\" + name) != staged(args, name)]
    check("read_only.replaced", not differ, f"missing or not the package's: {differ}")
    make_read_only()
    status, output = wine_status(*m.quiet_uninstall())
    check("read_only.uninstall_status_0", status == 0, f"exit status {status}: {output.strip()}")
    settle()
    wine("wineboot", "-r")
    check_state("read_only.uninstall_removes_all", before, m.state())
    m.tidy(before)


def as_another_user(args, case):
    """Runs this test's CASE as the user nobody, in a Wine prefix of its own
    made as wine_prefix.sh makes the others, and reports its rows as ours.
    What that run reads (this script, wine_prefix.sh, the installers, the
    staged files, the probe and the fixture) is copied into a folder of its
    own first: the checkout and the build tree may lie where nobody may not
    go (under root's home folder, say)."""
    work = tempfile.mkdtemp(prefix="musor-nobody-")
    os.chmod(work, 0o755)
    here = os.path.join(work, "given")
    os.makedirs(here)
    for name in ("packages_test.py", "wine_prefix.sh"):
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), name), here)
    given = {name: os.path.join(here, os.path.basename(getattr(args, name)))
             for name in ("setup", "stage", "other_setup", "probe", "fixture")}
    for name, copy in given.items():
        (shutil.copytree if os.path.isdir(getattr(args, name)) else shutil.copy)(getattr(args, name), copy)
    home = os.path.join(work, "home")
    os.makedirs(home)
    shutil.chown(home, "nobody")
    prefix = os.path.join(home, "prefix")
    env = ["env", f"HOME={home}", f"WINEPREFIX={prefix}"]
    user = ["runuser", "-u", "nobody", "--", *env]
    try:
        subprocess.run([*user, "bash", os.path.join(here, "wine_prefix.sh"), "make", prefix, args.fonts,
                        "1280x1024"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       timeout=STEP, check=True)
        options = [f"--{name}={given.get(name.replace('-', '_')) or getattr(args, name.replace('-', '_'))}"
                   for name in ("setup", "stage", "version", "other-setup", "other-version", "probe",
                                "fixture", "fonts")]
        done = subprocess.run([*user, sys.executable, os.path.join(here, "packages_test.py"), "installer",
                               *options, f"--work={home}", f"--case={case}"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=10 * STEP)
    except subprocess.CalledProcessError as error:
        raise Failure(f"the prefix of nobody was not made: {error.stderr.decode('utf-8', 'replace')}")
    except subprocess.TimeoutExpired as expired:
        raise Failure(f"{' '.join(expired.cmd[:8])}... did not end within {expired.timeout} s")
    finally:
        subprocess.run([*user, "wineserver", "-k"], stderr=subprocess.DEVNULL, timeout=STEP)
        shutil.rmtree(work, ignore_errors=True)
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith(("ok ", "FAIL ")) and not line.startswith(("ok publisher.", "FAIL publisher.")):
            print(line, flush=True)
            if line.startswith("FAIL "):
                failures.append(line[5:].partition(":")[0])
        elif not line.startswith(("ok ", "FAIL ", "failed:")):
            print(f"  (as nobody) {line}", flush=True)
    if done.returncode not in (0, 1):
        raise Failure(f"the run as nobody ended with status {done.returncode}")


def test_installer(args):
    m = Machine(args)
    for tag, exe in (("publisher.setup", args.setup),
                     ("publisher.program", os.path.join(args.stage, "musor.exe"))):
        company = version_string(exe, "CompanyName")
        check(tag, company == PUBLISHER, f"CompanyName is {company!r}")
    # The user keeps a schedule in Documents already; it is not the
    # install's sample (that one is read whole: "Végig beolvastam!").
    args.schedule = open(args.fixture, "rb").read()
    m.write(m.documents + r"\musor.txt", args.schedule)
    before = m.state()
    cases = (test_fresh, test_folders, test_edited_sample, test_user_folder, test_foreign,
             test_running, test_in_place, test_uninstaller_held, test_two_at_once, test_half,
             test_reinstall, test_read_only, test_unrecorded)
    names = {case.__name__[5:] for case in cases}
    unknown = set(args.case or ()) - names
    if unknown:
        raise Failure(f"no case {sorted(unknown)}; the cases are {sorted(names)}")
    for case in cases:
        if args.case and case.__name__[5:] not in args.case:
            continue
        try:
            case(m, args, before)
        except Failure as failure:
            # The next case starts from the machine as it was: what this one
            # left running in the prefix ends, and what it left installed goes.
            check(f"{case.__name__[5:]}.steps", False, str(failure))
            subprocess.run(["wineserver", "-k"], timeout=STEP)
            m.tidy(before)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    options = {
        "zip": ("zip", "stage", "source", "release-date", "probe", "work"),
        "installer": ("setup", "stage", "version", "other-setup", "other-version", "probe", "fixture",
                      "fonts", "work"),
    }
    for what, names in options.items():
        command = sub.add_parser(what)
        for name in names:
            command.add_argument(f"--{name}", required=True)
        if what == "installer":
            command.add_argument("--case", action="append",
                                 help="runs only this case (by its tags' first part); repeatable")
    args = parser.parse_args()
    try:
        (test_zip if args.what == "zip" else test_installer)(args)
    except Failure as failure:
        check("steps", False, str(failure))
    if failures:
        print(f"failed: {' '.join(failures)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
