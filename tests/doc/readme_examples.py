#!/usr/bin/env python3
"""Runs the example commands of the README against a build of velt.

Usage: readme_examples.py VELT README.md [VELT_TREE]

The commands are taken from the README itself: the run command of the
Quick start, every `velt ...` in the text, the examples of "Command line",
and the scripts of "Covering a tree" and "In scripts". Each runs in bash,
with velt (and velt-tree, when given) on the PATH and the printer a stand-in for lp, in a temporary
folder that holds the files the examples talk about; /srv in a command is
moved into that folder. A command is checked for what the README says of
it (see CHECKS); one the table does not know must at least run cleanly:
exit code 0 and no "Unknown switch", "Aborting..." or "Runtime error". A
check whose command is no longer in the README fails too, so that the two
are changed together.

The "Windows" section is for cmd.exe and is not run here. Without
VELT_TREE, the examples of velt-tree are skipped.
"""

import binascii
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

SKIPPED_SECTIONS = {"Requirements", "Installing", "Windows", "Speed", "Building and testing"}
RUN_WHOLE_SECTIONS = {"Covering a tree", "In scripts"}
TROUBLE = ("Unknown switch", "Aborting...", "Runtime error")


class Failure(Exception):
    pass


# --- The README -----------------------------------------------------------


def readme_sections(text):
    """(heading, lines) for each "## " section; the title's part is ""."""
    sections, heading, lines = [], "", []
    for line in text.splitlines():
        if line.startswith("## "):
            sections.append((heading, lines))
            heading, lines = line[3:].strip(), []
        else:
            lines.append(line)
    sections.append((heading, lines))
    return sections


def code_blocks(lines):
    """The indented code blocks of a section, each as a list of lines."""
    blocks, block, previous_blank = [], None, True
    for line in lines:
        if block is not None:
            if line.startswith("    "):
                block.append(line[4:])
                continue
            blocks.append(block)
            block = None
        if line.startswith("    ") and previous_blank:
            block = [line[4:]]
        previous_blank = line.strip() == ""
    if block is not None:
        blocks.append(block)
    return blocks


def inline_commands(lines):
    """Every `velt ...` code span of the running text."""
    text = "\n".join(line for line in lines if not line.startswith("    "))
    spans = re.finditer(r"`(velt(?:\s[^`]*)?)`", text)
    return [re.sub(r"\s*\n\s*", " ", m.group(1)) for m in spans]


def without_comment(line):
    """A command line without its trailing "  # ..." remark."""
    return re.sub(r"\s{2,}#\s.*$", "", line).rstrip()


def readme_examples(readme):
    """(key, script) in README order: the key names the example in CHECKS."""
    examples = []
    definitions = ""
    for heading, lines in readme_sections(readme):
        if heading in SKIPPED_SECTIONS:
            continue
        for command in inline_commands(lines):
            examples.append((command, command))
        for block in code_blocks(lines):
            if heading in RUN_WHOLE_SECTIONS:
                script = "\n".join(block) + "\n"
                if all(re.match(r"^(\w+\(\) \{|\s|\})", l) or l == "" for l in block):
                    definitions += script  # shell functions for the blocks after them
                    continue
                examples.append((without_comment(block[0]), definitions + script))
                continue
            for line in block:
                if "velt" not in line or "[[" in line:
                    continue  # the synopsis, and commands that are not runs of velt
                if heading == "Quick start":
                    # The build is this build: only the run of velt is taken.
                    line = line.split("&&")[-1].strip().replace("build/release/velt", "velt")
                examples.append((without_comment(line), line))
    return examples


# --- The files the examples talk about ------------------------------------

FILES = {
    "work/NOTES.TXT": b"Notes.\r\n",
    "work/readme.txt": b"Read me.\r\n",
    "work/CMakeLists.txt": b"not an 8.3 name\n",
    "work/BAZ.C": b"int main(void) { return 0; }\n",
    "work/BAZ.H": b"int baz;\n",
    "work/src/A.H": b"a\n",
    "work/src/b.h": b"b\n",
    "work/inc/X.H": b"x\n",
    "work/photos/IMG_0001.JPG": b"\xff\xd8 one",
    "work/photos/IMG_0002.JPG": b"\xff\xd8 two",
    "work/photos/holiday photo.jpeg": b"not an 8.3 name",
    "srv/photos/IMG_0001.JPG": b"\xff\xd8 top",
    "srv/photos/2024/rome/IMG_1.JPG": b"\xff\xd8 rome",
    "srv/photos/2024/rome/notes.txt": b"rome\n",
    "srv/photos/2024/EMPTY/long-name.jpeg": b"not an 8.3 name",
    "srv/photos/My Trip/X.JPG": b"\xff\xd8 trip",
}

