#!/usr/bin/python3
"""What a Windows user gets, tried under Wine the way a user meets it.

  packages_test.py zip --zip FILE --stage DIR --source DIR --release-date YYYY-MM-DD
                       --probe EXE --work DIR
      The portable zip: its entries are the program, the sample schedule and
      the README and licence; the texts are Windows text (CR LF) and the
      README's and licence's own; the sample is kept byte for byte; every
      entry carries the release's date. Unpacked into a folder whose path
      has blanks and accented letters, the program starts there as a double
      click in Explorer starts it and reads the sample beside it.

  packages_test.py installer --setup FILE --stage DIR --version X.Y.Z --probe EXE
                             --fixture FILE --work DIR
      The installer, silent (/S): it asks for no administrator rights; it
      puts the files, the Start menu entry and the uninstaller's entry in
      "Apps" where a per-user install belongs and nothing anywhere else; the
      shortcut starts the installed program in the user's Documents, which
      reads the musor.txt the user keeps there; the silent uninstall, as
      Apps runs it, followed by a restart, leaves the user's folders and the
      registry as they were, but for the files the user put in the install
      folder and in Documents, which stay.

WINEPREFIX names the Wine prefix: a fresh one, for the tests of what a user
installs alone. Each check prints "ok TAG" or "FAIL TAG: why"; the exit
status is 1 when any failed. Every wait is bounded.
"""

import argparse
import os
import subprocess
import sys
import shutil
import zipfile

STEP = 120           # seconds any one Wine command may take
FILES = ("musor.exe", "musor.txt", "README.txt", "LICENSE.txt")
UNINSTALL_KEYS = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall"
TITLE = "Műsor"
PUBLISHER = "The Műsor team"

failures = []


def check(tag, ok, why=""):
    print(f"ok {tag}" if ok else f"FAIL {tag}: {why}", flush=True)
    if not ok:
        failures.append(tag)


class Failure(Exception):
    pass


def wine(*args, timeout=STEP, merged=False):
    """Runs a Windows program under Wine; its output, or Failure. merged:
    its standard error goes with its output into the one pipe, without
    which Wine 10's own uninstaller, a GUI program, writes nothing."""
    try:
        done = subprocess.run(["wine", *args], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"wine {' '.join(args)} did not end within {timeout} s")
    if done.returncode != 0:
        raise Failure(f"wine {' '.join(args)} exited with status {done.returncode}: "
                      f"{(done.stderr or done.stdout).decode('utf-8', 'replace').strip()}")
    return done.stdout.decode("utf-8", "replace")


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
        "README.txt": open(os.path.join(args.source, "README.md"), "rb").read(),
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
            ("zip.readme_is_windows_text", "README.txt",
             lambda data: is_windows_text(data, source["README.txt"])),
            ("zip.licence_is_windows_text", "LICENSE.txt",
             lambda data: is_windows_text(data, source["LICENSE.txt"])),
            # Windows-1250 with CR LF already: neither re-encoded nor re-ended.
            ("zip.sample_as_it_is", "musor.txt",
             lambda data: data == open(os.path.join(args.source, "examples", "musor.txt"),
                                       "rb").read()),
            ("zip.program_stripped_build", "musor.exe",
             lambda data: data == open(os.path.join(args.stage, "musor.exe"), "rb").read()),
        ]
        for tag, entry, right in rows:
            check(tag, entry in entries and right(entries[entry]), f"{entry} is not as it should be")
        check("zip.release_date", set(dates.values()) == {released},
              f"dated {sorted(set(dates.values()))}, not {released}")

        # Where a user might unpack it: blanks and accented letters.
        folder = os.path.join(args.work, "Letöltött programok")
        shutil.rmtree(folder, ignore_errors=True)
        archive.extractall(folder)
    unpacked = os.path.join(folder, package)
    program = windows_path(os.path.join(unpacked, "musor.exe"))
    run = probe(args.probe, "open", program, program, windows_path(unpacked))
    check_started("zip.runs_unpacked", run, program, "Végig beolvastam!")
    settle()


# ------------------------------------------------------------- the installer

