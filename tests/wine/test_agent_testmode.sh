#!/usr/bin/env bash
# Test mode (TestMode "1", TestModeDate today, TestModeURL a local folder):
# the agent takes the descriptor and the update from the test folder, never
# from the addresses the package and the descriptor name (a server there
# offers a package of another product), and with the download question on it
# shows the stub window with its progress while it copies. Started with
# /DELAY=0, the agent probes at once.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir
key='HKCU\Software\Torvanel\Kelpix\AutoUpdate'
WEB_TRAP_EXTRA+='; "$WINE" reg delete "$key" /f >/dev/null 2>&1'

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

today=$(date +%d-%b-%Y | tr '[:lower:]' '[:upper:]')
"$WINE" reg add "$key" /v TestMode /d 1 /f >/dev/null || fail "registry"
"$WINE" reg add "$key" /v TestModeDate /d "$today" /f >/dev/null || fail "registry"
"$WINE" reg add "$key" /v TestModeURL /d "$(winpath "$tm")" /f >/dev/null || fail "registry"

# the agent probes at once (/DELAY=0, a probe once per start)
"$WINE" "$build/kwinctl.exe" answer-box --timeout 40000 --out "$(winpath "$work/q.txt")" --key RETURN &
box=$!
"$WINE" "$inst/Agent.exe" /DELAY=0
wait "$box" || fail "no download question"
grep -q 'Download the test update?' "$work/q.txt" || fail "question: $(cat "$work/q.txt")"
# the copy from the test folder shows the stub window with its bars
"$WINE" "$build/kwinctl.exe" shot --class .AutoUpdate.X_Agent --out "$artifacts/agent_testmode_progress.png" \
  --timeout 20000 --delay 1500 || fail "the stub window was not shown during the copy"
wait_for 60 grep -q 'PerformAutoUpdate() - END    Result=TRUE' "$inst/X_Agent.log" \
  || { agent_log "$inst" | tail -n 30; fail "no update in test mode"; }
log=$(agent_log "$inst")
grep -q 'TestMode=TRUE' <<<"$log" || fail "test mode not noted"
grep -q "Download START: $(winpath "$tm" | sed 's/\\/\\\\/g')\\\\Product.info" <<<"$log" || fail "descriptor not from the test folder"
grep -q "Download START: $(winpath "$tm" | sed 's/\\/\\\\/g')\\\\Update.exe" <<<"$log" || fail "update not from the test folder"
! grep -q "Download START: http" <<<"$log" || fail "something was fetched from the network"
[ "$(ini_value "$inst/Product.original" VersionOriginal)" = 300 ] || fail "not the test folder's version"
[ -f "$work/record.txt" ] || fail "the test folder's update did not run"
[ ! -f "$work/wrong.txt" ] || fail "the network's package ran"

agent_ctl stop --agent Agent.exe 0 >/dev/null
echo PASS
