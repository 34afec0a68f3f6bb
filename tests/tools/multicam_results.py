#!/usr/bin/env python3
"""Reads the result files of a multi-camera calibration in a folder, strictly:
camera_c.txt and camera_r_t.txt ("no:", "width:", "height:" then a matrix),
view_r_t.txt ("no:" then a matrix), projection_CC_VV.txt (a matrix) and stat.txt.
Checks that intrinsic matrices have the form [[fx 0 u0] [0 fy v0] [0 0 1]] and that
poses hold proper rotations. Prints one line per record:
  K i 9 values | P i 12 values | V i 12 values | M camera view 12 values |
  S requested seconds values...
and exits 1 with a message on the first fault."""
import os
import re
import sys

folder = sys.argv[1]
out = []


def fail(message):
    print(message)
    sys.exit(1)


def matrix(lines, at, columns, name):
    rows = []
    for r in range(3):
        fields = lines[at + r].split()
        if len(fields) != columns:
            fail("%s: row %d has %d fields" % (name, r, len(fields)))
        rows.append([float(f) for f in fields])
    if lines[at + 3].strip() != "":
        fail("%s: no empty line after the matrix" % name)
    return rows, at + 4


def rotation_check(rows, name):
    for i in range(3):
        for j in range(3):
            dot = sum(rows[i][k] * rows[j][k] for k in range(3))
            if abs(dot - (1.0 if i == j else 0.0)) > 1e-4:
                fail("%s: rotation rows %d, %d not orthonormal (%f)" % (name, i, j, dot))
    r = rows
    det = (r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
           r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]))
    if abs(det - 1.0) > 1e-4:
        fail("%s: rotation determinant %f" % (name, det))


def flat(rows):
    return " ".join("%.6f" % v for row in rows for v in row)


def camera_file(name, columns, kind):
    lines = open(os.path.join(folder, name)).read().split("\n")
    at = 0
    expected = 0
    while at < len(lines) and lines[at] != "":
        m = [re.fullmatch(p, lines[at + i]) for i, p in enumerate(("no: (\\d+)", "width: (\\d+)", "height: (\\d+)"))]
        if not all(m):
            fail("%s: bad header at line %d" % (name, at + 1))
        index = int(m[0].group(1))
        if index != expected:
            fail("%s: camera %d where %d was due" % (name, index, expected))
        if (int(m[1].group(1)), int(m[2].group(1))) != (640, 480):
            fail("%s: camera %d has the wrong size" % (name, index))
        rows, at = matrix(lines, at + 3, columns, name)
        if kind == "K":
            if rows[0][1] != 0 or rows[1][0] != 0 or rows[2] != [0, 0, 1]:
                fail("%s: camera %d is not an intrinsic matrix" % (name, index))
        else:
            rotation_check(rows, name)
        out.append("%s %d %s" % (kind, index, flat(rows)))
        expected += 1


camera_file("camera_c.txt", 3, "K")
camera_file("camera_r_t.txt", 4, "P")

lines = open(os.path.join(folder, "view_r_t.txt")).read().split("\n")
at = 0
while at < len(lines) and lines[at] != "":
    m = re.fullmatch("no: (\\d+)", lines[at])
    if not m:
        fail("view_r_t.txt: bad header at line %d" % (at + 1))
    rows, at = matrix(lines, at + 1, 4, "view_r_t.txt")
    rotation_check(rows, "view_r_t.txt")
    out.append("V %s %s" % (m.group(1), flat(rows)))

for name in sorted(os.listdir(folder)):
    m = re.fullmatch("projection_(\\d\\d)_(\\d\\d)\\.txt", name)
    if m:
        rows, _ = matrix(open(os.path.join(folder, name)).read().split("\n"), 0, 4, name)
        out.append("M %d %d %s" % (int(m.group(1)), int(m.group(2)), flat(rows)))

for line in open(os.path.join(folder, "stat.txt")).read().splitlines():
    fields = line.split(" ")
    int(fields[0]), int(fields[1])
    values = [float(f) for f in fields[2:]]
    out.append("S %s %s %s" % (fields[0], fields[1], " ".join("%.6f" % v for v in values)))

print("\n".join(out))
