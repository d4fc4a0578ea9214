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
# The trickle never ends (a byte a second): the close request lands while it
# runs. Only the no-progress limit (30 s, exit code 1612) would end it otherwise.
rm -f "$rec"
make_web_setup "$work/web/Trickle.exe" "$base/trickle" "$work/srv/Full.exe"
cls=$(winpath "$work/web/Trickle.exe")
"$WINE" "$work/web/Trickle.exe" /hide &
stub=$!
download_bytes() { stat -c %s "$(prefix_temp)"/KWS_*/FullSetup.exe.* 2>/dev/null | head -n 1; }
# bytes have come in for a few seconds: the stub has been downloading a while
bytes_in() { [ "$(download_bytes)" -ge "$1" ] 2>/dev/null; }
wait_for 60 bytes_in 3 || fail "hidden: the download did not start"
rc=0
"$WINE" "$build/kwinctl.exe" shot --class "$cls" --timeout 1500 --out "$(winpath "$work/hidden.png")" || rc=$?
[ $rc -eq 3 ] || fail "hidden: the window was shown during the download (kwinctl shot exit $rc, 3 is no window)"
kill -0 "$stub" 2>/dev/null || fail "hidden: the run ended before the close request"
"$WINE" "$build/kwinctl.exe" send --class "$cls" --msg 16 >/dev/null \
  || fail "hidden: the close request was not answered"   # WM_CLOSE: stops the download
wait_for 25 bash -c "! kill -0 $stub 2>/dev/null" || fail "the close request did not stop the download"
wait "$stub"
rc=$?
# closed by the user: cancelled (1602, cut to 8 bits; the no-progress limit would give 1612)
[ $rc -eq $((1602 % 256)) ] || fail "closed download: exit code $rc"
grep -q "DownloadFile: Download Aborted" "$work/debug.txt" || fail "no abort in the debug output"
[ ! -f "$rec" ] && [ -z "$(temp_leftovers Full.exe)" ] || fail "closed download: something ran or was left"

# --- the window during a download, as the user sees it --------------------------------------
# the server sends half the file and holds the rest until the picture has been taken
rm -f "$rec" "$work/srv/Full.exe.release"
make_web_setup "$work/web/Hold.exe" "$base/hold" "$work/srv/Full.exe"
run_expect hold 7 "$work/web/Hold.exe" &
runner=$!
held() { [ "$(fault_requests /hold/Full.exe)" -ge 1 ]; }
wait_for 60 held || fail "hold: the download was not asked for"
rc=0
"$WINE" "$build/kwinctl.exe" shot --class "$(winpath "$work/web/Hold.exe")" --timeout 30000 --delay 500 \
  --out "$(winpath "$artifacts/web-download.png")" || rc=$?
touch "$work/srv/Full.exe.release"
[ $rc -eq 0 ] || fail "the window was not shown during the download (kwinctl shot exit $rc)"
wait "$runner" || fail "hold: the run did not end as expected"
[ -s "$artifacts/web-download.png" ] || fail "no picture of the download"
[ -f "$rec" ] || fail "hold: the engine did not run"

kill "$VIEWER_PID" 2>/dev/null
echo PASS
