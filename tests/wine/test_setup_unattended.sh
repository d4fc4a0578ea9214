#!/usr/bin/env bash
# With /hide (or a package whose record says hidden) nobody is at the screen:
# every refusal ends the run at once with its exit code, shows no window at
# all, starts no engine and says what happened in the debug output. The same
# setups started without /hide still show their box. Each run is watched by
# kwinctl run-watched, which names every visible top-level window the stub
# shows while it runs.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir
rec=$work/rec.txt
start_viewer "$work/debug.txt"
before=$(setup_folders)

# --- the setups, one per way a run ends ------------------------------------------------
mkdir -p "$work/plain"
head -c 200000 /dev/urandom >"$work/plain/data.bin"
make_setup "$work/Intact.exe" "$work/plain" "/record=$(winpath "$rec") /remove-atom /exit=7"
make_setup "$work/HiddenRecord.exe" "$work/plain" "/record=$(winpath "$rec") /remove-atom /exit=8" --hidden

# one byte of a compressed block
mkdir -p "$work/text"
yes "installer payload line" | head -n 3000 >"$work/text/big.txt"
make_setup "$work/Damaged.exe" "$work/text" "/record=$(winpath "$rec")"
stub_size=$(stat -c %s "$build/KelpixStub.exe")
size=$(stat -c %s "$work/Damaged.exe")
printf '\xff' | dd of="$work/Damaged.exe" bs=1 seek=$(( stub_size + (size - stub_size) / 2 )) conv=notrunc status=none

# one byte of a stored block (random data does not compress: it is stored,
# and only the block's own check sees the change)
make_setup "$work/StoredDamaged.exe" "$work/plain" "/record=$(winpath "$rec")"
size=$(stat -c %s "$work/StoredDamaged.exe")
printf '\x5a' | dd of="$work/StoredDamaged.exe" bs=1 seek=$(( stub_size + (size - stub_size) / 2 )) conv=notrunc \
  status=none

# a file header longer than 64 KiB (engine arguments of 70000 bytes)
make_setup "$work/LongHeader.exe" "$work/plain" "/record=$(winpath "$rec") $(head -c 70000 /dev/zero | tr '\0' x)"

# cut short, as by an interrupted download
make_setup "$work/Cut.exe" "$work/plain" "/record=$(winpath "$rec")"
truncate -s $(( $(stat -c %s "$work/Cut.exe") - 100000 )) "$work/Cut.exe"

# a file Windows will not write: "X" and the folder "x" are one name there
mkdir -p "$work/refused/x"
echo "a file" >"$work/refused/X"
echo "in a folder" >"$work/refused/x/y.txt"
make_setup "$work/Refused.exe" "$work/refused" "/record=$(winpath "$rec")"

# a set of volumes whose second one is not there: no disk prompt, an incomplete set
mkdir -p "$work/vol" "$work/disk"
head -c 900000 /dev/urandom >"$work/vol/big.bin"
make_setup "$work/disk/Volumes.exe" "$work/vol" "/record=$(winpath "$rec")" --volume-size 500000 --block-size 200000
[ -f "$work/disk/Volumes.exe.002" ] || fail "expected a second volume"
rm -f "$work/disk/Volumes.exe.002"
# the same layout built twice: the second volume of the other build in its place
mkdir -p "$work/mixed" "$work/other"
make_setup "$work/mixed/Mixed.exe" "$work/vol" "/record=$(winpath "$rec")" --volume-size 500000 --block-size 200000
make_setup "$work/other/Mixed.exe" "$work/vol" "/record=$(winpath "$rec")" --volume-size 500000 --block-size 200000
cp "$work/other/Mixed.exe.002" "$work/mixed/Mixed.exe.002"

# an engine that is not a program
mkdir -p "$work/noexe"
echo "not a program" >"$work/noexe/Engine.exe"
pack build --stub "$(pack_path "$build/KelpixStub.exe")" --files "$(pack_path "$work/noexe")" --engine Engine.exe \
  -q -o "$(pack_path "$work/NoExe.exe")" || fail "kelpix-pack build NoExe.exe"

