#!/usr/bin/env bash
# click-ok.sh HOST [SCREENSHOT]
#
# Runs HOST, a program that opens the vendor search dialog (vorneth-picker or
# any host that calls ShowSearch), on the X display $DISPLAY and the session
# bus of the caller; waits until the dialog is on screen; saves a screenshot
# of the screen to SCREENSHOT when one is named; clicks the OK button with a
# real mouse click (xdotool) and ends with HOST's exit status. HOST's
# standard output and error pass through. Used by scripts/run-dialog.sh and
# scripts/package-check.sh.
set -u
host=$1
shot=${2:-}

"$host" &
host_pid=$!

# The window is shown once FormCreate has loaded its lists.
window=""
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name "廠商查詢" 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "click-ok: the dialog of $host did not appear" >&2
  kill "$host_pid" 2>/dev/null
  wait "$host_pid"
  exit 3
fi
if [ -n "$shot" ]; then
  sleep 2 # let the window finish painting for the picture
  import -window root "$shot"
fi

eval "$(xdotool getwindowgeometry --shell "$window")"
# The OK button (bsSkinButton1): 208,8 75x25 in the button bar, which
# starts 24 (caption) + 33 + 335 pixels below the window top.
xdotool mousemove $((X + 208 + 37)) $((Y + 24 + 33 + 335 + 8 + 12))
# A click that arrives before the window takes input is lost, so click
# again until the dialog closes (a dialog that has closed takes no more).
for _ in $(seq 10); do
  xdotool click 1
  for _ in $(seq 30); do
    kill -0 "$host_pid" 2>/dev/null || break 2
    sleep 0.1
  done
done
if kill -0 "$host_pid" 2>/dev/null; then
  echo "click-ok: the dialog of $host did not close on OK" >&2
  kill "$host_pid"
fi
wait "$host_pid"
