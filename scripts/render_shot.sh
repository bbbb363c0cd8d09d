#!/usr/bin/env bash
# Opens a structure file in the real viewer window on a private virtual
# display and saves a screenshot of the whole screen.
#   scripts/render_shot.sh FILE OUT.png [FORMAT]
# FORMAT: 0 XYZ (default), 1 VASP, 2 PDB. Environment: VORN_IMAGES (periodic
# images to show, such as 2,2,1), VORN_BIN (the viewer,
# default build/vorn, built when missing), SHOT_SIZE (default 1280x720),
# SHOT_WAIT (seconds before the shot, default 3).
# Exit status 0 when the file was opened and the screenshot written.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 FILE OUT.png [FORMAT]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
file=$(realpath -- "$1")
out=$2
format=${3:-0}
size=${SHOT_SIZE:-1280x720}
wait=${SHOT_WAIT:-3}
[ -r "$file" ] || { echo "cannot read $1" >&2; exit 2; }
case $format in 0|1|2) ;; *) echo "FORMAT must be 0 (XYZ), 1 (VASP) or 2 (PDB)" >&2; exit 2 ;; esac

bin=${VORN_BIN:-$root/build/vorn}
if [ ! -x "$bin" ]; then
  cmake -S "$root" -B "$root/build" >/dev/null
  cmake --build "$root/build" --target vorn -j"$(nproc)" >/dev/null
fi

disp=
for n in $(seq 140 199); do
  if [ ! -e "/tmp/.X$n-lock" ]; then disp=:$n; break; fi
done
[ -n "$disp" ] || { echo "no free X display number" >&2; exit 1; }

log=$(mktemp)
xpid= vpid=
cleanup() {
  [ -n "$vpid" ] && kill "$vpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  rm -f "$log"
  true
}
trap cleanup EXIT

Xvfb "$disp" -screen 0 "${size}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 50); do xdpyinfo -display "$disp" >/dev/null 2>&1 && break; sleep 0.1; done

DISPLAY=$disp VORN_OPEN=$file VORN_FORMAT=$format VORN_IMAGES=${VORN_IMAGES:-} "$bin" >/dev/null 2>"$log" &
vpid=$!
sleep "$wait"
if ! kill -0 "$vpid" 2>/dev/null; then
  echo "the viewer stopped:" >&2; cat "$log" >&2; exit 1
fi
if [ -s "$log" ] && grep -q -e "^Cannot open" -e "^VORN_" "$log"; then
  cat "$log" >&2; exit 1
fi
DISPLAY=$disp import -window root "$out"
echo "$out"
