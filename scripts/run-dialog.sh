#!/usr/bin/env bash
# Builds Vorneth in ./build (or $BUILD_DIR) and opens the vendor search dialog through the
# plain C host (vorneth-picker) against the bundled sample database, inside a
# private session bus that activates this build tree's application server.
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the dialog is simply shown;
# the picked vendor ID is printed when you confirm one.
# Without one, the dialog runs on a private Xvfb server: once it is up and its
# lists are loaded, a screenshot goes to build/screenshots/dialog.png, the OK
# button is clicked with a real mouse click, and the ID it returned is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/${BUILD_DIR:-build}"

bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"

picker="$build/tools/picker/vorneth-picker"
bus_conf="$build/dbus/session.conf"
sample_db="$build/data/vendors.db"
[ -x "$picker" ] || { echo "run-dialog: $picker was not built" >&2; exit 1; }
[ -f "$sample_db" ] || { echo "run-dialog: $sample_db was not generated" >&2; exit 1; }

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run-dialog: opening the dialog on your display"
  set +e
  id=$(dbus-run-session --config-file="$bus_conf" -- "$picker")
  rc=$?
  set -e
  case $rc in
    0) echo "run-dialog: picked vendor ID: $id" ;;
    1) echo "run-dialog: the dialog was cancelled (or could not open)" ;;
    *) echo "run-dialog: the picker failed (exit $rc)" >&2; exit $rc ;;
  esac
  exit 0
fi

# No display: a private X server for this run.
shots="$build/screenshots"
mkdir -p "$shots"
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

display_number=99
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
  display_number=$((display_number + 1))
done
Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display_number" ] && break
  sleep 0.1
done
export DISPLAY=":$display_number"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# Everything that needs the bus runs inside it: the picker (which activates
# the server) and the robot that drives the dialog.
export PICKER="$picker" SHOT="$shots/dialog.png" WORK="$work"
set +e
dbus-run-session --config-file="$bus_conf" -- bash -c '
  set -u
  "$PICKER" >"$WORK/picker.out" 2>"$WORK/picker.err" &
  picker_pid=$!
  window=""
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name "廠商查詢" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$picker_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "run-dialog: the dialog did not appear" >&2
    cat "$WORK/picker.err" >&2
    kill "$picker_pid" 2>/dev/null
    wait "$picker_pid"
    exit 3
  fi
  sleep 2 # the lists load while the window comes up; let them settle
  import -window root "$SHOT"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # The OK button (bsSkinButton1): 208,8 75x25 in the button bar, which
  # starts 24 (caption) + 33 + 335 pixels below the window top.
  xdotool mousemove $((X + 208 + 37)) $((Y + 24 + 33 + 335 + 8 + 12))
  sleep 0.2
  xdotool click 1
  for _ in $(seq 100); do
    kill -0 "$picker_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$picker_pid" 2>/dev/null; then
    echo "run-dialog: the dialog did not close on OK" >&2
    kill "$picker_pid"
  fi
  wait "$picker_pid"
'
rc=$?
set -e
cat "$work/picker.err" >&2 2>/dev/null | grep -v "^dbus-daemon" >&2 || true
if [ $rc -ne 0 ]; then
  echo "run-dialog: the picker ended with exit $rc" >&2
  exit $rc
fi
echo "run-dialog: picked vendor ID: $(cat "$work/picker.out")"
echo "run-dialog: screenshot: $shots/dialog.png"
