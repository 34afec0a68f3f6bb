#!/usr/bin/env python3
"""Writes FOLDER/.update.xml describing every file below FOLDER (sizes and Base64 MD5s).

--compressed NAME ...  those files (relative paths) are replaced by their LZMA string form
                       (a form byte 0, a filter byte 0, then an LZMA "alone" stream with its size)
                       and described with type 2 and their csize; the root gets type 2.
--without-csize        the compressed files are described without their csize.
--package-version V    the root's package_version.
"""
import argparse
import base64
import hashlib
import lzma
import os
import struct
import sys
from xml.sax.saxutils import quoteattr


def lzma_string(data):
    stream = bytearray(lzma.compress(data, format=lzma.FORMAT_ALONE))
    stream[5:13] = struct.pack("<Q", len(data))
    return b"\x00\x00" + bytes(stream)


def describe(folder, relative, compressed, lines, depth, with_csize=True):
    for name in sorted(os.listdir(os.path.join(folder, relative))):
        path = os.path.join(relative, name) if relative else name
        full = os.path.join(folder, path)
        if path == ".update.xml" or os.path.islink(full):
            continue
        indent = "  " * depth
        if os.path.isdir(full):
            lines.append("%s<directory name=%s>" % (indent, quoteattr(name)))
            describe(folder, path, compressed, lines, depth + 1, with_csize)
            lines.append("%s</directory>" % indent)
            continue
        with open(full, "rb") as source:
            data = source.read()
        check = base64.b64encode(hashlib.md5(data).digest()).decode()
        attributes = "name=%s check=%s size=\"%d\"" % (quoteattr(name), quoteattr(check), len(data))
        if path in compressed:
            packed = lzma_string(data)
            with open(full, "wb") as target:
                target.write(packed)
            attributes += " type=\"2\""
            if with_csize:
                attributes += " csize=\"%d\"" % len(packed)
        elif compressed:
            attributes += " type=\"1\""
        lines.append("%s<file %s/>" % (indent, attributes))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--compressed", nargs="*", default=[])
    parser.add_argument("--without-csize", action="store_true")
    parser.add_argument("--package-version", default="")
    args = parser.parse_args()
    lines = []
    describe(args.folder, "", set(args.compressed), lines, 1, not args.without_csize)
    root = "<KelvraUpdate version=\"1\""
    if args.compressed:
        root += " type=\"2\""
    if args.package_version:
        root += " package_version=%s" % quoteattr(args.package_version)
    text = "<?xml version=\"1.0\" ?>\n" + root + ">\n" + "\n".join(lines) + "\n</KelvraUpdate>\n"
    with open(os.path.join(args.folder, ".update.xml"), "w") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
