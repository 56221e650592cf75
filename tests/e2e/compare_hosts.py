#!/usr/bin/env python3
"""Runs the worked examples with the POSIX build and with another build, each
in the same folder made afresh, and compares what they give byte for byte:
the screen written as a teletype (standard output and standard error), the
exit code, every file the run writes and what the printer receives. A
listing written by one build is then verified by the other. The other build
is the Windows one under wine (a .exe) or another POSIX build, such as the
arm64 one started through the emulator by a script.

    compare_hosts.py POSIX_VELT WINDOWS_VELT_EXE
    compare_hosts.py POSIX_VELT OTHER_POSIX_VELT

Both builds must show the same directory line, so drive C: must mean the same
folder to both: the POSIX build's C: is /, and the wine prefix's drive_c gets
a link to the first folder of the work folder's path for as long as the
comparison runs. The POSIX printer is an `lp` on the PATH that keeps its
input; wine's LPT1 is a link in the prefix's dosdevices to a file.

Exit codes: 0 when every case agrees, 1 otherwise, 77 (skipped) when a build
or wine is missing.
"""

import binascii
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77


def crc(data):
    return "%04X" % binascii.crc_hqx(data, 0)


def line(name, data):
    base, _, extension = name.partition(".")
    return "  %-8s.%-3s  %s\r\n" % (base, extension, crc(data))


NOTE_AND_EMPTY = {"NOTE.TXT": b"123456789", "EMPTY.TXT": b""}
THREE_FILES = {
    "AUTOEXEC.BAT": b"@echo off\r\npath c:\\dos\r\n",
    "CONFIG.SYS": b"files=20\r\nbuffers=30\r\n",
    "README": b"read me first\r\n",
}
# The first page of the printer holds the two lines ahead of the report,
# the header and 58 rows; 59 files make a second page.
PRINTER_PAGES = {
    "P%02d.TXT" % i: bytes([ord("a") + i % 26]) * i for i in range(1, 60)
}
# Stored CRCs: one right, one wrong, one for a file that is not there.
VERIFY_LISTING = (
    line("AUTOEXEC.BAT", THREE_FILES["AUTOEXEC.BAT"])
    + "  CONFIG  .SYS  9A9B\r\n"
    + "  OLD     .TXT  7F00\r\n"
).encode()

# (name, files in WORK, files beside WORK, command tail, printer attached)
CASES = [
    ("usage screen", {}, {}, "", False),
    ("report to a file", NOTE_AND_EMPTY, {}, "*.TXT/F=LIST", False),
    ("report on the screen", NOTE_AND_EMPTY, {}, "*.TXT", False),
    ("two columns to a file", THREE_FILES, {}, "*.*/C=2/F=OUT", False),
    ("three columns on the screen", THREE_FILES, {}, "*.*/C=3", False),
    ("a column count out of range", THREE_FILES, {}, "*.*/C=9/F=OUT", False),
    ("verify all", THREE_FILES, {"CHK": VERIFY_LISTING}, "*.*/V=..\\CHK/F=..\\CHECKED/A", False),
    ("verify the listed", THREE_FILES, {"CHK": VERIFY_LISTING}, "*.*/V=..\\CHK/F=..\\CHECKED", False),
    ("a folder below", {"SUB\\NOTE.TXT": b"123456789"}, {}, "sub\\*.*/F=LIST", False),
    ("the drive's current directory", NOTE_AND_EMPTY, {}, "c:*.txt/F=C:LIST", False),
    ("no files", NOTE_AND_EMPTY, {}, "*.XYZ/F=LIST", False),
    ("a missing verification file", NOTE_AND_EMPTY, {}, "*.*/V=NOFILE/F=LIST", False),
    ("the printer", PRINTER_PAGES, {}, "*.TXT/F=LST:", True),
    ("no printer", NOTE_AND_EMPTY, {}, "*.TXT/F=LST:", False),
    ("a file that cannot be found", NOTE_AND_EMPTY, {}, "*.TXT/F=NODIR\\LIST", False),
]


