#!/usr/bin/python3
"""Makes noVideoInput.tga: the picture a frame query of a missing video capture
gets. 640 x 480, 32 bits per pixel, run-length TGA (image type 10, descriptor 8:
rows bottom-up, bytes blue, green, red, alpha), the words "No Video Input" in
white, anti-aliased, centred on a flat grey of 78, 78, 78, fully opaque.

Run with Debian's python (numpy and cv2): /usr/bin/python3 make_no_video_input.py
"""
import struct
import sys

import cv2
import numpy as np

WIDTH, HEIGHT = 640, 480
GREY = 78
TEXT = "No Video Input"


def picture():
    image = np.full((HEIGHT, WIDTH, 3), GREY, np.uint8)
    font, scale, thickness = cv2.FONT_HERSHEY_SIMPLEX, 1.6, 3
    (w, h), base = cv2.getTextSize(TEXT, font, scale, thickness)
    origin = ((WIDTH - w) // 2, (HEIGHT + h) // 2)
    cv2.putText(image, TEXT, origin, font, scale, (255, 255, 255), thickness, cv2.LINE_AA)
    alpha = np.full((HEIGHT, WIDTH, 1), 255, np.uint8)
    return np.concatenate([image, alpha], axis=2)  # b, g, r, a (grey and white are the same in any order)


def rle_row(row):
    """Packets of at most 128 pixels: runs of equal pixels, raw spans otherwise."""
    out = bytearray()
    pixels = [bytes(p) for p in row]
    i, n = 0, len(pixels)
    while i < n:
        run = 1
        while i + run < n and run < 128 and pixels[i + run] == pixels[i]:
            run += 1
        if run > 1:
            out.append(0x80 | (run - 1))
            out += pixels[i]
            i += run
            continue
        start = i
        while i < n and i - start < 128 and (i + 1 >= n or pixels[i + 1] != pixels[i]):
            i += 1
        out.append(i - start - 1)
        for p in pixels[start:i]:
            out += p
    return out


def tga(image):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, WIDTH, HEIGHT, 32, 8)
    body = bytearray()
    for row in image[::-1]:  # bottom row first
        body += rle_row(row)
    return header + bytes(body)


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "noVideoInput.tga"
    with open(target, "wb") as f:
        f.write(tga(picture()))
