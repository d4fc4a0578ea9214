# Helpers for running Windows programs under Wine in tests. Sourced by winerun
# and by scenario scripts started with winerun --shell.

wine_find_tools() {
  WINE=$(command -v wine || command -v wine-stable || echo /usr/lib/wine/wine)
  WINESERVER=$(command -v wineserver || command -v wineserver-stable || echo /usr/lib/wine/wineserver)
  export WINE WINESERVER
}

# wine_prefix_ensure DIR: make the prefix once; concurrent callers wait for
# the first one under a lock.
wine_prefix_ensure() {
  local dir=$1
  mkdir -p "$(dirname "$dir")"
  (
    flock 9
    if [ ! -f "$dir/.kelpix-ready" ]; then
      rm -rf "$dir"
      WINEPREFIX="$dir" "$WINE" wineboot -i >/dev/null 2>&1
      WINEPREFIX="$dir" "$WINESERVER" -w
      [ -f "$dir/system.reg" ] || { echo "winerun: wineboot did not make $dir" >&2; exit 1; }
      touch "$dir/.kelpix-ready"
    fi
    if [ ! -f "$dir/.kelpix-unmanaged" ]; then
      # Xvfb runs no window manager: Wine would wait two seconds for one every
      # time a window is hidden. Windows that are not managed need no wait.
      WINEPREFIX="$dir" "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
      WINEPREFIX="$dir" "$WINESERVER" -w
      touch "$dir/.kelpix-unmanaged"
    fi
  ) 9>"$dir.lock"
}

# wine_session_start PREFIX: own Xvfb display and the prefix ready to use.
wine_session_start() {
  wine_find_tools
  export WINEPREFIX=$1
  export WINEDEBUG=${WINEDEBUG:--all}
  # no Mono or Gecko installer prompts in a fresh prefix
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  local fifo; fifo=$(mktemp -u /tmp/kelpix-xvfb.XXXXXX)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  KELPIX_XVFB_PID=$!
  local num=""
  read -r -t 20 num <"$fifo"
  rm -f "$fifo"
  if [ -z "$num" ]; then
    echo "winerun: Xvfb did not start" >&2
    kill "$KELPIX_XVFB_PID" 2>/dev/null
    return 1
  fi
  export DISPLAY=":$num"
  wine_prefix_ensure "$WINEPREFIX"
}

wine_session_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then
    "$WINESERVER" -k >/dev/null 2>&1
    timeout 20 "$WINESERVER" -w >/dev/null 2>&1
  fi
  if [ -n "${KELPIX_XVFB_PID:-}" ]; then
    kill "$KELPIX_XVFB_PID" 2>/dev/null
    wait "$KELPIX_XVFB_PID" 2>/dev/null
    KELPIX_XVFB_PID=""
  fi
}

# winpath UNIXPATH: the Windows form of a path inside the prefix's drives
winpath() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
