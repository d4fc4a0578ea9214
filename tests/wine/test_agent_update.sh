#!/usr/bin/env bash
# The agent keeps an installed product up to date over HTTP. It is started
# with /DELAY=0 and the installed descriptor asks for no automatic probes, so
# the probe comes when the listener has registered and asks for it (command
# 31). The agent finds a higher version with a new stamp, downloads the update
# package, closes the product with WM_CLOSE, starts the update setup elevated
# (the shell's "runas"), whose engine runs with
# /OriginalInfoFile= and /AutoUpdateProg, removes the start-up shortcut the
# offer asks to remove, writes the new version, restarts the
# product and itself, and a listener sees notifications 40, 41, 42 in order.
# The restarted agent finds the same offer too early; a user check passes that
# test and stops at the version.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

srv=$work/srv inst=$work/inst
mkdir -p "$srv"
start_nginx "$srv"
url=http://127.0.0.1:$NGINX_PORT
PROBE_INTERVAL=-1 install_product "$inst" "$url"
# the setup asks for administrator rights; the auto-update program runs as the user
grep -aq '<requestedExecutionLevel level="requireAdministrator"' "$build/KelpixStub.exe" \
  || fail "the setup does not ask for administrator rights"
grep -aq '<requestedExecutionLevel level="asInvoker" ' "$inst/Agent.exe" || fail "the auto-update program does not run as the invoker"
grep -aq '<requestedExecutionLevel level="requireAdministrator"' "$inst/Agent.exe" \
  && fail "the auto-update program asks for administrator rights"
make_update "$srv/Update.exe" "$work/record.txt"
# the installed descriptor names the start-up shortcut, the offer asks to remove it
echo x >"$inst/Startup.lnk"
printf '[UnInstall]\r\nStartUpLink=%s\r\n' "$(winpath "$inst/Startup.lnk")" >>"$inst/Product.original"
publish "$srv" "$url" 200 7 "ShutDownMethod=Using WM_CLOSE" "RunningProcess=$(winpath "$inst/Product.exe")" \
  "RestartProcess=1" "RemoveStartUpShortcut=1"

"$WINE" "$inst/Product.exe" --ready "$(winpath "$work/product.txt")" &
wait_for 20 test -s "$work/product.txt" || fail "the product did not start"
read -r product_window _ <"$work/product.txt"

start_viewer "$work/debug.txt"
"$WINE" "$build/kagentctl.exe" listen --agent Agent.exe --out "$(winpath "$work/notes.txt")" \
  --ready "$(winpath "$work/listening.txt")" --for 120000 --until 43 &
listener=$!
"$WINE" "$inst/Agent.exe" /DELAY=0
wait_for 30 test -s "$work/listening.txt" || fail "the listener found no agent"
[ "$(agent_ctl send --agent Agent.exe 8)" = "result=-1" ] || fail "command 8 does not read the probe interval"
# ticks pass (each one decides whether to probe), and no probe comes by itself
mark=$(debug_mark "$work/debug.txt")
wait_for 30 ticked "$work/debug.txt" "$mark" 3 || fail "the agent's timer did not tick"
! grep -q '^40 ' "$work/notes.txt" || fail "a probe came with ProbeSecondsInterval -1"
! grep -q ' Fire ' "$work/debug.txt" || fail "a probe started with ProbeSecondsInterval -1"
agent_ctl send --agent Agent.exe 31 0 >/dev/null

wait_for 60 grep -q '^42 2' "$work/notes.txt" || { agent_log "$inst" | tail -n 40; fail "no update ran"; }
tr -d '\r' <"$work/notes.txt"
order=$(tr -d '\r' <"$work/notes.txt" | grep -E '^4[0-2] ' | tr '\n' ' ')
[ "$order" = "40 1 40 2 41 1 41 2 42 1 42 2 " ] || fail "notifications out of order: $order"

rec=$(tr -d '\r' <"$work/record.txt")
echo "$rec"
grep -q '/OriginalInfoFile="[A-Z]:\\.*\\Product.info"' <<<"$rec" || fail "engine without /OriginalInfoFile="
grep -q '/AutoUpdateProg' <<<"$rec" || fail "engine without /AutoUpdateProg"
[ "$(ini_value "$inst/Product.original" VersionOriginal)" = 200 ] \
  || { grep -a 'descriptor' "$work/debug.txt"; fail "VersionOriginal not written"; }
