#!/usr/bin/env bash
# After the engine has ended the setup waits for the engine's dialogs, the
# windows of the class ".SDialog_Class_Name." + the run's mark, and only for
# those its own processes made:
#   - another program of the user that opens a window of that class with the
#     run's mark (seen on the engine's command line) and keeps it open does
#     not hold the setup: a /hide run ends with the engine's exit code as soon
#     as the engine has ended;
#   - a dialog the engine left open (a process it started, in its job) is
#     still waited for until it goes.
# Each setup runs under kwinctl run-watched, which ends it after 60 s: a
# setup held by the window shows as "exit=timeout" and the scenario ends.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir
rec=$work/rec.txt
start_viewer "$work/debug.txt"

# watched OUT PROGRAM [ARGS...]: runs the setup in the background under a 60 s limit
watched() {
  local out=$1; shift
  "$WINE" "$build/kwinctl.exe" run-watched --limit 60000 "$(winpath "$1")" "${@:2}" >"$out" 2>/dev/null &
}
said() { tr -d '\r' <"$1" | sed -n "s/^$2=//p" | head -n 1; }

# --- a window of another program ---------------------------------------------------------
make_setup "$work/Setup.exe" "$work/files" "/record=$(winpath "$rec") /hold-until=$(winpath "$work/release") /exit=6"
watched "$work/foreign.txt" "$work/Setup.exe" /hide
runner=$!
wait_for 60 grep -qs '^cmdline=' "$rec" || fail "the engine did not start"
mark=$(tr -d '\r' <"$rec" | sed -n 's/^cmdline=.* \/TH_ID=\(_[0-9]*\) .*/\1/p' | head -n 1)
[ -n "$mark" ] || fail "no /TH_ID= mark on the engine's command line: $(grep '^cmdline=' "$rec")"
# a program the setup did not start opens the window and keeps it for ten minutes
"$WINE" "$build/testengine.exe" "/dialog-child=$mark" /dialog-ms=600000 >/dev/null 2>&1 &
has_window() { "$WINE" "$build/kwinctl.exe" send --class ".SDialog_Class_Name.$mark" --msg 0 >/dev/null 2>&1; }
wait_for 30 has_window || fail "the other program's window did not appear"
touch "$work/release"
wait "$runner"
code=$(said "$work/foreign.txt" exit); ms=$(said "$work/foreign.txt" ms)
echo "with another program's window of the class: exit=$code after ${ms} ms"
[ "$code" != timeout ] || fail "the setup was still waiting after 60 s for a window another program made"
[ "$code" = 6 ] || fail "the setup ended with '$code', the engine with 6"
grep -q "outside the engine's job is not waited for" "$work/debug.txt" \
  || fail "no debug line about the window passed over"
has_window || fail "the other program's window was gone before the setup ended: nothing was shown"

# --- the engine's own dialog ----------------------------------------------------------------
# the engine starts a process that keeps the window for 5 s after the engine ends
make_setup "$work/Dialog.exe" "$work/files2" "/exit=4 /dialog-ms=5000"
watched "$work/own.txt" "$work/Dialog.exe" /hide
wait $!
code=$(said "$work/own.txt" exit); ms=$(said "$work/own.txt" ms)
echo "with the engine's own dialog (5 s): exit=$code after ${ms} ms"
[ "$code" = 4 ] || fail "the setup with the engine's dialog ended with '$code', the engine with 4"
[ -n "$ms" ] && [ "$ms" -ge 5000 ] || fail "the setup ended after ${ms} ms, before the engine's dialog went (5 s)"
echo "PASS"
