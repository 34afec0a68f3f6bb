#!/usr/bin/env python3
"""An independent coder for the packed-file tests, on python's lzma module.

  pack --filter 0|1 --marker HEX INPUT OUTPUT
      Writes a grip record of method 1 around INPUT, its LZMA data made by
      python: filter 0 from an .lzma (alone) stream, filter 1 from a raw
      x86 + LZMA1 stream. Both carry an end marker.
  unpack INPUT OUTPUT
      Decodes an LZMA string form (made by compressStringLZMA) with python and
      prints "form=F filter=X size=N".

The LZMA string form: byte 0 form flag (0 compressed, 1 stored); a compressed
form continues with the stream: filter flag, 5 bytes of coder properties,
the uncompressed size as unsigned 64-bit little-endian, the LZMA data.
"""
import argparse
import lzma
import struct
import sys

DICTIONARY = 1 << 23
LC, LP, PB = 3, 0, 2


def lzma1(**extra):
    return dict(id=lzma.FILTER_LZMA1, dict_size=DICTIONARY, lc=LC, lp=LP, pb=PB, **extra)


def make_stream(data, x86):
    size = struct.pack('<Q', len(data))
    if not x86:
        alone = lzma.compress(data, format=lzma.FORMAT_ALONE, filters=[lzma1(preset=6)])
        # .lzma header: properties byte, dictionary size, size (all FF: unknown).
        return b'\x00' + alone[:5] + size + alone[13:]
    raw = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[{'id': lzma.FILTER_X86}, lzma1(preset=6)])
    props = bytes([(PB * 5 + LP) * 9 + LC]) + struct.pack('<I', DICTIONARY)
    return b'\x01' + props + size + raw


def pack(args):
    data = open(args.input, 'rb').read()
    form = b'\x00' + make_stream(data, args.filter == 1)
    marker = bytes.fromhex(args.marker)
    assert len(marker) == 8
    with open(args.output, 'wb') as out:
        out.write(marker + struct.pack('<II', 1, len(form)) + form)


def unpack(args):
    form = open(args.input, 'rb').read()
    if form[0] == 1:
        plain, x86 = form[1:], 0
    else:
        assert form[0] == 0, 'bad form flag'
        stream = form[1:]
        x86 = stream[0]
        assert x86 in (0, 1), 'bad filter flag'
        size = struct.unpack('<Q', stream[6:14])[0]
        # As an .lzma stream of known size: the LZMA layer alone.
        decoder = lzma.LZMADecompressor(format=lzma.FORMAT_ALONE)
        plain = decoder.decompress(stream[1:])
        assert decoder.eof and len(plain) == size, 'LZMA data does not end at its size'
        if x86:
            # The x86 layer by python's own filter: carry the converted bytes in
            # a raw LZMA2 stream and decode that with the x86 filter in front.
            lzma2 = {'id': lzma.FILTER_LZMA2, 'preset': 0}
            relay = lzma.compress(plain, format=lzma.FORMAT_RAW, filters=[lzma2])
            plain = lzma.decompress(relay, format=lzma.FORMAT_RAW, filters=[{'id': lzma.FILTER_X86}, lzma2])
    with open(args.output, 'wb') as out:
        out.write(plain)
    print('form=%d filter=%d size=%d' % (form[0], x86, len(plain)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest='command', required=True)
    p = commands.add_parser('pack')
    p.add_argument('--filter', type=int, choices=(0, 1), required=True)
    p.add_argument('--marker', required=True)
    p.add_argument('input')
    p.add_argument('output')
    p.set_defaults(run=pack)
    u = commands.add_parser('unpack')
    u.add_argument('input')
    u.add_argument('output')
    u.set_defaults(run=unpack)
    args = parser.parse_args()
    args.run(args)


if __name__ == '__main__':
    sys.exit(main())
