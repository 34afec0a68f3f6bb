#!/usr/bin/env bash
# Start-up figures of the built player on the bundled demo (not run by CI):
#   - the time from exec to a viewable window (median of the runs),
#   - the shared libraries mapped once the window shows,
#   - the peak resident memory (VmHWM) SETTLE seconds after exec,
#   - the dynamic loader's own start-up time before main (LD_DEBUG=statistics).
# Usage: bench/startup.sh [BUILD_DIR]    (default build; RUNS=5, SETTLE=5)
# Without a display it runs itself under one Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
runs=${RUNS:-5}
settle=${SETTLE:-5}
player=$build/bin/KelvraPlayerAR
closer=$build/bin/send_wm_delete
for program in "$player" "$closer"; do
  if [ ! -x "$program" ]; then
    echo "startup: $program is missing; build the targets KelvraPlayerAR and send_wm_delete" >&2
    exit 2
  fi
done

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

# The demo runs from a private copy with its mesh made there, and logs into a
# private temporary folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r demo "$work/demo"
# The film and the trained recogniser that scripts/demo made; without them the
# capture does not open and no tracking starts.
if [ -f "$build/demo-sequence/sequence.mp4" ]; then
  cp "$build/demo-sequence/sequence.mp4" "$work/demo/"
  cp -r "$build"/demo-recogniser/*.classifier "$work/demo/" 2>/dev/null || true
else
  echo "startup: no $build/demo-sequence/sequence.mp4 (run scripts/demo once): the demo starts without its film" >&2
fi
for xml in "$work"/demo/*.mesh.xml; do
  OgreXMLConverter -q -log "$work/OgreXMLConverter.log" "$xml" "${xml%.xml}"
done
project=$work/demo/KelvraPlayerAR.ini
title=$(sed -n 's/.*<application[^>]*title="\([^"]*\)".*/\1/p' "$project")

now_ns() { date +%s%N; }

# The id of the viewable window named $title, or nothing.
viewable_window() {
  { xwininfo -name "$title" 2>/dev/null || true; } |
    awk '/Window id:/ {id = $4} /Map State: IsViewable/ {print id}'
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

times=() libraries=() peaks=() loader=()
for run in $(seq "$runs"); do
  start=$(now_ns)
  TMPDIR=$work LD_DEBUG=statistics LD_DEBUG_OUTPUT=$work/loader "$player" -f "$project" >/dev/null 2>&1 &
  pid=$!
  window=""
  deadline=$((start + 30000000000))
  while [ -z "$window" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "startup: the player ended before its window showed" >&2
      exit 1
    fi
    if [ "$(now_ns)" -gt "$deadline" ]; then
      echo "startup: no viewable window \"$title\" after 30 s" >&2
      kill "$pid"
      exit 1
    fi
    window=$(viewable_window)
  done
  shown=$(now_ns)
  libraries+=("$(awk '$6 ~ /\.so(\.|$)/ {print $6}' "/proc/$pid/maps" | sort -u | wc -l)")
  while [ $(($(now_ns) - start)) -lt $((settle * 1000000000)) ]; do
    sleep 0.05
  done
  peaks+=("$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")")
  "$closer" "$window"
  wait "$pid"
  times+=("$(((shown - start) / 1000000))")
  loader+=("$(awk '/total startup time in dynamic loader/ {printf "%d", $(NF - 1) / 1000000; exit}' "$work/loader.$pid")")
  echo "run $run: window after ${times[-1]} ms, ${libraries[-1]} shared libraries, peak RSS ${peaks[-1]} kB," \
       "loader ${loader[-1]} Mcycles"
done

echo "median of $runs runs: window after $(printf '%s\n' "${times[@]}" | median) ms," \
     "$(printf '%s\n' "${libraries[@]}" | median) shared libraries," \
     "peak RSS after $settle s $(printf '%s\n' "${peaks[@]}" | median) kB," \
     "loader before main $(printf '%s\n' "${loader[@]}" | median) Mcycles"
