#!/usr/bin/env python3
"""Writes damaged copies of good resource files into a folder.

    damage_resources.py FOLDER

FOLDER holds good.png, good.jpg, good.bmp, good.dds (made by ImageMagick) and good.mesh
(made by OgreXMLConverter from the box of the lit scenario fixture: one
submesh "KelvraTest/LitBox" with 36 16-bit indices and its own geometry of 24
vertices). Each damaged file is written beside them under the name the test
looks for. PNG chunks keep valid checksums, so only the named fault is wrong.
"""

import os
import random
import struct
import sys
import zlib


def chunks_of_png(data):
    """(offset, type, length) of each chunk after the signature."""
    found = []
    at = 8
    while at + 8 <= len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        found.append((at, data[at + 4:at + 8], length))
        at += 12 + length
    return found


def png_with_ihdr(data, width, height):
    at, kind, length = chunks_of_png(data)[0]
    assert kind == b"IHDR"
    body = struct.pack(">II", width, height) + data[at + 16:at + 8 + length]
    chunk = struct.pack(">I", length) + b"IHDR" + body + struct.pack(">I", zlib.crc32(b"IHDR" + body))
    return data[:at] + chunk + data[at + 12 + length:]


def png_with_idat_length(data, length):
    for at, kind, _ in chunks_of_png(data):
        if kind == b"IDAT":
            return data[:at] + struct.pack(">I", length) + data[at + 4:]
    raise ValueError("no IDAT chunk")


def jpeg_segments(data):
    """(offset of the marker, marker byte) of each segment before the scan data."""
    found = []
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        found.append((at, marker))
        if marker == 0xDA:
            break
        (length,) = struct.unpack(">H", data[at + 2:at + 4])
        at += 2 + length
    return found


def jpeg_scan_start(data):
    at, marker = jpeg_segments(data)[-1]
    assert marker == 0xDA
    (length,) = struct.unpack(">H", data[at + 2:at + 4])
    return at + 2 + length


def jpeg_with_size(data, width, height):
    for at, marker in jpeg_segments(data):
        if marker in (0xC0, 0xC1, 0xC2):
            return data[:at + 5] + struct.pack(">HH", height, width) + data[at + 9:]
    raise ValueError("no frame header")


def jpeg_with_table_length(data, length):
    for at, marker in jpeg_segments(data):
        if marker in (0xDB, 0xC4):
            return data[:at + 2] + struct.pack(">H", length) + data[at + 4:]
    raise ValueError("no table segment")


def bmp_with_size(data, width, height):
    return data[:18] + struct.pack("<ii", width, height) + data[26:]


def bmp_with_pixel_offset(data, offset):
    return data[:10] + struct.pack("<I", offset) + data[14:]


def dds_with_size(data, width, height):
    return data[:12] + struct.pack("<II", height, width) + data[20:]


# Headers of the block-compressed formats (no encoder of them is at hand, so
# these files are a header declaring a large ETC1 or ASTC image and a few
# bytes of blocks).
def pkm_etc1(width, height):
    return b"PKM 10" + struct.pack(">HHHHH", 0, width, height, width, height)


def ktx_etc1(width, height):
    identifier = b"\xABKTX 11\xBB\r\n\x1a\n"
    gl_etc1, gl_rgb = 0x8D64, 0x1907
    fields = (0x04030201, 0, 1, 0, gl_etc1, gl_rgb, width, height, 0, 0, 1, 1, 0)
    level_size = (width // 4) * (height // 4) * 8
    return identifier + struct.pack("<13I", *fields) + struct.pack("<I", level_size)


def astc_4x4(width, height):
    size = lambda value: value.to_bytes(3, "little")
    return b"\x13\xAB\xA1\x5C" + bytes([4, 4, 1]) + size(width) + size(height) + size(1)


# Headers of other formats Ogre's image codec reads, declaring a large image.
def gif_header(width, height):
    screen = struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
    return b"GIF89a" + screen + b"," + struct.pack("<HHHHB", 0, 0, width, height, 0)


def tga_header(width, height):
    return struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0)


def psd_header(width, height):
    return b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, height, width, 8, 3) + struct.pack(">IIIH", 0, 0, 0, 0)


def mesh_geometry_count_at(data):
    """Offset of the vertex count of the first geometry chunk (id 0x5000)."""
    at = data.find(struct.pack("<H", 0x5000))
    while at >= 0:
        if data[at + 6:at + 10] == struct.pack("<I", 24):
            return at + 6
        at = data.find(struct.pack("<H", 0x5000), at + 1)
    raise ValueError("no geometry chunk of 24 vertices")


