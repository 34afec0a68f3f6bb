#!/usr/bin/python3
"""Feeds a FIFO with raw mono 16-bit 44100 Hz samples at their real rate.

Usage: feed_capture.py FIFO RAWFILE
The test's ALSA configuration reads its default capture PCM from the FIFO
(a file plug-in over a null slave, which has no clock of its own): the pace of
this feeder is the device's clock. Blocks of 1024 samples are written whole
(one pipe write), so that each read of a block gets it whole. A reader that
closes and opens the FIFO again gets the samples that follow; after the last
block the feeder ends.
"""
import sys
import time

BLOCK = 2048
fifo, source = sys.argv[1], sys.argv[2]
data = open(source, "rb").read()
position = 0
while position < len(data):
    try:
        with open(fifo, "wb", buffering=0) as out:
            start, written = time.monotonic(), 0
            while position < len(data):
                delay = start + written * 1024 / 44100.0 - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                out.write(data[position:position + BLOCK])
                position += BLOCK
                written += 1
    except BrokenPipeError:
        pass
