#!/usr/bin/env bash
# A web setup against a server that accepts and never answers (silent) and one
# that sends a byte a second (trickle): while the download hangs the window
# answers its messages, a close request ends the run at once (cancelled, nothing
# left behind), and a hidden run ends with the download-failed code once the
# no-progress time-out has passed.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
source "$(dirname "$0")/web_lib.sh"
web_workdir

rec=$work/rec.txt
mkdir -p "$work/srv" "$work/web" "$work/files"
head -c 100000 /dev/urandom >"$work/files/data.bin"
make_full_setup "$work/srv/Full.exe" "$work/files" "/record=$(winpath "$rec") /exit=7" sharedtoken --store
start_faultserver "$work/srv"
base=http://127.0.0.1:$FAULT_PORT
start_viewer "$work/debug.txt"
caption="Kelpix Installation Suite"  # the stub window's caption: WM_GETTEXTLENGTH answers its length

# setup folders of earlier runs in the shared prefix are not this scenario's
folders_before=$(setup_folders)
nothing_left() { # NAME
  [ ! -f "$rec" ] || fail "$1: the engine ran"
  [ -z "$(temp_leftovers Full.exe)" ] || fail "$1: left behind: $(temp_leftovers Full.exe)"
  no_new_setup_folder "$folders_before" || fail "$1: left a setup folder: $(setup_folders)"
}

for mode in silent trickle; do
  make_web_setup "$work/web/$mode.exe" "$base/$mode" "$work/srv/Full.exe"
  cls=$(winpath "$work/web/$mode.exe")

  # --- the window answers while the download hangs; one close request ends the run -------
  before=$(fault_requests "/$mode/Full.exe")
  "$WINE" "$work/web/$mode.exe" &
  stub=$!
  asked() { [ "$(fault_requests "/$mode/Full.exe")" -gt "$before" ]; }
  wait_for 30 asked || fail "$mode: the download was not asked for"
  if [ "$mode" = trickle ]; then
    # bytes are coming in: the temporary file is there
    wait_for 10 bash -c "ls '$(prefix_temp)'/KWS_*/FullSetup.exe.* >/dev/null 2>&1" || fail "$mode: no temporary file"
  fi
  for _ in 1 2 3; do
    # a hung window gives no answer within kwinctl's 5 s; the caption's length is one
    got=$("$WINE" "$build/kwinctl.exe" send --class "$cls" --msg 14 | tr -d '\r')
    [ "$got" = "${#caption}" ] || fail "$mode: the window did not answer during the download ($got)"
  done
  kill -0 "$stub" 2>/dev/null || fail "$mode: the run ended before the close request"
  # the run says the download was stopped in its box; the box is answered at once
  "$WINE" "$build/kwinctl.exe" answer-box --timeout 20000 --out "$(winpath "$work/box-$mode.txt")" --key RETURN &
  answer=$!
  "$WINE" "$build/kwinctl.exe" send --class "$cls" --msg 16 >/dev/null   # WM_CLOSE: stops the download
  # the no-progress time-out is 30 s: an end well before it is the close request's
  wait_for 10 bash -c "! kill -0 $stub 2>/dev/null" || fail "$mode: the close request did not end the run"
  wait "$stub"
  rc=$?
  wait "$answer" || fail "$mode: no box after the close request"
  grep -qF "Download Aborted" "$work/box-$mode.txt" || fail "$mode: the box says $(cat "$work/box-$mode.txt")"
  [ $rc -eq $((1602 % 256)) ] || fail "$mode: closed download: exit code $rc"
  nothing_left "$mode (closed)"
  echo "$mode: the window answered during the download; closing it cancelled the run"

  # --- hidden: the no-progress time-out ends the download ----------------------------------
  stall="DownloadFile: Full.exe --- Download stalled (no progress for 30 s)"
  stalls=$(grep -cF "$stall" "$work/debug.txt")
  run_expect "$mode (hidden)" 1612 "$work/web/$mode.exe" /hide
  [ "$(grep -cF "$stall" "$work/debug.txt")" -gt "$stalls" ] || fail "$mode (hidden): no stall in the debug output"
  nothing_left "$mode (hidden)"
  echo "$mode: a hidden run ended with 1612 after the no-progress time-out"
done

kill "$VIEWER_PID" 2>/dev/null
echo PASS
