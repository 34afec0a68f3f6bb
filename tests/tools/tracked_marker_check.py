#!/usr/bin/python3
"""Checks window pictures of a marker kept on a tracked planar target's centre.

    tracked_marker_check.py CAPTURES TRUTH CAMERA [--tolerance PX] [--share S]

CAPTURES holds one window picture per shown video frame, frame_NNNN.png (NNNN the
frame's index in the sequence). TRUTH is the sequence's truth.csv (frame,state,ms,
r00..r22,tx,ty,tz,...), CAMERA its camera.txt (fx,fy,cx,cy) for frames of the
size given by --frame-size (the window shows the whole frame, stretched). In each
picture the marker is the set of magenta pixels; its centroid is compared with the
projection of the target's centre (the pose's translation) scaled to the window.
Prints one line per frame in view and a summary; exits 0 when at least the share
of the frames in view have the marker within the tolerance, 1 otherwise.
"""
import argparse
import csv
import os
import re
import sys

import cv2
import numpy as np


def marker_centroid(picture):
    """The centroid (x, y) of the magenta pixels, or None without any."""
    blue, green, red = (picture[:, :, c].astype(np.int32) for c in range(3))
    mask = (red > 200) & (blue > 200) & (green < 60)
    ys, xs = np.nonzero(mask)
    if xs.size == 0:
        return None
    return float(xs.mean()), float(ys.mean()), int(xs.size)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("captures")
    parser.add_argument("truth")
    parser.add_argument("camera")
    parser.add_argument("--frame-size", default="640x480")
    parser.add_argument("--tolerance", type=float, default=3.0)
    parser.add_argument("--share", type=float, default=0.9)
    args = parser.parse_args(argv)

    frame_width, frame_height = (int(v) for v in args.frame_size.split("x"))
    with open(args.camera) as text:
        fx, fy, cx, cy = (float(v) for v in text.read().strip().split(",")[:4])
    truth = {}
    with open(args.truth) as rows:
        for row in csv.reader(rows):
            if not row or not row[0].strip().isdigit():
                continue
            truth[int(row[0])] = (int(row[1]), [float(v) for v in row[3:15]])

    in_view = within = 0
    for name in sorted(os.listdir(args.captures)):
        found = re.fullmatch(r"frame_(\d+)\.png", name)
        if found is None:
            continue
        frame = int(found.group(1))
        state, pose = truth[frame]
        if state != 1:
            continue
        picture = cv2.imread(os.path.join(args.captures, name), cv2.IMREAD_COLOR)
        height, width = picture.shape[:2]
        tx, ty, tz = pose[9:12]
        # The frame's pixel centres stretched over the window's.
        u = (fx * tx / tz + cx + 0.5) * width / frame_width - 0.5
        v = (fy * ty / tz + cy + 0.5) * height / frame_height - 0.5
        in_view += 1
        marker = marker_centroid(picture)
        if marker is None:
            print("frame %d: no marker (truth %.1f %.1f)" % (frame, u, v))
            continue
        error = float(np.hypot(marker[0] - u, marker[1] - v))
        if error <= args.tolerance:
            within += 1
        print("frame %d: marker %.1f %.1f (%d px), truth %.1f %.1f, error %.2f" %
              (frame, marker[0], marker[1], marker[2], u, v, error))
    share = within / in_view if in_view else 0.0
    print("in view %d, within %.1f px %d, share %.3f" % (in_view, args.tolerance, within, share))
    return 0 if in_view > 0 and share >= args.share else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
