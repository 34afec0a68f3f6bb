#!/usr/bin/env python3
"""Checks a crash report (and its dump) against facts read here, independently of
the program: the memory map copied into the dump, the files named in it, the
user, the processor count and the clock.

check_crash_report.py --report PATH --program PATH --description TEXT
                      [--access TEXT] [--dump PATH | --no-dump] [--fault] [--symbols]
--fault: the report is a signal's, whose call stack starts at the faulting instruction.
--symbols: the call stack's frames are named; those of the program must name
what llvm-symbolizer reads for them. Without it the names are "not available".
Prints "OK" and exits 0, or prints what is wrong and exits 1.
"""
import argparse
import os
import pwd
import re
import subprocess
import sys
import time

problems = []


def expect(condition, message):
    if not condition:
        problems.append(message)
    return condition


def report_time(seconds):
    t = time.localtime(seconds)
    return "%d/%d/%d %02d:%02d:%02d" % (t.tm_mon, t.tm_mday, t.tm_year, t.tm_hour, t.tm_min, t.tm_sec // 2 * 2)


def parse_maps(text):
    """(start, end, path) of each mapping."""
    mappings = []
    for line in text.splitlines():
        fields = line.split(None, 5)
        if len(fields) < 5:
            continue
        start, end = (int(x, 16) for x in fields[0].split("-"))
        mappings.append((start, end, fields[5] if len(fields) == 6 else ""))
    return mappings


def first_run(mappings, path):
    """Base and size of the first run of consecutive mappings of a file."""
    for i, (start, end, name) in enumerate(mappings):
        if name == path:
            j = i
            while j + 1 < len(mappings) and mappings[j + 1][2] == path:
                j += 1
            return start, mappings[j][1] - start
    return None


def check_modules(lines, mappings):
    entries = []
    i = 0
    while i < len(lines) and lines[i].startswith("Module "):
        block = lines[i:i + 12]
        if not expect(len(block) == 12 and block[11] == "", "short module entry at %r" % lines[i]):
            return entries, []
        expect(block[0] == "Module %d" % (len(entries) + 1), "module number: %r" % block[0])
        m = re.fullmatch(r"Image Base: 0x([0-9a-f]{8,})  Image Size: 0x([0-9a-f]{8,})", block[2])
        expect(m, "image line: %r" % block[2])
        expect(block[3] == "Checksum:   0x00000000  Time Stamp: 0x00000000", "checksum line: %r" % block[3])
        f = re.fullmatch(r"File Size:  (\d+) *  File Time:  (.*)", block[4])
        expect(f and len(block[4].split("  File Time:")[0]) >= len("File Size:  ") + 10, "file line: %r" % block[4])
        expect(block[5:11] == ["Version Information:", "   Company:    ", "   Product:    ", "   FileDesc:   ",
                               "   FileVer:    0.0.0.0", "   ProdVer:    0.0.0.0"], "version lines of %s" % block[1])
        if m and f:
            entries.append((block[1], int(m.group(1), 16), int(m.group(2), 16), int(f.group(1)), f.group(2)))
        i += 12
    paths = [e[0] for e in entries]
    expect(len(paths) == len(set(paths)), "a module is listed twice")
    for path, base, size, file_size, file_time in entries:
        if mappings is not None:
            run = first_run(mappings, path)
            expect(run == (base, size), "%s: base/size %x/%x, maps say %s" % (path, base, size, run))
        try:
            info = os.stat(path)
            expect(file_size == info.st_size, "%s: file size %d, stat says %d" % (path, file_size, info.st_size))
            expect(file_time == report_time(info.st_mtime), "%s: file time %r" % (path, file_time))
            with open(path, "rb") as image:
                expect(image.read(4) == b"\x7fELF", "%s is not an ELF file" % path)
        except OSError:
            expect(file_size == 0 and file_time == "", "%s: unreadable file with facts" % path)
    return entries, lines[i:]


def check_call_stack(lines, rip, mappings):
    """The frames' addresses, each with its module's name and offset (against the
    memory map when there is one); returns them and the lines after the list."""
    frames = []
    i = 0
    while i < len(lines) and lines[i].startswith("#"):
        m = re.fullmatch(r"#(\d+) +0x([0-9a-f]{16})  (?:(.+)\+0x([0-9a-f]+)|\?\?)", lines[i])
        if not expect(m and int(m.group(1)) == len(frames), "call stack line: %r" % lines[i]):
            break
        address = int(m.group(2), 16)
        module, offset = m.group(3), int(m.group(4), 16) if m.group(4) else None
        if mappings is not None:
            holder = [name for start, end, name in mappings if start <= address < end]
            if module is None:
                expect(not holder or not holder[0].startswith("/"), "frame %d has no module" % len(frames))
            elif expect(holder and os.path.basename(holder[0]) == module, "frame %d module %r, maps say %r"
                        % (len(frames), module, holder)):
                run = first_run(mappings, holder[0])
                expect(run and address - run[0] == offset, "frame %d offset %x" % (len(frames), offset))
        frames.append((address, module, offset))
        i += 1
    expect(frames, "the call stack is empty")
    if frames and rip is not None:
        expect(frames[0][0] == rip, "the call stack does not start at RIP")
    return frames, lines[i:]


def read_symbol_lines(lines, count):
    """The named frames: per frame, its (function, place) and those of the calls inlined there."""
    named = []
    i = 0
    while i < len(lines) and lines[i]:
        m = re.fullmatch(r"#(\d+) +(.+?)(?: at (/\S+))?", lines[i])
        inlined = re.fullmatch(r"    inlined in (.+?)(?: at (/\S+))?", lines[i])
        if m and expect(int(m.group(1)) == len(named), "symbol line number: %r" % lines[i]):
            named.append([(m.group(2), m.group(3))])
        elif inlined and expect(named, "inlined line first: %r" % lines[i]):
            named[-1].append((inlined.group(1), inlined.group(2)))
        else:
            expect(False, "symbol line: %r" % lines[i])
        i += 1
    expect(len(named) == count, "%d named frames for %d frames" % (len(named), count))
    return named, lines[i:]


def unqualified(function):
    return function.split("(")[0].split("::")[-1]


def check_names(frames, named, module_path, exact_first):
    """addr2line on the frames of one module, each compared with the report's names."""
    ours = [(i, f) for i, f in enumerate(frames) if f[1] == os.path.basename(module_path)]
    expect(ours, "no frame in %s" % module_path)
    if not ours:
        return
    offsets = ["0x%x" % (offset if (i == 0 and exact_first) else offset - 1) for i, (_, _, offset) in ours]
    output = subprocess.run(["llvm-symbolizer-14", "--obj=" + module_path, "--inlining", "--demangle"] + offsets,
                            capture_output=True, text=True, check=True).stdout
    groups = [group.split("\n") for group in output.strip("\n").split("\n\n")]
    expect(len(groups) == len(ours), "llvm-symbolizer answered %d of %d addresses" % (len(groups), len(ours)))
    for (index, _), group in zip(ours, groups):
        theirs = [(group[k], group[k + 1]) for k in range(0, len(group) - 1, 2)]
        if index >= len(named) or not theirs or theirs[0][1].startswith("??"):
            continue
        expect(len(named[index]) == len(theirs), "frame %d: %d inline levels, llvm-symbolizer %d"
               % (index, len(named[index]), len(theirs)))
        for (function, place), (their_function, their_place) in zip(named[index], theirs):
            expect(function == their_function or unqualified(function) == unqualified(their_function),
                   "frame %d: function %r, llvm-symbolizer %r" % (index, function, their_function))
            file, line, _ = their_place.rsplit(":", 2)  # FILE:LINE:COLUMN
            expected = os.path.normpath(file) + ("" if line == "0" else ":" + line)
            expect(place == expected, "frame %d: place %r, llvm-symbolizer %r" % (index, place, expected))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--report", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--description", required=True)
    parser.add_argument("--access")
    parser.add_argument("--dump")
    parser.add_argument("--no-dump", action="store_true")
    parser.add_argument("--fault", action="store_true")
    parser.add_argument("--symbols", action="store_true")
    args = parser.parse_args()

    with open(args.report, encoding="utf-8") as f:
        report = f.read()
    lines = report.split("\n")
    dump_text = None
    mappings = None
    if args.dump:
        with open(args.dump, encoding="utf-8") as f:
            dump_text = f.read()
        expect(dump_text.startswith(report + "\n"), "the dump does not start with the report")
        mappings = parse_maps(dump_text[len(report) + 1:])
        expect(len(mappings) > 5, "the dump holds no memory map")

    program_name = os.path.basename(args.program)
    m = re.fullmatch(r"(.+) caused (.+) \(0x([0-9a-f]{8})\) ", lines[0])
    if expect(m, "first line: %r" % lines[0]):
        expect(m.group(1) == program_name, "program name %r" % m.group(1))
        expect(m.group(2) == args.description, "description %r" % m.group(2))
    w = re.fullmatch(r"in module (.+) at ([0-9a-f]{4}):([0-9a-f]{8,})\.", lines[1])
    expect(w and lines[2] == "", "second line: %r" % lines[1])

    at = re.fullmatch(r"Error occurred at (\d+)/(\d+)/(\d+) (\d\d):(\d\d):(\d\d)", lines[3])
    if expect(at, "date line: %r" % lines[3]):
        month, day, year, hour, minute, second = (int(x) for x in at.groups())
        expect(second % 2 == 0, "odd seconds")
        stamp = time.mktime((year, month, day, hour, minute, second, 0, 0, -1))
        expect(abs(stamp - time.time()) < 600, "date %r is not now" % lines[3])
    user = pwd.getpwuid(os.geteuid()).pw_name
    expect(lines[4] == "%s, run by %s." % (args.program, user), "program line: %r" % lines[4])
    expect(lines[5] == "%d processor(s), type %s." % (os.sysconf("SC_NPROCESSORS_ONLN"), os.uname().machine),
           "processor line: %r" % lines[5])
    expect(re.fullmatch(r"\d+% memory in use\.", lines[6]), "memory load: %r" % lines[6])
    suffixes = ["physical memory.", "physical memory free.", "paging file.", "paging file free.",
                "user address space.", "user address space free."]
    for line, suffix in zip(lines[7:13], suffixes):
        expect(re.fullmatch(r"\d+ MBytes " + re.escape(suffix), line), "memory line: %r" % line)
    with open("/proc/meminfo") as f:
        total_kb = int(re.search(r"MemTotal:\s+(\d+)", f.read()).group(1))
    expect(lines[7] == "%d MBytes physical memory." % ((total_kb * 1024 + 0xFFFFF) >> 20), "physical memory total")

    rest = lines[13:]
    if args.access:
        expect(rest[:3] == ["", args.access + " caused an access violation.", ""], "access lines: %r" % rest[:3])
        rest = rest[2:]
    registers = [r"RDI:    0x{0}  RSI: 0x{0}  RAX:   0x{0}", r"RBX:    0x{0}  RCX: 0x{0}  RDX:   0x{0}",
                 r"RIP:    0x{0}  RBP: 0x{0}  SegCs: 0x{0}", r"EFlags: 0x{0}  RSP: 0x{0}  SegSs: 0x{0}"]
    expect(rest[:2] == ["", "Context:"], "context heading: %r" % rest[:2])
    for line, pattern in zip(rest[2:6], registers):
        expect(re.fullmatch(pattern.format("([0-9a-f]{16})"), line), "register line: %r" % line)
    rip = re.fullmatch(registers[2].format("([0-9a-f]{16})"), rest[4])
    if rip and w:
        expect(int(rip.group(1), 16) == int(w.group(3), 16), "RIP differs from the first lines' address")
        expect(int(rip.group(3), 16) == int(w.group(2), 16), "SegCs differs from the first lines' segment")
    expect(rest[6:8] == ["", "** Call Stack **"], "call stack heading: %r" % rest[6:8])
    fault = int(rip.group(1), 16) if rip and args.fault else None
    frames, rest = check_call_stack(rest[8:], fault, mappings)
    expect(rest[:2] == ["", "** Call Stack Symbols **"], "symbols heading: %r" % rest[:2])
    if args.symbols:
        named, rest = read_symbol_lines(rest[2:], len(frames))
    else:
        expect(rest[2:3] == ["Symbols not available"], "symbols without the helper: %r" % rest[2:3])
        rest = rest[3:]
    expect(rest[:2] == ["", "** Module List **"], "module list heading: %r" % rest[:2])
    entries, rest = check_modules(rest[2:], mappings)
    expect(any(e[0] == args.program for e in entries), "the program is not in the module list")
    if args.symbols:
        check_names(frames, named, args.program, fault is not None)
    if w and mappings is not None and rip:
        address = int(rip.group(1), 16)
        holder = [name for start, end, name in mappings if start <= address < end]
        expect(holder and holder[0] == w.group(1), "faulting module %r, maps say %r" % (w.group(1), holder))

    dump_line = "MiniDump: not available" if args.no_dump else "MiniDump: %s" % args.dump
    expect(rest == [dump_line, "===== [end of %s] =====" % args.report], "end of report: %r" % rest)

    if problems:
        print("\n".join(problems))
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
