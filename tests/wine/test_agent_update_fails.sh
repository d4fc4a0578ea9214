#!/usr/bin/env bash
# An update whose engine fails: the update package's engine exits with 5 and
# does not signal success. The agent ran it (notifications 42 1 and 42 2),
# but it does not write the new version, does not restart itself (no new
# copy, the same process answers on), and its own exit code stays what it is
# for an agent that ran no update, not the engine's.
# The resident copy X_Agent.exe is started directly, as the plain agent
# starts it, so that its exit code can be read.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

srv=$work/srv inst=$work/inst
mkdir -p "$srv"
start_nginx "$srv"
url=http://127.0.0.1:$NGINX_PORT
PROBE_INTERVAL=-1 install_product "$inst" "$url"
rec=$work/record.txt
# the failing update: the right token, an engine that exits with 5 and keeps the stub's atom
make_setup "$srv/Update.exe" "$work/updatefiles" "/record=$(winpath "$rec") /exit=5" --agent Agent.exe \
  --info-file Product.info --token "$AGENT_TOKEN" --product-version 200
publish "$srv" "$url" 200 7

# start_x OUT: the resident copy, its exit line going to OUT; sets XRUN
start_x() {
  # an earlier copy deletes its file once it has ended: that is awaited, so
  # the deletion cannot take the new copy
  # (or, run elevated as under Wine, had the system remove it at the next restart)
  [ -z "${XRUN:-}" ] || wait_for 30 x_ended || fail "the last copy of the agent did not end"
  wait_for 30 x_copy_removed || fail "the last copy of the agent was not deleted"
  cp "$inst/Agent.exe" "$inst/X_Agent.exe"
  "$WINE" "$build/kwinctl.exe" run "$(winpath "$inst/X_Agent.exe")" >"$1" &
  XRUN=$!
  wait_for 30 agent_runs || fail "the agent did not start"
}
x_exit() { tr -d '\r' <"$1" | sed -n 's/^exit=//p'; }
x_ended() { ! kill -0 "$XRUN" 2>/dev/null; }
instwin=$(winpath "$inst")
x_copy_removed() { [ ! -e "$inst/X_Agent.exe" ] || removed_at_restart "$instwin\\X_Agent.exe"; }

# --- what the agent ends with when it ran no update ----------------------------------------
start_x "$work/x0.txt"
agent_ctl stop --agent Agent.exe 0 >/dev/null
wait_for 30 x_ended || fail "the agent did not stop"
wait "$XRUN"
usual=$(x_exit "$work/x0.txt")
[ -n "$usual" ] || fail "no exit code of the agent: $(cat "$work/x0.txt")"
echo "an agent that ran no update ends with $usual"
[ "$usual" != 5 ] || fail "the agent ends with the failing engine's code even without an update"

# --- the failing update ------------------------------------------------------------------------
start_x "$work/x1.txt"
"$WINE" "$build/kagentctl.exe" listen --agent Agent.exe --out "$(winpath "$work/notes.txt")" \
  --ready "$(winpath "$work/listening.txt")" --for 120000 --until 43 &
listener=$!
wait_for 30 test -s "$work/listening.txt" || fail "the listener found no agent"
agent_ctl send --agent Agent.exe 31 0 | grep -q '^result=' || fail "check request not answered"
wait_for 90 grep -q 'PerformAutoUpdate() - END' "$(agent_home "$inst")/X_Agent.log" || { agent_log "$inst" | tail -n 30; fail "the update did not end"; }
# the agent has gone back to its messages: whatever followed the update has happened
agent_ctl send --agent Agent.exe 7 | grep -q '^result=' || fail "the agent does not answer after the update"
log=$(agent_log "$inst")
tr -d '\r' <"$work/notes.txt"
tr -d '\r' <"$rec"

grep -q 'GetOkToPerformAU = 6 - OK' <<<"$log" || fail "the offer was not taken"
grep -q '^cmdline=.*/AutoUpdateProg' "$rec" || fail "the update's engine did not run"
grep -q '^42 1' "$work/notes.txt" && grep -q '^42 2' "$work/notes.txt" || fail "no notifications of the update run"
grep -q 'PerformAutoUpdate() - END    Result=FALSE' <<<"$log" || fail "a failed engine reported as a done update"
[ "$(ini_value "$inst/Product.original" VersionOriginal)" = 100 ] || fail "the new version was written after a failed update"
# the update setup said so through its exit code: the engine's 5
grep -q 'Update setup ended with 5$' <(agent_log "$inst") || fail "the update setup's failure did not reach the agent"
grep -q 'ReStartAutoUpdateExe' <<<"$log" && fail "the agent restarted itself after a failed update"
grep -q '/_ZZ=99' <<<"$log" && fail "a new agent was started after a failed update"
[ "$(grep -c ' X === START ===' <<<"$log")" = 2 ] || fail "another copy of the agent started"
x_ended && fail "the agent ended after a failed update"
grep -q '^43 ' "$work/notes.txt" && fail "the agent reported its end after a failed update"
[ -z "$(temp_leftovers Update.exe)" ] || fail "the update's download was left: $(temp_leftovers Update.exe)"

# --- its exit code is its own ------------------------------------------------------------------
agent_ctl stop --agent Agent.exe 0 >/dev/null
wait_for 30 x_ended || fail "the agent did not stop"
wait "$XRUN"
wait "$listener"
code=$(x_exit "$work/x1.txt")
[ "$code" = "$usual" ] || fail "the agent ended with $code after a failed update, not its own $usual"
echo PASS
