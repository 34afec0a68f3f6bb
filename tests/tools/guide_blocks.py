#!/usr/bin/python3
"""Checks the code blocks of a guide against its examples, and makes the examples.

  guide_blocks.py GUIDE.md EXAMPLES_DIR [--pages DOCS_DIR] [--make WORK_DIR --source SOURCE_DIR]

Each fenced block of the guide (``` followed by its language) says in its info
string what it is:

  ```lua file=2-script/turn.lua    the whole file of that example folder, as it stands;
  ```sh step=3-capture             commands that make that example folder's files, run in
                                   the folder of the example folders, in the guide's order,
                                   with KELVRA naming the Kelvra source folder;
  ```lua fragment                  a part of a file, or commands not run here.

A block with none of these, a file block that differs from its file, a step or
file of no example folder, and an example folder that no block names fail the
check. With --pages, every block of the other pages under DOCS_DIR must be a
fragment: their scripts are parts of an author's own. With --make, EXAMPLES_DIR is copied to WORK_DIR/examples (emptied first)
and each step block runs there, as an author types it; a failing block fails.
"""

import os
import re
import shutil
import subprocess
import sys

FENCE = re.compile(r"^```(\S*)(.*)$")


def blocks(path):
    """(line, language, attributes, text) of each fenced block."""
    found = []
    with open(path) as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if match and match.group(1):
            start = i
            body = []
            i += 1
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                i += 1
            if i == len(lines):
                raise SystemExit("%s:%d: the block is not closed" % (path, start + 1))
            attributes = dict(re.findall(r"(\w+)=(\S+)", match.group(2)))
            if "fragment" in match.group(2).split():
                attributes["fragment"] = ""
            found.append((start + 1, match.group(1), attributes, "\n".join(body) + "\n"))
        i += 1
    return found


def other_pages(folder, guide):
    """The Markdown pages under the folder, the guide's apart."""
    if folder is None:
        return []
    found = []
    for root, _, files in os.walk(folder):
        found += [os.path.join(root, name) for name in files if name.endswith(".md")]
    return sorted(page for page in found if os.path.abspath(page) != os.path.abspath(guide))


def main():
    args = sys.argv[1:]
    make = source = pages = None
    if "--pages" in args:
        at = args.index("--pages")
        pages = args[at + 1]
        del args[at:at + 2]
    if "--make" in args:
        at = args.index("--make")
        make = args[at + 1]
        del args[at:at + 2]
    if "--source" in args:
        at = args.index("--source")
        source = args[at + 1]
        del args[at:at + 2]
    if len(args) != 2 or (make is None) != (source is None):
        raise SystemExit(__doc__)
    guide, examples = args
    folders = sorted(name for name in os.listdir(examples) if os.path.isdir(os.path.join(examples, name)))
    failures = []
    named = set()
    steps = []
    for line, language, attributes, text in blocks(guide):
        where = "%s:%d" % (guide, line)
        if "file" in attributes:
            name = attributes["file"]
            named.add(name.split("/")[0])
            path = os.path.join(examples, name)
            if not os.path.isfile(path):
                failures.append("%s: no file %s" % (where, path))
                continue
            with open(path) as f:
                if f.read() != text:
                    failures.append("%s: the block differs from %s" % (where, path))
        elif "step" in attributes:
            name = attributes["step"]
            named.add(name)
            if name not in folders:
                failures.append("%s: no example folder %s" % (where, name))
            elif language != "sh":
                failures.append("%s: a step block is sh, not %s" % (where, language))
            else:
                steps.append((where, name, text))
        elif "fragment" not in attributes:
            failures.append("%s: the block says neither file=, step= nor fragment" % where)
    for page in other_pages(pages, guide):
        for line, _, attributes, _ in blocks(page):
            if "fragment" not in attributes:
                failures.append("%s:%d: a block of a reference page must say fragment" % (page, line))
    for name in folders:
        if name not in named:
            failures.append("%s: no block of the guide names the example folder %s" % (guide, name))
    for failure in failures:
        print("FAILED: " + failure)
    if failures or make is None:
        return 1 if failures else 0

    target = os.path.join(os.path.abspath(make), "examples")
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(examples, target)
    env = dict(os.environ, KELVRA=os.path.abspath(source))
    for where, name, text in steps:
        print("%s: in %s" % (where, name))
        sys.stdout.flush()
        run = subprocess.run(["bash", "-euo", "pipefail", "-c", text], cwd=target, env=env)
        if run.returncode != 0:
            print("FAILED: %s: the commands exit with %d" % (where, run.returncode))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