# A stand-in for the spooler: what velt prints is kept in PRINTED.
FAKE_LP = """#!/bin/sh
cat >> "$PRINTED"
"""


def report_row(name, data):
    """The report's row for a file: name, extension and CRC as velt lists them."""
    base, _, extension = name.upper().partition(".")
    return "%s.%s  %04X" % (base.ljust(8), extension.ljust(3), binascii.crc_hqx(data, 0))


class World:
    def __init__(self, velt, top, velt_tree=None):
        self.top = top
        self.work = os.path.join(top, "work")
        self.srv = os.path.join(top, "srv")
        if not re.fullmatch(r"[/A-Za-z0-9_.-]+", self.srv):
            raise Failure("the temporary folder %s cannot be named in a DOS path" % self.srv)
        for name, data in FILES.items():
            self.write(name, data)
        bin_dir = os.path.join(top, "bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.abspath(velt), os.path.join(bin_dir, "velt"))
        if velt_tree:
            os.symlink(os.path.abspath(velt_tree), os.path.join(bin_dir, "velt-tree"))
        with open(os.path.join(bin_dir, "lp"), "w") as f:
            f.write(FAKE_LP)
        os.chmod(os.path.join(bin_dir, "lp"), stat.S_IRWXU)
        self.printed = os.path.join(top, "printed")
        self.env = {
            "PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": top,
            "LANG": "C",
            "PRINTED": self.printed,
        }
        # A sanitized build's settings (its suppressions) reach velt too.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def write(self, name, data):
        path = os.path.join(self.top, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.top, name), "rb") as f:
            return f.read().decode("latin-1")

    def exists(self, name):
        return os.path.exists(os.path.join(self.top, name))

    def localized(self, script):
        """The script with /srv moved into the temporary folder."""
        dos = self.srv.replace("/", "\\")
        forms = {
            "\\\\srv\\\\": dos.replace("\\", "\\\\") + "\\\\",  # in double quotes
            "\\srv\\": dos + "\\",
            "/srv/": self.srv + "/",
        }
        pattern = "|".join(re.escape(form) for form in forms)
        return re.sub(pattern, lambda m: forms[m.group(0)], script)

    def run(self, script, cwd="work"):
        run = subprocess.run(
            ["bash", "-c", self.localized(script)],
            cwd=os.path.join(self.top, cwd),
            env=self.env,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=120,
        )
        return Result(run.returncode, run.stdout.decode("latin-1"), run.stderr.decode("latin-1"))


class Result:
    def __init__(self, code, out, err):
        self.code, self.out, self.err = code, out, err

    def __str__(self):
        return "exit code %d\n--- stdout:\n%s--- stderr:\n%s" % (self.code, self.out, self.err)


# --- The checks ------------------------------------------------------------


def expect(condition, what, result):
    if not condition:
        raise Failure("%s\n%s" % (what, result))


def clean(result, code=0):
    expect(result.code == code, "exit code %d expected" % code, result)
    for word in TROUBLE:
        expect(word not in result.out + result.err, "%r in the output" % word, result)


def lists(text, names, result, where="the output"):
    for name in names:
        row = report_row(os.path.basename(name), FILES[name])
        expect(row in text, "%s lacks the row %r" % (where, row), result)


def lists_nothing(text, result, where):
    expect(not re.search(r"[0-9A-F]{4}\r?$", text, re.M), "%s lists files" % where, result)


PHOTOS = ["work/photos/IMG_0001.JPG", "work/photos/IMG_0002.JPG"]
TREE = {  # folder, as find names it: the files velt sees there
    ".": ["srv/photos/IMG_0001.JPG"],
    "./2024": [],
    "./2024/rome": ["srv/photos/2024/rome/IMG_1.JPG", "srv/photos/2024/rome/notes.txt"],
    "./2024/EMPTY": [],
}


def check_quick_start(world, result):
    clean(result)
    expect("In directory C:\\USR\\INCLUDE\\" in result.out, "no directory line", result)
    expect(re.search(r"^  \S+ *\.H +[0-9A-F]{4}", result.out, re.M), "no header listed", result)


def check_txt(world, result):
    clean(result)
    lists(result.out, ["work/NOTES.TXT", "work/readme.txt"], result)
    expect("CMAKELIS" not in result.out, "a long name is listed", result)


def check_src(world, result):
    clean(result)
    lists(result.out, ["work/src/A.H", "work/src/b.h"], result)


