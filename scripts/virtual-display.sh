# shellcheck shell=bash
# Sourced by scripts that show the dialog where there is no display:
#   start_virtual_display DIR   starts a private Xvfb on a display number it
#                               picks itself (-displayfd, so two runs never
#                               take the same one), waits until it accepts
#                               clients and exports DISPLAY; its log and
#                               display number go into DIR. -noreset: an X
#                               server resets when its last client leaves,
#                               and a client connecting just then is refused
#   stop_virtual_display        stops it again (safe to call twice)
virtual_display_pid=""

start_virtual_display() {
  local dir=$1
  Xvfb -displayfd 1 -noreset -screen 0 1024x768x24 -nolisten tcp >"$dir/display-number" 2>"$dir/xvfb.log" &
  virtual_display_pid=$!
  for _ in $(seq 200); do
    [ -s "$dir/display-number" ] && break
    kill -0 "$virtual_display_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$dir/display-number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  DISPLAY=":$(cat "$dir/display-number")"
  export DISPLAY
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
}

stop_virtual_display() {
  if [ -n "$virtual_display_pid" ]; then
    kill "$virtual_display_pid" 2>/dev/null && wait "$virtual_display_pid" 2>/dev/null
    virtual_display_pid=""
  fi
  return 0
}
