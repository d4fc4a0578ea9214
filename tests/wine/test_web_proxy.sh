#!/usr/bin/env bash
# Downloads through the system's proxy (squid, set in the prefix's Internet
# Settings as a user's browser settings would set it):
# - a proxy that asks nothing: the web setup and the agent get their files
#   through it;
# - a proxy that asks for basic authentication: a hidden web setup ends with
#   1612 and a line naming the proxy's answer; with a user at the screen the
#   system's credentials dialog is shown, and cancelling it ends the same way
#   with the box saying so; the agent in the background logs the proxy's answer.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir
WEB_TRAP_EXTRA+="; use_proxy off"

rec=$work/rec.txt
mkdir -p "$work/srv" "$work/web" "$work/files"
head -c 300000 /dev/urandom >"$work/files/data.bin"
make_full_setup "$work/srv/Full.exe" "$work/files" "/record=$(winpath "$rec") /exit=7" sharedtoken --store
start_nginx "$work/srv"
url=http://127.0.0.1:$NGINX_PORT
make_web_setup "$work/web/Web.exe" "$url" "$work/srv/Full.exe"
start_viewer "$work/debug.txt"

# --- a proxy without authentication ---------------------------------------------------
start_squid
use_proxy "127.0.0.1:$SQUID_PORT"
run_expect "open proxy" 7 "$work/web/Web.exe" /hide
[ -f "$rec" ] || fail "open proxy: the engine did not run"
wait_for 10 grep -q "TCP_MISS/200 .* GET $url/Full.exe" "$SQUID_LOG" \
  || { cat "$SQUID_LOG"; fail "open proxy: the download did not go through the proxy"; }
echo "open proxy: the full setup came through squid"

# --- a proxy that asks for basic authentication -----------------------------------------
start_squid basic
use_proxy "127.0.0.1:$SQUID_PORT"
rm -f "$rec"
run_expect "proxy asks (hidden)" 1612 "$work/web/Web.exe" /hide
[ ! -f "$rec" ] || fail "proxy asks: the engine ran"
line="The proxy asks for credentials (it answered 407 Proxy Authentication Required, Basic realm=\"Kelpix test proxy\"): a run without a user to ask cannot give them"
grep -aqF "$line" "$work/debug.txt" || { grep -a "HTTP\|RunWebSetup" "$work/debug.txt" | tail; fail "proxy asks: no line naming the proxy's answer"; }
grep -q "TCP_DENIED/407" "$SQUID_LOG" || fail "proxy asks: squid did not refuse"
[ -z "$(temp_leftovers Full.exe)" ] || fail "proxy asks: left behind: $(temp_leftovers Full.exe)"
echo "proxy asks, hidden: 1612, $line"

# with a user at the screen: the system's dialog asks; cancelled, the box says no credentials were given
"$WINE" "$build/kwinctl.exe" run-watched --limit 100000 "$(winpath "$work/web/Web.exe")" >"$work/interactive.txt" 2>&1 &
runner=$!
dialog() { "$WINE" "$build/kwinctl.exe" send --class "#32770" --msg 0 >/dev/null 2>&1; }
wait_for 60 dialog || fail "proxy asks: no credentials dialog was shown"
"$WINE" "$build/kwinctl.exe" send --class "#32770" --msg 16 >/dev/null || fail "proxy asks: the dialog did not close"
"$WINE" "$build/kwinctl.exe" answer-box --timeout 60000 --out "$(winpath "$work/box.txt")" --key RETURN \
  || fail "proxy asks: no box after the dialog"
grep -qF "none were given" "$work/box.txt" || fail "proxy asks: the box says $(cat "$work/box.txt")"
wait "$runner"
grep -q "exit=1612" "$work/interactive.txt" || fail "proxy asks, interactive: $(cat "$work/interactive.txt")"
# the system's dialog for a proxy's credentials, with the stub's window as its owner
dialog_title=$(tr -d '\r' <"$work/interactive.txt" | sed -n 's/^window=#32770|//p' | head -n 1)
[ -n "$dialog_title" ] || fail "proxy asks, interactive: no dialog among the windows: $(cat "$work/interactive.txt")"
[ ! -f "$rec" ] || fail "proxy asks, interactive: the engine ran"
echo "proxy asks, with a user: the dialog \"$dialog_title\" was shown; cancelled, 1612"

# the agent in the background logs the proxy's answer and keeps its saved descriptor
inst=$work/inst
install_product "$inst" "$url"
publish "$work/srv" "$url" 200 7
"$WINE" "$inst/Agent.exe" /DELAY=0
logged() { agent_log "$inst" 2>/dev/null | grep -qF "The proxy asks for credentials (it answered 407"; }
wait_for 60 logged || { agent_log "$inst" | tail -n 20; fail "agent: no line naming the proxy's answer"; }
agent_ctl stop --agent Agent.exe 0 >/dev/null
wait_for 20 agent_gone || fail "agent: did not end"
echo "agent behind the proxy that asks: $(agent_log "$inst" | grep -F "The proxy asks" | head -n 1)"
echo PASS
