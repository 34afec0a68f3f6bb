#!/usr/bin/env python3
"""Writes the made seeds of every harness into FOLDER/<name>/: copies of the test
fixtures, the demo and the Lua tests' chunks, and seeds built here (python's
zipfile, lzma and struct; JPEG seeds by /usr/bin/python3 with OpenCV). The kept
seeds, the findings, are in fuzz/corpus/<name>/; scripts/fuzz runs on both.

usage: fuzz/make_seeds.py FOLDER    (rewrites the seed folders in FOLDER)
"""
import argparse
import hashlib
import io
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))
import lzma_grip  # noqa: E402  the independent coder of the packed-file tests

GRIP_MARKER = b"\x89KvGr\r\n\x1a"
CONFIG_ROOT = ("<ZE><KelvraDOZ>", "</KelvraDOZ></ZE>")


def write_all(root, name, seeds):
    folder = os.path.join(root, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for seed_name, data in seeds.items():
        with open(os.path.join(folder, seed_name), "wb") as out:
            out.write(data if isinstance(data, bytes) else data.encode())


def make_zip(entries, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, data in entries:
            # A fixed time keeps the seeds the same from run to run.
            archive.writestr(zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0)), data, method)
    return buffer.getvalue()


def zip_seeds():
    text = b"<root><a>entry text</a></root>\n"
    return {
        "stored.zip": make_zip([("entry", text)], zipfile.ZIP_STORED),
        "deflated.zip": make_zip([("entry", text * 4)]),
        "bzip2.zip": make_zip([("entry", text)], zipfile.ZIP_BZIP2),
        "lzma.zip": make_zip([("entry", text)], zipfile.ZIP_LZMA),
        "sub.zip": make_zip([("sub/entry", text), ("entry", b""), ("other", b"x")]),
        "empty.zip": make_zip([]),
    }


def archive_path_seeds():
    paths = ["data/pack.zip/scene/a.xml", "C:\\Kelvra\\media.apk\\assets\\b.jpg", "/x/Y.ZIP",
             "a.zip/b.zip/c.dat", "plain/folder/file.txt", ".zip/", "d\\e.Apk/f", "\u00e9t\u00e9.zip/\u00fc"]
    return {"path%d" % i: p for i, p in enumerate(paths)}


def grip(method, payload):
    return GRIP_MARKER + struct.pack("<II", method, len(payload)) + payload


def lzma_forms(text):
    return {"x86": b"\x00" + lzma_grip.make_stream(text, True),
            "plain": b"\x00" + lzma_grip.make_stream(text, False),
            "stored": b"\x01" + text}


def packaged_seeds():
    text = b"<?xml version=\"1.0\"?><root><value>42</value></root>\n"
    seeds = {"form-%s.dat" % k: grip(1, v) for k, v in lzma_forms(text).items()}
    seeds.update({"unpacked.xml": text, "cipher.dat": grip(4, bytes(range(32))),
                  "method2.dat": grip(2, text), "trailing.dat": grip(1, lzma_forms(text)["stored"]) + b"tail"})
    return seeds


def lzma_seeds():
    return lzma_forms(b"LZMA string form: " + bytes(range(64)) * 2)


def update_description_seeds():
    head = '<?xml version="1.0" ?>\n'
    return {
        "plain.xml": head + '<KelvraUpdate version="1" package_version="1.2.3.4"><file name="a.txt" size="3" '
                            'check="kAFQmDzST7DWlj99KOF/cg=="/><directory name="sub"><file name="b" size="0" '
                            'fileversion="1.0.0.1"/></directory><links><link name="l" target="t">'
                            '<link name="m" target="u"/></link></links></KelvraUpdate>',
        "compressed.xml": head + '<KelvraUpdate version="1" type="2"><file name="c.bin" type="2" size="10" '
                                 'csize="30"/><file name="d" type="1" size="1"/></KelvraUpdate>',
        "hostile.xml": head + '<KelvraUpdate version="1"><file name="../x"/></KelvraUpdate>',
    }


def splash_file_seeds():
    window = '<window width="300" height="200" show="true" show_background="true" backgroundcolor="{10, 20, 30}"/>'
    bar = ('<progressbar x="10" y="180" width="200" height="8" color="{0,255,0}" backgroundcolor="{9,9,9}" '
           'show="true" showbackground="true" evol_param="progress"/>')
    images = ('<image_sequence ID="pictures" loop="true" duration="3"><image x="1" y="2" scalex="2" scaley="0.5" '
              'location="a.bmp"/><image location="b.jpg" evolutionstep="1"/><image x="9" evolutionstep="2"/>'
              '</image_sequence>')
    texts = ('<text_sequence evol_param="PROGRESS"><text value="Loading" left="0" top="150" right="290" bottom="175" '
             'size="16" bold="true" color="{255,255,255}"/><text value="Almost there" evolutionstep="50" '
             'italic="true"/><text evolutionstep="90" underlined="TRUE" strikeout="true" font="DejaVu Sans"/>'
             '</text_sequence>')
    return {
        "full.ssc": '<?xml version="1.0" ?>\n<splash version="1">' + window + bar + '<step>' + images + texts +
                    '</step><progressbar duration="2" loop="true"/><step><progressbar x="0" y="0" width="30" '
                    'height="4" show="true"/>' + texts + '<other/></step></splash>',
        "window-only.ssc": '<splash>' + window + '</splash>',
        "damaged.ssc": '<splash><window width="0" height="10" transparency="maybe"/><step><image_sequence>'
                       '<image location="missing.bmp"/><text/></image_sequence></step></splash>',
    }


