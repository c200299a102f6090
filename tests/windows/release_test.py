#!/usr/bin/python3
"""The Windows release as it leaves the build: the same bytes from the same
sources wherever they are, a list of digests that sha256sum reads, and,
signed, an Authenticode signature on each program that verifies.

  release_test.py build --source DIR --copy DIR --build DIR --dist DIR
                        --prefix-path DIR... --jobs N [--sign --work DIR]
      Copies the source tree to --copy (a second checkout, in another
      folder), builds its Windows packages in --build with the windows
      preset, with signing set as scripts/windows sets it, and installs
      them into --dist, as scripts/windows makes dist/. Unsigned, or with
      --sign signed by a throwaway self-signed code signing certificate made
      in --work (PKCS#12, its password in a file of its own), beside another
      one to tell it from, and dated by an RFC 3161 time-stamp server of the
      test's own on the loopback address (openssl ts answers it), as
      --timestamp URL dates a release.

  release_test.py reproducible --stage DIR --zip FILE --setup FILE --checksums FILE
                               --copy DIR --dist DIR [--signed-by P12]
      The other checkout's dist/ (--dist, built from --copy) holds the same
      bytes as this build's packages: the program, the zip, the installer
      and SHA256SUMS; none carries a signature, and SHA256SUMS lists every
      file of dist/ with its digest, as sha256sum -c reads it. A build
      signed by --signed-by has files no unsigned build can match: those
      rows are skipped, saying so, and the status is 77 when nothing failed.

  release_test.py signatures --dist DIR --work DIR --build DIR
      Each program of the signed dist/ (musor.exe, the one in the zip, the
      installer) carries a valid SHA-256 Authenticode signature by the
      throwaway certificate and by no other, dated by the test's time-stamp
      server; SHA256SUMS holds; the certificate's password is in no file of
      the build.

  release_test.py signed-install --dist DIR --work DIR
      The signed installer installs silently under Wine (WINEPREFIX); the
      installed musor.exe is the signed one and the installed uninstaller
      carries a valid signature by the certificate; the silent uninstall, as
      Apps runs it, removes them again.

Each check prints "ok TAG" or "FAIL TAG: why"; the exit status is 1 when
any failed.
"""

import argparse
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import packages_test as packages  # noqa: E402  (the Wine helpers)

from packages_test import Failure, check  # noqa: E402

# What a second checkout leaves out of its copy: the repository's own data
# and what builds put there.
NOT_COPIED = {".git", "dist"}
# The throwaway certificate's password, and the name it is issued to.
PASSWORD = "egy jelszó, szóközzel"
SIGNER = "musor throwaway test signer"
# The rows a run could not try, each said with its reason, and the exit
# status that tells ctest so.
skipped = []
SKIPPED = 77


def run(command, **options):
    """Runs a build-machine command, its output shown; Failure when its
    status is not 0."""
    print("$ " + " ".join(command), flush=True)
    done = subprocess.run(command, **options)
    if done.returncode != 0:
        raise Failure(f"{command[0]} exited with status {done.returncode}")
    return done


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ----------------------------------------------------------------- the build

def copy_tree(source, copy):
    """Makes copy the same tree of files as source, but for NOT_COPIED and
    build trees, with the files' times: an unchanged file is not built
    again, and a file gone from source goes from copy."""
    source, copy = os.path.abspath(source), os.path.abspath(copy)
    wanted = set()
    for top, dirs, names in os.walk(source):
        dirs[:] = [name for name in dirs
                   if not (top == source and name in NOT_COPIED)
                   and not os.path.exists(os.path.join(top, name, "CMakeCache.txt"))
                   and os.path.commonpath([os.path.join(top, name), copy]) != os.path.join(top, name)]
        relative = os.path.relpath(top, source)
        os.makedirs(os.path.join(copy, relative), exist_ok=True)
        wanted.add(os.path.normpath(relative))
        for name in names:
            path = os.path.join(top, name)
            target = os.path.join(copy, relative, name)
            wanted.add(os.path.normpath(os.path.join(relative, name)))
            info = os.stat(path)
            try:
                there = os.stat(target)
                if there.st_size == info.st_size and there.st_mtime_ns == info.st_mtime_ns:
                    continue
            except FileNotFoundError:
                pass
            shutil.copy2(path, target)
    for top, dirs, names in os.walk(copy, topdown=False):
        for name in names + dirs:
            path = os.path.join(top, name)
            if os.path.normpath(os.path.relpath(path, copy)) not in wanted:
                shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)


