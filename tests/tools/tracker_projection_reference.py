#!/usr/bin/python3
"""Projects points with cv2.projectPoints for tests/Tracker/DOZ/Tracker.

Input file: one pose per line, "R(9 row-major) t(3) fx fy cx cy X1 Y1 Z1 ... Xn Yn Zn".
Output file: one line per pose, "u1 v1 ... un vn" with 17 significant digits.
The rotation reaches OpenCV as a Rodrigues vector, the camera as its matrix
without distortion.
"""
import sys

import cv2
import numpy as np


def main(source, destination):
    out = []
    with open(source) as lines:
        for line in lines:
            values = np.array([float(v) for v in line.split()], dtype=np.float64)
            if values.size == 0:
                continue
            R = values[0:9].reshape(3, 3)
            t = values[9:12]
            fx, fy, cx, cy = values[12:16]
            points = values[16:].reshape(-1, 3)
            rvec, _ = cv2.Rodrigues(R)
            K = np.array([[fx, 0.0, cx], [0.0, fy, cy], [0.0, 0.0, 1.0]])
            projected, _ = cv2.projectPoints(points, rvec, t, K, None)
            out.append(" ".join("%.17g" % v for v in projected.reshape(-1)))
    with open(destination, "w") as result:
        result.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
