#!/usr/bin/env bash
# panel-display finding serve by itself: a real avahi-daemon on a D-Bus
# system bus of the test's own, in a network namespace the test makes
# (only its loopback, multicast on), touching nothing of the machine's.
# serve, started without an address to publish (loopback), is published;
# `panel-display --window 1` given no address shows window 1, pixel for
# pixel render --scale 2; with two serves it lists both and takes
# --server NAME. Skips (77) where no namespace can be made.
#   discovery.sh PANEL_HOST PANEL_DISPLAY MODULES
set -euo pipefail
panel_host="$(realpath "$1")" panel_display="$(realpath "$2")" modules="$(realpath "$3")"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

skip() { echo "discovery: skipped: $*"; exit 77; }
if [ -z "${DISCOVERY_INSIDE:-}" ]; then
  for tool in avahi-daemon dbus-daemon unshare ip compare convert; do
    command -v "$tool" > /dev/null || skip "$tool is missing (scripts/packages.txt)"
  done
  unshare -n -m true 2> /dev/null || skip "no network namespace can be made here (unshare -n needs CAP_SYS_ADMIN)"
  # A /run of its own: avahi-daemon's pid file and socket apart from any the machine runs.
  exec unshare -n -m env DISCOVERY_INSIDE=1 bash -c 'mount -t tmpfs tmpfs /run && exec "$0" "$@"' "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/discovery-test.XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2> /dev/null || true; done
  sleep 0.5
  for p in "${pids[@]}"; do kill -KILL "$p" 2> /dev/null || true; done
  [ ! -f "$work/dbus.pid" ] || kill -TERM "$(cat "$work/dbus.pid")" 2> /dev/null || true
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }
within() {
  local seconds="$1"; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

ip link set lo up
ip link set lo multicast on  # loopback carries no multicast by default
ip route add 224.0.0.0/4 dev lo
cat > "$work/bus.conf" << EOF2
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
EOF2
cat > "$work/avahi.conf" << EOF2
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[publish]
publish-hinfo=no
publish-workstation=no
EOF2
dbus-daemon --config-file="$work/bus.conf" --fork --print-pid > "$work/dbus.pid"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus"
# No responder yet: given no address, it says what to give it instead.
status=0
SDL_VIDEODRIVER=offscreen timeout 20 "$panel_display" --window 1 > /dev/null 2> "$work/none.err" || status=$?
if [ "$status" = 2 ] && grep -qF "give serve's address" "$work/none.err"; then
  pass "without avahi-daemon and without an address it says what to give it"
else
  fail "without avahi-daemon it ended $status and said: $(cat "$work/none.err")"
fi
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$work/avahi.conf" > "$work/avahi.log" 2>&1 &
pids+=($!)
within 15 grep -qs "Server startup complete" "$work/avahi.log" || { cat "$work/avahi.log" >&2; fail "avahi-daemon did not start"; exit 1; }

start_serve() {  # NAME: serve of the example panel at cruise, on loopback, its output in NAME.out
  "$panel_host" serve "$root/examples/panel" --gauges "$modules" --scenario "$root/scenarios/cruise.toml" --port 0 \
    > "$work/$1.out" 2> "$work/$1.err" &
  pids+=($!)
  within 120 grep -qs "published as" "$work/$1.out" || { cat "$work/$1.out" "$work/$1.err" >&2; return 1; }
}
if start_serve serve1; then
  pass "serve published: $(grep -o "published as '[^']*'" "$work/serve1.out")"
else
  fail "serve said nothing of being published"
  exit 1
fi

export SDL_VIDEODRIVER=offscreen
"$panel_display" --window 1 --size 1320x968 --dump-canvas "$work/shown.png" --log-frames > "$work/display.out" 2> "$work/display.err" &
pids+=($!)
if within 30 grep -qs "live=1" "$work/display.out"; then
  pass "panel-display given no address found serve and shows a whole picture ($(grep -o "found '[^']*'" "$work/display.err"))"
else
  fail "panel-display showed nothing: $(cat "$work/display.err")"
fi
"$panel_host" render "$modules/Zazader_EICAS.so" --scenario "$root/scenarios/cruise.toml" --cycles 3 --scale 2 -o "$work/want.png"
convert "$work/want.png" -background black -flatten -alpha off "$work/want.ppm"
shows_window_1() { [ "$(compare -metric AE "$work/shown.png" "$work/want.ppm" null: 2>&1 | cut -d' ' -f1)" = 0 ]; }
within 20 shows_window_1 && pass "it is window 1, pixel for pixel render --scale 2" ||
  fail "the picture is not window 1's ($(compare -metric AE "$work/shown.png" "$work/want.ppm" null: 2>&1) pixels differ)"

# Two on the network: the choice is the person's.
start_serve serve2 || fail "the second serve was not published"
second="$(grep -o "published as '[^']*'" "$work/serve2.out" | sed "s/published as '//; s/'$//")"
status=0
timeout 20 "$panel_display" --window 1 --size 64x64 > /dev/null 2> "$work/several.err" || status=$?
if [ "$status" = 2 ] && grep -qF "pick one with --server NAME" "$work/several.err" && grep -qF "$second" "$work/several.err"; then
  pass "with two, it lists them and asks for --server"
else
  fail "with two it ended $status and said: $(cat "$work/several.err")"
fi
"$panel_display" --window 2 --size 101x330 --server "$second" --log-frames > "$work/chosen.out" 2> "$work/chosen.err" &
pids+=($!)
port2="$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$work/serve2.out" | head -1 | cut -d: -f3)"
if within 30 grep -qs "live=1" "$work/chosen.out" && grep -q "connected to serve at 127.0.0.1:$port2" "$work/chosen.err"; then
  pass "--server '$second' opens that one"
else
  fail "--server '$second': $(cat "$work/chosen.err")"
fi

[ "$failures" -eq 0 ] || { echo "discovery: $failures failed" >&2; exit 1; }
echo "discovery: all passed"