def http_response_seeds():
    return {
        "ok": b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello",
        "chunked": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
        "short": b"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhalf",
        "not_found": b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
        "redirect": b"HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n",
        "http10": b"HTTP/1.0 200 OK\r\n\r\nuntil the end",
    }


def config_seeds():
    section = ("<FUZZSECTION><COMMENTS>c</COMMENTS><NUMBER>0x10</NUMBER><REAL>-2.5</REAL><PRECISE>1e-3</PRECISE>"
               "<TEXT>  a \n b </TEXT><WIDE>\u00e9t\u00e9</WIDE><FLAG>yes</FLAG><ULONG>4294967295</ULONG>"
               "<UINT>7</UINT><CHOICE>GREEN</CHOICE><FVEC>1 2 3</FVEC><DVEC>4,5,6</DVEC>"
               "<ARRAY index=\"0\">1</ARRAY><ARRAY index=\"2\">3</ARRAY><RANGED>400</RANGED>"
               "<RANGEDREAL>0.5</RANGEDREAL></FUZZSECTION>")
    items = "<LIST><ITEM><NUMBER>1</NUMBER></ITEM><ITEM><TEXT>two</TEXT></ITEM></LIST>"
    camera = ("<CAMERABASE><MODELE>PINHOLE</MODELE><MAXX>640</MAXX><MAXY>480</MAXY><PX>320</PX><PY>240</PY>"
              "<FX>500</FX><FY>500</FY><A1>0.1</A1><DEDISTORTION>true</DEDISTORTION></CAMERABASE>")
    paths = "<PATH><BASE_PATH>$(HOME)/data</BASE_PATH><EXEC_PATH>bin</EXEC_PATH></PATH>"
    head, tail = CONFIG_ROOT
    return {
        "all.xml": "<?xml version=\"1.0\" ?>\n" + head + paths + camera + section + items + tail,
        "alias.xml": head + "<FUZZALIAS><FOVVIDEO>12</FOVVIDEO></FUZZALIAS>" + tail,
        "cut.xml": head + "<FUZZSECTION><NUMBER>42</NUMBER>\n<REAL>3",
        "twice.xml": head + "<FUZZSECTION><NUMBER>1</NUMBER></FUZZSECTION><FUZZSECTION/>" + tail,
    }


def video_config_seeds():
    """The first byte chooses the section: 0 VIDEOCAP, 1 VIDEOSEND, 2 VIDEOMODE."""
    capture = ("<VIDEOCAP><VIDEOCAP><VIDEO_CAPTURE_FILE>clips/a.avi</VIDEO_CAPTURE_FILE>"
               "<VIDEO_CAPTURE_PIXEL_FORMAT>YUY2</VIDEO_CAPTURE_PIXEL_FORMAT><VIDEO_CAPTURE_WIDTH>320</VIDEO_CAPTURE_WIDTH>"
               "<VIDEO_CAPTURE_DELAY>-3</VIDEO_CAPTURE_DELAY><VIDEO_CAPTURE_NB_FRAME_BUFFERS>7</VIDEO_CAPTURE_NB_FRAME_BUFFERS>"
               "<VIDEO_CAPTURE_INTERLACED>5</VIDEO_CAPTURE_INTERLACED><VIDEO_CAPTURE_CHANNEL>0</VIDEO_CAPTURE_CHANNEL>"
               "<VIDEO_CAPTURE_SYNCALL>99</VIDEO_CAPTURE_SYNCALL><VIDEO_CAPTURE_HASBEEN>true</VIDEO_CAPTURE_HASBEEN>"
               "<VIDEO_CAPTURE_NAME>Video WMV</VIDEO_CAPTURE_NAME><VIDEO_CAPTURE_RATE>1e40</VIDEO_CAPTURE_RATE>"
               "</VIDEOCAP></VIDEOCAP>")
    sender = ("<VIDEOSEND><VIDEOSEND><VIDEO_SENDER_FILE>out/\u00e9t\u00e9.wmv</VIDEO_SENDER_FILE>"
              "<VIDEO_SENDER_PIXEL_FORMAT>RGB32</VIDEO_SENDER_PIXEL_FORMAT><VIDEO_SENDER_TYPE>2</VIDEO_SENDER_TYPE>"
              "<VIDEO_SENDER_REMOTE_IP>%s%s%n</VIDEO_SENDER_REMOTE_IP></VIDEOSEND></VIDEOSEND>")
    mode = "<VIDEOMODE><VIDEOMODE><FULL_SCREEN>true</FULL_SCREEN><VIDEO_ALPHA>0.5</VIDEO_ALPHA></VIDEOMODE></VIDEOMODE>"
    return {
        "capture.xml": b"\0" + capture.encode(),
        "capture-cut.xml": b"\0" + capture[:90].encode(),
        "capture-bad-format.xml": b"\0<VIDEOCAP><VIDEOCAP><VIDEO_CAPTURE_PIXEL_FORMAT>RGB99</VIDEO_CAPTURE_PIXEL_FORMAT></VIDEOCAP></VIDEOCAP>",
        "sender.xml": b"\1" + sender.encode(),
        "mode.xml": b"\2" + mode.encode(),
    }


def string_pool_seeds():
    with open(os.path.join(ROOT, "resources", "msgPoolCoeur.xml"), "rb") as f:
        pool = f.read()
    two = ("<messagepool><language value=\"en\" default=\"true\"><label id=\"ERR_X\" value=\"x %s\"/></language>"
           "<language value=\"fr\" current=\"1\"><label id=\"ERR_X\" value=\"\u00e9 %d\"/><label id=\"A\"/>"
           "</language><language/></messagepool>")
    return {"msgPoolCoeur.xml": pool, "two.xml": two}


