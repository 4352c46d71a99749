# Sourced by the scripts that open real windows: a private X server on a free display.
# start_xvfb SCREEN (e.g. 1280x1024x24) starts it and exports DISPLAY; stop_xvfb ends it.
start_xvfb() {
  n=$(( 300 + $$ % 600 ))
  while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
  Xvfb :$n -screen 0 "$1" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  i=0
  while [ ! -e /tmp/.X11-unix/X$n ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
  export DISPLAY=:$n
}

stop_xvfb() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}
