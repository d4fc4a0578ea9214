# Helpers for running Windows programs under Wine in tests. Sourced by winerun
# and by scenario scripts started with winerun --shell.

# The two Wine loaders: /usr/lib/wine/wine runs 32-bit (PE32) programs and is
# itself a 32-bit program, which some hosts refuse to run at all;
# /usr/lib/wine/wine64 runs 64-bit (PE32+) programs. $WINE is kwine, which
# picks one of them by the image it is given.
KELPIX_WINE32=${KELPIX_WINE32:-/usr/lib/wine/wine}
KELPIX_WINE64=${KELPIX_WINE64:-/usr/lib/wine/wine64}
KELPIX_NO32_REASON="this machine cannot run 32-bit programs"

wine_find_tools() {
  WINE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/kwine
  WINESERVER=$(command -v wineserver || command -v wineserver-stable || echo /usr/lib/wine/wineserver)
  export WINE WINESERVER KELPIX_WINE32 KELPIX_WINE64
}

# wine_host_runs_32bit: true when this host can run 32-bit programs. Found out
# once (KELPIX_HOST_32BIT is exported for everything started afterwards);
# KELPIX_NO_32BIT=1 makes any host answer no, so that path is tested anywhere.
wine_host_runs_32bit() {
  if [ "${KELPIX_NO_32BIT:-0}" = 1 ]; then return 1; fi
  if [ -z "${KELPIX_HOST_32BIT:-}" ]; then
    # Only the kernel refusing the 32-bit loader counts as "cannot": a missing
    # loader or any other failure leaves the answer yes, so the 32-bit tests
    # run and fail loudly instead of hiding behind a skip.
    local said
    said=$("$KELPIX_WINE32" --version 2>&1)
    if [ $? -eq 126 ] && [[ "$said" == *"Exec format error"* ]]; then
      KELPIX_HOST_32BIT=0
    else
      KELPIX_HOST_32BIT=1
    fi
    export KELPIX_HOST_32BIT
  fi
  [ "$KELPIX_HOST_32BIT" = 1 ]
}

# wine_no32_reason: why 32-bit programs are not run here
wine_no32_reason() {
  if [ "${KELPIX_NO_32BIT:-0}" = 1 ]; then echo "$KELPIX_NO32_REASON (KELPIX_NO_32BIT=1)"
  else echo "$KELPIX_NO32_REASON"; fi
}

# pe_kind FILE: "pe32" or "pe32+" for a Windows image, nothing otherwise
pe_kind() {
  local f=$1 at magic
  [ -f "$f" ] && [ "$(head -c 2 "$f" 2>/dev/null)" = "MZ" ] || return 0
  at=$(od -An -t u4 -j 60 -N 4 "$f" | tr -d ' ')
  [ -n "$at" ] && [ "$(od -An -c -j "$at" -N 2 "$f" | tr -d ' ')" = "PE" ] || return 0
  magic=$(od -An -t x2 -j $((at + 24)) -N 2 "$f" | tr -d ' ')
  case "$magic" in
    010b) echo pe32 ;;
    020b) echo pe32+ ;;
  esac
}

# wine_default_loader: the loader for Wine's own programs (wineboot, reg,
# winepath): wine64 where it is installed, so a prefix is always a 64-bit one
# that runs both kinds of program.
wine_default_loader() {
  if [ -x "$KELPIX_WINE64" ]; then echo "$KELPIX_WINE64"; else echo "$KELPIX_WINE32"; fi
}