def bmp(width, height, bits, pixels=None, top_down=False):
    row = (width * bits // 8 + 3) & ~3
    data = pixels if pixels is not None else bytes((i * 37) & 255 for i in range(row * abs(height)))
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, 0, len(data),
                       2835, 2835, 0, 0)
    return struct.pack("<HIHHI", 0x4D42, 54 + len(data), 0, 0, 54) + info + data


def bmp_seeds():
    return {"rgb-3x2.bmp": bmp(3, 2, 24), "rgba-2x2.bmp": bmp(2, 2, 32), "top-down.bmp": bmp(2, 3, 24, top_down=True),
            "one.bmp": bmp(1, 1, 24)}


def jpeg_seeds():
    script = ("import sys, cv2, numpy as np\n"
              "colour = (np.arange(8 * 6 * 3).reshape(6, 8, 3) * 5 % 256).astype(np.uint8)\n"
              "grey = colour[:, :, 0].copy()\n"
              "for name, image, flags in [('colour', colour, []), ('grey', grey, []),\n"
              "        ('progressive', colour, [cv2.IMWRITE_JPEG_PROGRESSIVE, 1]),\n"
              "        ('restart', colour, [cv2.IMWRITE_JPEG_RST_INTERVAL, 1, cv2.IMWRITE_JPEG_QUALITY, 50])]:\n"
              "    ok, data = cv2.imencode('.jpg', image, flags)\n"
              "    open(sys.argv[1] + '/' + name + '.jpg', 'wb').write(data.tobytes())\n")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["/usr/bin/python3", "-c", script, folder], check=True)
        seeds = {}
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                seeds[name] = f.read()
    return seeds


# The geometry files: little-endian, no header (see tests/tools/geometry_files.py).
SQUARE = ([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], [(0, 1, 2), (0, 2, 3)])


def mesh(flags=0, box=True):
    vertices, triangles = SQUARE
    out = struct.pack("<iii", len(vertices), len(triangles), flags)
    out += b"".join(struct.pack("<3d", *v) for v in vertices)
    out += b"".join(struct.pack("<3i", *t) for t in triangles)
    if flags & 1:
        out += struct.pack("<3d", 0, 0, 1) * len(triangles) + struct.pack("<i", 2) * len(triangles)
    if flags & 2:
        out += struct.pack("<3d", 0, 0, 1) * len(vertices)
    out += struct.pack("<4B", 0, 0, 1, 1 if box else 0)
    if box:
        out += struct.pack("<3f", 0, 0, 0) + struct.pack("<3f", 1, 1, 0)
    return out


def box(count, first, children=()):
    identity = struct.pack("<9d", 1, 0, 0, 0, 1, 0, 0, 0, 1)
    out = identity + struct.pack("<3d", 0.5, 0.5, 0) + struct.pack("<3d", 0.5, 0.5, 0.01)
    out += struct.pack("<i", count) + (struct.pack("<i", first) if count else b"")
    for i in range(2):
        out += b"\x01" + children[i] if i < len(children) else b"\x00"
    return out


def tree(stored=True, selected=False, root=True):
    out = b"\x01" + (b"\x01" + mesh() if stored else b"\x00")
    out += struct.pack("<5i", 1, 1000, 1, 3, 2)
    out += b"\x01" + struct.pack("<2i", 1, 0) if selected else b"\x00"
    out += struct.pack("<i", 0) + b"\x01" + struct.pack("<2i", 0, 1)
    out += b"\x01" + box(2, 0, (box(1, 0), box(1, 1))) if root else b"\x00"
    return out


def cache(nb=(1, 1, 1)):
    out = b"\x01" + struct.pack("<3f", -0.2, -0.2, -0.07) + struct.pack("<3f", 1.2, 1.2, 0.07)
    out += struct.pack("<3I", *nb)
    voxels = nb[0] * nb[1] * nb[2]
    out += (struct.pack("<I", 2) + struct.pack("<2i", 0, 1)) * voxels
    for i in range(voxels):
        out += b"\x01" + tree(stored=(i == 0))
    return out


def geometry_seeds():
    return ({"square.mesh": mesh(), "normals.mesh": mesh(3), "nobox.mesh": mesh(1, box=False)},
            {"stored.obb": tree(), "given.obb": tree(stored=False), "selected.obb": tree(selected=True),
             "rootless.obb": tree(root=False)},
            {"one.cache": cache(), "two.cache": cache((2, 1, 1))})


def legacy_seeds():
    keys = ("# animation keys\n[DEFINE] HEIGHT 1.75\n[define] TILT 90\n[POSITION]\nPOSX 1.5\n"
            "  POSY  HEIGHT   // eye height\nPOSZ -3\n[UNKNOWN]\nPOSX 99\n[ORIENTATION]\nPITCH TILT\n"
            "YAW 180\n// ROLL 45\nROLL 0\n")
    return {
        "keys.txt": keys,
        "keys-crlf.txt": keys.replace("\n", "\r\n"),
        "font.txt": "[FONT]\nFONT_NAME \"Courier New\"\nFONT_BOLD false\nFONT_SIZE(2) 20\nFONT_NAME(0) Mono\n[OTHER]\n",
        "defines.txt": ("[DEFINE] A B\n[DEFINE] B C\n[DEFINE_RESOLVED] R A\n[DEFINE_PUSH] P .a\n"
                        "[DEFINE_POP] P\n[DEFINE] X aXa\nKEY X\n[SCENE]  \"my file.txt\" x\n"),
        "sections.txt": "[SYSTEM]\n[NETWORK]\nPORT_UDP 5003\n[RENDERING]\nLOG_WINDOW true\n[DEBUG]\n[PROCESS]\n",
    }


