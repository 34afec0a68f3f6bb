#!/usr/bin/python3
"""Runs the player on a folder of docs/examples/ and checks what it shows.

  run_guide_example.py --player BIN --closer BIN --folder DIR --work DIR --title TITLE
      --wait TEXT [--press KEY --pressed TEXT] [--check scene|turn|film|ar] [--film DIR]
      [--text X,Y,W,H] [--mix] [--recogniser DIR] [--seconds S] [--sanitized]

Without DISPLAY it runs itself again under an X server of its own (xvfb-run), so
that no other window covers the one it grabs and no key it presses reaches
another program. The player logs into WORK/tmp (its TMPDIR, outside the folder,
whose tree is the scenario's resource folders) and mixes its sound into
WORK/mix.wav (OpenAL Soft's wave back-end). The run:

1. waits (at most --seconds, 120 by default) until the log holds --wait;
2. with --press, presses the key (xdotool) until the log holds --pressed;
3. a second later takes a screenshot of the window (WORK/screenshot.png) and
   checks it (again each second, at most 5 times, while it fails): scene,
   something drawn in the middle of the window over the background colour of
   its corners; turn, that and a second screenshot that differs from it in the
   middle; film, the picture is a frame of the film in --film (a folder of
   scripts/make-planar-sequence with the film as sequence.mp4); ar, the crate
   stands on the poster of that film (check_demo_screenshot.py); with --text,
   a text is drawn over the film in that rectangle of the window, which the ar
   check leaves out;
4. closes the window as a window manager does and waits for the player;
5. fails on an error or critical line in the log (but the missing splash
   screen of the program's folder), on an exit status other than 0, and with
   --mix on a mix that stays silent after the key was pressed.

--sanitized runs a player built with the address sanitizer: without its check
of mismatched frees, which the system's Ogre image codec fails on every texture
file it reads.

--recogniser DIR keeps the tracker's trained recogniser (the folder's
*.classifier) in DIR after a run that went well, stamped with the tracker
configuration and keyframes, and hands it to the next runs.
"""

import argparse
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import time

TOOLS = os.path.dirname(os.path.abspath(__file__))
# The player logs this at every start when its program folder has no splash screen.
KNOWN_ERRORS = ("resources/splash.ssc has not been founed",)
CHECK_ATTEMPTS = 5


def log_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_for(condition, seconds, alive=lambda: True):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        if not alive():
            return condition()
        time.sleep(0.2)
    return condition()


def window_of(title):
    info = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True)
    if info.returncode != 0 or "IsViewable" not in info.stdout:
        return None
    for line in info.stdout.splitlines():
        if "Window id:" in line:
            return line.split("Window id:")[1].split()[0]
    return None


