#!/usr/bin/python3
"""Reference results of the tracker's frame pre-processing, with numpy and cv2.

Reads FOLDER/cases.txt, one case a line: "NAME WIDTH HEIGHT CHANNELS STAGE...",
the frame being FOLDER/input_NAME.bin (8-bit pixels, rows packed). The stages
run in order on the result of the one before:
  field:odd | field:even           keep every other row, starting at row 1 | 0
  window:L,T,W,H                   keep a rectangle
  gray:CODE                        RGB2GRAY BGR2GRAY RGBA2GRAY BGR5652GRAY
                                   (cv2.cvtColor), copy, channel1 (byte 1 of each
                                   pixel), channel0flip (byte 0, rows reversed)
  resize:W,H                       cv2.resize, bilinear
  flip:CODE                        cv2.flip
  undistort:CW,CH,FX,FY,PX,PY,K1,K2,P1,P2,FW,FH,CROP
                                   the camera CW x CH scaled to the image's size
                                   (focal lengths again times FW / width and FH /
                                   height when CROP is 1), maps from
                                   cv2.initUndistortRectifyMap in float32, then
                                   cv2.remap nearest with a black border
Every stage but field and window writes FOLDER/expected_NAME_K.bin (K = 0, 1...).
"""
import sys

import cv2
import numpy as np

CODES = {
    "RGB2GRAY": cv2.COLOR_RGB2GRAY,
    "BGR2GRAY": cv2.COLOR_BGR2GRAY,
    "RGBA2GRAY": cv2.COLOR_RGBA2GRAY,
    "BGR5652GRAY": cv2.COLOR_BGR5652GRAY,
}


def numbers(text):
    return [float(v) for v in text.split(",")]


def undistort(image, args):
    cw, ch, fx, fy, px, py, k1, k2, p1, p2, fw, fh, crop = args
    h, w = image.shape[:2]
    rx, ry = w / cw, h / ch
    fx, px, fy, py = fx * rx, px * rx, fy * ry, py * ry
    if crop:
        fx *= fw / w
        fy *= fh / h
    K = np.array([[fx, 0, px], [0, fy, py], [0, 0, 1]], dtype=np.float32)
    dist = np.array([k1, k2, p1, p2], dtype=np.float32)
    mapx, mapy = cv2.initUndistortRectifyMap(K, dist, None, K, (w, h), cv2.CV_32FC1)
    return cv2.remap(image, mapx, mapy, cv2.INTER_NEAREST, borderMode=cv2.BORDER_CONSTANT, borderValue=0)


def run(folder, name, width, height, channels, stages):
    image = np.fromfile("%s/input_%s.bin" % (folder, name), dtype=np.uint8)
    image = image.reshape(height, width, channels) if channels > 1 else image.reshape(height, width)
    written = 0
    for stage in stages:
        kind, _, arg = stage.partition(":")
        if kind == "field":
            image = image[1::2] if arg == "odd" else image[0::2]
            continue
        if kind == "window":
            l, t, w, h = (int(v) for v in numbers(arg))
            image = image[t:t + h, l:l + w]
            continue
        if kind == "gray":
            if arg == "copy":
                image = image.copy()
            elif arg == "channel1":
                image = image[:, :, 1].copy()
            elif arg == "channel0flip":
                image = image[::-1, :, 0].copy()
            else:
                image = cv2.cvtColor(np.ascontiguousarray(image), CODES[arg])
        elif kind == "resize":
            w, h = (int(v) for v in numbers(arg))
            image = cv2.resize(image, (w, h), interpolation=cv2.INTER_LINEAR)
        elif kind == "flip":
            image = cv2.flip(image, int(arg))
        elif kind == "undistort":
            image = undistort(image, numbers(arg))
        else:
            raise SystemExit("unknown stage " + stage)
        np.ascontiguousarray(image).tofile("%s/expected_%s_%d.bin" % (folder, name, written))
        written += 1


def main(folder):
    with open(folder + "/cases.txt") as cases:
        for line in cases:
            fields = line.split()
            if fields:
                run(folder, fields[0], int(fields[1]), int(fields[2]), int(fields[3]), fields[4:])


if __name__ == "__main__":
    main(sys.argv[1])