# Element tags of the class registry and attributes the serializers read.
SCENARIO_TAGS = ["object3d", "entity", "scenette", "camera", "light", "module", "scene", "sound", "script",
                 "timeline", "material", "texture", "viewport", "videotexture", "videocapture", "rendertarget",
                 "rendertexture", "overlay", "particles", "particlesfx", "text2d", "timer"]


def scene_file_seeds():
    """The scene-file fixture, a version 0.1 file, and files that import each other
    (main.xml, then a.xml, b.xml after zero bytes)."""
    with open(os.path.join(ROOT, "tests", "fixtures", "scenette", "full.xml"), "rb") as f:
        full = f.read()
    scene = lambda body: b'<scene version="0.2">' + body + b"</scene>"
    old = (b'<scene version="0.1"><tracks><track name="t" type="float3"><key time="1" f1="1" f2="2" f3="x"/>'
           b'</track></tracks><nodes><node name="n" visible="true"><pose><position x="1" y="2" z="3"/></pose>'
           b'<nodes><entity name="e" mesh="m"/></nodes></node></nodes></scene>')
    main = scene(b'<imports><import scene="a.xml" node="n" position="1 0 0"/><import scene="b.xml" prefix="p_"/>'
                 b'</imports><nodes><node name="n"/></nodes>')
    a = scene(b'<imports><import scene="b.xml"/></imports><nodes><node name="x"><light name="l"/></node></nodes>')
    b = scene(b'<tracks><track name="t"><k t="0" v="1"/></track></tracks><nodes><node/></nodes>')
    cycle = scene(b'<imports><import scene="a.xml"/></imports>')
    return {"full.xml": full, "old.xml": old, "imports": main + b"\0" + a + b"\0" + b,
            "cycle": cycle + b"\0" + scene(b'<imports><import scene="main.xml" node="q"/></imports>')}


def scenario_seeds():
    """The scenario and XML fixtures of the tests, and one element of every tag."""
    seeds = {}
    fixtures = os.path.join(ROOT, "tests", "fixtures")
    for folder in ("scenarios", "xml"):
        for base, _, files in sorted(os.walk(os.path.join(fixtures, folder))):
            for name in sorted(files):
                if name.endswith((".dpd", ".xml")):
                    path = os.path.join(base, name)
                    with open(path, "rb") as f:
                        seeds[os.path.relpath(path, fixtures).replace(os.sep, "-")] = f.read()
    elements = "".join('<%s name="%s%d" position="{1, 2, 3}" orientation="{0, 90, 0}"/>' % (tag, tag, i)
                       for i, tag in enumerate(SCENARIO_TAGS) if tag != "scene")
    seeds["every-tag.dpd"] = '<kelvra version="1"><scene name="all">' + elements + "</scene></kelvra>"
    seeds["nested.dpd"] = ('<kelvra><scene><object3d name="a"><object3d name="b" position="{1,0,0}">'
                           '<camera name="c"/></object3d></object3d><viewport camera="c"/>'
                           '<platform target="windows"><light name="l" type="spot"/></platform></scene></kelvra>')
    return seeds


def png(width, height):
    """A grey PNG of the size, made with zlib."""
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))
    rows = b"".join(b"\0" + bytes(range(width)) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def resource_seeds(images):
    """Images with a leading 0, binary meshes (made by OgreXMLConverter when it is there) with a leading 1."""
    seeds = {"image-" + name: b"\0" + data for name, data in images.items()}
    seeds["image-grey.png"] = b"\0" + png(4, 3)
    converter = shutil.which("OgreXMLConverter")
    if converter:
        with tempfile.TemporaryDirectory() as folder:
            for name in ("slider.mesh.xml", "slider.skeleton.xml"):
                shutil.copy(os.path.join(ROOT, "tests", "fixtures", "meshes", name), folder)
            subprocess.run([converter, "-q", "-log", os.path.join(folder, "log"),
                            os.path.join(folder, "slider.mesh.xml")], check=True)
            with open(os.path.join(folder, "slider.mesh"), "rb") as f:
                seeds["mesh-slider.mesh"] = b"\1" + f.read()
    return seeds


LITERALS = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
# Chunks in the Lua tests: the first text of a table row, and the texts given to runChunk and scriptOf.
CHUNK_PLACES = re.compile(r'(?:\{|runChunk\(L,|scriptOf\([^,]*,)\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)')
CHUNKS_PER_TEST_FILE = 8
C_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "0": "\0"}


def c_text(literals):
    """The text of adjacent C++ string literals."""
    text = "".join(LITERALS.findall(literals))
    return re.sub(r"\\(x[0-9a-fA-F]{2}|.)",
                  lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" else C_ESCAPES.get(m.group(1), m.group(1)),
                  text)


# Reads chunks as "SIZE\nTEXT" and answers 1 for each that compiles, 0 for the others.
COMPILE_CHUNKS = ("while true do\n"
                  "  local size = io.read('*n')\n"
                  "  if not size then break end\n"
                  "  io.read(1)\n"
                  "  print(loadstring(io.read(size)) and 1 or 0)\n"
                  "end\n")


def lua_compiling(texts, lua):
    """The texts that compile as Lua chunks, all checked by one interpreter."""
    if lua is None:
        return set(texts)
    texts = sorted(texts)
    chunks = b"".join(b"%d\n%s" % (len(text.encode()), text.encode()) for text in texts)
    answers = subprocess.run([lua, "-e", COMPILE_CHUNKS], input=chunks, capture_output=True, check=True).stdout.split()
    return {text for text, answer in zip(texts, answers) if answer == b"1"}


