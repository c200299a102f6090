#!/usr/bin/python3
"""The screen reader case where PID namespaces are hard to have.  A row runs
the case in such a place through a ctest of its own and checks how it ended
and what scripts/test's summary (tools/skipped-tests) says of it.

Usage: orca_no_namespace_test.py ROW CTEST DRIVER-COMMAND...

The rows' places:

chroot: a root folder that is not a mount point, as in a fresh debootstrap
root.  There `unshare --mount-proc` by default fails ("cannot change root
filesystem propagation"); the case as root asks again with the mounts'
propagation left as it is.  Where this machine gives PID namespaces, the row
makes such a root: in a PID and a mount namespace of its own (its /proc then
shows no other run's Orca, and its mounts end with it), a folder that holds
every top-level folder of this machine's root, bound there and shared, so
that a mount the case made would show in the row's mount table, and its
symbolic links; the row chroots into it and checks first that unshare fails
there by default.  Where the row already runs in such a root, it runs there,
in a PID namespace of its own if it can have one.

no_namespace: a user namespace of its own whose limits allow no namespace more
(/proc/sys/user/max_*_namespaces, which root of that namespace may set), as
on a host or in a container that refuses them: unshare answers with an
error however it is asked.  Where this machine gives no user namespace (the
kernel gives none to a process in a chroot), root runs the row without
CAP_SYS_ADMIN, as in a container that withholds it, in a PID namespace of
the row's own made first where it can be had; another user, as it is.

Making either takes root, or a user namespace in which this user is root.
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
# Every way the case may ask unshare for one.
EVERY_WAY = [PID_NAMESPACE, [*PID_NAMESPACE, "--propagation", "unchanged"],
             [*PID_NAMESPACE, "--user", "--map-current-user"]]
# What the case prints as its Orca starts, by how it started it.
PLAINLY = "Orca started plainly"
IN_A_NAMESPACE = "Orca started in a PID namespace of its own"

# row: (the place, the driver's own options, whether another Orca of this
# user runs, how the case ends, what its skip reason in the summary must
# hold besides what unshare answered).
ROWS = {
    # With no other Orca the case needs no namespace: it runs, and passes
    # or fails on what Orca says.
    "chroot.alone_runs_plainly": ("chroot", [], False, PLAINLY, []),
    # Beside another Orca it needs one, and as root has one there.
    "chroot.beside_another_runs_in_namespace": ("chroot", [], True, IN_A_NAMESPACE, []),
    # The case that starts another Orca itself needs one every time.
    "chroot.beside_mode_runs_in_namespace": ("chroot", ["--beside-another-orca"], False,
                                             IN_A_NAMESPACE, []),
    "no_namespace.alone_runs_plainly": ("no_namespace", [], False, PLAINLY, []),
    # Where none can be had it says why it cannot run.
    "no_namespace.beside_another_skips": ("no_namespace", [], True, "skip",
                                     [r"another Orca of this user runs \(pid \d+\)"]),
    "no_namespace.beside_mode_skips": ("no_namespace", ["--beside-another-orca"], False, "skip",
                                  [r"this case starts another Orca of this user"]),
}


def say(text):
    print(f"orca-no-namespace: {text}", flush=True)


def skip(why):
    print(f"skip: {why}", flush=True)
    sys.exit(SKIPPED)


def answer_of(argv):
    """What argv, run with true as its program, says where it fails: None
    where it runs."""
    probe = subprocess.run([*argv, "true"], capture_output=True, text=True, timeout=30)
    if probe.returncode == 0:
        return None
    return probe.stderr.strip() or f"exit status {probe.returncode}"


def namespace_answer(prefix=()):
    """What unshare says when asked for a PID namespace with its own /proc:
    None where it gives one."""
    return answer_of([*prefix, *PID_NAMESPACE])


def other_orcas():
    return subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                          capture_output=True, text=True).stdout.split()


def mount(*args):
    subprocess.run(["mount", *args], check=True, timeout=30)


def root_without_mount_point(folder):
    """Makes folder, a folder that is no mount point, hold every top-level
    entry of the root, and chroots into it.  The binds are shared, so that
    a mount the case made on one would show in this namespace's table."""
    # /tmp first: bound later, it would carry the binds already made here.
    entries = sorted(os.listdir("/"), key=lambda entry: entry != "tmp")
    bound = []
    for entry in entries:
        source, target = os.path.join("/", entry), os.path.join(folder, entry)
        if os.path.islink(source):
            os.symlink(os.readlink(source), target)
        elif os.path.isdir(source):
            os.mkdir(target)
            mount("--rbind", source, target)
            bound.append(target)
        else:
            open(target, "w").close()
            mount("--bind", source, target)
            bound.append(target)
    for target in bound:
        mount("--make-rshared", target)
    cwd = os.getcwd()
    os.chroot(folder)
    os.chdir(cwd)


def refuse_namespaces():
    """Sets every limit of namespaces in this user namespace to none; the
    namespaces it is in already stay."""
    limits = "/proc/sys/user"
    for name in sorted(os.listdir(limits)):
        if re.fullmatch(r"max_\w+_namespaces", name):
            with open(os.path.join(limits, name), "w") as f:
                f.write("0\n")
            say(f"{limits}/{name}: 0")


def mounts():
    """This mount namespace's table: each mount's folder, type and source."""
    with open("/proc/self/mountinfo") as f:
        return sorted((fields[4], *line.split(" - ", 1)[1].split()[:2])
                      for line in f for fields in [line.split()])