# wine_prefix_ensure DIR: make the prefix once; concurrent callers wait for
# the first one under a lock. Every step is bounded: making a prefix takes
# about 20 s on a quiet machine, and a few minutes at most on a loaded one.
wine_prefix_ensure() {
  local dir=$1
  mkdir -p "$(dirname "$dir")"
  (
    flock -w 300 9 || { echo "winerun: $dir is still being made by another run" >&2; exit 1; }
    if [ ! -f "$dir/.kelpix-ready" ]; then
      rm -rf "$dir"
      WINEPREFIX="$dir" timeout -k 5 240 "$(wine_default_loader)" wineboot -i </dev/null >/dev/null 2>&1
      WINEPREFIX="$dir" timeout -k 5 60 "$WINESERVER" -w
      [ -f "$dir/system.reg" ] || { echo "winerun: wineboot did not make $dir" >&2; exit 1; }
      touch "$dir/.kelpix-ready"
    fi
    if [ ! -f "$dir/.kelpix-unmanaged" ]; then
      # Xvfb runs no window manager: Wine would wait two seconds for one every
      # time a window is hidden. Windows that are not managed need no wait.
      WINEPREFIX="$dir" timeout -k 5 60 "$(wine_default_loader)" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
        </dev/null >/dev/null 2>&1
      WINEPREFIX="$dir" timeout -k 5 60 "$WINESERVER" -w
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

# wine_session_procs: the processes that carry this session's mark
# (KELPIX_SESSION_MARK, set by winerun), one pid a line
wine_session_procs() {
  [ -n "${KELPIX_SESSION_MARK:-}" ] || return 0
  local f pid
  for f in $(grep -lzx "KELPIX_SESSION_MARK=$KELPIX_SESSION_MARK" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${f#/proc/}; pid=${pid%/environ}
    [ "$pid" = "$$" ] || echo "$pid"
  done
}

# wine_session_report WHY: names the processes of the session on stderr, with
# their command lines; quiet when there are none
wine_session_report() {
  local why=$1 pid cmd first=1
  for pid in $(wine_session_procs); do
    cmd=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | sed 's/ *$//')
    [ -n "$cmd" ] || continue
    if [ $first -eq 1 ]; then echo "winerun: $why:" >&2; first=0; fi
    echo "winerun:   pid $pid ($(cat "/proc/$pid/comm" 2>/dev/null)): $cmd" >&2
  done
}

# wine_session_kill_group PID: ends the process group PID leads (a program
# winerun started with setsid): TERM, up to 3 s to go, then KILL
wine_session_kill_group() {
  local pgid=$1
  kill -0 -- "-$pgid" 2>/dev/null || return 0
  kill -TERM -- "-$pgid" 2>/dev/null
  for _ in $(seq 15); do kill -0 -- "-$pgid" 2>/dev/null || return 0; sleep 0.2; done
  kill -KILL -- "-$pgid" 2>/dev/null
}

# wine_session_stop: ends the session within about 25 s whatever its programs
# do: wineserver -k and -w (10 s each), then whatever still carries the
# session's mark is named and killed by its id, then Xvfb.
wine_session_stop() {
  local pid
  if [ -n "${WINEPREFIX:-}" ]; then
    timeout -k 2 8 "$WINESERVER" -k >/dev/null 2>&1
    timeout -k 2 8 "$WINESERVER" -w >/dev/null 2>&1
  fi
  wine_session_report "still running after the session's end, killed"
  for pid in $(wine_session_procs); do kill -KILL "$pid" 2>/dev/null; done
  if [ -n "${KELPIX_XVFB_PID:-}" ]; then
    kill "$KELPIX_XVFB_PID" 2>/dev/null
    for _ in $(seq 15); do kill -0 "$KELPIX_XVFB_PID" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$KELPIX_XVFB_PID" 2>/dev/null
    wait "$KELPIX_XVFB_PID" 2>/dev/null
    KELPIX_XVFB_PID=""
  fi
}

# wine_not_started TEXT: true when TEXT is what Wine prints on standard output
# when it could not start a program at all (it then hands the name to the
# shell's "open", which fails too). Seen now and then on a loaded machine,
# cause not found; nothing ran, so the caller may start the program again.
wine_not_started() {
  [[ "$1" == *"Application could not be started"* || "$1" == *"ShellExecuteEx failed"* ]]
}

# kwinctl_run LIMIT BUILD PROGRAM [ARGS...]: BUILD's kwinctl runs PROGRAM (a
# Windows path) and waits for it, at most LIMIT seconds (0: no limit); what
# kwinctl said goes to stdout ("exit=N", the whole exit code). When Wine could
# not start kwinctl at all, it is started again, at most twice. kwinctl also
# writes its exit line into a file: when Wine lost its console output, the
# line comes from there (the program is never run twice for it).
kwinctl_run() {
  local limit=$1 build=$2 said try out
  shift 2
  out=$(mktemp)
  for try in 1 2 3; do
    : >"$out"
    said=$(KWINCTL_OUT="Z:${out//\//\\}" timeout "$limit" "$WINE" "$build/kwinctl.exe" run "$@" | tr -d '\r')
    wine_not_started "$said" || break
    echo "kwinctl_run: Wine could not start kwinctl (try $try of 3)" >&2
    [ "$try" -lt 3 ] && sleep 1
  done
  if ! grep -q '^exit=' <<<"$said" && grep -q '^exit=' "$out"; then
    echo "kwinctl_run: the exit line came from kwinctl's file, not its output" >&2
    said=$(tr -d '\r' <"$out")
  fi
  rm -f "$out"
  printf '%s\n' "$said"
}

# as_user PROGRAM [ARGS...]: runs a Windows program with the user's
# unelevated (linked) token and ends with its exit code. Wine starts every
# program with the full token of an elevated administrator, whatever its
# manifest asks (as Windows does a program an elevated installer starts).
# Wine's "runas" verb gives a program started so the unelevated token too.
# A scenario's $build holds kwinctl.
as_user() {
  local program
  program=$(winpath "$1") || return 125
  shift
  "$WINE" "$build/kwinctl.exe" as-user "$program" "$@"
}

# winpath UNIXPATH: the Windows form of a path inside the prefix's drives.
# Only an answer shaped like one Windows path counts: when Wine cannot start
# winepath it says so on standard output ("Application could not be
# started ..."), and that text must never become a program's argument. Such an
# answer, or none, is asked again; one that stays fails loudly.
winpath() {
  local p n
  for n in 1 2 3 4 5; do
    p=$("$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r')
    if [[ "$p" != *$'\n'* && "$p" =~ ^([A-Za-z]:\\|\\\\) ]]; then
      printf '%s\n' "$p"
      return 0
    fi
    [ -n "$p" ] && echo "winpath: asked again after the answer: $p" >&2
    sleep 0.5
  done
  echo "winpath: no Windows path for $1" >&2
  return 1
}