def read_key(key, where):
    """One key's values as reg export writes them: {name: value}, a quoted
    string's value unescaped, any other as its text in the file."""
    out = os.path.join(where, "export.reg")
    wine("reg", "export", key, out, "/y")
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


def snapshot(prefix, temp):
    """What an install may change: every file and folder of drive C: (with
    each file's size) and the registry (read_registry). Of the temporary
    folder only the files count: the uninstaller goes on from a copy of
    itself there, which Windows deletes at the next start, leaving its
    emptied folder to the cleaning of that folder."""
    settle()
    drive_c = os.path.join(prefix, "drive_c")
    files = set()
    for top, dirs, names in os.walk(drive_c):
        if os.path.commonpath([top, temp]) != temp:
            for name in dirs:
                files.add((os.path.relpath(os.path.join(top, name), drive_c), "dir"))
        for name in names:
            path = os.path.join(top, name)
            files.add((os.path.relpath(path, drive_c), os.lstat(path).st_size))
    return files, read_registry(prefix)


def asks_no_elevation(exe):
    """The program's manifest runs it with the rights of whoever starts it."""
    with open(exe, "rb") as f:
        return b'<requestedExecutionLevel level="asInvoker"' in f.read()


def registry_changes(before, after):
    """The keys added, removed or changed between two registries."""
    return {key for key in set(before) | set(after) if before.get(key) != after.get(key)}


def wine_key(key):
    """The name of a key of the current user as Wine's user.reg has it."""
    return ("user.reg", "[" + key.partition("\\")[2].replace("\\", "\\\\") + "]")


