#!/usr/bin/python3
"""The pictures of the viewport background's dedistortion test.

  background_undistortion.py make PICTURE.png
      writes a 640 x 480 picture of a fine pattern (colour waves of 12 to 20
      pixels' period);
  background_undistortion.py marker PICTURE.png FX FY PX PY A1 X Y
      writes a black 640 x 480 picture with a red disc (radius 6 pixels) where
      the lens puts the point of normalised undistorted coordinates X, Y;
  background_undistortion.py compare PICTURE.png FX FY PX PY A1 MARGIN WINDOW.raw...
      reads each raw dump of the window (800 x 600 rows of R, G, B bytes, the
      background in its top-left 640 x 480 pixels) and prints one line for
      it, "UNDISTORTED_MEAN UNDISTORTED_P99 PLAIN_MEAN PLAIN_P99": the mean
      and the 99th percentile of the absolute differences, away from MARGIN
      pixels of border, between the window and cv2.undistort of the picture,
      and between the window and the picture itself.

The camera model counts pixel coordinates from the picture's edge (the left
edge at 0, the first pixel's centre at 0.5), as does the model projection of
the 3D objects; OpenCV puts the first pixel's centre at 0, so its principal
point is the model's less half a pixel.
"""
import sys

import cv2
import numpy as np

WIDTH, HEIGHT = 640, 480


def make(path):
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64)
    red = 127.5 + 127.5 * np.sin(2 * np.pi * x / 16.0)
    green = 127.5 + 127.5 * np.sin(2 * np.pi * y / 12.0)
    blue = 127.5 + 127.5 * np.sin(2 * np.pi * (x + y) / 20.0)
    picture = np.dstack([blue, green, red]).round().astype(np.uint8)
    if not cv2.imwrite(path, picture):
        sys.exit("cannot write " + path)


def marker(path, fx, fy, px, py, a1, x, y):
    f = 1.0 + a1 * (x * x + y * y)
    u = px + fx * x * f - 0.5  # pixel-centre coordinates
    v = py + fy * y * f - 0.5
    yy, xx = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64)
    disc = (xx - u) ** 2 + (yy - v) ** 2 <= 36.0
    picture = np.zeros((HEIGHT, WIDTH, 3), np.uint8)
    picture[disc] = (0, 0, 255)
    if not cv2.imwrite(path, picture):
        sys.exit("cannot write " + path)


def differences(a, b, margin):
    d = np.abs(a.astype(np.int32) - b.astype(np.int32))[margin:-margin, margin:-margin]
    return d.mean(), np.percentile(d, 99)


def compare(picture_path, fx, fy, px, py, a1, margin, raw_paths):
    picture = cv2.imread(picture_path)
    camera = np.array([[fx, 0, px - 0.5], [0, fy, py - 0.5], [0, 0, 1]], dtype=np.float64)
    undistorted = cv2.undistort(picture, camera, np.array([a1, 0, 0, 0], dtype=np.float64))
    for raw_path in raw_paths:
        window = np.fromfile(raw_path, dtype=np.uint8).reshape(600, 800, 3)[:HEIGHT, :WIDTH, ::-1]  # RGB to BGR
        print("%.3f %.3f %.3f %.3f" % (differences(window, undistorted, margin) + differences(window, picture, margin)))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "marker":
        marker(sys.argv[2], *[float(v) for v in sys.argv[3:10]])
    else:
        compare(sys.argv[2], *[float(v) for v in sys.argv[3:8]], int(sys.argv[8]), sys.argv[9:])
