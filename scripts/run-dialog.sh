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
source "$root/scripts/virtual-display.sh"
cleanup() {
  stop_virtual_display
  rm -rf "$work"
}
trap cleanup EXIT
start_virtual_display "$work"

# Everything that needs the bus runs inside it: the picker (which activates
# the server) and the robot that drives the dialog (scripts/click-ok.sh).
set +e
dbus-run-session --config-file="$bus_conf" -- \
  bash "$root/scripts/click-ok.sh" "$picker" "$shots/dialog.png" >"$work/picker.out" 2>"$work/picker.err"
rc=$?
set -e
grep -v "^dbus-daemon" "$work/picker.err" >&2 || true
if [ $rc -ne 0 ]; then
  echo "run-dialog: the picker ended with exit $rc" >&2
  exit $rc
fi
echo "run-dialog: picked vendor ID: $(cat "$work/picker.out")"
echo "run-dialog: screenshot: $shots/dialog.png"