class Hosts:
    def __init__(self, posix_velt, other_velt, root):
        self.velts = {"posix": posix_velt, "other posix": other_velt, "windows": other_velt}
        self.root = root  # the folder of the case, WORK below it
        self.prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        self.spool = tempfile.mkdtemp(prefix="velt-spool-")
        self.printed = os.path.join(self.spool, "printed")
        with open(os.path.join(self.spool, "lp"), "w") as lp:
            lp.write("#!/bin/sh\nexec /bin/cat > '%s'\n" % self.printed)
        os.chmod(os.path.join(self.spool, "lp"), 0o755)
        self.lpt1 = os.path.join(self.prefix, "dosdevices", "lpt1")

    def close(self):
        shutil.rmtree(self.spool, ignore_errors=True)
        if os.path.islink(self.lpt1):
            os.unlink(self.lpt1)

    def dos_path(self, path):
        return "C:" + path.replace("/", "\\")

    def setup(self, work_files, beside_files):
        shutil.rmtree(self.root, ignore_errors=True)
        work = os.path.join(self.root, "WORK")
        os.makedirs(work)
        for files, folder in ((work_files, work), (beside_files, self.root)):
            for name, data in files.items():
                path = os.path.join(folder, *name.split("\\"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as out:
                    out.write(data)
        if os.path.exists(self.printed):
            os.unlink(self.printed)
        return work

    def run(self, host, tail, printer):
        """One run of one build in WORK; what it showed, wrote and printed."""
        work = os.path.join(self.root, "WORK")
        if host != "windows":
            env = dict(os.environ, PATH=self.spool if printer else "/nonexistent")
            argv = [self.velts[host]] + ([tail] if tail else [])
            done = subprocess.run(argv, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, start_new_session=True, timeout=120)
        else:
            if printer:
                open(self.printed, "wb").close()
                os.symlink(self.printed, self.lpt1)
            # cmd.exe hands the command line over as it stands.
            windows_velt = "Z:" + self.velts["windows"].replace("/", "\\")
            command = "cd /d %s && %s%s" % (self.dos_path(work), windows_velt,
                                             " " + tail if tail else "")
            # A start that wine failed ends with status 1 having written
            # nothing (see cmake/wine-run.sh): it is tried again.
            for _ in range(3):
                done = subprocess.run(["wine", "cmd", "/c", command], cwd=work,
                                      stdin=subprocess.DEVNULL, capture_output=True,
                                      start_new_session=True, timeout=120,
                                      env=dict(os.environ, WINEDEBUG="-all"))
                if done.returncode != 1 or done.stdout or done.stderr:
                    break
            if printer:
                os.unlink(self.lpt1)
        result = {"exit code": done.returncode, "standard output": done.stdout,
                  "standard error": done.stderr}
        for folder, _, names in os.walk(self.root):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as data:
                    result["file " + os.path.relpath(path, self.root)] = data.read()
        if os.path.exists(self.printed):
            with open(self.printed, "rb") as data:
                result["printer"] = data.read()
        return result


def compare(name, other_host, posix, other):
    differences = []
    for key in sorted(set(posix) | set(other)):
        if posix.get(key) != other.get(key):
            differences.append("  %s:\n    %-12s %r\n    %-12s %r"
                               % (key, "posix:", posix.get(key), other_host + ":", other.get(key)))
    print("%-34s %s" % (name, "same" if not differences else "DIFFERENT"))
    for difference in differences:
        print(difference)
    return not differences


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    posix_velt, other_velt = (os.path.abspath(p) for p in sys.argv[1:])
    for program in (posix_velt, other_velt):
        if not os.path.exists(program):
            print("%s is not built: nothing to compare" % program)
            return SKIPPED
    other_host = "windows" if other_velt.lower().endswith(".exe") else "other posix"
    if other_host == "windows" and shutil.which("wine") is None:
        print("wine is not installed")
        return SKIPPED

    base = tempfile.mkdtemp(prefix="velt-hosts-")
    link = None
    if other_host == "windows":
        first = base.split("/")[1]
        link = os.path.join(os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine")),
                            "drive_c", first)
        if os.path.lexists(link):
            print("%s exists: drive C: cannot show %s" % (link, base))
            shutil.rmtree(base)
            return SKIPPED
        os.symlink("/" + first, link)
    hosts = Hosts(posix_velt, other_velt, os.path.join(base, "case"))
    agreed = True
    try:
        for name, work_files, beside_files, tail, printer in CASES:
            hosts.setup(work_files, beside_files)
            posix = hosts.run("posix", tail, printer)
            hosts.setup(work_files, beside_files)
            other = hosts.run(other_host, tail, printer)
            agreed &= compare(name, other_host, posix, other)
            if name == "the printer" and len(posix.get("printer", b"")) < 1000:
                print("  the printer received too little: %r" % posix.get("printer"))
                agreed = False

        # A listing written by one build verifies with the other.
        for writer, checker in (("posix", other_host), (other_host, "posix")):
            hosts.setup(THREE_FILES, {})
            written = hosts.run(writer, "*.*/F=..\\SUMS", False)
            checked = hosts.run(checker, "*.*/V=..\\SUMS/F=..\\CHECKED", False)
            report = checked.get("file CHECKED", b"")
            rows = [row for row in report.split(b"\r\n") if row.startswith(b"  ") and
                    not row.startswith(b"  File") and not row.startswith(b"  ---")]
            sound = (written["exit code"] == 0 and checked["exit code"] == 0 and
                     len(rows) == len(THREE_FILES) and
                     all(row.endswith(b"Comparison OK") for row in rows))
            print("%-34s %s" % ("listed by %s, verified by %s" % (writer, checker),
                                "verifies" if sound else "FAILS"))
            if not sound:
                print("  %r\n  %r" % (written, checked))
            agreed &= sound
    finally:
        hosts.close()
        if link:
            os.unlink(link)
        shutil.rmtree(base, ignore_errors=True)
    return 0 if agreed else 1


if __name__ == "__main__":
    sys.exit(main())
