#!/usr/bin/env python3
"""Independent reader of the geometry files (mesh file, OBB tree record, voxel
cache file): little-endian, no header, no padding.

usage: geometry_files.py mesh|tree|cache FILE

Prints one "key value..." line per field (doubles as %.17g, floats widened to
double) and fails when the file is short or has bytes left over."""

import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise ValueError("short file at byte %d" % self.pos)
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return values

    def one(self, fmt):
        return self.take(fmt)[0]


def g(values):
    return " ".join("%.17g" % v for v in values)


def mesh(r, out, prefix="mesh"):
    v, t, flags = r.take("<iii")
    out.append("%s.counts %d %d %d" % (prefix, v, t, flags))
    for i in range(v):
        out.append("%s.vertex %s" % (prefix, g(r.take("<3d"))))
    for i in range(t):
        out.append("%s.triangle %d %d %d" % ((prefix,) + r.take("<3i")))
    if flags & 1:
        for i in range(t):
            out.append("%s.facenormal %s" % (prefix, g(r.take("<3d"))))
        for i in range(t):
            out.append("%s.dominant %d" % (prefix, r.one("<i")))
    if flags & 2:
        for i in range(v):
            out.append("%s.vertexnormal %s" % (prefix, g(r.take("<3d"))))
    states = r.take("<4B")
    out.append("%s.states %d %d %d %d" % ((prefix,) + states))
    if states[3]:
        out.append("%s.min %s" % (prefix, g(r.take("<3f"))))
        out.append("%s.max %s" % (prefix, g(r.take("<3f"))))


def box(r, out, depth):
    rotation = r.take("<9d")
    translation = r.take("<3d")
    half = r.take("<3d")
    count = r.one("<i")
    first = r.one("<i") if count else -1
    out.append("box %d %d %d" % (depth, count, first))
    out.append("box.rotation %s" % g(rotation))
    out.append("box.translation %s" % g(translation))
    out.append("box.half %s" % g(half))
    if r.one("<B"):
        box(r, out, depth + 1)
    if r.one("<B"):
        box(r, out, depth + 1)


def tree(r, out):
    has_mesh = r.one("<B")
    stored = r.one("<B") if has_mesh else 0
    out.append("tree.mesh %d %d" % (has_mesh, stored))
    if stored:
        mesh(r, out)
    build, depth, per_leaf, used, n = r.take("<5i")
    out.append("tree.fields %d %d %d %d %d" % (build, depth, per_leaf, used, n))
    if r.one("<B"):
        out.append("tree.selected %s" % " ".join(str(x) for x in r.take("<%di" % n)))
    out.append("tree.lasterror %d" % r.one("<i"))
    if r.one("<B"):
        out.append("tree.indexlist %s" % " ".join(str(x) for x in r.take("<%di" % n)))
    if r.one("<B"):
        box(r, out, 0)


def cache(r, out):
    if r.one("<B"):
        out.append("cache.min %s" % g(r.take("<3f")))
        out.append("cache.max %s" % g(r.take("<3f")))
    nx, ny, nz = r.take("<3I")
    out.append("cache.nb %d %d %d" % (nx, ny, nz))
    for i in range(nx * ny * nz):
        count = r.one("<I")
        if count:
            out.append("cache.voxel %d %s" % (i, " ".join(str(x) for x in r.take("<%di" % count))))
    for i in range(nx * ny * nz):
        if r.one("<B"):
            out.append("cache.tree %d" % i)
            tree(r, out)


def main():
    kind, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        r = Reader(f.read())
    out = []
    try:
        {"mesh": mesh, "tree": tree, "cache": cache}[kind](r, out)
    except ValueError as error:
        print("error: %s" % error)
        return 1
    if r.pos != len(r.data):
        print("error: %d bytes left over" % (len(r.data) - r.pos))
        return 1
    out.append("size %d" % len(r.data))
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
