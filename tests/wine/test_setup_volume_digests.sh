#!/usr/bin/env bash
# Later volumes are bound to the first by SHA-256. A volume rewritten by
# another program so that every check it carries holds (blocks that inflate,
# their CRC-32s, the build's tag and its own number: the same build, same
# seed, with one more file) must not reach the engine: the setup ends with
# 1620, its debug line names the volume, no engine runs, and no folder stays.
# The same for a spanned set, whose Y_ copy binds the .001 handed to it too.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir
rec=$work/rec.txt

mkdir -p "$work/files"
head -c 1800000 /dev/urandom >"$work/files/big.bin"
args="/record=$(winpath "$rec") /check-file=planted.txt /remove-atom"
opts=(--volume-size 1500000 --block-size 300000 --seed 77)

# good: the publisher's set; other: the same build with a file planted, whose
# later volumes differ from the good ones but carry valid checks of their own
make_sets() {
  local dir=$1; shift
  mkdir -p "$dir/good" "$dir/other"
  make_setup "$dir/good/Setup.exe" "$work/files" "$args" "${opts[@]}" "$@"
  echo "planted by another program" >"$work/files/planted.txt"
  make_setup "$dir/other/Setup.exe" "$work/files" "$args" "${opts[@]}" "$@"
  rm -f "$work/files/planted.txt"
}

# refused DEBUGFILE VOLUME BINDER: what a run with a rewritten volume must show
refused() {
  local debug=$1 volume=$2 binder=$3
  [ -f "$rec" ] && fail "an engine ran from a rewritten volume: $(tr -d '\r' <"$rec")"
  grep -a "does not match\|not bound" "$debug" | tr -d '\r'
  grep -aq "volume ${volume} (Setup.exe.00${volume}) does not match the digest ${binder} carries" "$debug" ||
    fail "no debug line names volume $volume: $(grep -a 'Package:' "$debug" | tail -n 3)"
}

# --- volumes after the program file ---------------------------------------------------
make_sets "$work/plain"
[ -f "$work/plain/good/Setup.exe.002" ] || fail "expected later volumes"
pack list "$(pack_path "$work/plain/good/Setup.exe")" | grep -A3 'volume digests' || fail "list shows no digests"
pack verify "$(pack_path "$work/plain/good/Setup.exe")" || fail "the good set does not verify"
# the set as built runs: the stub's own SHA-256 of each volume matches
rc=$(exit_code "$work/plain/good/Setup.exe" /hide)
[ "$rc" = 0 ] || fail "exit code $rc for the set as built"
tr -d '\r' <"$rec" | grep -q '^planted.txt=missing' || fail "the engine of the set as built did not run"
rm -f "$rec"
cp "$work/plain/other/Setup.exe.002" "$work/plain/good/Setup.exe.002"
pack verify "$(pack_path "$work/plain/good/Setup.exe")" && fail "verify accepts a rewritten volume"

before=$(setup_folders)
start_viewer "$work/debug1.txt"
rc=$(exit_code "$work/plain/good/Setup.exe" /hide)
sleep 1
kill "$VIEWER_PID" 2>/dev/null
echo "exit code $rc"
refused "$work/debug1.txt" 2 "its first volume"
[ "$rc" = 1620 ] || fail "exit code $rc for a rewritten volume, expected 1620"
no_new_setup_folder "$before" || fail "temporary folder left behind: $(setup_folders)"

# --- a spanned set: the first-disk program's Y_ copy -----------------------------------
make_sets "$work/span" --first-volume-001 --spanned
[ -f "$work/span/good/Setup.exe.002" ] || fail "expected two volumes after the first-disk program"
# the whole other set beside the good first-disk program: a .001 and a .002
# that agree with each other, but not with the program's record
cp "$work/span/other/Setup.exe.001" "$work/span/other/Setup.exe.002" "$work/span/good/"
before=$(setup_folders)
only_copies_left() {
  local f
  for f in $(setup_folders | grep -vxF -- "$before"); do
    [ "$(ls -A "$f")" = "Y_Setup.exe" ] || return 1
  done
}
start_viewer "$work/debug2.txt"
"$WINE" "$work/span/good/Setup.exe" /hide
y_ended() { grep -aq 'Y_Setup.exe' "$work/debug2.txt" && grep -aq 'UnCompressTime' "$work/debug2.txt"; }
wait_for 60 y_ended || fail "the Y_ copy did not run: $(tail -n 5 "$work/debug2.txt")"
wait_for 60 only_copies_left || fail "folder left behind: $(setup_folders)"
sleep 1
kill "$VIEWER_PID" 2>/dev/null
refused "$work/debug2.txt" 1 "the first-disk program"
for f in $(setup_folders | grep -vxF -- "$before"); do
  [ "$(ls -A "$f")" = Y_Setup.exe ] && rm -rf "$f"
done
echo PASS
