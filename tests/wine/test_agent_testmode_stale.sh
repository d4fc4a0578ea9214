#!/usr/bin/env bash
# Test mode holds only on the day TestModeDate names. Under
# HKEY_LOCAL_MACHINE, with TestMode "1" and a test folder that offers its own
# update, a date of today redirects the probe to the test folder; a date two
# days back, a year back or two days ahead does not: the descriptor and the
# update come from the network, the network's update runs and the test
# folder's never does. The dates are written with English month names
# whatever the locale, and none of the stale ones can become today while the
# scenario runs, even across midnight.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir
key='HKLM\Software\Torvanel\Kelpix\AutoUpdate'
WEB_TRAP_EXTRA+='; "$WINE" reg delete "$key" /f $(reg_view) >/dev/null 2>&1'

srv=$work/srv tm=$work/testfolder inst=$work/inst
mkdir -p "$srv" "$tm"
start_nginx "$srv"
url=http://127.0.0.1:$NGINX_PORT
PROBE_INTERVAL=-1 install_product "$inst" "$url"
tmwin=$(winpath "$tm")

# short_date OFFSET: the date OFFSET from now (a date(1) -d text) as 13-DEC-2026
short_date() {
  local months=(JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC) d m y
  read -r d m y < <(LC_ALL=C date -d "$1" '+%d %m %Y')
  printf '%s-%s-%s\n' "$d" "${months[$((10#$m - 1))]}" "$y"
}

set_test_mode() {
  "$WINE" reg add "$key" /v TestMode /d 1 /f $(reg_view) >/dev/null || fail "registry"
  "$WINE" reg add "$key" /v TestModeDate /d "$1" /f $(reg_view) >/dev/null || fail "registry"
  "$WINE" reg add "$key" /v TestModeURL /d "$tmwin" /f $(reg_view) >/dev/null || fail "registry"
}

"$WINE" "$inst/Agent.exe"
wait_for 30 agent_runs || fail "no agent"

lines() { agent_log "$inst" | wc -l; }
decisions() { local n; n=$(grep -c 'GetOkToPerformAU = ' "$(agent_home "$inst")/X_Agent.log" 2>/dev/null); echo "${n:-0}"; }
more_than() { [ "$(decisions)" -gt "$1" ]; }
# probe: asks for a check and waits for its decision; PROBE_LOG is what the log gained
probe() {
  local before from
  before=$(decisions)
  from=$(lines)
  agent_ctl send --agent Agent.exe 31 0 | grep -q '^result=' || fail "$1: check request not answered"
  wait_for 40 more_than "$before" || { agent_log "$inst" | tail -n 20; fail "$1: no probe"; }
  PROBE_LOG=$(agent_log "$inst" | tail -n +$((from + 1)))
}
from_test_folder() { grep -qF "Download START: $tmwin\\" <<<"$PROBE_LOG"; }
from_network() { grep -qF "Download START: $url" <<<"$PROBE_LOG"; }

# --- today: the probe goes to the test folder (nothing new is offered there yet) ----------
publish "$tm" "$tmwin" 100 2
publish "$srv" "$url" 100 2
for attempt in 1 2; do
  today=$(short_date now)
  set_test_mode "$today"
  probe "today ($today)"
  # a probe that ran across midnight proves nothing: it is made once more
  [ "$(short_date now)" = "$today" ] && break
done
echo "today: $today"
grep -q 'TestMode=TRUE' <<<"$PROBE_LOG" || fail "today ($today): test mode not taken"
from_test_folder || fail "today ($today): the descriptor did not come from the test folder"
from_network && fail "today ($today): something was fetched from the network in test mode"

# --- the test folder now offers an update of its own; it must never run -----------------------
make_update "$tm/Update.exe" "$work/testfolder-update.txt"
publish "$tm" "$tmwin" 300 3

# --- stale dates: the network is probed, the test folder is not ---------------------------------
stamp=3
for when in "2 days ago" "1 year ago" "2 days"; do
  stale=$(short_date "$when")
  stamp=$((stamp + 1))
  publish "$srv" "$url" 100 "$stamp"
  set_test_mode "$stale"
  probe "$stale"
  echo "stale date $stale ($when)"
  grep -q 'TestMode=FALSE' <<<"$PROBE_LOG" && ! grep -q 'TestMode=TRUE' <<<"$PROBE_LOG" \
    || fail "$stale: test mode taken with a date that is not today"
  from_network || fail "$stale: the descriptor was not fetched from the network"
  from_test_folder && fail "$stale: a file was taken from the test folder"
  grep -q 'GetOkToPerformAU = 3 - New version is not higher' <<<"$PROBE_LOG" \
    || fail "$stale: not the network's offer: $(grep GetOkToPerformAU <<<"$PROBE_LOG")"
done

# --- a stale date and an update offered by both: the network's runs -----------------------------
make_update "$srv/Update.exe" "$work/network-update.txt"
publish "$srv" "$url" 200 9
stale=$(short_date "2 days ago")
set_test_mode "$stale"
probe "$stale, update"
wait_for 90 grep -q 'PerformAutoUpdate() - END' "$(agent_home "$inst")/X_Agent.log" || { agent_log "$inst" | tail -n 30; fail "no update"; }
PROBE_LOG=$(agent_log "$inst" | sed -n '/GetOkToPerformAU = 6/,$p')
grep -q 'PerformAutoUpdate() - END    Result=TRUE' <<<"$PROBE_LOG" || fail "the network's update did not succeed"
grep -q "Download START: $url.Update\.exe" <<<"$PROBE_LOG" || fail "the update was not downloaded from the network"
from_test_folder && fail "a file was taken from the test folder with a stale date"
[ -f "$work/network-update.txt" ] || fail "the network's update did not run"
[ ! -e "$work/testfolder-update.txt" ] || fail "the test folder's update ran with a stale date"
[ "$(ini_value "$inst/Product.original" VersionOriginal)" = 200 ] || fail "not the network's version"

# the updated agent restarts itself; the new copy is stopped with the scenario
echo PASS
