#!/usr/bin/env python3
"""Writes a zip archive with Python's zipfile, for the file-layer tests.

usage: make_zip.py [--stored] [--lie-size N] ARCHIVE NAME=SOURCE...

Each NAME=SOURCE stores the bytes of the file SOURCE under the entry NAME.
--stored keeps the entries uncompressed (deflate otherwise). --lie-size N
afterwards adds N to the uncompressed size recorded for every entry, in the
local and in the central headers, making an archive whose entries claim more
bytes than they hold.
"""
import struct
import sys
import zipfile


def lie_about_sizes(path, extra):
    data = bytearray(open(path, 'rb').read())
    end = data.rfind(b'PK\x05\x06')
    count = struct.unpack_from('<H', data, end + 10)[0]
    entry = struct.unpack_from('<I', data, end + 16)[0]
    for _ in range(count):
        assert data[entry:entry + 4] == b'PK\x01\x02'
        size = struct.unpack_from('<I', data, entry + 24)[0]
        struct.pack_into('<I', data, entry + 24, size + extra)
        local = struct.unpack_from('<I', data, entry + 42)[0]
        assert data[local:local + 4] == b'PK\x03\x04'
        struct.pack_into('<I', data, local + 22, size + extra)
        name_length, extra_length, comment_length = struct.unpack_from('<HHH', data, entry + 28)
        entry += 46 + name_length + extra_length + comment_length
    open(path, 'wb').write(data)


def main(argv):
    method = zipfile.ZIP_DEFLATED
    extra = 0
    while argv and argv[0].startswith('--'):
        option = argv.pop(0)
        if option == '--stored':
            method = zipfile.ZIP_STORED
        elif option == '--lie-size':
            extra = int(argv.pop(0))
        else:
            sys.exit('unknown option ' + option)
    if not argv:
        sys.exit(__doc__)
    archive = argv.pop(0)
    with zipfile.ZipFile(archive, 'w', method) as out:
        for item in argv:
            name, source = item.split('=', 1)
            with open(source, 'rb') as data:
                out.writestr(name, data.read())
    if extra:
        lie_about_sizes(archive, extra)


if __name__ == '__main__':
    main(sys.argv[1:])