def lua_script_seeds():
    """The Lua files of the fixtures and the demo, the chunks of the Lua tests that compile, and scripts
    that run over several turns."""
    seeds = {}
    for folder in (os.path.join(ROOT, "tests", "fixtures"), os.path.join(ROOT, "demo")):
        for base, _, files in sorted(os.walk(folder)):
            for name in sorted(files):
                if name.endswith(".lua"):
                    path = os.path.join(base, name)
                    with open(path, "rb") as f:
                        seeds["file-" + os.path.relpath(path, ROOT).replace(os.sep, "-")] = f.read()
    lua = shutil.which("lua5.1")
    tests = os.path.join(ROOT, "tests", "src", "Lua")
    chunks = set()
    for name in sorted(os.listdir(tests)):
        if name.startswith("test_") and name.endswith(".cpp"):
            with open(os.path.join(tests, name), encoding="utf-8") as f:
                found = {c_text(match.group(1)) for match in CHUNK_PLACES.finditer(f.read())}
            # The longest few of each file: the fuzzer finds the rest from them.
            found = sorted(lua_compiling({text for text in found if len(text) > 8}, lua),
                           key=lambda text: (-len(text), text))
            chunks.update(found[:CHUNKS_PER_TEST_FILE])
    for text in sorted(chunks):
        seeds["chunk-%s.lua" % hashlib.sha1(text.encode()).hexdigest()[:12]] = text
    seeds["turns.lua"] = ("local n = 0\nwhile true do\n  n = n + 1\n  local v = Vector3(n, 2, 3)\n"
                          "  local q = Quaternion()\n  print('turn', n, v:get())\n  coroutine.yield()\nend\n")
    seeds["classes.lua"] = ("for _, class in ipairs({Object, Object3D, Script, Animation, Timer, Timeline, Particles, "
                            "ParticlesFX, Text2D, Overlay}) do\n"
                            "  local value = class()\n  for name, method in pairs(class) do\n"
                            "    pcall(method, value)\n    pcall(method, value, 1, 'x', {})\n  end\n"
                            "  coroutine.yield()\nend\n")
    seeds["library.lua"] = ("local t = {}\nfor i = 1, 100 do t[#t + 1] = string.format('%d:%s', i, string.rep('a', i)) end\n"
                            "local s = table.concat(t, ',')\nlocal f = loadstring('return ' .. #s)\n"
                            "local co = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end end)\n"
                            "print(f(), co(), co(), string.find(s, '(%d+):a+', 10), math.floor(os.clock()))\n"
                            "coroutine.yield()\nerror('done')\n")
    seeds["physics.lua"] = ("local m, scene = Physics.manager, getCurrentScene()\nm:physicalize(scene)\n"
                            "local a, b = scene:createObject(16), scene:createObject(16)\n"
                            "m:physicalize(a, {body = {mass = 1}, shape = {type = 'compound', items = {"
                            "{type = 'box', position = {0, 1, 0}}, {type = 'terrain', data = {{0, 1}, {1, 0}}}}}})\n"
                            "m:physicalize(b, {body = {}, shape = {type = 'mesh', vertices = {{0, 0, 0}, {1, 0, 0}, "
                            "{0, 1, 0}}, indices = {{0, 1, 2}}}})\n"
                            "local id = m:createJoint('hinge', {body = a}, {body = b}, {limit = {-1, 1}})\n"
                            "local h = Physics.Joint.Hinge(id)\nh.motor.enabled = true\ncoroutine.yield()\n"
                            "local v = Physics.Vehicle(m:createVehicle(a, {{axle = {1, 0, 0}, direction = {0, -1, 0}, "
                            "front = true, point = {0, 0, 0}, radius = 0.4, length = 0.5, object = b}}))\n"
                            "v:setMotor(10)\ncoroutine.yield()\nscene:deleteObject(b)\ncoroutine.yield()\n"
                            "print(h.angle, #m.collisions, v.wheels[1].steering)\n")
    # Call programs of the physics module: a first byte of 1, then bytes the driver reads.
    generator = random.Random(7)
    for n in range(8):
        seeds["physics-calls-%d" % n] = bytes([1]) + bytes(generator.randrange(256) for _ in range(64 + 48 * n))
    # Lifecycle programs: a first byte of 2.
    for n in range(8):
        seeds["lifecycle-calls-%d" % n] = bytes([2]) + bytes(generator.randrange(256) for _ in range(96 + 64 * n))
    return seeds


def tracker_seeds():
    """The tracker configuration fixture, its model and KEYFRAME elements cut from it."""
    folder = os.path.join(ROOT, "tests", "fixtures", "tracker")
    with open(os.path.join(folder, "tracker.xml")) as f:
        config = f.read()
    with open(os.path.join(folder, "models", "box.obj"), "rb") as f:
        obj = f.read()
    configs = {
        "fixture.xml": config,
        "empty-root.xml": CONFIG_ROOT[0] + CONFIG_ROOT[1],
        "network.xml": CONFIG_ROOT[0] + "<NETWORK><PHASEMS>20000</PHASEMS><MATOUTPUTROT>1 2 3</MATOUTPUTROT>"
                       "</NETWORK>" + CONFIG_ROOT[1],
        "text-model.xml": CONFIG_ROOT[0] + "<MULTI_TARGET><TARGET><TARGET_TRACKING><TARGETTYPE>UNDEFINED_TARGET"
                          "</TARGETTYPE><MODEL>model.obj</MODEL></TARGET_TRACKING></TARGET></MULTI_TARGET>"
                          + CONFIG_ROOT[1],
    }
    models = {
        "box.obj": b"\x00" + obj,
        "negative.obj": b"\x01v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -3\n",
        "text": b"\x80" + b"0 0 0 1 0 0 0 1 0 1 1 0\x000 1 2 2 1 3",
        "text-blanks": b"\x81" + b"0 0 0 1 0 0 0 1 0 \n\x000 1 2\n",
    }
    keyframes = {}
    for n, match in enumerate(re.finditer(r"<KEYFRAME>.*?</KEYFRAME>", config, re.S)):
        keyframes["keyframe%d.xml" % n] = match.group(0)
    keyframes["contours.xml"] = ("<KEYFRAME><EXCLUSIONCONTOURS>10 10 20 10 20 20 -1 30 30 40 30 40 40 -1 -1"
                                 "</EXCLUSIONCONTOURS></KEYFRAME>")
    return configs, models, keyframes


