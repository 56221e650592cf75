#!/usr/bin/env python3
"""Whole runs of velt against the tools a user would pick instead.

Times, in one run and interleaved, on (a) one cached file of 1 GiB and
(b) 20,000 cached files of 4 KiB:
  velt        velt <spec> /F=NUL (the report to NUL, no terminal)
  read loop   a tiny C program that only read()s the files (128 KiB buffer):
              the cost of reading alone
  cksum       GNU cksum on the same files
  binascii    Python's binascii.crc_hqx, the same CRC, on the big file
and prints the median of each, the ratios, and velt's peak memory (max
RSS, measured by GNU time). --out writes the table as Markdown.

Usage: bench/compare.py [--velt PATH] [--runs N] [--dir FOLDER] [--out FILE]
"""

import argparse
import binascii
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

READ_LOOP_C = r"""
#include <fcntl.h>
#include <unistd.h>
int main(int argc, char** argv) {
  static char buffer[1 << 17];
  for (int i = 1; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY);
    if (fd < 0) return 1;
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
  }
  return 0;
}
"""

BINASCII_PY = r"""
import binascii, sys
crc = 0
with open(sys.argv[1], "rb", buffering=0) as f:
    while True:
        block = f.read(1 << 20)
        if not block:
            break
        crc = binascii.crc_hqx(block, crc)
print("%04X" % crc)
"""

BIG_SIZE = 1 << 30
SMALL_COUNT = 20000
SMALL_SIZE = 4096
KEEP_BIG = False


def make_files(root):
    big_dir = os.path.join(root, "big")
    small_dir = os.path.join(root, "small")
    os.makedirs(big_dir, exist_ok=True)
    os.makedirs(small_dir, exist_ok=True)
    big = os.path.join(big_dir, "BIG.BIN")
    # The big file is written anew by every run, so that it is cached the
    # way a file just written is (in large pages). A file whose cached pages
    # were evicted and read back piecemeal costs a mapped read several times
    # as much: that case is measured with --keep-big on an old file.
    if KEEP_BIG and os.path.exists(big) and os.path.getsize(big) == BIG_SIZE:
        pass
    else:
        chunk = os.urandom(1 << 20)
        with open(big, "wb") as f:
            for i in range(BIG_SIZE >> 20):
                # A different megabyte each time, cheaply.
                f.write(chunk[i % 4096:] + chunk[:i % 4096])
    smalls = []
    for i in range(SMALL_COUNT):
        path = os.path.join(small_dir, "F%05d.BIN" % i)
        smalls.append(path)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(os.urandom(SMALL_SIZE))
    return big_dir, big, small_dir, smalls


def build_read_loop(root):
    source = os.path.join(root, "readloop.c")
    binary = os.path.join(root, "readloop")
    with open(source, "w") as f:
        f.write(READ_LOOP_C)
    compiler = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if compiler is None:
        sys.exit("no C compiler for the read loop")
    subprocess.run([compiler, "-O2", "-o", binary, source], check=True)
    return binary