def check_absolute(world, result):
    clean(result)
    lists(result.out, ["srv/photos/IMG_0001.JPG"], result)


def check_printer(world, result):
    clean(result)
    printed = world.read("printed")
    lists(printed, ["work/BAZ.C", "work/BAZ.H"], result, "the printer's input")
    expect(re.search(r"BAZ +\.C +[0-9A-F]{4} +\| +BAZ +\.H", printed), "not two columns", result)


def check_no_drive_a(world, result):
    clean(result)
    expect("No files..." in result.out, '"No files..." expected', result)


def check_usage(world, result):
    clean(result)
    expect("Usage is:" in result.out and "EXAMPLES:" in result.out, "no usage screen", result)


def check_help(world, result):
    check_usage(world, result)
    expect("VELT_MISMATCH_EXIT" in result.out, "--help does not name VELT_MISMATCH_EXIT", result)


def check_version(world, result):
    clean(result)
    expect("v. 2.01" in result.out and "MIT" in result.out, "no version and licence", result)


def check_write_listing(world, result):
    clean(result)
    lists(world.read("work/PHOTOS.CRC"), PHOTOS, result, "PHOTOS.CRC")
    expect("HOLIDAY" not in world.read("work/PHOTOS.CRC"), "a long name is listed", result)


def check_verify_to_file(world, result):
    clean(result)
    checked = world.read("work/CHECKED")
    expect(checked.count("Comparison OK") == 2, "CHECKED: two files OK expected", result)


def check_verify_all(world, result):
    clean(result)
    expect(result.out.count("Comparison OK") == 2, "two files OK expected", result)


def check_verify_to_stdout(world, result):
    clean(result)
    checked = world.read("work/CHECKED")
    expect(checked.count("Comparison OK") == 2, "CHECKED: two files OK expected", result)
    expect("VELT - " not in checked, "CHECKED holds the screen's log", result)
    expect("Verifying..." in result.err, "the screen's log is not on standard error", result)


def check_slash_starts_switch(world, result):
    # What the README says: the slash is a switch, and nothing is listed.
    expect("Unknown switch *.h" in result.out, '"Unknown switch *.h" expected', result)
    lists_nothing(result.out, result, "the output")


def check_parent_folder(world, result):
    clean(result)
    lists(result.out, ["work/src/A.H", "work/src/b.h"], result)


def check_background(world, result):
    clean(result)
    lists(world.read("work/OUT"), ["work/NOTES.TXT", "work/readme.txt"], result, "OUT")


def check_to_log(world, result):
    clean(result)
    lists(world.read("work/log"), ["work/NOTES.TXT", "work/BAZ.C"], result, "log")


def check_grep_invalid(world, result):
    # grep finds no INVALID line: its exit code 1, and no output.
    expect(result.code == 1 and result.out == "", "grep should find nothing", result)


def check_tree_list(world, result):
    clean(result)
    for folder, names in TREE.items():
        listing = "srv/sums/%s/LISTING.CRC" % folder
        expect(world.exists(listing), "no %s" % listing, result)
        text = world.read(listing)
        lists(text, names, result, listing)
        if not names:
            lists_nothing(text, result, listing)
    # The folder whose name holds a blank is listed too.
    lists(world.read("srv/sums/My Trip/LISTING.CRC"), ["srv/photos/My Trip/X.JPG"], result)
    expect("not seen: 2024/EMPTY/long-name.jpeg (not an 8.3 name)\n" in result.out,
           "the long name is not named", result)
    expect("velt-tree list: 5 folders listed, 4 files\n" in result.out, "no summary", result)


def check_tree_verify(world, result):
    clean(result)
    expect("velt-tree verify: 5 folders verified, 4 files OK, 0 changed, 0 missing, 0 new\n"
           in result.out, "an unchanged tree", result)
    expect("not as listed" not in result.out, "an unchanged tree is not as listed", result)
    # After a change: the file is named, and the exit code is 1.
    rome = "srv/photos/2024/rome"
    world.write(rome + "/IMG_1.JPG", b"\xff\xd8 changed")
    again = world.run(result.script)
    world.write(rome + "/IMG_1.JPG", FILES[rome + "/IMG_1.JPG"])
    expect("changed: 2024/rome/IMG_1.JPG\n" in again.out, "the change is not named", again)
    expect("not as listed: exit code 1\n" in again.out, "exit code 1 expected", again)