def keyframe_definition_seeds(keyframes):
    """KEYFRAME elements under a KEYFRAME root, as a keyframe saved alone is written."""
    return {name: '<?xml version="1.0" standalone="yes" ?>\n<KEYFRAME>' + text + "</KEYFRAME>\n"
            for name, text in keyframes.items()}


def keyframes_manager_seeds(keyframes):
    """KEYFRAME elements inside their manager's element, a NUL, then the picture they name (BMPs of several sizes)."""
    pictures = {"64x48": bmp(64, 48, 24), "160x120": bmp(160, 120, 24), "one": bmp(1, 1, 24)}
    seeds = {}
    for name, text in keyframes.items():
        for size, picture in pictures.items():
            element = "<KEYFRAMEMANAGER>" + text.replace("kf1.bmp", "picture.bmp").replace("kf2.bmp", "picture.bmp") + \
                "</KEYFRAMEMANAGER>"
            seeds["%s-%s" % (name, size)] = element.encode() + b"\x00" + picture
    return seeds


def obj_model_seeds():
    """OBJ models in every face form, with a material library after a zero byte."""
    with open(os.path.join(ROOT, "tests", "fixtures", "tracker", "models", "box.obj"), "rb") as f:
        box = f.read()
    square = b"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\n"
    library = (b"newmtl red\nKa 0.1 0 0\nKd 0.9 0.1 0.1\nKs 0.5 0.5 0.5\nNs 500\nmap_Kd red.png\n"
               b"newmtl blue\nKd 0 0 1\n")
    return {
        "box.obj": box,
        "full.obj": square + b"usemtl red\nf 1/1/1 2/2/1 3/1/1 4/2/1\nusemtl blue\nf 1/1/1 3/2/1 4/1/1\x00" + library,
        "normal.obj": square + b"g a\nusemtl red\r\nf 1//1 2//1 3//1 4//1\r\n\x00" + library,
        "texture.obj": square + b"f 1/1 2/2 3/1\nf -4/-2 -3/-1 -2/-2 -1/-1\n",
        "plain.obj": square + b"v 0 2 0\nf 1 2 3 4 5\nf 5 4 3 \r\n",
        "forward.obj": b"f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n",
    }


def command_text_seeds():
    """Command texts as the receiver and scripts hand them over, one per line."""
    return {
        "commands.txt": b"setPose;1;2;3\nPauseTracking; true\nVersion;;3\nunknown;1\n",
        "separators.txt": b";;setPose;;1;;2;\n;;;\n\nsetPose;;;\n",
        "nested.txt": b"run;run;setPose;x\nrun;Version;1\n",
        "zero.txt": b"setPose;a\x00b;c\n\x00;setPose\n",
        "long.txt": b"setPose;" + b"9;" * 500 + b"\n",
        # The editing families, run on a whole tracker too.
        "keyframes.txt": b"AddKeyframe;0;kf\nKeyframeFlip;0;1;3\nSetKeyframeActivate;false;0;1\n"
                         b"SetAutoInitKeyframe;true;0;1\nRemoveKeyframe;0;1\nAddKeyframe;0;../kf\nsaveConfig;t.xml\n",
        "zones.txt": b"SetPointingDetectionKeyframe;true;0;0\nAddZonePointingDetection;0;0\n"
                     b"MoveZonePointing;0.5;0.5;0;0;0\nDeleteZonePointing;0;0;0\nDeleteZonePointing;0;0;-1\n",
        "features.txt": b"setInterestPointsMaxNumber;0;300\nSetInterestPointsInitMaxNumber;0;600\n"
                        b"SetInterestPointsNbOfRegion;0;4\nSetInterestPointsWindowSize;0;5\n"
                        b"SetInterestPointsDerivSize;0;3\nSetInterestPointsQuality;0;0.02\n"
                        b"SetInterestPointsAlpha;0;0.3\nSetCorrelationWindowSize;0;9\n"
                        b"SetCorrelationThreshold;0;0.7\nSetCorrelationMaxDisparityU;0;20\n"
                        b"SetCorrelationMaxDisparityV;0;20\n",
        "detectors.txt": b"SetUseMoveDetector;0;true\nSetMoveDetectorNbframeInit;0;4\n"
                         b"SetMoveDetectorAreaPercentRequired;0;37.5\nSetMoveDetectorFixedPointRadius;0;2\n"
                         b"SetMoveDetectorMinNbFixedPoint;0;3\nSetMoveDetectorMaxFeatures;0;50\n"
                         b"SetScaleFactorFaceAutoInit;0;2.9\nSetFaceImageRotate;0;90\n"
                         b"SetFaceClassifierName;0;haarcascade_frontalface_alt2.xml\n",
    }