# watched NAME PROGRAM [ARGS...]: runs PROGRAM under kwinctl run-watched (at
# most 60 s); sets said (its report), rc and windows (its window lines)
watched() {
  local name=$1 prog; prog=$(winpath "$2") || fail "$1: no Windows path"
  shift 2
  said=$(timeout 90 "$WINE" "$build/kwinctl.exe" run-watched --limit 60000 "$prog" "$@" | tr -d '\r')
  rc=$(sed -n 's/^exit=//p' <<<"$said")
  windows=$(grep '^window=' <<<"$said")
  [ -n "$rc" ] || fail "$name: no exit code (kwinctl said: $said)"
  [ "$rc" != timeout ] || fail "$name: still running after 60 s: $windows"
}

# --- with /hide: the code, no window, no engine, a debug line -------------------------
# NAME SETUP WANT_RC ENGINE(yes|no) BOX_TEXT (what the box would have said; - for none)
while IFS='|' read -r name setup want engine box; do
  rm -f "$rec"
  mark=$(debug_mark "$work/debug.txt")
  args=(/hide)
  [ "$setup" = HiddenRecord.exe ] && args=()
  watched "$name" "$work/$setup" "${args[@]}"
  [ "$rc" = "$want" ] || fail "$name: exit code $rc, expected $want"
  [ -z "$windows" ] || fail "$name: windows shown with nobody at the screen: $windows"
  if [ "$engine" = yes ]; then
    [ -f "$rec" ] || fail "$name: the engine did not run"
  else
    [ -f "$rec" ] && fail "$name: an engine ran"
  fi
  if [ "$box" != - ]; then
    wait_for 10 bash -c "tail -n +$((mark + 1)) '$work/debug.txt' | tr -d '\r' | grep -q 'No box shown (unattended): .*$box'" \
      || { tail -n +$((mark + 1)) "$work/debug.txt" | tr -d '\r' | tail -n 15; fail "$name: no debug line for the box not shown"; }
  fi
  echo "hidden: $name: exit $rc, no window ($(sed -n 's/^ms=//p' <<<"$said") ms)"
done <<'ROWS'
intact|Intact.exe|7|yes|-
hidden package record|HiddenRecord.exe|8|yes|-
compressed block damaged|Damaged.exe|1620|no|Bad CRC!
stored block damaged|StoredDamaged.exe|1620|no|Bad CRC!
a volume of another build|mixed/Mixed.exe|1620|no|Bad CRC!
file header longer than 64 KiB|LongHeader.exe|1620|no|Bad CRC!
cut short|Cut.exe|1620|no|Bad CRC!
a file that cannot be written|Refused.exe|1603|no|Unable to save Extracted File!
second volume missing|disk/Volumes.exe|1620|no|Bad CRC!
engine not a program|NoExe.exe|1627|no|-
ROWS
wait_for 20 no_new_setup_folder "$before" \
  || fail "temporary folders left behind: $(setup_folders)"

# --- without /hide the same refusals show their box -----------------------------------
while IFS='|' read -r name setup want key box; do
  rm -f "$work/box.txt"
  "$WINE" "$build/kwinctl.exe" answer-box --timeout 60000 --out "$(winpath "$work/box.txt")" --key "$key" &
  ctl=$!
  watched "$name" "$work/$setup"
  wait "$ctl" || fail "$name (shown): no box"
  grep -q "$box" "$work/box.txt" || fail "$name (shown): the box says: $(tr -d '\r' <"$work/box.txt")"
  grep -q '^window=KMsgBox|' <<<"$windows" || fail "$name (shown): the box was not seen as the stub's window"
  [ "$rc" = "$want" ] || fail "$name (shown): exit code $rc, expected $want"
  echo "shown: $name: exit $rc, box seen"
done <<'ROWS'
compressed block damaged|Damaged.exe|1620|RETURN|Bad CRC!
a file that cannot be written|Refused.exe|1603|RETURN|Unable to save Extracted File!
second volume missing|disk/Volumes.exe|1602|ESCAPE|insert
ROWS

kill "$VIEWER_PID" 2>/dev/null
echo PASS
