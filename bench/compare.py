#!/usr/bin/env python3
"""Whole runs of velt against the tools a user would pick instead.

Times, in one run and interleaved (each round in an order of its own), on
  (a) one cached file of 1 GiB,
  (b) 20,000 cached files of 4 KiB,
  (c) 200,000 cached files of 1 KiB,
  (d) (a) and (b) with a cold page cache, when run as root (the cache is
      dropped before every timed run),
  (e) 1,000,000 cached empty files (only when asked for: --only e),
these tools on the same files:
  velt        velt <spec> /F=NUL (the report to NUL, no terminal)
  read loop   a tiny C program that only read()s the files, one at a time
              (128 KiB buffer): the cost of reading alone, on one thread
  read floor  bench/read_floor.c: the files read with as many threads as
              velt reads with and no CRC (pread in 4 MiB chunks for the big
              file; for a folder, getdents64 on one thread while the others,
              each with a table of open files of its own, open, read and
              close the files as they appear): what velt's reading could
              cost at best
  list-first floor
              the same with -s: the whole folder listed before the first
              file is read (folders only)
  cksum       GNU cksum
  b3sum       b3sum (BLAKE3, its own threads for a large file)
  rhash       rhash --crc32
  hashdeep    hashdeep -c md5 -j N, N the processors available
  binascii    Python's binascii.crc_hqx, the same CRC (big file only)
and prints the median of each, velt's lead over each, velt's time and
processor time (user and system) over the read floor's (and its time over
the list-first floor's), and velt's peak
memory (max RSS, measured by GNU time), with the CPU, the CRC kernel that
velt picks on it and the number of threads that it reads with. --out writes the
table as Markdown.

Every file is read once before the first round, since a machine may evict
pages that stay idle for a while. --baseline adds another velt binary (say,
an earlier build) to the rounds; --cpus runs every tool on the given
processors only (taskset style, e.g. 0,1), and velt then reads with as many
threads as those processors; --tools keeps only the named tools beside velt
(e.g. 'read floor,read loop').

Usage: bench/compare.py [--velt PATH] [--baseline PATH] [--runs N]
                        [--cold-runs N] [--cpus LIST] [--dir FOLDER]
                        [--only a,b,c,d,e] [--tools LIST] [--out FILE]
"""

import argparse
import binascii
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