def classification_tree(size, classes, depth, leaf):
    """A tree record of stored depth `depth` over a size x size patch; leaf(n)
    gives the (class, probability) pairs of leaf n."""
    out = struct.pack("<4i", size, size, classes, depth)
    out += struct.pack("<2i", 0, 0)
    for n in range(1, 1 << depth):
        out += struct.pack("<2i", n % (size * size), (7 * n + 3) % (size * size))
    for n in range(1 << depth):
        entries = leaf(n)
        out += struct.pack("<i", len(entries))
        out += b"".join(struct.pack("<i", c) for c, _ in entries)
        out += b"".join(struct.pack("<f", p) for _, p in entries)
        out += struct.pack("<i", max(entries, key=lambda e: e[1])[0] if entries else 0)
    return out


def classification_forest(size, classes, depth, trees):
    out = b"ZEBZ" + struct.pack("<i3iI", 1234, size, size, classes, trees)
    for t in range(trees):
        out += classification_tree(size, classes, depth,
                                   lambda n: [(c, 1.0 / (1 + c)) for c in range(classes) if (c + n + t) % 3])
    out += struct.pack("<%df" % classes, *([0.5] * classes))
    out += struct.pack("<%df" % classes, *([0.2] * classes))
    out += struct.pack("<%df" % classes, *([0.1] * classes))
    return out


def classification_seeds():
    return {"small.bin": classification_forest(4, 3, 2, 2), "single.bin": classification_forest(2, 1, 0, 1),
            "deeper.bin": classification_forest(8, 6, 5, 3)}


def camera_file_seeds():
    """Intrinsics and extrinsics files of the planar pose estimator, joined by a NUL byte."""
    def records(rows, eol):
        text = ""
        for n, values in enumerate(rows):
            per_line = 4 if len(values) == 12 else 3
            text += "no: %d%swidth: 640%sheight: 480%s" % (n, eol, eol, eol)
            for i in range(0, len(values), per_line):
                text += " ".join("%f" % v for v in values[i:i + per_line]) + eol
            text += eol
        return text
    intrinsics = [[800, 0, 320, 0, 810, 240, 0, 0, 1], [700, 0, 300, 0, 705, 200, 0, 0, 1]]
    extrinsics = [[1, 0, 0, 0.5, 0, 1, 0, -0.25, 0, 0, 1, 2], [0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3]]
    seeds = {}
    for name, eol in (("lf", "\n"), ("crlf", "\r\n")):
        seeds["two-" + name] = records(intrinsics, eol) + "\0" + records(extrinsics, eol)
    seeds["no-extrinsics"] = records(intrinsics[:1], "\n") + "\0"
    seeds["short-record"] = "no: 0\nwidth: 640\nheight: 480\n800 0 320\0no: 0\nwidth: 1\nheight: 1\n1 0 0"
    return seeds


def planar_model_parameters(patch=32, levels=3, scale_mode=0):
    return struct.pack("<4idii4i4fi6f2i", 400, 16, patch, 100, 0.1, 1000, 10, 1, 20, 0, 1,
                       0.0, 6.2831850, 0.0, 3.1415930, scale_mode, 0.5, 1.5, 0.5, 1.5, 0.8, 1.2, 3, levels)


def planar_model_seeds():
    points = [(12.5, 30.0, 0.0, 0.0), (100.25, 200.0, 0.0, 1.0), (40.0, 20.0, 0.0, 2.0)]
    keypoints = struct.pack("<i", len(points)) + b"".join(struct.pack("<3df", *p) for p in points)
    return {"parameters.bin": planar_model_parameters(), "product.bin": planar_model_parameters(16, 2, 1),
            "keypoints.bin": keypoints, "corners.txt": b"0 0\n639 0\n639 479\n0 479\n"}


def ferns_header(tag):
    return b"@ver:" + struct.pack("<i", 3) + b"." + struct.pack("<i", 10) + b"." + struct.pack("<i", tag)


def ferns_file(rotation_invariant, counts=(3, 2), ferns=2, tests=3):
    """A ferns file of a group of len(counts) models: points, ferns block and distributions."""
    k = sum(counts)
    body = struct.pack("<7i", len(counts), 40, ferns, tests, 32, 100, 1 if rotation_invariant else 0)
    body += struct.pack("<%di" % len(counts), *([3] * len(counts))) + struct.pack("<%di" % len(counts), *counts)
    for i in range(k):
        body += struct.pack("<dddff", 10.0 + 3 * i, 12.0 + 2 * i, 1.0, 1.0 + i % 3, 50.0 + i)
    tests_total = ferns * tests
    block = struct.pack("<2i", ferns, tests)
    for array in range(6):
        block += struct.pack("<%di" % tests_total, *[((array + 1) * (t + 1)) % 9 - 4 for t in range(tests_total)])
    distributions = bytes((7 * i) % 256 for i in range(ferns * (1 << tests) * k))
    body += struct.pack("<2i", k, 32 if rotation_invariant else 1) + block
    body += struct.pack("<i", len(distributions)) + distributions
    return ferns_header(0x3243 if rotation_invariant else 0x3035) + body


def ferns_file_seeds():
    return {"upright.bin": ferns_file(False), "rotation_invariant.bin": ferns_file(True),
            "one_model.bin": ferns_file(False, counts=(4,))}


def signature_file(counts=(2, 1), size=5):
    body = struct.pack("<3i", len(counts), sum(counts), size) if counts else struct.pack("<3i", 0, 0, size)
    row = 0
    for n in counts:
        body += struct.pack("<i", n)
        for _ in range(n):
            body += struct.pack("<6f", 10.0 + row, 20.0 + row, 0.1 * row, 0.2, 0.0, 1.0 + row % 2)
            body += bytes((row * 31 + c) % 256 for c in range(size))
            row += 1
    return ferns_header(0x3035) + body