def build(args):
    copy_tree(args.source, args.copy)
    certificate, password, server = "", "", None
    if args.sign:
        certificate, password = make_certificates(args.work)
        server = TimestampServer(signing_folder(args.work))
    env = dict(os.environ, MUSOR_WINDOWS_PREFIX_PATH=";".join(args.prefix_path))
    # A tree configured against another Qt keeps the Qt it found then, as
    # scripts/windows knows: it is configured afresh.
    fresh = []
    try:
        with open(os.path.join(args.build, "CMakeCache.txt"), encoding="utf-8") as f:
            found = next((line.strip().partition("=")[2] for line in f if line.startswith("Qt6_DIR:")), None)
        wanted = {os.path.join(os.path.normpath(prefix), "lib", "cmake", "Qt6") for prefix in args.prefix_path}
        if found and os.path.normpath(found) not in wanted:
            fresh = ["--fresh"]
    except FileNotFoundError:
        pass
    try:
        # As scripts/windows configures: signing is set on every configure.
        run(["cmake", "--preset", "windows", "-B", args.build, *fresh,
             "-DMUSOR_BUILD_TESTS=OFF",
             f"-DMUSOR_SIGN_CERTIFICATE={certificate}",
             f"-DMUSOR_SIGN_PASSWORD_FILE={password}",
             f"-DMUSOR_SIGN_TIMESTAMP={server.url if server else ''}"], cwd=args.copy, env=env)
        run(["cmake", "--build", args.build, "--target", "windows_packages", "--parallel", args.jobs],
            env=env)
    finally:
        if server:
            server.stop()
    shutil.rmtree(args.dist, ignore_errors=True)
    run(["cmake", "--install", args.build, "--prefix", args.dist])


# ---------------------------------------------------------- reproducibility

def certificate_table(exe):
    """The size of the certificate table that the PE header of exe names:
    0 for an unsigned program."""
    data = read(exe)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 4 + 20
    magic = struct.unpack_from("<H", data, optional)[0]
    # The data directories follow the optional header's fixed part, whose
    # size is 96 bytes in PE32 and 112 in PE32+; the certificate table is
    # the fifth.
    directories = optional + (112 if magic == 0x20B else 96)
    _, size = struct.unpack_from("<II", data, directories + 4 * 8)
    return size


def check_checksums(tag, dist):
    """SHA256SUMS names every other file of dist/, and sha256sum -c finds
    each digest right."""
    sums = os.path.join(dist, "SHA256SUMS")
    if not os.path.isfile(sums):
        check(f"{tag}.there", False, f"dist/ holds no SHA256SUMS, but {sorted(os.listdir(dist))}")
        return
    listed = [line.partition("  ")[2] for line in read(sums).decode("ascii").splitlines()]
    files = sorted(name for name in os.listdir(dist) if name != "SHA256SUMS")
    check(f"{tag}.lists_every_file", sorted(listed) == files, f"lists {sorted(listed)}, dist/ holds {files}")
    done = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=dist,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(f"{tag}.sha256sum_checks_them", done.returncode == 0,
          done.stdout.decode("utf-8", "replace").strip())


def reproducible(args):
    if args.signed_by:
        print(f"skip reproducible.*: this build is signed by {args.signed_by} (MUSOR_SIGN_CERTIFICATE), "
              "and its files carry their signatures, which an unsigned build's cannot match; "
              "scripts/windows without --sign builds it unsigned", flush=True)
        skipped.append("reproducible")
    # (tag, this build's file, the name in the other checkout's dist/)
    rows = [
        ("reproducible.program", os.path.join(args.stage, "musor.exe"), "musor.exe"),
        ("reproducible.zip", args.zip, os.path.basename(args.zip)),
        ("reproducible.installer", args.setup, os.path.basename(args.setup)),
        ("reproducible.checksums", args.checksums, "SHA256SUMS"),
    ]
    # What of the other checkout's place could leak into its files.
    leaks = [os.path.abspath(args.copy), os.path.basename(os.path.dirname(os.path.abspath(args.copy)))]
    for tag, mine, name in rows if not args.signed_by else ():
        if not os.path.isfile(mine):
            check(tag, False, f"this build made no {mine}")
            continue
        theirs = os.path.join(args.dist, name)
        same = os.path.isfile(theirs) and read(mine) == read(theirs)
        held = [leak for leak in leaks if os.path.isfile(theirs) and any(
            leak.encode(codec) in read(theirs) for codec in ("utf-8", "utf-16-le"))]
        check(tag, same, f"{name} differs from this build's {mine}"
              + (f"; it holds its folder's name {held}" if held else ""))
    # (tag, the program in the other checkout's dist/)
    rows = [
        ("unsigned.program", "musor.exe"),
        ("unsigned.installer", os.path.basename(args.setup)),
    ]
    for tag, name in rows:
        size = certificate_table(os.path.join(args.dist, name))
        check(tag, size == 0, f"{name} carries a certificate table of {size} bytes")
    check_checksums("checksums", args.dist)


