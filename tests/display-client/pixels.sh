#!/usr/bin/env bash
# A panel-display built for another machine (arm64), run here under its
# emulator, against this machine's serve: window 1 of the example panel
# pixel for pixel render --scale 2, upright and turned. For the cross
# builds, whose own tests cannot run serve and its modules.
#   pixels.sh PANEL_DISPLAY PANEL_HOST MODULES [EMULATOR]   e.g. ... qemu-aarch64
set -euo pipefail
display="$(realpath "$1")" panel_host="$(realpath "$2")" modules="$(realpath "$3")" emulator=("${@:4}")
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/pixels-test.XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
within() {
  local seconds="$1"; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.5
  done
}
"$panel_host" serve "$root/examples/panel" --gauges "$modules" --scenario "$root/scenarios/cruise.toml" --port 0 \
  > "$work/serve.out" 2> "$work/serve.err" &
pids+=($!)
within 120 grep -qs "the bench is at" "$work/serve.out" || { cat "$work/serve.err" >&2; exit 1; }
url="$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/serve.out" | head -1)"
"$panel_host" render "$modules/Zazader_EICAS.so" --scenario "$root/scenarios/cruise.toml" --cycles 3 --scale 2 -o "$work/want.png"
convert "$work/want.png" -background black -flatten -alpha off "$work/want.ppm"
convert "$work/want.ppm" -rotate 90 "$work/want-90.ppm"
failures=0
for turn in 0 90; do
  size=1320x968 want="$work/want.ppm"
  [ "$turn" = 0 ] || size=968x1320 want="$work/want-90.ppm"
  SDL_VIDEODRIVER=offscreen "${emulator[@]}" "$display" "$url" --window 1 --size "$size" --rotate "$turn" \
    --dump-canvas "$work/shown-$turn.png" > /dev/null 2> "$work/display-$turn.err" &
  pids+=($!)
  same() { [ "$(compare -metric AE "$work/shown-$turn.png" "$want" null: 2>&1 | cut -d' ' -f1)" = 0 ]; }
  if within 60 same; then
    echo "ok   rotate $turn: window 1 pixel for pixel render --scale 2"
  else
    echo "FAIL rotate $turn: $(compare -metric AE "$work/shown-$turn.png" "$want" null: 2>&1) pixels differ; it said: $(cat "$work/display-$turn.err")" >&2
    failures=$((failures + 1))
  fi
done
echo "pixels: $((2 - failures)) passed, $failures failed"
[ "$failures" = 0 ]
