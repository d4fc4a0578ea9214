#!/usr/bin/env bash
# The agent as one of a fleet (the tests' fault server):
# - a server that answers 503 with "Retry-After: 60" gets exactly one
#   descriptor request in 50 s from an agent whose interval is 5 s; a check
#   the user asks for (31) still checks at once;
# - a 429 whose Retry-After is an HTTP date two minutes ahead is obeyed too;
# - a release offered to 0% of the installs (RolloutPercent=0) is not taken:
#   the update file is never asked for; offered to 100%, it is. The install's
#   number is made once and kept with the agent's state;
# - against nginx, an unchanged descriptor is answered 304 and the saved copy
#   is used; a changed one comes whole; the update's size query is one HEAD
#   request (the fault server, which refuses HEAD, gets a GET of one byte:
#   see the resume scenario).
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

srv=$work/srv
mkdir -p "$srv"
printf '[NewSetup]\r\nVersionNew=200\r\nStamp=7\r\n' >"$srv/Product.info"
start_faultserver "$srv"
base=http://127.0.0.1:$FAULT_PORT
start_viewer "$work/debug.txt"
asked() { [ "$(fault_requests "$1")" -ge "$2" ]; }
stop_agent() {
  agent_ctl stop --agent Agent.exe 0 >/dev/null
  wait_for 20 agent_gone || fail "$1: the agent did not end"
}

# --- 503 with Retry-After: 60, under a 5-second interval ----------------------------
inst=$work/busy
PROBE_INTERVAL=5 install_product "$inst" "$base/busy503"
"$WINE" "$inst/Agent.exe" /DELAY=0
wait_for 40 asked /busy503/Product.info 1 || { agent_log "$inst" | tail -n 20; fail "503: the descriptor was not asked for"; }
sleep 50
n=$(fault_requests /busy503/Product.info)
[ "$n" -eq 1 ] || fail "503: $n descriptor requests in 50 s under a 5-second interval, expected 1"
agent_log "$inst" | grep -q "the server asked to retry after 60 s" || { agent_log "$inst" | tail -n 20; fail "503: no back-off in the log"; }
[ "$(agent_state "$inst" ProbeFailures)" = 1 ] || fail "503: the failure is not kept in the agent's state"
# the user's check is not held back
agent_ctl send --agent Agent.exe 31 0 >/dev/null
wait_for 20 asked /busy503/Product.info 2 || fail "503: a check now did not probe at once"
stop_agent 503
echo "503 + Retry-After: 60: one request in 50 s; a check now probed at once"

# --- 429 with an HTTP date -------------------------------------------------------------
inst=$work/date
PROBE_INTERVAL=5 install_product "$inst" "$base/busy429date"
"$WINE" "$inst/Agent.exe" /DELAY=0
wait_for 40 asked /busy429date/Product.info 1 || fail "429: the descriptor was not asked for"
sleep 15
n=$(fault_requests /busy429date/Product.info)
[ "$n" -eq 1 ] || fail "429: $n descriptor requests in 15 s, expected 1"
agent_log "$inst" | grep -qE "the server asked to retry after 1[0-2][0-9] s" \
  || { agent_log "$inst" | grep -i retry; fail "429: the HTTP date was not obeyed"; }
stop_agent 429
echo "429 + Retry-After as an HTTP date: obeyed"

# --- staged rollout ----------------------------------------------------------------------
# the update's size is published wrong on purpose: an offer inside the rollout
# asks for the file's size (and then refuses the mismatch), one outside never asks
printf 'not really an update' >"$srv/Update.exe"
inst=$work/rollout
install_product "$inst" "$base/ok"
publish "$srv" "$base/ok" 200 8 SizeOfUpdateFile=12345 RolloutPercent=0
"$WINE" "$inst/Agent.exe" /DELAY=0
wait_for 40 bash -c "tr -d '\r' <'$(agent_home "$inst")/X_Agent.log' | grep -q \"Not in this update's rollout\"" \
  || { agent_log "$inst" | tail -n 20; fail "rollout 0: not refused as outside the rollout"; }