READ_LOOP_C = r"""
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
static char buffer[1 << 17];
static int read_file(const char* name) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return 1;
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  close(fd);
  return 0;
}
/* Names as arguments, or one a line in the file after @. */
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '@') {
      if (read_file(argv[i])) return 1;
      continue;
    }
    FILE* list = fopen(argv[i] + 1, "r");
    if (!list) return 1;
    char name[4096];
    while (fgets(name, sizeof name, list)) {
      name[strcspn(name, "\n")] = 0;
      if (read_file(name)) return 1;
    }
    fclose(list);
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
SETS = {  # folder: (count, size)
    "small": (20000, 4096),
    "tiny": (200000, 1024),
    "empty": (1000000, 0),
}
WORKLOADS = {
    "a": ("1 GiB file", "big", False),
    "b": ("20,000 x 4 KiB", "small", False),
    "c": ("200,000 x 1 KiB", "tiny", False),
    "d1": ("1 GiB file, cold", "big", True),
    "d2": ("20,000 x 4 KiB, cold", "small", True),
    "e": ("1,000,000 x 0 bytes", "empty", False),
}


def make_files(root, keep_big, wanted_sets):
    folders = {}
    big_dir = os.path.join(root, "big")
    os.makedirs(big_dir, exist_ok=True)
    big = os.path.join(big_dir, "BIG.BIN")
    # The big file is written anew by every run, so that it is cached the
    # way a file just written is; --keep-big times it as it is cached now.
    if not (keep_big and os.path.exists(big) and os.path.getsize(big) == BIG_SIZE):
        chunk = os.urandom(1 << 20)
        with open(big, "wb") as f:
            for i in range(BIG_SIZE >> 20):
                # A different megabyte each time, cheaply.
                f.write(chunk[i % 4096:] + chunk[:i % 4096])
    folders["big"] = (big_dir, ["BIG.BIN"])
    for name, (count, size) in SETS.items():
        if name not in wanted_sets:
            continue
        folder = os.path.join(root, name)
        os.makedirs(folder, exist_ok=True)
        names = ["F%06d.BIN" % i for i in range(count)]
        for file_name in names:
            path = os.path.join(folder, file_name)
            if not os.path.exists(path):
                with open(path, "wb") as f:
                    f.write(os.urandom(size))
        with open(os.path.join(root, name + ".list"), "w") as f:
            f.write("".join(n + "\n" for n in names))
        folders[name] = (folder, names)
    with open(os.path.join(root, "big.list"), "w") as f:
        f.write("BIG.BIN\n")
    return folders


def compile_c(source, binary, *flags):
    compiler = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if compiler is None:
        sys.exit("no C compiler for " + os.path.basename(source))
    subprocess.run([compiler, "-O2", "-o", binary, source] + list(flags), check=True)
    return binary


def build_read_loop(root):
    source = os.path.join(root, "readloop.c")
    with open(source, "w") as f:
        f.write(READ_LOOP_C)
    return compile_c(source, os.path.join(root, "readloop"))


def build_read_floor(root, here):
    return compile_c(os.path.join(here, "read_floor.c"), os.path.join(root, "read_floor"),
                     "-pthread")


class Runner:
    """Starts the tools without a function to run in the child: Python then
    spawns them without forking the interpreter, whose copy would cost every
    run some milliseconds (more, the more names the script holds). The
    processors are set on the script itself, and the tools inherit them."""

    def __init__(self, cpus):
        if cpus:
            os.sched_setaffinity(0, cpus)

    def timed(self, argv, cwd, env=None):
        """Runs argv without a terminal; returns the seconds it took, and
        the processor time (user and system) that it spent."""
        start = time.perf_counter()
        process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("failed: %s (status %d)" % (" ".join(argv[:3]), status))
        return elapsed, usage.ru_utime + usage.ru_stime

    def peak_memory(self, argv, cwd, env=None):
        """Max RSS of argv in KiB, measured by GNU time; 0 without it.

        (The rusage of a child that Python forks counts the forked
        interpreter too, so it cannot be used for this.)"""
        gnu_time = "/usr/bin/time"
        if not os.access(gnu_time, os.X_OK):
            return 0
        with tempfile.NamedTemporaryFile("r") as out:
            subprocess.run([gnu_time, "-f", "%M", "-o", out.name] + argv, cwd=cwd, env=env,
                           check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, start_new_session=True)
            return int(out.read().split()[-1])


def drop_page_cache():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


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


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def crc_kernel(velt):
    """The kernel that velt picks on this CPU, as velt_bench reports it."""
    bench = os.path.join(os.path.dirname(velt), "bench", "velt_bench")
    if not os.access(bench, os.X_OK):
        return "unknown (no velt_bench beside velt)"
    # One quick benchmark, for the header that names the kernel.
    result = subprocess.run([bench, "--benchmark_filter=^CombineCrc/4MiB$",
                             "--benchmark_min_time=0.01", "--benchmark_format=json"],
                            capture_output=True, text=True)
    try:
        return json.loads(result.stdout)["context"]["velt_crc_kernel"]
    except (ValueError, KeyError):
        return "unknown"


def velt_threads(cpus):
    text = os.environ.get("VELT_THREADS", "")
    if text.isdigit() and 1 <= int(text) <= 64:
        return int(text)
    return max(1, min(8, len(cpus) if cpus else len(os.sched_getaffinity(0))))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velt", default=os.path.join(here, "..", "build", "release", "velt"))
    parser.add_argument("--baseline", help="another velt binary to time beside it")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cold-runs", type=int, default=5)
    parser.add_argument("--cpus", help="run every tool on these processors only, e.g. 0,1")
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "velt-compare"))
    parser.add_argument("--only", default="a,b,c,d", help="workloads to time: a, b, c, d")
    parser.add_argument("--out", help="write the results table (Markdown) here")
    parser.add_argument("--tools", help="time only these tools beside velt, e.g. "
                        "'read floor,read loop'")
    parser.add_argument("--keep-big", action="store_true",
                        help="time the big file as it is cached now instead of writing it anew")
    args = parser.parse_args()
    velt = os.path.abspath(args.velt)
    if not os.access(velt, os.X_OK):
        sys.exit("no velt binary at %s (build it: cmake --workflow --preset test)" % velt)
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    cpus = sorted(int(c) for c in args.cpus.split(",")) if args.cpus else None
    runner = Runner(cpus)
    cores = len(cpus) if cpus else len(os.sched_getaffinity(0))
    wanted = set(args.only.split(","))
    if "d" in wanted:
        wanted |= {"d1", "d2"}
    if os.geteuid() != 0:
        wanted -= {"d1", "d2"}

    root = os.path.abspath(args.dir)
    os.makedirs(root, exist_ok=True)
    folders = make_files(root, args.keep_big, {WORKLOADS[k][1] for k in wanted if k in WORKLOADS})
    read_loop = build_read_loop(root)
    read_floor = build_read_floor(root, here)
    binascii_script = os.path.join(root, "crc_hqx.py")
    with open(binascii_script, "w") as f:
        f.write(BINASCII_PY)
    big_dir = folders["big"][0]
    crc = check_velt(velt, big_dir, os.path.join(big_dir, "BIG.BIN"))

    tools = {
        "rhash": shutil.which("rhash"),
        "hashdeep": shutil.which("hashdeep"),
        "cksum": shutil.which("cksum"),
        "b3sum": shutil.which("b3sum"),
    }
    cases = []  # (workload, tool, argv, cwd)
    for key in ["a", "b", "c", "d1", "d2", "e"]:
        if key not in wanted:
            continue
        label, folder_key, _ = WORKLOADS[key]
        folder, names = folders[folder_key]
        listing = os.path.join(root, folder_key + ".list")
        spec = "BIG.BIN" if folder_key == "big" else "*.BIN"
        cases.append((key, "velt", [velt, spec, "/F=NUL"], folder))
        if baseline:
            cases.append((key, "velt (baseline)", [baseline, spec, "/F=NUL"], folder))
        cases.append((key, "read loop", [read_loop, "@" + listing], folder))
        cases.append((key, "read floor", [read_floor, "-j", str(velt_threads(cpus)),
                                          "BIG.BIN" if folder_key == "big" else "."], folder))
        if folder_key != "big":
            cases.append((key, "list-first floor",
                          [read_floor, "-s", "-j", str(velt_threads(cpus)), "."], folder))
        if tools["cksum"]:
            # cksum takes names only as arguments: xargs passes them in as
            # few runs as the system's limit allows.
            cases.append((key, "cksum", ["xargs", "-a", listing, tools["cksum"]], folder))
        if tools["b3sum"]:
            cases.append((key, "b3sum", ["xargs", "-a", listing, tools["b3sum"]], folder))
        if tools["rhash"]:
            cases.append((key, "rhash", [tools["rhash"], "--crc32", "--file-list=" + listing],
                          folder))
        if tools["hashdeep"]:
            target = ["BIG.BIN"] if folder_key == "big" else ["-r", "."]
            cases.append((key, "hashdeep", [tools["hashdeep"], "-c", "md5", "-j", str(cores)] +
                          target, folder))
        if folder_key == "big":
            cases.append((key, "binascii", [sys.executable, binascii_script, "BIG.BIN"], folder))

    if args.tools is not None:
        kept = {"velt", "velt (baseline)"} | set(args.tools.split(","))
        cases = [c for c in cases if c[1] in kept]

    # Every file once to fill the page cache, then the timed rounds, each
    # case once per round; the cold cases come after all the warm ones,
    # since they drop the page cache before each run.
    warm = [c for c in cases if not WORKLOADS[c[0]][2]]
    cold = [c for c in cases if WORKLOADS[c[0]][2]]
    for _, _, argv, cwd in warm:
        runner.timed(argv, cwd)
    times = {(k, t): [] for k, t, _, _ in cases}
    cpu_times = {(k, t): [] for k, t, _, _ in cases}
    # Each round runs the cases in an order of its own (the same from one
    # run of the script to the next): on a virtual machine, the host's own
    # cache of the disk favours whatever reads a file right after another
    # tool read it, and a fixed order would hand that to the same tool in
    # every round.
    def shuffled(items, round_number):
        items = list(items)
        random.Random(round_number).shuffle(items)
        return items

    for round_number in range(args.runs):
        for key, tool, argv, cwd in shuffled(warm, round_number):
            elapsed, cpu_time = runner.timed(argv, cwd)
            times[(key, tool)].append(elapsed)
            cpu_times[(key, tool)].append(cpu_time)
    memory = {}
    for key, tool, argv, cwd in warm:
        if tool == "velt":
            memory[key] = runner.peak_memory(argv, cwd)
    for round_number in range(args.cold_runs if cold else 0):
        for key, tool, argv, cwd in shuffled(cold, round_number):
            drop_page_cache()
            elapsed, cpu_time = runner.timed(argv, cwd)
            times[(key, tool)].append(elapsed)
            cpu_times[(key, tool)].append(cpu_time)
    median = {k: statistics.median(v) for k, v in times.items() if v}
    median_cpu = {k: statistics.median(v) for k, v in cpu_times.items() if v}

    lines = [
        "CPU: %s, %d processors available; velt's CRC kernel: %s; velt reads with %d "
        "thread%s." % (cpu_model(), cores, crc_kernel(velt), velt_threads(cpus),
                       "" if velt_threads(cpus) == 1 else "s"),
        "",
        "| Files | Tool | Median time | velt is faster by |",
        "|---|---|---|---|",
    ]
    # "velt is faster by" is the other tool's median time over velt's.
    for key, tool, _, _ in cases:
        m = median[(key, tool)]
        ratio = "" if tool == "velt" else "%.2fx" % (m / median[(key, "velt")])
        lines.append("| %s | %s | %.1f ms | %s |" % (WORKLOADS[key][0], tool, m * 1000, ratio))
    lines.append("")
    def over_list_first(key):
        if (key, "list-first floor") not in median:
            return ""
        return "%.2f" % (median[(key, "velt")] / median[(key, "list-first floor")])

    floor_lines = [
        "| %s | %.1f ms | %.1f ms | %.2f | %s | %.0f ms | %.0f ms | %.2f |" % (
            WORKLOADS[key][0], median[(key, "velt")] * 1000, median[(key, "read floor")] * 1000,
            median[(key, "velt")] / median[(key, "read floor")], over_list_first(key),
            median_cpu[(key, "velt")] * 1000, median_cpu[(key, "read floor")] * 1000,
            median_cpu[(key, "velt")] / max(median_cpu[(key, "read floor")], 1e-6))
        for key in WORKLOADS if (key, "read floor") in median]
    if floor_lines:
        lines += ["velt against the read floor (the same threads, no CRC), and against the "
                  "floor that lists the whole folder first; processor time is user and system "
                  "time:",
                  "",
                  "| Files | velt | read floor | velt / floor | velt / list-first floor | "
                  "velt, processor time | floor, processor time | velt / floor |",
                  "|---|---|---|---|---|---|---|---|"] + floor_lines + [""]
    if ("a", "velt") in median:
        lines.append("velt reads the cached 1 GiB file at %.1f GB/s; its CRC of it, %s, equals "
                     "binascii's." % (BIG_SIZE / median[("a", "velt")] / 1e9, crc))
    if memory:
        lines.append("Peak memory of velt (max RSS): %s." % ", ".join(
            "%.1f MiB on the %s" % (rss / 1024, WORKLOADS[key][0]) for key, rss in memory.items()))
    lines.append("Medians of %d interleaved runs (%d for the cold cases), no terminal (report to "
                 "NUL)." % (args.runs, args.cold_runs))
    table = "\n".join(lines)
    print(table)
    if args.out:
        with open(args.out, "w") as f:
            f.write(table + "\n")


if __name__ == "__main__":
    main()