def timed_run(argv, cwd):
    """Runs argv without a terminal; returns (seconds, max RSS in KiB)."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s (status %d)" % (" ".join(argv[:3]), status))
    return elapsed, usage.ru_maxrss


def peak_memory(argv, cwd):
    """Max RSS of argv in KiB, measured by GNU time; 0 without it.

    (The rusage of a child that Python forks counts the forked interpreter
    too, so it cannot be used for this.)"""
    gnu_time = "/usr/bin/time"
    if not os.access(gnu_time, os.X_OK):
        return 0
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run([gnu_time, "-f", "%M", "-o", out.name] + argv, cwd=cwd, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, start_new_session=True)
        return int(out.read().split()[-1])


def check_velt(velt, big_dir, big):
    """velt's CRC of the big file must be that of binascii."""
    report = os.path.join(big_dir, "CHECK.LST")
    subprocess.run([velt, "BIG.BIN", "/F=CHECK.LST"], cwd=big_dir, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   start_new_session=True)
    with open(report, "rb") as f:
        text = f.read().decode("latin-1")
    os.remove(report)
    crc = 0
    with open(big, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            crc = binascii.crc_hqx(block, crc)
    expected = "%04X" % crc
    if ("BIG     .BIN  " + expected) not in text:
        sys.exit("velt's CRC of BIG.BIN differs from binascii's " + expected)
    return expected


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velt", default=os.path.join(here, "..", "build", "release", "velt"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "velt-compare"))
    parser.add_argument("--out", help="write the results table (Markdown) here")
    parser.add_argument("--keep-big", action="store_true",
                        help="time the big file as it is cached now instead of writing it anew")
    args = parser.parse_args()
    global KEEP_BIG
    KEEP_BIG = args.keep_big
    velt = os.path.abspath(args.velt)
    if not os.access(velt, os.X_OK):
        sys.exit("no velt binary at %s (build it: cmake --workflow --preset test)" % velt)
    cksum = shutil.which("cksum")
    python = sys.executable

    root = os.path.abspath(args.dir)
    os.makedirs(root, exist_ok=True)
    big_dir, big, small_dir, smalls = make_files(root)
    read_loop = build_read_loop(root)
    binascii_script = os.path.join(root, "crc_hqx.py")
    with open(binascii_script, "w") as f:
        f.write(BINASCII_PY)
    small_names = [os.path.basename(p) for p in smalls]
    crc = check_velt(velt, big_dir, big)

    cases = [
        ("1 GiB file", "velt", [velt, "BIG.BIN", "/F=NUL"], big_dir),
        ("1 GiB file", "read loop", [read_loop, "BIG.BIN"], big_dir),
        ("1 GiB file", "cksum", [cksum, "BIG.BIN"], big_dir),
        ("1 GiB file", "binascii", [python, binascii_script, "BIG.BIN"], big_dir),
        ("20,000 x 4 KiB", "velt", [velt, "*.BIN", "/F=NUL"], small_dir),
        ("20,000 x 4 KiB", "read loop", [read_loop] + small_names, small_dir),
        ("20,000 x 4 KiB", "cksum", [cksum] + small_names, small_dir),
    ]
    # Everything once to fill the page cache, then the timed rounds, each
    # case once per round.
    for _, _, argv, cwd in cases:
        timed_run(argv, cwd)
    times = {(s, t): [] for s, t, _, _ in cases}
    for _ in range(args.runs):
        for setting, tool, argv, cwd in cases:
            seconds, _ = timed_run(argv, cwd)
            times[(setting, tool)].append(seconds)
    velt_rss = {setting: peak_memory(argv, cwd)
                for setting, tool, argv, cwd in cases if tool == "velt"}
    median = {key: statistics.median(value) for key, value in times.items()}

    lines = ["| Files | Tool | Median time | velt is faster by |", "|---|---|---|---|"]
    # "velt is faster by" is the other tool's median time over velt's.
    for setting, tool, _, _ in cases:
        m = median[(setting, tool)]
        ratio = "" if tool == "velt" else "%.2fx" % (m / median[(setting, "velt")])
        lines.append("| %s | %s | %.1f ms | %s |" % (setting, tool, m * 1000, ratio))
    big_ratio = median[("1 GiB file", "read loop")] / median[("1 GiB file", "velt")]
    lines.append("")
    lines.append("velt on the 1 GiB file runs at %.2f times the speed of the bare read loop "
                 "(%.1f GB/s); its CRC of it, %s, equals binascii's." %
                 (big_ratio, BIG_SIZE / median[("1 GiB file", "velt")] / 1e9, crc))
    lines.append("Peak memory of velt (max RSS): %s." % (
        ", ".join("%.1f MiB on the %s" % (rss / 1024, setting)
                             for setting, rss in velt_rss.items())))
    lines.append("Medians of %d interleaved runs, page cache warm, no terminal (report to NUL)."
                 % args.runs)
    table = "\n".join(lines)
    print(table)
    if args.out:
        with open(args.out, "w") as f:
            f.write(table + "\n")


if __name__ == "__main__":
    main()