[ "$(fault_requests /ok/Update.exe)" -eq 0 ] || fail "rollout 0: the update file was asked for"
number=$(agent_state "$inst" InstallNumber)
[[ "$number" =~ ^[0-9]+$ ]] && [ "$number" -le 9999 ] || fail "no install number in the agent's state: '$number'"
st=$("$WINE" "$build/kagentctl.exe" state --agent Agent.exe --product "$(winpath "$inst")" | tr -d '\r')
grep -qx "install-number=$number" <<<"$st" || fail "kagentctl state does not show the install number: $st"
stop_agent "rollout 0"
publish "$srv" "$base/ok" 200 9 SizeOfUpdateFile=12345 RolloutPercent=100
"$WINE" "$inst/Agent.exe" /DELAY=0
wait_for 40 asked /ok/Update.exe 1 || { agent_log "$inst" | tail -n 20; fail "rollout 100: the update was not taken up"; }
stop_agent "rollout 100"
[ "$(agent_state "$inst" InstallNumber)" = "$number" ] || fail "the install number changed between runs"
echo "rollout: 0% took nothing, 100% took the offer; install number $number kept"

# --- the descriptor is fetched only when it changed (nginx's validators) -------------
www=$work/www
mkdir -p "$www"
start_nginx "$www"
url=http://127.0.0.1:$NGINX_PORT
publish "$www" "$url" 200 8 SizeOfUpdateFile=12345 RolloutPercent=0
inst=$work/conditional
PROBE_INTERVAL=5 install_product "$inst" "$url"
"$WINE" "$inst/Agent.exe" /DELAY=0
unchanged() { [ "$(nginx_requests "GET /Product.info 304")" -ge "$1" ]; }
wait_for 60 unchanged 2 || { cat "$NGINX_LOG"; agent_log "$inst" | tail -n 20; fail "conditional: no 304 for an unchanged descriptor"; }
[ "$(nginx_requests "GET /Product.info 200")" -eq 1 ] || { cat "$NGINX_LOG"; fail "conditional: the descriptor was sent whole again"; }
agent_log "$inst" | grep -q "unchanged (304): the saved copy is used" || fail "conditional: the 304 is not in the log"
agent_log "$inst" | grep -q "Not in this update's rollout" || fail "conditional: the saved copy was not read after a 304"
# a changed descriptor comes whole
publish "$www" "$url" 200 9 SizeOfUpdateFile=12345 RolloutPercent=0 ProgramName=Changed
changed() { [ "$(nginx_requests "GET /Product.info 200")" -ge 2 ]; }
wait_for 30 changed || { cat "$NGINX_LOG"; fail "conditional: a changed descriptor was not fetched whole"; }
echo "conditional fetch: 304 while unchanged, the whole descriptor once it changed"
# the size query is a HEAD: nginx answers with the whole size and no body
head -c 300000 /dev/urandom >"$www/Update.exe"
publish "$www" "$url" 200 10 SizeOfUpdateFile=12345 ProgramName=Sized
agent_ctl send --agent Agent.exe 31 0 >/dev/null
sized() { [ "$(nginx_requests "HEAD /Update.exe 200")" -ge 1 ]; }
wait_for 30 sized || { cat "$NGINX_LOG"; fail "size query: no HEAD request for the update"; }
wait_for 10 bash -c "tr -d '\r' <'$(agent_home "$inst")/X_Agent.log' | grep -q 'HttpSize=300000'" \
  || { agent_log "$inst" | tail -n 10; fail "size query: the size was not read from the HEAD's reply"; }
[ "$(grep -c ' /Update.exe ' "$NGINX_LOG")" -eq 1 ] || { cat "$NGINX_LOG"; fail "size query: more than one request"; }
stop_agent conditional
echo "size query: one HEAD request, the whole size read from it"

kill "$VIEWER_PID" 2>/dev/null
echo PASS
