#!/usr/bin/env bash
# Agent commands read the installed descriptor and write the agent's own state (4, 5, 8 to 15),
# fetch the published descriptor alone (32) and set the overrides (20 to 25); an update from a local folder (the product
# ended with "Using Terminate Process", restarted because the override says
# so) restarts the agent, which carries the overrides over in /TRANSIENT=.
# /STOP= ends the agent.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

pub=$work/pub upd=$work/upd inst=$work/inst
mkdir -p "$pub" "$upd"
# a folder the user's programs may change: the update setup records nothing in it
PROBE_INTERVAL=0 INSTALL_OPEN=1 install_product "$inst" "$(winpath "$pub")"
make_update "$upd/Update.exe" "$work/record.txt"
publish "$upd" "$(winpath "$upd")" 321 5 "ShutDownMethod=Using Terminate Process" \
  "RunningProcess=$(winpath "$inst/Product.exe")"
cp "$upd/Product.info" "$pub/Product.info"
home=$(agent_home "$inst")
mkdir -p "$home"
cp "$upd/Product.info" "$home/Product.info"  # the last copy fetched
cp "$inst/Product.original" "$work/installed.original"

"$WINE" "$inst/Product.exe" --ready "$(winpath "$work/product.txt")" &
wait_for 20 test -s "$work/product.txt" || fail "the product did not start"
# a long first sleep: no probe comes while the values are read and written
"$WINE" "$inst/Agent.exe" /DELAY=600
wait_for 30 agent_runs || fail "no agent"

expect() { # CODE ARG WANT
  local got
  got=$(agent_ctl send --agent Agent.exe "$1" "$2")
  [ "$got" = "result=$3" ] || fail "command $1 $2: $got, expected $3"
}
# reads, writes and reads again: each write lands in the agent's own state,
# never in the installed descriptor (the installer's, read only)
expect 4 0 100
expect 5 0 321
expect 7 0 0
expect 8 0 0
expect 12 3600 0
expect 8 0 3600
expect 13 -5 0
expect 9 0 -5
expect 14 1234567 0
expect 10 0 1234567
expect 15 7654321 0
expect 11 0 7654321
expect 99 1 0
orig=$inst/Product.original
[ "$(agent_state "$inst" ProbeSecondsInterval)" = 3600 ] || fail "ProbeSecondsInterval not written"
[ "$(agent_state "$inst" ReAskSecondsInterval)" = -5 ] || fail "ReAskSecondsInterval not written"
[ "$(agent_state "$inst" __ProbeSecondsLast)" = "13-JAN-1900 06:56:07" ] || fail "readable probe time"
[ -n "$(agent_state "$inst" __ReAskSecondsLast)" ] || fail "readable re-ask time"
cmp -s "$orig" "$work/installed.original" || fail "the agent wrote into the installed descriptor"
expect 12 -1 0

# 32: the next tick only fetches the published descriptor (no offer is decided)
sed -i 's/^VersionNew=321/VersionNew=322/' "$pub/Product.info"
agent_ctl send --agent Agent.exe 32 0 >/dev/null
new_version_read() { [ "$(agent_ctl send --agent Agent.exe 5 0)" = "result=322" ]; }
wait_for 20 new_version_read || { agent_log "$inst" | tail -n 40; tr -d "\r" <"$home/Product.info"; agent_ctl send --agent Agent.exe 5 0; fail "command 32 did not fetch the descriptor"; }
! grep -q 'GetOkToPerformAU' "$(agent_home "$inst")/X_Agent.log" || fail "command 32 decided an offer"

# overrides: bytes 0, 1, 3, 5, 6, 7; RestartProcess (byte 7) on, though the descriptor has none
for c in "20 0" "21 0" "22 0" "23 1" "24 0" "25 257"; do expect $c 0; done

# 31 ends the sleep: the probe comes at the next tick
expect 31 0 0
wait_for 60 grep -q 'PerformAutoUpdate() - END    Result=TRUE' "$(agent_home "$inst")/X_Agent.log" \
  || { agent_log "$inst" | tail -n 30; echo "state: $(agent_ctl send --agent Agent.exe 7 0 2>&1)"; fail "no update"; }
# the agent restarts itself after the update has ended: its log says so once
# that start is under way
restart_line() {
  agent_log "$inst" | grep -q 'WinExec - ".*\\Agent.exe" /_ZZ=99 /WAIT=10 /TRANSIENT='
}
wait_for 30 restart_line || { agent_log "$inst" | tail -n 20; fail "the agent did not restart itself"; }
log=$(agent_log "$inst")
grep -q 'Shut Down Process() - START  (.*Product.exe)  Method: Using Terminate Process' <<<"$log" || fail "no shut-down"
grep -q '/AutoUpdateProg' "$work/record.txt" || fail "the update's engine did not run"
# the update setup refused to write into a descriptor the user's programs may
# change; the agent keeps the version it installed in its own state
[ "$(ini_value "$orig" VersionOriginal)" = 100 ] || fail "the setup wrote into a descriptor the user may change"
[ "$(agent_state "$inst" VersionOriginal)" = 322 ] || fail "VersionOriginal not kept in the agent's state"
wait_for 20 product_runs || fail "the product was not restarted (override 7)"
grep -q 'WinExec - ".*\\Agent.exe" /_ZZ=99 /WAIT=10 /TRANSIENT=|0|0|0|1|0|1|255|255|' <<<"$log" \
  || fail "the restart does not carry the overrides"
# the new X_ copy is given the list
wait_for 40 grep -q 'WinExec: .*X_Agent.exe /TRANSIENTx=|0|0|0|1|0|1|255|255|' "$(agent_home "$inst")/X_Agent.log" \
  || fail "the X_ copy was not given the overrides"
two_x_starts() { [ "$(agent_log "$inst" | grep -c ' X === START ===')" = 2 ]; }
wait_for 60 two_x_starts || { agent_log "$inst" | tail -n 20; fail "no new X_ copy"; }
wait_for 20 agent_runs || fail "the new agent does not answer"
expect 4 0 322

"$WINE" "$inst/Agent.exe" /STOP=1
wait_for 60 agent_gone || { agent_log "$inst" | tail -n 25; fail "/STOP=1 did not end the agent"; }
"$WINE" "$build/kwinctl.exe" send --class KTAppMain --msg 16 >/dev/null 2>&1
echo PASS
