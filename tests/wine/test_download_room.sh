#!/usr/bin/env bash
# Downloads whose folder lies on a drive with too little room: the room is
# looked at once the server has announced the length, before a byte is read.
# The temporary folder lies on a 1 MiB file system mounted as drive D:; the
# files are 3 MB.
#   - a web setup (/hide) ends with 112 (not enough space), the debug output
#     names the bytes needed and the bytes free, nothing is written to the
#     drive, nothing runs and nothing is left behind;
#   - the agent logs the same line and gives that update up (nothing runs,
#     the installed version stays, nothing is written to the drive).
# Needs permission to mount a tmpfs (root); skipped otherwise.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir
small_temp_drive
trap 'eval "$WEB_TRAP_EXTRA"; wait_for 20 agent_gone; web_cleanup; small_temp_drive_cleanup' EXIT

rec=$work/rec.txt
mkdir -p "$work/srv" "$work/web" "$work/files"
head -c 3000000 /dev/urandom >"$work/files/data.bin"
make_full_setup "$work/srv/Full.exe" "$work/files" "/record=$(winpath "$rec") /exit=7" sharedtoken --store
need=$(stat -c %s "$work/srv/Full.exe")
start_faultserver "$work/srv"
make_web_setup "$work/web/Web.exe" "http://127.0.0.1:$FAULT_PORT/ok" "$work/srv/Full.exe"
block_c_temp
[ -z "$(ls -A "$small")" ] || fail "the small drive is not empty before the run"

start_viewer "$work/debug.txt"
# watch_drive PID: the most the drive has held while PID ran, into $work/used
watch_drive() {
  local used=0 n
  while kill -0 "$1" 2>/dev/null; do
    n=$(du -sb "$small" 2>/dev/null | cut -f1)
    [ -n "$n" ] && [ "$n" -gt "$used" ] && used=$n
    sleep 0.1
  done
  echo "$used" >"$work/used"
}
"$WINE" cmd /c "set TEMP=D:\\&& set TMP=D:\\&& $(winpath "$build/kwinctl.exe") run-watched --limit 60000 $(winpath "$work/web/Web.exe") /hide" \
  >"$work/run.txt" 2>/dev/null &
runner=$!
watch_drive "$runner"
wait "$runner"
used=$(cat "$work/used")
rc=$(tr -d '\r' <"$work/run.txt" | sed -n 's/^exit=//p')
echo "exit=$rc; the small drive held at most $used bytes (the full setup is $need)"
line=$(tr -d '\r' <"$work/debug.txt" | grep -F 'Full.exe --- Not enough room on the drive (' | head -n 1)
echo "$line"
[ "$rc" = 112 ] || fail "exit code '$rc' for a download the drive has no room for, expected 112"
[[ "$line" =~ \(${need}\ bytes\ needed,\ ([0-9]+)\ free\) ]] \
  || fail "no debug line naming the $need bytes needed and the bytes free"
free=${BASH_REMATCH[1]}
[ "$free" -gt 0 ] && [ "$free" -lt "$need" ] || fail "the line gives $free bytes free"
[ "$used" -lt 65536 ] || fail "$used bytes were written to the drive before the download failed"
[ ! -f "$rec" ] || fail "the engine ran"
wait_for 10 bash -c "[ -z \"\$(ls -A '$small')\" ]" || fail "left behind on the drive: $(ls -A "$small")"

# --- the agent ---------------------------------------------------------------------------------
inst=$work/inst urec=$work/urec.txt
mkdir -p "$work/updatefiles"
head -c 3000000 /dev/urandom >"$work/updatefiles/data.bin"
make_update "$work/srv/Update.exe" "$urec"
uneed=$(stat -c %s "$work/srv/Update.exe")
publish "$work/srv" "http://127.0.0.1:$FAULT_PORT/ok" 200 7
PROBE_INTERVAL=-1 install_product "$inst" "http://127.0.0.1:$FAULT_PORT/ok"
# the agent and its resident copy get the small drive's temporary folder
"$WINE" cmd /c "set TEMP=D:\\&& set TMP=D:\\&& $(winpath "$inst/Agent.exe")" >/dev/null 2>&1 &
wait_for 30 agent_runs || fail "no agent"
sleep 3600 &
watcher_clock=$!
watch_drive "$watcher_clock" &
watcher=$!
agent_ctl send --agent Agent.exe 31 0 | grep -q '^result=' || fail "agent: check request not answered"
wait_for 90 grep -q 'PerformAutoUpdate() - END' "$(agent_home "$inst")/X_Agent.log" \
  || { agent_log "$inst" | tail -n 30; fail "agent: the update did not end"; }
log=$(agent_log "$inst")
kill "$watcher_clock"
wait "$watcher" 2>/dev/null
used=$(cat "$work/used")
echo "agent: the small drive held at most $used bytes (the update is $uneed)"
echo "$log" | grep -E "ERROR|Not enough room" || true
grep -q 'GetOkToPerformAU = 6 - OK' <<<"$log" || fail "agent: the offer was not taken"
grep -Eq "^.*ERROR: .*Update.exe --- Not enough room on the drive \(${uneed} bytes needed, [0-9]+ free\)" <<<"$log" \
  || fail "agent: no log line naming the $uneed bytes needed and the bytes free"
grep -q 'PerformAutoUpdate() - END    Result=FALSE' <<<"$log" || fail "agent: the update was not given up"
[ "$used" -lt 65536 ] || fail "agent: $used bytes were written to the drive before the download failed"
[ ! -f "$urec" ] || fail "agent: the update ran"
[ "$(ini_value "$inst/Product.original" VersionOriginal)" = 100 ] || fail "agent: the version changed"
wait_for 10 bash -c "[ -z \"\$(ls -A '$small')\" ]" || fail "agent: left behind on the drive: $(ls -A "$small")"
kill "$VIEWER_PID" 2>/dev/null
echo PASS
