#!/usr/bin/env python3
"""velt-tree over a whole tree against the tools a user would pick instead.

Makes a tree of FOLDERS folders of FILES cached files each (1 KiB, 2,000 x
50 by default), then times, in one run and interleaved (each round in an
order of its own):
  velt-tree          velt-tree -j N list TREE SUMS, N the processors
                     available (a fresh SUMS each run)
  velt-tree, 8 threads  the same with VELT_THREADS=8, velt's own choice
                     on a machine of 8 processors or more (velt-tree gives
                     each velt its share of the processors, 1 with -j N
                     on N)
  find | xargs cksum find . -type f -print0 | xargs -0 -P N cksum
  hashdeep           hashdeep -r -j N . (MD5 and SHA-256, its default)
and prints the median of each, velt-tree's lead over each, and the cost per
folder: velt-tree's time over the folders, and the time of one run of velt
(its start included) in one folder of the tree and in an empty one, run one
after the other.

Usage: bench/tree_compare.py [--build DIR] [--folders N] [--files N]
                             [--runs N] [--jobs N] [--dir FOLDER] [--out FILE]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from compare import cpu_model  # beside this script


def make_tree(top, folders, files):
    rng = random.Random(1)
    # Folders two levels deep, as a real tree has them.
    for i in range(folders):
        folder = os.path.join(top, "D%02d" % (i % 40), "F%04d" % i)
        os.makedirs(folder, exist_ok=True)
        for j in range(files):
            with open(os.path.join(folder, "X%04d.DAT" % j), "wb") as f:
                f.write(rng.randbytes(1024))
    return sum(len(d) for _, d, _ in os.walk(top)) + 1


def timed(command, cwd, env=None, before=None):
    if before:
        before()
    start = time.perf_counter()
    run = subprocess.run(command, cwd=cwd, env=env, shell=isinstance(command, str),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit("%s ended with %d" % (command, run.returncode))
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--folders", type=int, default=2000)
    parser.add_argument("--files", type=int, default=50)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--dir")
    parser.add_argument("--out")
    args = parser.parse_args()

    velt_tree = os.path.abspath(os.path.join(args.build, "velt-tree"))
    velt = os.path.abspath(os.path.join(args.build, "velt"))
    for program in (velt_tree, velt):
        if not os.access(program, os.X_OK):
            sys.exit("no %s: build the release preset first" % program)
    top = tempfile.mkdtemp(prefix="velt_tree_bench_", dir=args.dir)
    try:
        tree = os.path.join(top, "tree")
        sums = os.path.join(top, "sums")
        empty = os.path.join(top, "empty")
        os.makedirs(empty)
        folders = make_tree(tree, args.folders, args.files)
        n = args.jobs
        env = dict(os.environ)
        env.pop("VELT_THREADS", None)
        env_eight = dict(env, VELT_THREADS="8")

        def fresh_sums():
            shutil.rmtree(sums, ignore_errors=True)

        tools = {
            "velt-tree": lambda: timed([velt_tree, "-j", str(n), "list", tree, sums], top, env=env,
                                       before=fresh_sums),
            "velt-tree, 8 threads each": lambda: timed(
                [velt_tree, "-j", str(n), "list", tree, sums], top, env=env_eight, before=fresh_sums),
            "find \\| xargs cksum": lambda: timed(
                "find . -type f -print0 | xargs -0 -P %d cksum" % n, tree),
        }
        if shutil.which("hashdeep"):
            tools["hashdeep"] = lambda: timed(["hashdeep", "-r", "-j", str(n), "."], tree)
        else:
            print("hashdeep is not installed (apt-get install -y hashdeep): left out")
        one_folder = os.path.join(tree, "D00", "F0000")
        tools["velt, one folder"] = lambda: timed([velt, "*.*/F=NUL"], one_folder)
        tools["velt, empty folder"] = lambda: timed([velt, "*.*/F=NUL"], empty)

        # Everything read once, so that every tool finds the files cached.
        for tool in tools.values():
            tool()
        times = {name: [] for name in tools}
        for _ in range(args.runs):
            order = list(tools)
            random.shuffle(order)
            for name in order:
                times[name].append(tools[name]())
        median = {name: statistics.median(t) for name, t in times.items()}

        lines = [
            "%s, %d processors available, -j %d; %d folders of %d files of 1 KiB "
            "(%d files); medians of %d interleaved runs"
            % (cpu_model(), len(os.sched_getaffinity(0)), n, folders, args.files,
               args.folders * args.files, args.runs),
            "",
            "| Tool | Median time | Its time over velt-tree's | Per folder |",
            "|---|---|---|---|",
        ]
        base = median["velt-tree"]
        for name in tools:
            if name.startswith("velt,"):
                continue
            lead = "" if name == "velt-tree" else "%.2fx" % (median[name] / base)
            lines.append("| %s | %.0f ms | %s | %.0f us |"
                         % (name, median[name] * 1000, lead, median[name] / folders * 1e6))
        lines += [
            "",
            "One run of velt, its start included, run one after the other: %.2f ms in a folder "
            "of %d files, %.2f ms in an empty folder."
            % (median["velt, one folder"] * 1000, args.files, median["velt, empty folder"] * 1000),
        ]
        text = "\n".join(lines) + "\n"
        print(text)
        if args.out:
            with open(args.out, "w") as f:
                f.write(text)
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
