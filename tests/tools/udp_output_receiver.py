#!/usr/bin/python3
"""Receives the tracker's output datagrams on 127.0.0.1 and prints their fields.

Usage: udp_output_receiver.py COUNT. Binds a free port, prints it on the first
line, then prints one line of name=value pairs per datagram, decoded with
struct from the datagram layouts (little-endian). "stray" lists the offsets of
non-zero bytes outside every field of the layout (none when clean); "arrival"
is the kernel's receive time stamp in seconds (wall clock), which the
receiver's own scheduling does not delay. Exits with
status 2 when fewer than COUNT datagrams arrive within the time-out.
"""
import socket
import struct
import sys

count = int(sys.argv[1])
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
SO_TIMESTAMPNS = 35  # Linux; the control message has the same number
sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
sock.settimeout(20.0)
print(sock.getsockname()[1], flush=True)


def stray(data, fields):
    used = set()
    for start, width in fields:
        used.update(range(start, start + width))
    bad = [str(i) for i, b in enumerate(data) if b != 0 and i not in used]
    return ",".join(bad) if bad else "none"


def pose(data):
    fields = struct.unpack_from("<ii6ffff", data, 0)
    out = {"type": fields[0], "x": fields[2], "y": fields[3], "z": fields[4],
           "a0": fields[5], "a1": fields[6], "a2": fields[7], "seconds": fields[8], "keyframe": fields[9]}
    out["clock"], out["pointed"] = struct.unpack_from("<ff", data, 44)
    out["tracked"], = struct.unpack_from("<f", data, 56)
    out["fovh"], out["fovv"] = struct.unpack_from("<ff", data, 88)
    name = data[96:132].split(b"\0", 1)[0]
    out["name"] = name.decode("latin-1")
    out["ticks"], seconds = struct.unpack_from("<Id", data, 132)
    out["seconds_double"] = repr(seconds)
    out["stray"] = stray(data, [(0, 4), (8, 32), (44, 8), (56, 4), (88, 8), (96, len(name)), (132, 12)])
    return out


def tarsen(data):
    out = {"head": data[0:8].decode("latin-1")}
    out["counter"], out["size"] = struct.unpack_from("<ii", data, 8)
    out["a_pose"] = ",".join("%.9g" % v for v in struct.unpack_from("<6f", data, 16))
    out["fovh"], out["fovv"] = struct.unpack_from("<ff", data, 40)
    out["c_pose"] = ",".join("%.9g" % v for v in struct.unpack_from("<6f", data, 64))
    (out["mode"], out["rate"], out["timed"], out["scene"],
     out["keyframe"]) = struct.unpack_from("<ifiii", data, 112)
    out["stray"] = stray(data, [(0, 48), (64, 24), (112, 20)])
    return out


def clock(data):
    out = {"type": struct.unpack_from("<i", data, 0)[0], "seconds": repr(struct.unpack_from("<d", data, 8)[0])}
    out["stray"] = stray(data, [(0, 4), (8, 8)])
    return out


decoders = {160: pose, 132: tarsen, 16: clock}
status = 0
for _ in range(count):
    try:
        data, control, _, _ = sock.recvmsg(65536, socket.CMSG_SPACE(16))
    except socket.timeout:
        status = 2
        break
    fields = decoders.get(len(data), lambda d: {})(data)
    fields["length"] = len(data)
    for level, kind, value in control:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
            seconds, nanoseconds = struct.unpack("<qq", value[:16])
            fields["arrival"] = "%d.%09d" % (seconds, nanoseconds)
    print(" ".join("%s=%s" % (k, ("%.9g" % v) if isinstance(v, float) else v) for k, v in fields.items()),
          flush=True)
sys.exit(status)