def mesh_indices_at(data):
    """Offset of the 16-bit indices of the first submesh: after its material
    line, its shared-vertices flag, its index count and its 32-bit flag."""
    line = data.index(b"KelvraTest/LitBox\n")
    return line + len(b"KelvraTest/LitBox\n") + 1 + 4 + 1


def with_uint32(data, at, value):
    return data[:at] + struct.pack("<I", value) + data[at + 4:]


def noise(seed, size):
    generator = random.Random(seed)
    return bytes(generator.randrange(256) for _ in range(size))


def main(folder):
    def read(name):
        with open(os.path.join(folder, name), "rb") as source:
            return source.read()

    png, jpg, bmp, mesh = read("good.png"), read("good.jpg"), read("good.bmp"), read("good.mesh")
    dds = read("good.dds")
    count_at = mesh_geometry_count_at(mesh)
    middle = len(mesh) // 3
    indices_at = mesh_indices_at(mesh)
    scan = jpeg_scan_start(jpg)
    files = {
        "png-cut-header.png": png[:20],
        "png-cut-data.png": png[:len(png) - 40],
        "png-magic.png": b"\x89PNX" + png[4:],
        "png-huge.png": png_with_ihdr(png, 65535, 65535),
        "png-zero.png": png_with_ihdr(png, 0, 0),
        "png-large.png": png_with_ihdr(png, 12000, 12000),
        "png-chunk-length.png": png_with_idat_length(png, 0x7FFFFFF0),
        "jpg-cut-header.jpg": jpg[:120],
        "jpg-cut-data.jpg": jpg[:(scan + len(jpg)) // 2],
        "jpg-magic.jpg": b"\xFF\xD9" + jpg[2:],
        "jpg-huge.jpg": jpeg_with_size(jpg, 65535, 65535),
        "jpg-zero.jpg": jpeg_with_size(jpg, 0, 0),
        "jpg-large.jpg": jpeg_with_size(jpg, 12000, 12000),
        "jpg-segment-length.jpg": jpeg_with_table_length(jpg, 0xFFFF),
        "bmp-cut-header.bmp": bmp[:20],
        "bmp-cut-data.bmp": bmp[:len(bmp) // 2],
        "bmp-magic.bmp": b"XM" + bmp[2:],
        "bmp-huge.bmp": bmp_with_size(bmp, 65535, 65535),
        "bmp-zero.bmp": bmp_with_size(bmp, 0, 0),
        "bmp-large.bmp": bmp_with_size(bmp, 12000, 12000),
        "bmp-pixel-offset.bmp": bmp_with_pixel_offset(bmp, 0x7FFFFFF0),
        "dds-cut-data.dds": dds[:len(dds) // 2],
        "dds-huge.dds": dds_with_size(dds, 65535, 65535),
        "dds-large.dds": dds_with_size(dds, 12000, 12000),
        "pkm-large.pkm": pkm_etc1(12000, 12000) + bytes(64),
        "ktx-large.ktx": ktx_etc1(12000, 12000) + bytes(64),
        "astc-large.astc": astc_4x4(12000, 12000) + bytes(64),
        "gif-large.gif": gif_header(12000, 12000) + b"\x02\x02\x4c\x01\x00;",
        "tga-large.tga": tga_header(12000, 12000) + bytes(64),
        "psd-large.psd": psd_header(12000, 12000) + bytes(64),
        "hdr-large.hdr": b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 12000 +X 12000\n" + bytes(64),
        "ppm-large.ppm": b"P6\n12000 12000\n255\n" + bytes(64),
        "empty.png": b"",
        "empty.jpg": b"",
        "empty.bmp": b"",
        "noise.png": noise(1, 4096),
        "noise.jpg": noise(2, 4096),
        "noise.bmp": noise(3, 4096),
        "mesh-cut-header.mesh": mesh[:12],
        "mesh-cut-data.mesh": mesh[:len(mesh) // 2],
        "mesh-magic.mesh": b"\x00\x20" + mesh[2:],
        "mesh-garbled-vertices.mesh": mesh[:middle] + noise(4, middle) + mesh[2 * middle:],
        "mesh-garbled-indices.mesh": mesh[:indices_at] + noise(6, 72) + mesh[indices_at + 72:],
        "mesh-vertex-count.mesh": with_uint32(mesh, count_at, 0x01000000),
        "mesh-empty.mesh": b"",
        "mesh-noise.mesh": noise(5, 4096),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as target:
            target.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
