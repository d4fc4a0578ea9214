#!/usr/bin/env bash
# Test mode (TestMode "1", TestModeDate today, TestModeURL a local folder)
# set under HKEY_CURRENT_USER, where any program of the user can write, is
# ignored with a log line. Set under HKEY_LOCAL_MACHINE,
# the agent takes the descriptor and the update from the test folder, never
# from the addresses the package and the descriptor name (a server there
# offers a package of another product), and with the download question on it
# shows the stub window with its progress while it copies. Started with
# /DELAY=0, the agent probes at once.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir
key='HKLM\Software\Torvanel\Kelpix\AutoUpdate'
userkey='HKCU\Software\Torvanel\Kelpix\AutoUpdate'
WEB_TRAP_EXTRA+='; "$WINE" reg delete "$key" /f $(reg_view) >/dev/null 2>&1; "$WINE" reg delete "$userkey" /f $(reg_view) >/dev/null 2>&1'

srv=$work/srv tm=$work/testfolder inst=$work/inst
mkdir -p "$srv" "$tm"
start_nginx "$srv"
url=http://127.0.0.1:$NGINX_PORT
install_product "$inst" "$url"
echo "s11=Download the test update?" >>"$inst/Product.original"
# the network offers version 999 with another product's package
make_update "$srv/Update.exe" "$work/wrong.txt" another-product
publish "$srv" "$url" 999 2
# the test folder offers version 300
make_update "$tm/Update.exe" "$work/record.txt"
publish "$tm" "$url" 300 3 "RequestConfirmationBeforeDownload=1"

# Today's date as the agent writes it (08-DEC-2026), from the numbers alone:
# month names do not depend on the locale here. The agent reads it at its
# probes, within a few minutes of the value being set: a value set close to
# midnight waits for the new day first.
months=(JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC)
seconds_to_midnight() {
  local h m s
  read -r h m s < <(date +'%H %M %S')
  echo $((86400 - (10#$h * 3600 + 10#$m * 60 + 10#$s)))
}
far_from_midnight() { [ "$(seconds_to_midnight)" -gt 180 ]; }
today_short() {
  local d m y
  read -r d m y < <(date +'%d %m %Y')
  echo "$d-${months[10#$m - 1]}-$y"
}
set_test_mode() {
  wait_for 200 far_from_midnight || fail "the clock did not pass midnight"
  local today; today=$(today_short)
  "$WINE" reg add "$1" /v TestMode /d 1 /f $(reg_view) >/dev/null || fail "registry"
  "$WINE" reg add "$1" /v TestModeDate /d "$today" /f $(reg_view) >/dev/null || fail "registry"
  "$WINE" reg add "$1" /v TestModeURL /d "$(winpath "$tm")" /f $(reg_view) >/dev/null || fail "registry"
}

# under HKEY_CURRENT_USER: ignored, the agent probes the network as usual
# (which offers nothing new: the network's offer is withdrawn for this part)
publish "$srv" "$url" 100 2
set_test_mode "$userkey"
"$WINE" "$inst/Agent.exe" /DELAY=0
wait_for 40 grep -q 'GetOkToPerformAU = ' "$(agent_home "$inst")/X_Agent.log" 2>/dev/null \
  || { agent_log "$inst" | tail -n 30; fail "no probe with the user's test-mode values"; }
log=$(agent_log "$inst")
grep -q 'Test mode values under HKEY_CURRENT_USER are ignored' <<<"$log" || fail "the user's values not noted as ignored"
grep -q 'TestMode=FALSE' <<<"$log" && ! grep -q 'TestMode=TRUE' <<<"$log" || fail "test mode taken from HKEY_CURRENT_USER"
grep -q "Download START: http" <<<"$log" || fail "the probe did not go to the network"
grep -q 'GetOkToPerformAU = 3 - New version is not higher' <<<"$log" || fail "decision: $(grep GetOkToPerformAU <<<"$log")"
[ ! -f "$work/record.txt" ] || fail "the test folder's update ran from the user's values"
"$WINE" reg delete "$userkey" /f $(reg_view) >/dev/null 2>&1
make_update "$srv/Update.exe" "$work/wrong.txt" another-product
publish "$srv" "$url" 999 2

# under HKEY_LOCAL_MACHINE: taken; the next check probes the test folder
set_test_mode "$key"
"$WINE" "$build/kwinctl.exe" answer-box --timeout 40000 --out "$(winpath "$work/q.txt")" --key RETURN &
box=$!
agent_ctl send --agent Agent.exe 31 0 >/dev/null || fail "check request not answered"
wait "$box" || fail "no download question"
grep -q 'Download the test update?' "$work/q.txt" || fail "question: $(cat "$work/q.txt")"
# the copy from the test folder shows the stub window with its bars
"$WINE" "$build/kwinctl.exe" shot --class .AutoUpdate.X_Agent --out "$artifacts/agent_testmode_progress.png" \
  --timeout 20000 --delay 1500 || fail "the stub window was not shown during the copy"
wait_for 60 grep -q 'PerformAutoUpdate() - END    Result=TRUE' "$(agent_home "$inst")/X_Agent.log" \
  || { agent_log "$inst" | tail -n 30; fail "no update in test mode"; }
log=$(agent_log "$inst" | sed -n '/GetOkToPerformAU = 3/,$p')
grep -q 'TestMode=TRUE' <<<"$log" || fail "test mode not noted"
grep -q "Download START: $(winpath "$tm" | sed 's/\\/\\\\/g')\\\\Product.info" <<<"$log" || fail "descriptor not from the test folder"
grep -q "Download START: $(winpath "$tm" | sed 's/\\/\\\\/g')\\\\Update.exe" <<<"$log" || fail "update not from the test folder"
! grep -q "Download START: http" <<<"$log" || fail "something was fetched from the network"
[ "$(ini_value "$inst/Product.original" VersionOriginal)" = 300 ] || fail "not the test folder's version"
[ -f "$work/record.txt" ] || fail "the test folder's update did not run"
[ ! -f "$work/wrong.txt" ] || fail "the network's package ran"

agent_ctl stop --agent Agent.exe 0 >/dev/null
echo PASS
