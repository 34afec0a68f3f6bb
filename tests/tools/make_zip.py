#!/usr/bin/env python3
"""Writes a zip archive with Python's zipfile, for the file-layer tests.

usage: make_zip.py [--stored] [--lie-size N | --zip64-claim N] ARCHIVE NAME=SOURCE...

Each NAME=SOURCE stores the bytes of the file SOURCE under the entry NAME.
--stored keeps the entries uncompressed (deflate otherwise). --lie-size N
afterwards adds N to the uncompressed size recorded for every entry, in the
local and in the central headers, making an archive whose entries claim more
bytes than they hold. --zip64-claim N rewrites an archive of one entry with
zip64 records (sizes 0xFFFFFFFF, the real ones in the zip64 extra field) whose
uncompressed size claims N bytes, beyond any 32-bit size.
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


def claim_zip64_size(path, claimed):
    data = open(path, 'rb').read()
    end = data.rfind(b'PK\x05\x06')
    count, central = struct.unpack_from('<H', data, end + 10)[0], struct.unpack_from('<I', data, end + 16)[0]
    assert count == 1 and data[central:central + 4] == b'PK\x01\x02'
    method, _, _, crc, packed = struct.unpack_from('<HHHII', data, central + 10)
    name_length, extra_length, _ = struct.unpack_from('<HHH', data, central + 28)
    name = data[central + 46:central + 46 + name_length]
    local_names, local_extra = struct.unpack_from('<HH', data, 26)
    body = data[30 + local_names + local_extra:30 + local_names + local_extra + packed]
    extra = struct.pack('<HHQQ', 1, 16, claimed, packed)
    sizes = (crc, 0xFFFFFFFF, 0xFFFFFFFF, name_length, len(extra))
    local = struct.pack('<IHHH', 0x04034B50, 45, 0, method) + b'\0' * 4 + struct.pack('<IIIHH', *sizes)
    entry = struct.pack('<IHHHH', 0x02014B50, 45, 45, 0, method) + b'\0' * 4 + struct.pack('<IIIHH', *sizes)
    entry += struct.pack('<HHHII', 0, 0, 0, 0, 0)
    local += name + extra
    entry += name + extra
    tail = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(entry), len(local) + len(body), 0)
    open(path, 'wb').write(local + body + entry + tail)


def main(argv):
    method = zipfile.ZIP_DEFLATED
    extra = 0
    claimed = 0
    while argv and argv[0].startswith('--'):
        option = argv.pop(0)
        if option == '--stored':
            method = zipfile.ZIP_STORED
        elif option == '--lie-size':
            extra = int(argv.pop(0))
        elif option == '--zip64-claim':
            claimed = int(argv.pop(0))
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
    if claimed:
        claim_zip64_size(archive, claimed)


if __name__ == '__main__':
    main(sys.argv[1:])
