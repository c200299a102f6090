#!/usr/bin/python3
"""The screen reader case where no PID namespace can be had, as in a fresh
debootstrap root: there `/` is not a mount point, and `unshare --mount-proc`
fails ("cannot change root filesystem propagation").  A row runs the case
there through a ctest of its own and checks how it ended and what
scripts/test's summary (tools/skipped-tests) says of it.

Usage: orca_no_namespace_test.py ROW CTEST DRIVER-COMMAND...

Where this machine gives PID namespaces, the row makes such a root: in a PID
and a mount namespace of its own (its /proc then shows no other run's Orca,
and its mounts end with it), a folder that holds every top-level folder of
this machine's root, bound there, and its symbolic links; the row chroots
into it and checks first that unshare fails there as in the fresh root.
That takes root, or a user namespace in which this user is root.  Where
this machine gives none, the rows run on it as it is.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED_TESTS = os.path.join(HERE, "..", "..", "tools", "skipped-tests")
SKIPPED = 77
CASE = "e2e.openbox.orca"
PID_NAMESPACE = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"]
# What unshare says where the root folder is not a mount point.
NOT_A_MOUNT_POINT = "cannot change root filesystem propagation"

# row: (the driver's own options, whether another Orca of this user runs,
# whether the case skips, what its skip reason in the summary must hold).
ROWS = {
    # With no other Orca the case needs no namespace: it runs, and passes
    # or fails on what Orca says.
    "alone_runs_plainly": ([], False, False, []),
    # Beside another Orca it needs one, and says why it cannot run.
    "beside_another_skips": ([], True, True, [r"another Orca of this user runs \(pid \d+\)"]),
    # The row that starts another Orca itself needs one every time.
    "beside_mode_skips": (["--beside-another-orca"], False, True,
                          [r"this case starts another Orca of this user"]),
}


def say(text):
    print(f"orca-no-namespace: {text}", flush=True)


def skip(why):
    print(f"skip: {why}", flush=True)
    sys.exit(SKIPPED)


def namespace_answer(prefix=()):
    """What unshare says when asked for a PID namespace with its own /proc:
    None where it gives one."""
    probe = subprocess.run([*prefix, *PID_NAMESPACE, "true"], capture_output=True, text=True,
                           timeout=30)
    if probe.returncode == 0:
        return None
    return probe.stderr.strip() or f"exit status {probe.returncode}"


def other_orcas():
    return subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                          capture_output=True, text=True).stdout.split()


def mount(*args):
    subprocess.run(["mount", *args], check=True, timeout=30)


def root_without_mount_point(folder):
    """Makes folder, a folder that is no mount point, hold every top-level
    entry of the root, and chroots into it."""
    # /tmp first: bound later, it would carry the binds already made here.
    entries = sorted(os.listdir("/"), key=lambda entry: entry != "tmp")
    for entry in entries:
        source, target = os.path.join("/", entry), os.path.join(folder, entry)
        if os.path.islink(source):
            os.symlink(os.readlink(source), target)
        elif os.path.isdir(source):
            os.mkdir(target)
            mount("--rbind", source, target)
        else:
            open(target, "w").close()
            mount("--bind", source, target)
    cwd = os.getcwd()
    os.chroot(folder)
    os.chdir(cwd)


def run_row(row, ctest, driver, made_root):
    options, beside, skips, reasons = ROWS[row]
    answer = namespace_answer()
    if answer is None:
        raise SystemExit("orca-no-namespace: FAILED: unshare gives a PID namespace here; "
                         "the row needs a root where it gives none")
    say(f"no PID namespace here: {' '.join(PID_NAMESPACE)} true: {answer}")
    if made_root and NOT_A_MOUNT_POINT not in answer:
        raise SystemExit(f"orca-no-namespace: FAILED: unshare did not fail for want of a mount "
                         f"point at the root: {answer}")
    found = other_orcas()
    if found and not beside:
        skip(f"another Orca of this user runs (pid {', '.join(found)}), and on this machine no "
             f"PID namespace hides it ({answer})")
    work = tempfile.mkdtemp(prefix="musor-orca-no-namespace-")
    stand_in = None
    try:
        if beside and not found:
            # What Orca's launcher takes for another Orca: a process of this
            # user named orca (pgrep -x).
            program = os.path.join(work, "orca")
            shutil.copy(shutil.which("sleep"), program)
            stand_in = subprocess.Popen([program, "3600"])
            say(f"another Orca of this user, as Orca's launcher sees it: pid {stand_in.pid}")
        tests = os.path.join(work, "tests")
        os.mkdir(tests)
        command = " ".join(f"[==[{arg}]==]" for arg in [*driver, *options])
        with open(os.path.join(tests, "CTestTestfile.cmake"), "w") as f:
            f.write(f"add_test({CASE} {command})\n"
                    f"set_tests_properties({CASE} PROPERTIES SKIP_RETURN_CODE {SKIPPED} "
                    "TIMEOUT 300)\n")
        ran = subprocess.run([ctest, "--test-dir", tests, "-V"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, timeout=360)
        print(ran.stdout, flush=True)
        printed = os.path.join(work, "ctest.out")
        with open(printed, "w") as f:
            f.write(ran.stdout)
        summary = subprocess.run([SKIPPED_TESTS, printed, tests], capture_output=True,
                                 text=True, timeout=30, check=True).stdout.splitlines()
        say(f"summary's skipped cases: {summary!r}")
    finally:
        if stand_in is not None:
            stand_in.kill()
            stand_in.wait()
        shutil.rmtree(work, ignore_errors=True)
    faults = []
    if not skips:
        if ran.returncode != 0 or summary:
            faults.append(f"the case did not pass (ctest exit status {ran.returncode}, "
                          f"skipped: {summary!r})")
        if "Orca started plainly" not in ran.stdout:
            faults.append("the case's Orca was not started plainly")
    else:
        line = next((line for line in summary if line.startswith(f"{CASE} (")), None)
        if ran.returncode != 0 or line is None:
            faults.append(f"the case did not skip (ctest exit status {ran.returncode}, "
                          f"skipped: {summary!r})")
        else:
            # The reason names what unshare answered; in the root made here,
            # that it is not a mount point.
            said = [r"no PID namespace to hide it can be had here \(unshare "]
            if made_root:
                said.append(re.escape(NOT_A_MOUNT_POINT))
            for reason in reasons + said:
                if not re.search(reason, line):
                    faults.append(f"the summary's reason does not hold {reason!r}: {line!r}")
    for fault in faults:
        print(f"orca-no-namespace: FAILED: {fault}", flush=True)
    return 1 if faults else 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--inside":
        folder, row, ctest, driver = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
        root_without_mount_point(folder)
        return run_row(row, ctest, driver, made_root=True)
    if len(sys.argv) < 4 or sys.argv[1] not in ROWS:
        print(f"usage: {sys.argv[0]} {{{','.join(ROWS)}}} CTEST DRIVER-COMMAND...",
              file=sys.stderr)
        return 2
    row, ctest, driver = sys.argv[1], sys.argv[2], sys.argv[3:]
    ctest = os.path.abspath(ctest)
    # As another user than root, root in a user namespace of its own.
    prefix = [] if os.geteuid() == 0 else ["unshare", "--user", "--map-root-user"]
    if namespace_answer(prefix) is not None:
        say(f"this machine gives no PID namespace ({namespace_answer(prefix)}): "
            "the row runs on it as it is")
        return run_row(row, ctest, driver, made_root=False)
    folder = tempfile.mkdtemp(prefix="musor-root-")
    try:
        # The mounts are private to the new mount namespace and end with it.
        inside = subprocess.run([*prefix, "unshare", "--pid", "--fork", "--kill-child",
                                 "--mount", "--mount-proc", "--propagation", "private",
                                 sys.executable, os.path.abspath(__file__), "--inside",
                                 folder, row, ctest, *driver])
        return inside.returncode
    finally:
        remove_root(folder)


def remove_root(folder):
    """What the binds were made on: empty folders, empty files and links.
    Never a removal through a bind: rmdir takes empty folders alone, and
    neither it nor unlink takes a mount point."""
    for entry in os.listdir(folder):
        path = os.path.join(folder, entry)
        try:
            if os.path.isdir(path) and not os.path.islink(path):
                os.rmdir(path)
            else:
                os.unlink(path)
        except OSError as failure:
            say(f"left {path}: {failure.strerror}")
    try:
        os.rmdir(folder)
    except OSError as failure:
        say(f"left {folder}: {failure.strerror}")


if __name__ == "__main__":
    sys.exit(main())
