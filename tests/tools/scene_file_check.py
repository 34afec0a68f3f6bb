#!/usr/bin/env python3
"""Checks a written scene file with python's own XML parser, for the scene-file tests.

usage: scene_file_check.py FILE

Prints "version=V", then "count.TAG=N" for every element name in sorted order,
then "crlf=yes" when every line ends with CR LF (and no LF stands alone),
"indent=yes" when each element line is indented by four blanks per level,
and "declaration=no" when the file has no XML declaration.
"""
import re
import sys
import xml.etree.ElementTree as ET


def main():
    data = open(sys.argv[1], 'rb').read()
    root = ET.fromstring(data)
    print('version=%s' % root.get('version'))
    counts = {}
    for element in root.iter():
        counts[element.tag] = counts.get(element.tag, 0) + 1
    for tag in sorted(counts):
        print('count.%s=%d' % (tag, counts[tag]))
    text = data.decode('utf-8')
    lines = text.split('\r\n')
    crlf = text.endswith('\r\n') and all('\n' not in line and '\r' not in line for line in lines)
    print('crlf=%s' % ('yes' if crlf else 'no'))
    depth = 0
    indent = True
    for line in lines[:-1]:
        stripped = line.lstrip(' ')
        closing = stripped.startswith('</')
        if closing:
            depth -= 1
        if len(line) - len(stripped) != 4 * depth:
            indent = False
        if not closing and not stripped.endswith('/>') and not re.search(r'</[^>]+>$', stripped):
            depth += 1
    print('indent=%s' % ('yes' if indent and depth == 0 else 'no'))
    print('declaration=%s' % ('yes' if text.startswith('<?xml') else 'no'))


if __name__ == '__main__':
    main()