def signature_file_seeds():
    return {"two_images.bin": signature_file(), "one_image.bin": signature_file((4,)),
            "empty_image.bin": signature_file((0, 3))}


def parse_arguments(arguments):
    """The output folder; usage for -h and --help, exit status 2 for anything else
    that is not one folder (an unknown option is never taken for a folder)."""
    parser = argparse.ArgumentParser(prog="fuzz/make_seeds.py", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", metavar="FOLDER", help="where the seed folders are written (rewritten when there)")
    return parser.parse_args(arguments).folder


def sound_seeds():
    """Small WAV files of the layouts the reader knows, a few damaged ones, and an Ogg Vorbis file made by sox."""
    def wav(channels, bits, frames, tag=1, extra=b"", fmt_size=None):
        align = channels * bits // 8
        fmt = struct.pack("<HHIIHH", tag, channels, 8000, 8000 * align, align, bits) + extra
        body = bytes((i * 7) & 0xFF for i in range(frames * align))
        chunks = b"fmt " + struct.pack("<I", fmt_size or len(fmt)) + fmt + b"data" + struct.pack("<I", len(body)) + body
        return b"RIFF" + struct.pack("<I", len(chunks) + 4) + b"WAVE" + chunks
    extensible = struct.pack("<HHI", 22, 16, 0x3) + bytes(16)
    seeds = {"mono16.wav": wav(1, 16, 64), "stereo8.wav": wav(2, 8, 64), "quad16.wav": wav(4, 16, 16),
             "extensible.wav": wav(2, 16, 32, tag=0xFFFE, extra=extensible),
             "lying-size.wav": wav(1, 16, 64)[:-40], "no-data.wav": wav(1, 16, 0)[:44]}
    try:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "tone.ogg")
            subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", path, "synth", "0.1", "sine", "440"], check=True)
            seeds["tone.ogg"] = open(path, "rb").read()
    except (OSError, subprocess.CalledProcessError):
        pass
    return seeds


def sound_element_seeds():
    """Sound elements over the harness's files (tone.wav, lying.wav, junk.ogg) with every attribute the
    serializer reads, one element named twice (read, then updated), and a capture sound."""
    full = ('<sound name="a" file="tone.wav" streaming="true" loop="true" spatialize="true" predefinedfx="ECHO" '
            'position="{1, 2, 3}"/>')
    return {
        "full": full,
        "static": '<sound name="s" file="tone.wav" streaming="false" predefinedfx="REVERB_HANGAR"/>',
        "updated": full + '<sound name="a" loop="false" streaming="false" capture="false"/>',
        "broken": '<sound name="l" file="lying.wav" streaming="true"/><sound name="j" file="junk.ogg"/>',
        "nested": '<object3d name="o" position="{5, 0, 0}"><sound name="n" file="tone.wav" loop="maybe"/></object3d>',
        "capture": '<sound name="m" capture="true"/><sound name="f" file="tone.wav" capture="true"/>',
    }


def main():
    root = parse_arguments(sys.argv[1:])
    write_all(root, "zip_entry", zip_seeds())
    write_all(root, "archive_path", archive_path_seeds())
    write_all(root, "packaged_file", packaged_seeds())
    write_all(root, "lzma_string", lzma_seeds())
    write_all(root, "update_description", update_description_seeds())
    write_all(root, "splash_file", splash_file_seeds())
    write_all(root, "http_response", http_response_seeds())
    write_all(root, "config_xml", config_seeds())
    write_all(root, "string_pool", string_pool_seeds())
    write_all(root, "video_config", video_config_seeds())
    bmps, jpegs = bmp_seeds(), jpeg_seeds()
    write_all(root, "bmp", bmps)
    write_all(root, "jpeg", jpegs)
    images = {}
    for name, data in list(bmps.items())[:2] + list(jpegs.items())[:2]:
        for mode in range(5):
            images["%s-mode%d" % (name, mode)] = data + bytes([mode])
    write_all(root, "load_image", images)
    meshes, trees, caches = geometry_seeds()
    write_all(root, "mesh_file", meshes)
    write_all(root, "obb_tree", trees)
    write_all(root, "voxel_cache", caches)
    write_all(root, "legacy_config", legacy_seeds())
    write_all(root, "scenario", scenario_seeds())
    write_all(root, "scene_file", scene_file_seeds())
    write_all(root, "resource_check", resource_seeds(dict(list(bmps.items()) + list(jpegs.items()))))
    write_all(root, "lua_script", lua_script_seeds())
    configs, models, keyframes = tracker_seeds()
    write_all(root, "tracker_config", configs)
    write_all(root, "target_model", models)
    write_all(root, "keyframe_definition", keyframe_definition_seeds(keyframes))
    write_all(root, "keyframes_manager", keyframes_manager_seeds(keyframes))
    write_all(root, "obj_model", obj_model_seeds())
    write_all(root, "command_text", command_text_seeds())
    write_all(root, "classification_forest", classification_seeds())
    write_all(root, "camera_file", camera_file_seeds())
    write_all(root, "planar_model_directory", planar_model_seeds())
    write_all(root, "ferns_file", ferns_file_seeds())
    write_all(root, "signature_file", signature_file_seeds())
    write_all(root, "sound_file", sound_seeds())
    write_all(root, "sound_element", sound_element_seeds())


if __name__ == "__main__":
    main()
