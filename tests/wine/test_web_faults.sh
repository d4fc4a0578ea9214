#!/usr/bin/env bash
# A web setup against a server that misbehaves (the tests' own fault server):
# every fault gives its box, or with /hide its exit code, runs nothing and
# leaves no file behind. /hide downloads without showing a window; closing the
# window stops a download. A picture of the window during a download is kept.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
source "$(dirname "$0")/web_lib.sh"
web_workdir

rec=$work/rec.txt
mkdir -p "$work/srv" "$work/web" "$work/files"
head -c 300000 /dev/urandom >"$work/files/data.bin"
make_full_setup "$work/srv/Full.exe" "$work/files" "/record=$(winpath "$rec") /exit=7" sharedtoken --store
start_faultserver "$work/srv"
base=http://127.0.0.1:$FAULT_PORT
start_viewer "$work/debug.txt"

# the server itself works: the same file in one piece runs
make_web_setup "$work/web/Ok.exe" "$base/ok" "$work/srv/Full.exe"
run_expect ok 7 "$work/web/Ok.exe" /hide
[ -f "$rec" ] || fail "ok: the engine did not run"

# fault  exit code with /hide  text of the box without it
cases=(
  "404       1612 /404/Full.exe --- File Not Found !"
  "500       1612 /500/Full.exe --- The server answered with HTTP status 500"
  "nolength  1612 Full.exe --- Download incomplete (the server did not report the file size)"
  "short     1612 Full.exe --- Download incomplete ("
  "stall     1612 Full.exe --- Download incomplete ("
  "longer    1612 Full.exe --- Download incomplete ("
  "shorter   1620 Bad Secret Token!"
  "errorpage 1620 404 File Not Found..."
)
for c in "${cases[@]}"; do
  read -r mode code text <<<"$c"
  rm -f "$rec"
  make_web_setup "$work/web/$mode.exe" "$base/$mode" "$work/srv/Full.exe"
  run_expect "$mode (hidden)" "$code" "$work/web/$mode.exe" /hide
  run_with_box "$mode" "$work/box-$mode.txt" "$work/web/$mode.exe"
  grep -qF -- "$text" "$work/box-$mode.txt" || fail "$mode: box says $(cat "$work/box-$mode.txt")"
  [ ! -f "$rec" ] || fail "$mode: the engine ran"
  [ -z "$(temp_leftovers Full.exe)" ] || fail "$mode: left behind: $(temp_leftovers Full.exe)"
  echo "fault $mode: exit $code, box: $text"
done

# --- /hide: no window is shown; a close request stops the download -------------------------
rm -f "$rec"
make_web_setup "$work/web/Slow.exe" "$base/slow" "$work/srv/Full.exe"
cls=$(winpath "$work/web/Slow.exe")
"$WINE" "$work/web/Slow.exe" /hide &
stub=$!
wait_for 30 bash -c "ls '$(prefix_temp)'/KWS_*/FullSetup.exe.* >/dev/null 2>&1" || fail "hidden: the download did not start"
rc=0
"$WINE" "$build/kwinctl.exe" shot --class "$cls" --timeout 1500 --out "$(winpath "$work/hidden.png")" || rc=$?
[ $rc -eq 3 ] || fail "hidden: the window was shown during the download (kwinctl shot exit $rc, 3 is no window)"
"$WINE" "$build/kwinctl.exe" send --class "$cls" --msg 16 >/dev/null   # WM_CLOSE: stops the download
# the whole file takes 7 s to trickle in: ending well before proves the stop
wait_for 5 bash -c "! kill -0 $stub 2>/dev/null" || fail "the close request did not stop the download"
wait "$stub"
rc=$?
# closed by the user: cancelled (1602, cut to 8 bits)
[ $rc -eq $((1602 % 256)) ] || fail "closed download: exit code $rc"
grep -q "HTTP_DownloadFile_Incremental: Download Aborted" "$work/debug.txt" || fail "no abort in the debug output"
[ ! -f "$rec" ] && [ -z "$(temp_leftovers Full.exe)" ] || fail "closed download: something ran or was left"

# --- the window during a download, as the user sees it --------------------------------------
rm -f "$rec"
"$WINE" "$build/kwinctl.exe" shot --class "$cls" --delay 2500 --out "$(winpath "$artifacts/web-download.png")" &
shot=$!
run_expect slow 7 "$work/web/Slow.exe"
wait "$shot" || fail "the window was not shown during the download"
[ -s "$artifacts/web-download.png" ] || fail "no picture of the download"
[ -f "$rec" ] || fail "slow: the engine did not run"

kill "$VIEWER_PID" 2>/dev/null
echo PASS
