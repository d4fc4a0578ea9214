#!/usr/bin/env bash
# What an update setup records as the installed version comes from its own
# package, never from the published descriptor: the copy the agent hands it
# lies in the user's folder, where the user's programs can rewrite it, and the
# server's number is only a claim. Started as the agent starts it (elevated,
# /AutoUpdateProg with the installed and the published descriptors):
#  - a package of version 200 with a descriptor claiming 2147483647 records 200
#    and leaves the installed stamp alone;
#  - the same package again (200 over 200) starts no engine: 1638;
#  - a package without a version records nothing.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

inst=$work/inst pub=$work/pub rec=$work/record.txt
mkdir -p "$pub"
PROBE_INTERVAL=-1 install_product "$inst" "$(winpath "$pub")"
orig=$inst/Product.original
# what a program of the user wrote into the agent's copy of the descriptor
cat >"$pub/Product.info" <<'INFO'
[NewSetup]
VersionNew=2147483647
Stamp=99
INFO
start_viewer "$work/debug.txt"

# run_update PACKAGE: the update setup as the agent starts it; prints its exit code
run_update() {
  rm -f "$rec"
  exit_code "$1" /hide /AutoUpdateProg "/InstalledInfoFile=$(winpath "$orig")" \
    "/OriginalInfoFile=$(winpath "$pub/Product.info")"
}

make_update "$work/Update200.exe" "$rec"
rc=$(run_update "$work/Update200.exe")
[ "$rc" = 0 ] || fail "version 200: exit code $rc"
[ -f "$rec" ] || fail "version 200: the engine did not run"
v=$(ini_value "$orig" VersionOriginal)
[ "$v" = 200 ] || fail "version 200: the installed descriptor records $v, not the package's version"
[ "$(ini_value "$orig" Stamp)" = 1 ] || fail "the published copy's stamp was recorded: $(ini_value "$orig" Stamp)"

rc=$(run_update "$work/Update200.exe")
[ "$rc" = 1638 ] || fail "the same version again: exit code $rc, expected 1638"
[ -f "$rec" ] && fail "the same version again: an engine ran"
grep -q 'update refused: the package installs version 200 and version 200 is installed' "$work/debug.txt" \
  || fail "no line says why the update was refused"
[ "$(ini_value "$orig" VersionOriginal)" = 200 ] || fail "a refused update changed the installed version"

UPDATE_VERSION=none make_update "$work/Unversioned.exe" "$rec"
rc=$(run_update "$work/Unversioned.exe")
[ "$rc" = 0 ] || fail "no version: exit code $rc"
[ -f "$rec" ] || fail "no version: the engine did not run"
v=$(ini_value "$orig" VersionOriginal)
[ "$v" = 200 ] || fail "no version: the installed descriptor records $v"
kill "$VIEWER_PID" 2>/dev/null
echo PASS
