#!/usr/bin/python3
"""Reads a classification forest file (forest.bin) on its own and prints its
header, then for each tree its stored depth and how many classes its leaves
list in all. Exits with 1 when the file does not follow the layout."""
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    at = 0

    def take(fmt):
        nonlocal at
        values = struct.unpack_from("<" + fmt, data, at)
        at += struct.calcsize("<" + fmt)
        return values

    if data[:4] != b"ZEBZ":
        return 1
    at = 4
    (version,) = take("i")
    if version != 1234:
        return 1
    width, height, classes = take("3i")
    (trees,) = take("I")
    print(f"width {width} height {height} classes {classes} trees {trees}")
    first_classes = None
    for t in range(trees):
        _, _, tree_classes = take("3i")
        first_classes = tree_classes if first_classes is None else first_classes
        (depth,) = take("i")
        take(f"{2 << depth}i")
        listed = 0
        for _ in range(1 << depth):
            (count,) = take("i")
            take(f"{count}i{count}f")
            take("i")
            listed += count
        print(f"tree {t} depth {depth} listed {listed}")
    take(f"{3 * first_classes}f")
    return 0 if at == len(data) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