# ------------------------------------------------------------------ signing

def signing_folder(work):
    """Where the throwaway certificates are: a folder whose name the signing
    command must quote."""
    return os.path.join(work, "aláírás próba")


def make_certificates(work):
    """The throwaway signer, and another one that signs nothing: the
    signer's PKCS#12 file and its password file."""
    work = signing_folder(work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    password = os.path.join(work, "password.txt")
    with open(password, "w", encoding="utf-8") as f:
        f.write(PASSWORD + "\n")
    for name, subject in (("signer", SIGNER), ("other", "musor another signer")):
        key, cert = os.path.join(work, f"{name}.key"), os.path.join(work, f"{name}.pem")
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-subj", f"/CN={subject}", "-keyout", key, "-out", cert,
             "-addext", "keyUsage=critical,digitalSignature",
             "-addext", "extendedKeyUsage=codeSigning"], stderr=subprocess.DEVNULL)
        run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert,
             "-out", os.path.join(work, f"{name}.p12"), "-passout", f"file:{password}"])
        os.remove(key)
    return os.path.join(work, "signer.p12"), password


class TimestampServer:
    """An RFC 3161 time-stamp server on the loopback address, answered by
    openssl ts with a time-stamping certificate of its own (tsa.pem in
    folder), until stop()."""

    def __init__(self, folder):
        self.folder = os.path.join(folder, "tsa")
        os.makedirs(self.folder)
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-subj", "/CN=musor throwaway time-stamp server", "-keyout", "tsa.key", "-out", "tsa.pem",
             "-addext", "keyUsage=critical,digitalSignature",
             "-addext", "extendedKeyUsage=critical,timeStamping"],
            cwd=self.folder, stderr=subprocess.DEVNULL)
        with open(os.path.join(self.folder, "serial"), "w") as f:
            f.write("01\n")
        with open(os.path.join(self.folder, "tsa.cnf"), "w") as f:
            f.write("[tsa]\ndefault_tsa = musor\n[musor]\n"
                    "serial = ./serial\nsigner_cert = ./tsa.pem\nsigner_key = ./tsa.key\n"
                    "signer_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\n"
                    "accuracy = secs:1\ness_cert_id_alg = sha256\n")
        folder = self.folder

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                with tempfile.TemporaryDirectory(dir=folder) as work:
                    query, reply = os.path.join(work, "query.tsq"), os.path.join(work, "reply.tsr")
                    with open(query, "wb") as f:
                        f.write(self.rfile.read(int(self.headers["Content-Length"])))
                    done = subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf",
                                           "-queryfile", query, "-out", reply],
                                          cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    if done.returncode != 0:
                        self.send_error(500, f"openssl ts exited with status {done.returncode}")
                        return
                    data = read(reply)
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, format, *args):
                print("time-stamp server: " + format % args, flush=True)

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_port}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def signing_files(work):
    """The signer's certificate, another one's, and the time-stamp server's."""
    work = signing_folder(work)
    return (os.path.join(work, "signer.pem"), os.path.join(work, "other.pem"),
            os.path.join(work, "tsa", "tsa.pem"))


def verify(exe, ca, tsa):
    """Whether osslsigncode finds exe's Authenticode signature valid, SHA-256
    and by a certificate that ca holds, and its report."""
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-TSA-CAfile", tsa, "-in", exe],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    report = done.stdout.decode("utf-8", "replace")
    ok = (done.returncode == 0 and "Signature verification: ok" in report
          and "Message digest algorithm  : SHA256" in report and f"Subject: /CN={SIGNER}" in report)
    return ok, report