[ "$(ini_value "$inst/Product.original" Stamp)" = 7 ] || fail "Stamp not written"
# the update file was asked for twice: its size (HEAD) and the file (one GET)
[ "$(grep -c ' /Update.exe ' "$NGINX_LOG")" = 2 ] && [ "$(nginx_requests "HEAD /Update.exe 200")" = 1 ] \
  && [ "$(nginx_requests "GET /Update.exe 200")" = 1 ] || { cat "$NGINX_LOG"; fail "not one HEAD and one GET for the update"; }
[ -n "$(agent_state "$inst" __ProbeSecondsLast)" ] || fail "no readable probe time in the agent's state"
[ -z "$(ini_value "$inst/Product.original" __ProbeSecondsLast)" ] || fail "the agent wrote into the installed descriptor"
# the engine got the setup's own copy of the published descriptor, in its private folder
grep -q '/OriginalInfoFile="[A-Z]:\\.*\\SETUP_[^\\]*\\_info\\Product.info"' <<<"$rec" \
  || fail "the engine did not get the setup's own copy of the descriptor"
! grep -q InstalledInfoFile <<<"$rec" || fail "the agent's mark reached the engine"
[ ! -e "$inst/Update.exe" ] || fail "the update package was left behind"
[ ! -e "$inst/Startup.lnk" ] || fail "the update did not remove the start-up shortcut its offer named"
# the agent ran the checked update setup through the shell's elevated start, as a process of its own
grep -q 'Update setup started elevated: ".*\\KAU_[0-9]*\\Update.exe" /InstalledInfoFile=".*\\inst\\Product.original" /OriginalInfoFile=".*\\Product.info" /AutoUpdateProg$' \
  <(agent_log "$inst") || fail "the update setup was not started elevated"
grep -q 'Update setup ended with 0$' <(agent_log "$inst") || fail "the update setup's success did not reach the agent"

# the product was closed and started again: a new main window
wait_for 20 product_runs || fail "the product was not restarted"
grep -q "Shut Down Process() - START  (.*Product.exe)  Method: Using WM_CLOSE" "$(agent_home "$inst")/X_Agent.log" || fail "no shut-down"

# the agent restarts itself: the old X_ copy ends (43), a new one runs after /WAIT=10
wait "$listener"
grep -q '^43 0' "$work/notes.txt" || fail "the old agent did not end"
two_x_starts() { [ "$(agent_log "$inst" | grep -c ' X === START ===')" = 2 ]; }
wait_for 40 two_x_starts || { agent_log "$inst" | tail -n 30; fail "not two X_ copies started"; }
wait_for 20 agent_runs || fail "no new agent"
log=$(agent_log "$inst")
grep -q 'WinExec - ".*\\Agent.exe" /_ZZ=99 /WAIT=10 /TRANSIENT=|255|255|255|255|255|255|255|255|' <<<"$log" \
  || fail "no agent restart line"
grep -q 'GetOkToPerformAU = 6 - OK' <<<"$log" || fail "no offer taken"

# asked to check (not by a user), the restarted agent finds the same offer too early
agent_ctl send --agent Agent.exe 31 0 >/dev/null
wait_for 30 grep -q 'GetOkToPerformAU = 2 - Too early for retesting' "$(agent_home "$inst")/X_Agent.log" \
  || { agent_log "$inst" | tail -n 20; fail "the same offer was not too early"; }

# a user check passes the re-ask test and stops at the version (both boxes answered)
"$WINE" "$build/kwinctl.exe" answer-box --timeout 30000 --out "$(winpath "$work/box1.txt")" --key RETURN &
box=$!
"$WINE" "$inst/Agent.exe" /TEST=2
wait "$box" || fail "no check-now question"
grep -q 'Check for a new version of Test Product?' "$work/box1.txt" || fail "check-now text: $(cat "$work/box1.txt")"
"$WINE" "$build/kwinctl.exe" answer-box --timeout 30000 --out "$(winpath "$work/box2.txt")" --key RETURN \
  || fail "no answer to the user check"
grep -q 'No new version.' "$work/box2.txt" || fail "user check text: $(cat "$work/box2.txt")"
grep -q 'GetOkToPerformAU = 3 - New version is not higher then old version' "$(agent_home "$inst")/X_Agent.log" \
  || fail "the user check did not pass the re-ask test"

agent_ctl stop --agent Agent.exe 0 >/dev/null
wait_for 20 agent_gone || fail "the agent did not stop"
"$WINE" "$build/kwinctl.exe" send --class KTAppMain --msg 16 >/dev/null 2>&1
kill "$VIEWER_PID" 2>/dev/null
echo PASS
