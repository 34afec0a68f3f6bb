#!/usr/bin/env python3
"""Checks a tracker configuration saved from tests/fixtures/tracker/tracker.xml
with xml.etree alone: root path, file type and version, clamped values, model
names relative to the file's folder, and number lists separated by spaces.
Prints OK, or one line per fault and exits 1."""
import os
import sys
import xml.etree.ElementTree as ET

path = sys.argv[1]
faults = []
root = ET.parse(path).getroot()
if root.tag != "ZE" or [c.tag for c in root] != ["KelvraDOZ"]:
    faults.append("root path is not ZE/KelvraDOZ")
doz = root.find("KelvraDOZ")
sections = [c.tag for c in doz]
expected = ["FILE_INFO", "PROCESS", "PATH", "SUBIMAGE", "PREPROCESSING", "RENDERING", "GLOBAL",
            "AUTO_CALIBRATION", "MULTI_TARGET", "FILTERING", "NETWORK"]
if sections != expected:
    faults.append("sections %s" % sections)


def text(element_path):
    found = doz.find(element_path)
    return None if found is None else (found.text or "")


def expect(element_path, wanted):
    got = text(element_path)
    if got != wanted:
        faults.append("%s is %r, not %r" % (element_path, got, wanted))


expect("FILE_INFO/TYPE", "KELVRAMLT_CONF")
expect("FILE_INFO/VERSION", "3.10.17107")
expect("NETWORK/PHASEMS", "10000")
expect("NETWORK/SCENEID", "-1")
expect("NETWORK/NETWORKDELAY", "0")
targets = doz.findall("MULTI_TARGET/TARGET")
if len(targets) != 2:
    faults.append("%d targets" % len(targets))
else:
    box, poster = targets
    if box.findtext("TARGET_TRACKING/MAXNUMBEROFONLINEKEYFRAMES") != "300":
        faults.append("MaxNumberOfOnlineKeyframes not clamped to 300")
    if float(box.findtext("INTEREST_POINTS/INTERESTPOINTSALPHA")) != 1.0:
        faults.append("InterestPointsAlpha not clamped to 1")
    model = box.findtext("TARGET_TRACKING/MODEL")
    folder = os.path.dirname(os.path.abspath(path))
    if os.path.isabs(model) or not os.path.isfile(os.path.join(folder, model)):
        faults.append("model %r is not relative to %s" % (model, folder))
    rectangles = box.findtext("TARGET_TRACKING/EXCLUSIONRECTANGLES").split(" ")
    numbers = [float(v) for v in rectangles]
    if len(numbers) != 17 or numbers[:5] != [10, 20, 30, 40, -1] or set(numbers[5:]) != {-1}:
        faults.append("exclusion rectangles %r" % rectangles)
    keyframes = poster.findall("KEYFRAMEMANAGER/KEYFRAME")
    if len(keyframes) != 2:
        faults.append("%d keyframes" % len(keyframes))
    else:
        pointing = keyframes[0].find("KF_POINTING_DETECTION")
        areas = pointing.findall("POINTING_DETECTION_AREA_LIST/POINTING_DETECTION_AREA")
        groups = pointing.findall("POINTING_DETECTION_GROUP_LIST/POINTING_DETECTION_GROUP")
        if [a.findtext("OBJECTSTRING") for a in areas] != ["play", "stop"]:
            faults.append("areas %r" % [a.findtext("OBJECTSTRING") for a in areas])
        if [(g.findtext("OBJECTS"), g.findtext("GROUPSTRING")) for g in groups] != [("play stop", "buttons")]:
            faults.append("groups")
        if pointing.findtext("MAXMOVETHRESHOLD") != "30":
            faults.append("MaxMoveThreshold of a keyframe without it is not 30")
print("\n".join(faults) if faults else "OK")
sys.exit(1 if faults else 0)