def check_signed(tag, exe, args):
    signer, other, tsa = signing_files(args.work)
    ok, report = verify(exe, signer, tsa)
    check(f"{tag}.signed_by_the_certificate", ok, report.strip().replace("\n", " | "))
    check(f"{tag}.timestamped", "Timestamp Server Signature verification: ok" in report,
          "no time stamp of the test's server verifies: " + report.strip().replace("\n", " | "))
    ok, report = verify(exe, other, tsa)
    check(f"{tag}.not_by_another", not ok, "it verifies against a certificate that did not sign it")


def signatures(args):
    setup = next(name for name in os.listdir(args.dist) if name.endswith("-setup.exe"))
    zipped = next(name for name in os.listdir(args.dist) if name.endswith(".zip"))
    extracted = os.path.join(args.work, "signed-zip")
    shutil.rmtree(extracted, ignore_errors=True)
    with zipfile.ZipFile(os.path.join(args.dist, zipped)) as archive:
        program = next(name for name in archive.namelist() if name.endswith("/musor.exe"))
        archive.extract(program, extracted)
    in_zip = os.path.join(extracted, program)
    # (tag, the program)
    rows = [
        ("signed.program", os.path.join(args.dist, "musor.exe")),
        ("signed.program_in_zip", in_zip),
        ("signed.installer", os.path.join(args.dist, setup)),
    ]
    for tag, exe in rows:
        check_signed(tag, exe, args)
    check("signed.zip_holds_dist_program", read(in_zip) == read(os.path.join(args.dist, "musor.exe")),
          "the zip's musor.exe is not dist/musor.exe")
    check_checksums("signed.checksums", args.dist)
    # The password reaches osslsigncode through its file alone: no file of
    # the build (its cache, makefiles, scripts), and so no command it runs,
    # holds it.
    holders = []
    for top, _, names in os.walk(args.build):
        for name in names:
            path = os.path.join(top, name)
            if not os.path.islink(path) and PASSWORD.encode("utf-8") in read(path):
                holders.append(os.path.relpath(path, args.build))
    check("signed.password_in_no_build_file", not holders, f"the password is in {holders}")


def signed_install(args):
    setup = next(name for name in os.listdir(args.dist) if name.endswith("-setup.exe"))
    m = packages.Machine(argparse.Namespace(work=os.path.join(args.work, "wine")))
    packages.wine(os.path.join(args.dist, setup), "/S")
    packages.settle()
    entry = m.entry() or {}
    folder = entry.get("InstallLocation", m.install_dir)
    program, uninstaller = folder + r"\musor.exe", folder + r"\uninstall.exe"
    check("signed_install.program_is_the_signed_one", os.path.isfile(m.unix(program))
          and m.read(program) == read(os.path.join(args.dist, "musor.exe")),
          f"{program} is not dist/musor.exe")
    check_signed("signed_install.program", m.unix(program), args)
    check_signed("signed_install.uninstaller", m.unix(uninstaller), args)
    m.uninstall()
    left = [path for path in (folder, m.shortcut) if os.path.lexists(m.unix(path))]
    check("signed_install.uninstalled", not left and m.entry() is None,
          f"left {left}, the Apps entry {'gone' if m.entry() is None else 'there'}")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    options = {
        "build": ("source", "copy", "build", "dist", "jobs"),
        "reproducible": ("stage", "zip", "setup", "checksums", "copy", "dist"),
        "signatures": ("dist", "work", "build"),
        "signed-install": ("dist", "work"),
    }
    for what, names in options.items():
        command = sub.add_parser(what)
        for name in names:
            command.add_argument(f"--{name}", required=True)
        if what == "reproducible":
            command.add_argument("--signed-by", default="")
        if what == "build":
            command.add_argument("--prefix-path", action="append", required=True)
            command.add_argument("--sign", action="store_true")
            command.add_argument("--work")
    args = parser.parse_args()
    try:
        commands = {"build": build, "reproducible": reproducible, "signatures": signatures,
                    "signed-install": signed_install}
        commands[args.what](args)
    except Failure as failure:
        check("steps", False, str(failure))
    if packages.failures:
        print(f"failed: {' '.join(packages.failures)}")
        return 1
    return SKIPPED if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
