#!/usr/bin/python3
"""Checks that the demo's screenshot shows the crate standing on the poster.

  check_demo_screenshot.py SCREENSHOT.png SEQUENCE_DIR [--ignore X,Y,W,H]

SEQUENCE_DIR holds the video the demo played (sequence.mp4: the film of
scripts/make-planar-sequence, then the same backwards), with its camera.txt and
truth.csv as scripts/make-planar-sequence wrote them. The frame of the video
that the screenshot shows is the one nearest to it; the pixels where the two
differ are the crate. Their centre must lie where the camera sees the middle of
a crate of side 2 standing on the poster (8 units wide), within a tenth of the
poster's width in the frame. Prints the frame, the crate's area and both centres;
exits 1 when the screenshot fails the check. --ignore leaves a rectangle of the
window out (where a scene draws a text over the picture).
"""

import csv
import os
import sys

import cv2
import numpy as np

CRATE_HALF_SIDE = 1.0
MIN_CRATE_PIXELS = 400


def main(screenshot_path, sequence_dir, ignored=None):
    shown = cv2.imread(screenshot_path, cv2.IMREAD_COLOR)
    if shown is None:
        sys.exit("check_demo_screenshot: cannot read %s" % screenshot_path)
    video = cv2.VideoCapture(os.path.join(sequence_dir, "sequence.mp4"))
    frames = []
    while True:
        ok, frame = video.read()
        if not ok:
            break
        frames.append(frame)
    if not frames or frames[0].shape != shown.shape:
        sys.exit("check_demo_screenshot: no frame of the screenshot's size in %s" % sequence_dir)

    # The crate covers a small part of the frame: the nearest frame in the median sense.
    scores = [np.median(cv2.absdiff(shown, frame)) + np.mean(cv2.absdiff(shown, frame)) for frame in frames]
    index = int(np.argmin(scores))
    difference = cv2.absdiff(shown, frames[index]).max(axis=2)
    # Where the crate's texture matches the picture the mask has holes: closed,
    # its largest part is the crate, whose outline is convex.
    mask = (difference > 60).astype(np.uint8)
    if ignored:
        x, y, w, h = ignored
        mask[y:y + h, x:x + w] = 0
    mask = cv2.morphologyEx(mask, cv2.MORPH_OPEN, np.ones((3, 3), np.uint8))
    mask = cv2.morphologyEx(mask, cv2.MORPH_CLOSE, np.ones((9, 9), np.uint8))
    count, labels, stats, _ = cv2.connectedComponentsWithStats(mask)
    if count < 2:
        print("frame %d: nothing drawn over the picture" % index)
        return 1
    crate = 1 + int(np.argmax(stats[1:, cv2.CC_STAT_AREA]))
    outline = cv2.convexHull(cv2.findNonZero((labels == crate).astype(np.uint8)))
    moments = cv2.moments(outline)
    area = int(moments["m00"])
    if area == 0:
        print("frame %d: nothing drawn over the picture" % index)
        return 1
    seen = np.array([moments["m10"] / moments["m00"], moments["m01"] / moments["m00"]])

    with open(os.path.join(sequence_dir, "camera.txt")) as f:
        fx, fy, cx, cy = (float(v) for v in f.read().split(","))
    with open(os.path.join(sequence_dir, "truth.csv")) as f:
        truth = list(csv.DictReader(f))
    if len(frames) != 2 * len(truth):
        sys.exit("check_demo_screenshot: %d frames for %d lines of truth" % (len(frames), len(truth)))
    row = truth[index if index < len(truth) else len(frames) - 1 - index]
    R = np.array([float(row["r%d%d" % (i, j)]) for i in range(3) for j in range(3)]).reshape(3, 3)
    t = np.array([float(row[k]) for k in ("tx", "ty", "tz")])
    # The poster's axes have y down its columns: its front side faces -z.
    middle = R @ np.array([0.0, 0.0, -CRATE_HALF_SIDE]) + t
    expected = np.array([fx * middle[0] / middle[2] + cx, fy * middle[1] / middle[2] + cy])
    corners = np.array([[float(row["x%d" % c]), float(row["y%d" % c])] for c in range(4)])
    poster_width = np.linalg.norm(corners[1] - corners[0])

    distance = float(np.linalg.norm(seen - expected))
    print("frame %d: crate of %d pixels centred at (%.1f, %.1f), expected at (%.1f, %.1f): %.1f pixels apart, "
          "the poster %.0f pixels wide" % (index, area, seen[0], seen[1], expected[0], expected[1], distance, poster_width))
    return 0 if area >= MIN_CRATE_PIXELS and distance <= 0.1 * poster_width else 1


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[3] == "--ignore":
        sys.exit(main(sys.argv[1], sys.argv[2], [int(v) for v in sys.argv[4].split(",")]))
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