def screenshot(window, path):
    try:
        return subprocess.run(["import", "-window", window, path], capture_output=True, timeout=30).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def mix_seconds(path):
    """Seconds of mix the wave back-end has written so far (its header's sizes stay open)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return 0.0
    start = data.find(b"data")
    if start < 0 or len(data) < 32:
        return 0.0
    per_second = int.from_bytes(data[28:32], "little")
    return max(0, len(data) - start - 8) / float(per_second or 1)


def recogniser_stamp(folder):
    digest = hashlib.sha256()
    for name in sorted(glob.glob(os.path.join(folder, "tracker.xml")) + glob.glob(os.path.join(folder, "*.jpg"))):
        with open(name, "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()


def stamp_of(keep):
    try:
        with open(os.path.join(keep, "stamp")) as f:
            return f.read().strip()
    except FileNotFoundError:
        return None


def check_scene(shots):
    import cv2
    import numpy as np

    picture = cv2.imread(shots[0]).astype(int)
    h, w = picture.shape[:2]
    corners = np.array([picture[2, 2], picture[2, w - 3], picture[h - 3, 2], picture[h - 3, w - 3]])
    background = np.median(corners, axis=0)
    middle = picture[h // 3:2 * h // 3, w // 3:2 * w // 3]
    drawn = float((np.abs(middle - background).max(axis=2) > 40).mean())
    print("scene: %.2f of the middle differs from the background %s" % (drawn, background.tolist()))
    ok = drawn > 0.3
    if len(shots) > 1:
        later = cv2.imread(shots[1]).astype(int)[h // 3:2 * h // 3, w // 3:2 * w // 3]
        moved = float((np.abs(later - middle).max(axis=2) > 40).mean())
        print("turn: %.2f of the middle changed between the screenshots" % moved)
        ok = ok and moved > 0.05
    return ok


def nearest_frame(shown, film):
    """The frame of the film nearest to the picture, and its median difference (None, None without one)."""
    import cv2
    import numpy as np

    video = cv2.VideoCapture(os.path.join(film, "sequence.mp4"))
    best, nearest = None, None
    while True:
        ok, frame = video.read()
        if not ok:
            break
        if frame.shape == shown.shape:
            score = float(np.median(cv2.absdiff(shown, frame).max(axis=2)))
            if best is None or score < best:
                best, nearest = score, frame
    return nearest, best


def check_film(shot, film):
    import cv2

    _, best = nearest_frame(cv2.imread(shot), film)
    print("film: the nearest frame's median difference is %s" % best)
    return best is not None and best < 12


def check_text(shot, film, rectangle):
    """True when the rectangle holds a text drawn over the nearest frame of the film."""
    import cv2

    shown = cv2.imread(shot)
    frame, _ = nearest_frame(shown, film)
    if frame is None:
        return False
    x, y, w, h = rectangle
    drawn = int((cv2.absdiff(shown, frame)[y:y + h, x:x + w].max(axis=2) > 80).sum())
    print("text: %d pixels drawn over the film in %d,%d,%d,%d" % (drawn, x, y, w, h))
    return drawn >= 150


def check_window(args, window, work):
    """None when the window shows what the check wants, else what is wrong."""
    shots = [os.path.join(work, "screenshot.png")]
    if not screenshot(window, shots[0]):
        return "no screenshot"
    if args.check in ("scene", "turn"):
        if args.check == "turn":
            time.sleep(0.5)
            shots.append(os.path.join(work, "screenshot-later.png"))
            screenshot(window, shots[1])
        if not check_scene(shots):
            return "the screenshot fails the %s check" % args.check
    elif args.check == "film":
        if not check_film(shots[0], args.film):
            return "the screenshot shows no frame of the film"
    elif args.check == "ar":
        command = ["/usr/bin/python3", os.path.join(TOOLS, "check_demo_screenshot.py"), shots[0], args.film]
        if args.text:
            command += ["--ignore", args.text]
        if subprocess.run(command).returncode != 0:
            return "the crate does not stand on the poster in the screenshot"
        if args.text and not check_text(shots[0], args.film, [int(v) for v in args.text.split(",")]):
            return "no text drawn over the film"
    return None


def main():
    parser = argparse.ArgumentParser()
    for name in ("--player", "--closer", "--folder", "--work", "--title", "--wait"):
        parser.add_argument(name, required=True)
    parser.add_argument("--press")
    parser.add_argument("--pressed")
    parser.add_argument("--check", choices=("scene", "turn", "film", "ar"))
    parser.add_argument("--film")
    parser.add_argument("--text")
    parser.add_argument("--mix", action="store_true")
    parser.add_argument("--recogniser")
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--sanitized", action="store_true")
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        command = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset", sys.executable] + sys.argv
        return subprocess.run(command).returncode

    folder, work = os.path.abspath(args.folder), os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "tmp"))
    log = os.path.join(work, "tmp", "Quarvel", "log", "KelvraPlayerAR.log")
    mix = os.path.join(work, "mix.wav")
    with open(os.path.join(work, "alsoft.conf"), "w") as f:
        f.write("[wave]\nfile=%s\n" % mix)
    env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"), ALSOFT_CONF=os.path.join(work, "alsoft.conf"),
               ALSOFT_DRIVERS="wave")
    if args.sanitized:
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "alloc_dealloc_mismatch=0"]))

    stamp = recogniser_stamp(folder) if args.recogniser else None
    if stamp and stamp_of(args.recogniser) == stamp:
        for kept in glob.glob(os.path.join(args.recogniser, "*.classifier")):
            target = os.path.join(folder, os.path.basename(kept))
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(kept, target)

    started = time.monotonic()
    output = open(os.path.join(work, "player.out"), "w")
    player = subprocess.Popen([args.player, "-f", os.path.join(folder, "KelvraPlayerAR.ini")], env=env,
                              stdout=output, stderr=subprocess.STDOUT)
    alive = lambda: player.poll() is None
    failures = []
    if not wait_for(lambda: args.wait in log_text(log), args.seconds, alive):
        failures.append("the log never held %r (%.0f s)" % (args.wait, time.monotonic() - started))
    else:
        print("%.1f s: %s" % (time.monotonic() - started, args.wait))
    window = window_of(args.title) if alive() else None
    if window is None:
        failures.append("no window %r" % args.title)
    pressed_at = None
    if args.press and not failures:
        for _ in range(20):
            pressed_at = mix_seconds(mix)
            subprocess.run(["xdotool", "key", args.press], timeout=30)
            if wait_for(lambda: args.pressed in log_text(log), 1.0, alive):
                break
        if args.pressed not in log_text(log):
            failures.append("the log never held %r after the key %s" % (args.pressed, args.press))
    if window is not None and not failures:
        # The first check a second after the wait; a few more, a second apart,
        # when the frames come slowly on a busy machine.
        checked = False
        for attempt in range(CHECK_ATTEMPTS):
            time.sleep(1)
            problem = check_window(args, window, work)
            if problem is None:
                checked = True
                break
            print("attempt %d: %s" % (attempt + 1, problem))
        if not checked:
            failures.append(problem)

    if window is not None and alive():
        subprocess.run([args.closer, window], timeout=30)
    try:
        status = player.wait(timeout=60)
    except subprocess.TimeoutExpired:
        player.kill()
        status = player.wait()
        failures.append("the player did not close")
    output.close()
    if status != 0:
        failures.append("the player exited with %d" % status)

    text = log_text(log)
    errors = [line for line in text.splitlines()
              if line.startswith(("[error]", "[critical]")) and not any(k in line for k in KNOWN_ERRORS)]
    failures += ["the log holds: " + line for line in errors]

    if args.mix and pressed_at is not None:
        start = max(0.0, pressed_at - 0.5)
        result = subprocess.run(["/usr/bin/python3", os.path.join(TOOLS, "analyze_mix.py"), mix, "%.3f" % start,
                                 "%.3f" % (start + 2.0)], capture_output=True, text=True)
        measures = dict(line.split("=", 1) for line in result.stdout.split() if "=" in line)
        print("mix after the key: " + " ".join("%s=%s" % kv for kv in sorted(measures.items())))
        if float(measures.get("rms_0", 0)) < 0.01:
            failures.append("the mix stays silent after the key")

    if args.recogniser and not failures:
        found = glob.glob(os.path.join(folder, "*.classifier"))
        if found and stamp_of(args.recogniser) != stamp:
            shutil.rmtree(args.recogniser, ignore_errors=True)
            os.makedirs(args.recogniser)
            for kept in found:
                shutil.copytree(kept, os.path.join(args.recogniser, os.path.basename(kept)))
            with open(os.path.join(args.recogniser, "stamp"), "w") as f:
                f.write(stamp + "\n")

    for failure in failures:
        print("FAILED: " + failure)
    if failures:
        print("log: " + log)
        print("the player's output (the last lines of %s):" % output.name)
        print("\n".join(log_text(output.name).splitlines()[-30:]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