def check_script(world, result):
    clean(result)
    listing = world.read("work/PHOTOS.CRC")
    lists(listing, PHOTOS, result, "PHOTOS.CRC")
    expect("VELT - " not in listing, "PHOTOS.CRC holds the screen's log", result)
    lines = result.out.splitlines()
    expect(lines[:2] == ["photos: as listed", "0"], "an unchanged folder", result)
    expect(len([l for l in lines if l.endswith(" Comparison OK")]) == 2, "two OK lines expected", result)
    # After a change, the script's verification (all but the listing on
    # its first line) tells.
    world.write("work/photos/IMG_0002.JPG", b"\xff\xd8 changed")
    listing_line = "velt 'photos\\*.*/F=' > PHOTOS.CRC"
    lines = result.script.split("\n")
    verification = "\n".join(l for l in lines if not l.startswith(listing_line))
    expect(verification != result.script, "no listing to leave out", result)
    again = world.run(verification)
    lines = again.out.splitlines()
    expect(lines[:2] == ["photos: exit code 3", "1"], "a changed folder", again)
    expect(len([l for l in lines if l.endswith(" Comparison OK")]) == 1, "one OK line expected", again)
    world.write("work/photos/IMG_0002.JPG", FILES["work/photos/IMG_0002.JPG"])


# The README's commands (without their remarks; a script by its first
# line), and what each must do.
CHECKS = {
    "velt 'C:\\usr\\include\\*.H'": check_quick_start,
    "velt '*.TXT'": check_txt,
    "velt 'src\\*.H'": check_src,
    "velt 'C:\\srv\\photos\\*.*'": check_absolute,
    "velt 'BAZ.*/F=LST:/C=2'": check_printer,
    "velt 'A:*.*'": check_no_drive_a,
    "velt": check_usage,
    "velt --help": check_help,
    "velt --version": check_version,
    "velt 'photos\\*.*/F=PHOTOS.CRC'": check_write_listing,
    "velt 'photos\\*.*/V=PHOTOS.CRC/F=CHECKED'": check_verify_to_file,
    "velt 'photos\\*.*/V=PHOTOS.CRC/A'": check_verify_all,
    "velt 'photos\\*.*/V=PHOTOS.CRC/F=' > CHECKED": check_verify_to_stdout,
    "velt 'photos\\*.*/V=/F=' < PHOTOS.CRC > CHECKED": check_verify_to_stdout,
    "velt 'inc/*.h'": check_slash_starts_switch,
    "velt '..\\src\\*.H'": (check_parent_folder, "work/photos"),
    "velt '*.TXT/F=OUT' &": check_background,
    "velt '*.*' > log": check_to_log,
    "velt '*.*' | grep INVALID": check_grep_invalid,
    # Covering a tree.
    "velt-tree list /srv/photos /srv/sums": check_tree_list,
    'velt-tree verify /srv/photos /srv/sums || echo "not as listed: exit code $?"': check_tree_verify,
    # In scripts.
    "velt 'photos\\*.*/F=' > PHOTOS.CRC": check_script,
}

def check_for(key, script):
    entry = CHECKS.get(key)
    if entry is None:
        return None
    check, cwd = entry if isinstance(entry, tuple) else (entry, "work")
    return (key, check, cwd)


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    velt, readme_path = sys.argv[1], sys.argv[2]
    velt_tree = sys.argv[3] if len(sys.argv) == 4 else None
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    examples = readme_examples(readme)
    if not examples:
        print("no examples found in", readme_path, file=sys.stderr)
        return 1
    top = tempfile.mkdtemp(prefix="velt_readme_")
    failures, used = [], set()
    try:
        world = World(velt, top, velt_tree)
        for key, script in examples:
            found = check_for(key, script)
            if found is None:
                name, check, cwd = key, None, "work"
            else:
                name, check, cwd = found
                used.add(name)
            if name.startswith("velt-tree") and not velt_tree:
                print("SKIP  %s  (no velt-tree given)" % name)
                continue
            result = world.run(script, cwd)
            result.script = script
            try:
                if check is None:
                    print("NOTE  %s  has no check of its own: it must run cleanly" % name)
                    clean(result)
                else:
                    check(world, result)
                print("ok    %s" % name)
            except Failure as failure:
                failures.append("%s\n%s" % (name, failure))
                print("FAIL  %s" % name)
    except Failure as failure:
        failures.append(str(failure))
    finally:
        shutil.rmtree(top, ignore_errors=True)
    known = {k for k, v in CHECKS.items() if v is not None}
    for stale in sorted(known - used):
        failures.append("%s: checked here, but no longer in the README" % stale)
    for failure in failures:
        print("\nFAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