def test_installer(args):
    prefix = os.environ["WINEPREFIX"]
    drive_c = os.path.join(prefix, "drive_c")
    users = os.path.join(drive_c, "users")
    user = next(name for name in os.listdir(users) if name != "Public")
    profile = f"C:\\users\\{user}"
    install_dir = profile + r"\AppData\Local\Programs\musor"
    program = install_dir + r"\musor.exe"
    uninstaller = install_dir + r"\uninstall.exe"
    shortcut = profile + r"\AppData\Roaming\Microsoft\Windows\Start Menu\Programs" + \
        f"\\{TITLE}.lnk"
    documents = profile + r"\Documents"
    key = UNINSTALL_KEYS + r"\musor"

    def unix(path):
        return os.path.join(drive_c, *path[3:].split("\\"))

    work = args.work
    os.makedirs(work, exist_ok=True)
    # The user keeps a schedule in Documents already; it is not the
    # install's sample (that one is read whole: "Végig beolvastam!").
    schedule = open(args.fixture, "rb").read()
    with open(unix(documents + r"\musor.txt"), "wb") as f:
        f.write(schedule)
    temp = unix(wine("cmd", "/c", "echo %TEMP%").strip())
    # A new user's profile has no folder for programs of its own yet, which
    # the install then makes and the uninstall removes again.
    programs = profile + r"\AppData\Local\Programs"
    made = [programs] if not os.path.isdir(unix(programs)) else []
    files_before, registry_before = snapshot(prefix, temp)

    check("installer.asks_no_elevation", asks_no_elevation(args.setup),
          "the installer asks for more than the user's rights")
    wine(args.setup, "/S")
    files_installed, registry_installed = snapshot(prefix, temp)

    # Where every file belongs, and nothing else.
    stage = {name: open(os.path.join(args.stage, name), "rb").read() for name in FILES}
    expected = {os.path.relpath(unix(path), drive_c) for path in (
        *made, install_dir, uninstaller, shortcut, *(install_dir + "\\" + name for name in FILES))}
    added = {path for path, _ in files_installed - files_before}
    check("install.files_where_they_belong", added == expected,
          f"added {sorted(added - expected)}, missing {sorted(expected - added)}")
    check("install.nothing_else_changed", files_before <= files_installed,
          f"changed or removed {sorted(files_before - files_installed)}")
    for name in FILES:
        check(f"install.{name}_as_packed", open(unix(install_dir + "\\" + name), "rb").read()
              == stage[name], f"{name} differs from the package's")
    check("uninstaller.asks_no_elevation", asks_no_elevation(unix(uninstaller)),
          "the uninstaller asks for more than the user's rights")

    # The Start menu entry: the installed program, started in Documents.
    link = probe(args.probe, "shortcut", shortcut)
    rows = [
        ("shortcut.target", "target", program),
        ("shortcut.no_arguments", "arguments", ""),
        ("shortcut.working_folder_documents", "folder", documents),
    ]
    for tag, name, value in rows:
        check(tag, link.get(name) == [value], f"{name} is {link.get(name)}, not {value!r}")

    # The entry in Apps, in the user's part of the registry only.
    size = sum(os.path.getsize(unix(install_dir + "\\" + name))
               for name in (*FILES, "uninstall.exe")) // 1024
    entry = read_key(key, work)
    rows = [
        ("apps.name", "DisplayName", TITLE),
        ("apps.version", "DisplayVersion", args.version),
        ("apps.publisher", "Publisher", PUBLISHER),
        ("apps.icon_of_the_program", "DisplayIcon", program),
        ("apps.install_folder", "InstallLocation", install_dir),
        ("apps.uninstall", "UninstallString", f'"{uninstaller}"'),
        ("apps.silent_uninstall", "QuietUninstallString", f'"{uninstaller}" /S'),
        ("apps.no_modify", "NoModify", "dword:00000001"),
        ("apps.no_repair", "NoRepair", "dword:00000001"),
    ]
    for tag, name, value in rows:
        check(tag, entry.get(name) == value, f"{name} is {entry.get(name)!r}, not {value!r}")
    estimated = int(entry.get("EstimatedSize", "dword:0").partition(":")[2], 16)
    check("apps.size_in_kib", abs(estimated - size) <= 1,
          f"EstimatedSize {estimated} KiB, the folder holds {size} KiB")
    changed = registry_changes(registry_before, registry_installed)
    check("apps.only_its_entry",
          changed <= {wine_key(key), wine_key(UNINSTALL_KEYS)} and wine_key(key) in changed,
          f"changed {sorted(changed)}")
    listed = wine("uninstaller", "--list", merged=True).splitlines()
    check("apps.listed", any(line.startswith("musor|||") for line in listed),
          f"Wine's list of programs is {listed}")

    # Started from the Start menu: the installed program, reading Documents.
    run = probe(args.probe, "open", shortcut, program)
    check_started("shortcut.starts", run, program, "Hiba történt!")

    # A file the user put in the install folder stays, and so its folder.
    note = install_dir + r"\jegyzet.txt"
    with open(unix(note), "wb") as f:
        f.write(b"mine\r\n")
    quiet = entry.get("QuietUninstallString", "")
    command = quiet.rpartition(" ")
    if not command[0].startswith('"'):
        raise Failure(f"no quiet uninstall command to run: {quiet!r}")
    # As Apps runs it; it ends at once, and its copy goes on until done.
    wine(command[0].strip('"'), command[2])
    settle()
    wine("wineboot", "-r")
    files_after, registry_after = snapshot(prefix, temp)
    kept = {os.path.relpath(unix(path), drive_c) for path in (*made, install_dir, note)}
    left = {path for path, _ in files_after - files_before}
    gone = files_before - files_after
    check("uninstall.removes_what_it_installed", left == kept,
          f"left {sorted(left - kept)}, removed the user's {sorted(kept - left)}")
    check("uninstall.removes_nothing_else", not gone, f"removed or changed {sorted(gone)}")
    check("uninstall.keeps_documents", open(unix(documents + r"\musor.txt"), "rb").read()
          == schedule, "the user's musor.txt in Documents changed")
    changed = registry_changes(registry_before, registry_after)
    check("uninstall.registry_as_before", not changed, f"left changed {sorted(changed)}")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    options = {
        "zip": ("zip", "stage", "source", "release-date", "probe", "work"),
        "installer": ("setup", "stage", "version", "probe", "fixture", "work"),
    }
    for what, names in options.items():
        command = sub.add_parser(what)
        for name in names:
            command.add_argument(f"--{name}", required=True)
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
