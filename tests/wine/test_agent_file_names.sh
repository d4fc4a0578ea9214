#!/usr/bin/env bash
# File names from the published descriptor, which a hostile publisher or
# server controls. The offers come from a local folder; each offers the same
# update package (the right token and size, an engine that records its run),
# under a name that must not lead anywhere:
#  - "..\Evil.exe", with the package lying at that place, one folder up: the
#    name is cut to Evil.exe and looked for in the offer's folder only, where
#    it is not; nothing runs;
#  - "..", "C:Evil.exe", "NUL", "com1.exe", a path ending in "..", and an
#    inform file named "CON": refused, and the log names the refused file;
#    nothing is looked for, fetched or run (a file named NUL lies in the
#    offer's folder).
# No offer writes a file anywhere but the agent's own log and descriptors.
# The same package offered as Update.exe then runs: the offers differed in
# their names alone.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

pub=$work/pub inst=$work/inst
mkdir -p "$pub"
PROBE_INTERVAL=-1 install_product "$inst" "$(winpath "$pub")"
pubwin=$(winpath "$pub")
rec=$work/evil.txt
make_update "$work/Evil.exe" "$rec"
size=$(stat -c %s "$work/Evil.exe")
cp "$work/Evil.exe" "$pub/NUL"

"$WINE" "$inst/Agent.exe"
wait_for 30 agent_runs || fail "no agent"

decisions() { local n; n=$(grep -c 'GetOkToPerformAU = ' "$(agent_home "$inst")/X_Agent.log" 2>/dev/null); echo "${n:-0}"; }
more_than() { [ "$(decisions)" -gt "$1" ]; }
lines() { agent_log "$inst" | wc -l; }
mark=$work/mark
# probe WHAT: asks for a check, waits for its decision and for the agent to
# answer again; PROBE_LOG is what the log gained
probe() {
  local before from
  before=$(decisions)
  from=$(lines)
  touch "$mark"
  agent_ctl send --agent Agent.exe 31 0 | grep -q '^result=' || fail "$1: check request not answered"
  wait_for 40 more_than "$before" || { agent_log "$inst" | tail -n 20; fail "$1: no probe"; }
  agent_ctl send --agent Agent.exe 7 | grep -q '^result=' || fail "$1: the agent does not answer after the probe"
  PROBE_LOG=$(agent_log "$inst" | tail -n +$((from + 1)))
}
# written: every file the last probe made or changed, but the agent's log,
# descriptor copy and state (in its own folder; the installed folder gets nothing)
written() {
  local home; home=$(agent_home "$inst")
  find "$work" "$(prefix_temp)" "$home" -newer "$mark" -type f 2>/dev/null |
    grep -v -e "^$home/X_Agent.log\$" -e "^$home/AgentState.ini\$" -e "^$home/Product.info\$"
}
nothing_happened() {
  [ ! -e "$rec" ] || fail "$1: the offered package ran"
  [ -z "$(written)" ] || fail "$1: files written: $(written)"
  [ -z "$(temp_leftovers Update.exe)" ] || fail "$1: download folder left: $(temp_leftovers Update.exe)"
  grep -q 'PerformAutoUpdate() - START' <<<"$PROBE_LOG" && fail "$1: an update began"
  return 0
}

stamp=10
# --- a path one folder up: cut to its last part, looked for in the offer's folder ----------
stamp=$((stamp + 1))
publish "$pub" "$pubwin" 200 "$stamp" 'NameOfUpdateFile=..\Evil.exe' "SizeOfUpdateFile=$size"
probe '..\Evil.exe'
grep -q 'GetOkToPerformAU = 5 - Download file size error' <<<"$PROBE_LOG" || fail "..\\Evil.exe: $(grep GetOk <<<"$PROBE_LOG")"
looked=$(grep -F '  URL=' <<<"$PROBE_LOG" | sed 's/^.*  URL=//')
# (the last place tried: the folder, then the same name as an address)
[ "$looked" = "$pubwin\\Evil.exe" ] || [ "$looked" = "$pubwin/Evil.exe" ] \
  || fail "..\\Evil.exe: not looked for as Evil.exe in the offer's folder: $(grep 'URL=' <<<"$PROBE_LOG")"
nothing_happened '..\Evil.exe'

# --- refused names ------------------------------------------------------------------------------
for name in '..' 'C:Evil.exe' 'NUL' 'com1.exe' '..\..\windows\system32\..'; do
  stamp=$((stamp + 1))
  publish "$pub" "$pubwin" 200 "$stamp" "NameOfUpdateFile=$name" "SizeOfUpdateFile=$size"
  probe "$name"
  grep -qF "Refused file name from the descriptor: $name" <<<"$PROBE_LOG" || { echo "$PROBE_LOG"; fail "$name: no refusal logged"; }
  grep -q 'GetOkToPerformAU = 5 - ' <<<"$PROBE_LOG" || fail "$name: $(grep GetOk <<<"$PROBE_LOG")"
  nothing_happened "$name"
  echo "refused: $name"
done

# --- an inform file named after a device ------------------------------------------------------
stamp=$((stamp + 1))
cat >"$pub/Product.info.tmp" <<INFO
[NewSetup]
DownloadURL_UPDATE=$pubwin
VersionNew=200
Stamp=$stamp
[General]
AutoInform=1
[AutoInform]
NameOfInformFile=CON
SizeOfInformFile=100
INFO
mv -f "$pub/Product.info.tmp" "$pub/Product.info"
probe "inform CON"
grep -qF 'Refused file name from the descriptor: CON' <<<"$PROBE_LOG" || { echo "$PROBE_LOG"; fail "inform CON: no refusal logged"; }
grep -q 'PerformAutoInform() - START' <<<"$PROBE_LOG" && fail "inform CON: the inform offer was taken"
nothing_happened "inform CON"

# --- the same package under a plain name runs --------------------------------------------------
[ "$(ini_value "$inst/Product.original" VersionOriginal)" = 100 ] || fail "the version changed before any update"
cp "$work/Evil.exe" "$pub/Update.exe"
stamp=$((stamp + 1))
publish "$pub" "$pubwin" 200 "$stamp"
probe "Update.exe"
wait_for 60 grep -q 'PerformAutoUpdate() - END' "$(agent_home "$inst")/X_Agent.log" || fail "Update.exe: the update did not end"
grep -q 'PerformAutoUpdate() - END    Result=TRUE' "$(agent_home "$inst")/X_Agent.log" || fail "Update.exe: the update failed"
[ -f "$rec" ] || fail "Update.exe: the package did not run under a plain name"
[ "$(ini_value "$inst/Product.original" VersionOriginal)" = 200 ] || fail "Update.exe: version not written"
echo PASS