def run_row(row, ctest, driver):
    place, options, beside, ends, reasons = ROWS[row]
    answer = namespace_answer()
    if place == "chroot":
        if answer is None or NOT_A_MOUNT_POINT not in answer:
            raise SystemExit(f"orca-no-namespace: FAILED: unshare did not fail by default for "
                             f"want of a mount point at the root: {answer or 'it gave one'}")
        say(f"the root is no mount point: {' '.join(PID_NAMESPACE)} true: {answer}")
    else:
        for way in EVERY_WAY:
            refused = answer_of(way)
            if refused is None:
                raise SystemExit(f"orca-no-namespace: FAILED: {' '.join(way)} gives a PID "
                                 "namespace here; the row needs a place where none is given")
            say(f"no PID namespace here: {' '.join(way)} true: {refused}")
    found = other_orcas()
    if found and not beside:
        skip(f"another Orca of this user runs (pid {', '.join(found)}), and no PID namespace "
             f"of this row's own hides it")
    work = tempfile.mkdtemp(prefix="musor-orca-no-namespace-")
    stand_in = None
    before = mounts()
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
    if ends != "skip":
        if ran.returncode != 0 or summary:
            faults.append(f"the case did not pass (ctest exit status {ran.returncode}, "
                          f"skipped: {summary!r})")
        if ends not in ran.stdout:
            faults.append(f"the case did not print {ends!r}")
    else:
        line = next((line for line in summary if line.startswith(f"{CASE} (")), None)
        if ran.returncode != 0 or line is None:
            faults.append(f"the case did not skip (ctest exit status {ran.returncode}, "
                          f"skipped: {summary!r})")
        else:
            # The reason names what unshare answered.
            said = [r"no PID namespace to hide it can be had here \(unshare ", re.escape(answer)]
            for reason in reasons + said:
                if not re.search(reason, line):
                    faults.append(f"the summary's reason does not hold {reason!r}: {line!r}")
    after = mounts()
    if after != before:
        faults.append(f"the mounts changed while the case ran: gone "
                      f"{sorted(set(before) - set(after))!r}, "
                      f"new {sorted(set(after) - set(before))!r}")
    for fault in faults:
        print(f"orca-no-namespace: FAILED: {fault}", flush=True)
    return 1 if faults else 0


def main():
    if len(sys.argv) >= 7 and sys.argv[1] == "--inside":
        how, folder, row, ctest, driver = (sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5],
                                           sys.argv[6:])
        if how == "made-root":
            root_without_mount_point(folder)
        elif how == "no-namespace":
            refuse_namespaces()
        return run_row(row, ctest, driver)
    if len(sys.argv) < 4 or sys.argv[1] not in ROWS:
        print(f"usage: {sys.argv[0]} {{{','.join(ROWS)}}} CTEST DRIVER-COMMAND...",
              file=sys.stderr)
        return 2
    row, ctest, driver = sys.argv[1], sys.argv[2], sys.argv[3:]
    ctest = os.path.abspath(ctest)
    place = ROWS[row][0]
    me = [sys.executable, os.path.abspath(__file__), "--inside"]
    # As another user than root, root in a user namespace of its own.
    prefix = [] if os.geteuid() == 0 else ["unshare", "--user", "--map-root-user"]
    own = ["unshare", "--pid", "--fork", "--kill-child", "--mount", "--mount-proc"]
    if place == "no_namespace":
        # A mount namespace in a user namespace of its own takes the mounts
        # outside as slaves: none of its own reaches them, and that holds
        # where the root folder is not a mount point too.
        refusing = ["unshare", "--user", "--map-root-user", *own[1:], "--propagation",
                   "unchanged"]
        answer = answer_of(refusing)
        if answer is None:
            return subprocess.run([*refusing, *me, "no-namespace", "-", row, ctest,
                                   *driver]).returncode
        # The kernel gives no user namespace to a process in a chroot; there
        # root without CAP_SYS_ADMIN, as in a container that withholds it,
        # gets no namespace at all. Its /proc is a PID namespace's of its
        # own, made first, where it can be had.
        say(f"no user namespace can be had here ({answer}): the row runs without the right "
            "to make namespaces")
        first = []
        if os.geteuid() == 0:
            first = ["setpriv", "--bounding-set", "-sys_admin"]
            for way in ([*own, "--propagation", "private"], [*own, "--propagation", "unchanged"]):
                if answer_of(way) is None:
                    first[:0] = way
                    break
        return subprocess.run([*first, *me, "as-is", "-", row, ctest, *driver]).returncode
    default = namespace_answer()
    if default is not None and NOT_A_MOUNT_POINT in default:
        # The root folder is no mount point already: the row runs in it, in
        # a PID namespace of its own (with the mounts' propagation left as
        # it is, as only there it can be had) where it can.
        inside = [*own, "--propagation", "unchanged"]
        if os.geteuid() == 0 and answer_of(inside) is None:
            return subprocess.run([*inside, *me, "as-is", "-", row, ctest, *driver]).returncode
        say("the root is no mount point here already: the row runs in it as it is")
        return run_row(row, ctest, driver)
    answer = namespace_answer(prefix)
    if answer is not None:
        skip(f"this machine gives no PID namespace ({answer}), in which to make a root that is "
             "no mount point")
    folder = tempfile.mkdtemp(prefix="musor-root-")
    try:
        # The mounts are private to the new mount namespace and end with it.
        return subprocess.run([*prefix, *own, "--propagation", "private", *me, "made-root",
                               folder, row, ctest, *driver]).returncode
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
