#!/usr/bin/python3
"""Prints the reference tables of tests/Coeur/Geometry/test_zeQuaternion.cpp.

Computed with numpy and OpenCV by formulations other than the library's:
products from the left-multiplication matrix, rotation matrices from
cv2.Rodrigues of the axis-angle vector, slerp as a (a* b)^t through the
axis-angle of the relative rotation, logarithms through arccos of w.
Quaternions are x, y, z, w; a rotation vector's length is half the angle.
"""
import cv2
import numpy as np

rng = np.random.default_rng(20261215)


def unit(q):
    return q / np.linalg.norm(q)


def left(p):  # p (x) q == left(p) @ q
    x, y, z, w = p
    return np.array([[w, -z, y, x], [z, w, -x, y], [-y, x, w, z], [-x, -y, -z, w]])


def conj(q):
    return np.array([-q[0], -q[1], -q[2], q[3]])


def axis_angle(q):  # angle in [0, 2pi), axis unit
    q = unit(q)
    n = np.linalg.norm(q[:3])
    angle = 2.0 * np.arccos(np.clip(q[3], -1.0, 1.0))
    return (q[:3] / n if n > 0 else np.array([1.0, 0, 0])), angle


def rotation(q):
    axis, angle = axis_angle(q)
    m, _ = cv2.Rodrigues((axis * angle).reshape(3, 1))
    return m


def log(q):
    axis, angle = axis_angle(q)
    return axis * angle / 2.0


def exp(v):
    n = np.linalg.norm(v)
    return np.concatenate([np.sin(n) * v / n, [np.cos(n)]])


def slerp(a, b, t):
    if a @ b < 0:
        b = -b
    rel = left(conj(a)) @ b
    axis, angle = axis_angle(rel)
    if angle > np.pi:
        angle -= 2 * np.pi
    step = np.concatenate([np.sin(t * angle / 2) * axis, [np.cos(t * angle / 2)]])
    return left(a) @ step


def fmt(values):
    return "{" + ", ".join("%.17g" % v for v in values) + "}"


quats = [unit(rng.normal(size=4)) for _ in range(8)]
quats += [np.array([0, 0, 1.0, 0]), unit(np.array([1.0, 1, 0, 0])), unit(np.array([0.1, -0.7, 0.2, -0.3]))]

print("// a, b, b (x) a, conjugate(b) (x) a")
for i in range(len(quats)):
    a, b = quats[i], quats[(i + 3) % len(quats)]
    print("{%s, %s, %s, %s}," % (fmt(a), fmt(b), fmt(left(b) @ a), fmt(left(conj(b)) @ a)))

print("// q, R(q) row-major, log(q)")
for q in quats:
    print("{%s, %s, %s}," % (fmt(q), fmt(rotation(q).ravel()), fmt(log(q))))

print("// a, b, t, slerp")
for i in range(len(quats)):
    a, b = quats[i], quats[(i + 5) % len(quats)]
    for t in (0.25, 0.7):
        print("{%s, %s, %.17g, %s}," % (fmt(a), fmt(b), t, fmt(slerp(a, b, t))))

print("// v, exp(v)")
for _ in range(6):
    v = rng.normal(size=3)
    v *= rng.uniform(0.05, 3.0) / np.linalg.norm(v)
    print("{%s, %s}," % (fmt(v), fmt(exp(v))))
