#!/usr/bin/env bash
# A web setup reads no more of its full setup than its web record offers (the
# full setup's size, written there by the builder) and room for a signature
# the publisher adds after building the web setup:
#   - a server that announces far more (8 GiB) and sends on: the download is
#     refused before a byte is read (1612, "Download too large"), the file in
#     the download folder never grows past the offer, and nothing runs;
#   - a server whose answer runs on past its own Content-Length (the offer):
#     the bytes past it are never read, the file is whole and its engine runs;
# Each run is watched for at most 40 s (kwinctl run-watched), so a download
# that went on would end the scenario with "exit=timeout".
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
source "$(dirname "$0")/web_lib.sh"
web_workdir

rec=$work/rec.txt
mkdir -p "$work/srv" "$work/web" "$work/files"
head -c 300000 /dev/urandom >"$work/files/data.bin"
make_full_setup "$work/srv/Full.exe" "$work/files" "/record=$(winpath "$rec") /exit=7" sharedtoken --store
offer=$(stat -c %s "$work/srv/Full.exe")
room=$((offer + 262144))
start_faultserver "$work/srv"
base=http://127.0.0.1:$FAULT_PORT
start_viewer "$work/debug.txt"

# the web setups' download folders made since the scenario began; a run the
# watch ended leaves its own, which go with the scenario
kws_before=$(ls -d "$(prefix_temp)"/KWS_* 2>/dev/null)
new_kws() { comm -13 <(printf '%s\n' "$kws_before") <(ls -d "$(prefix_temp)"/KWS_* 2>/dev/null); }
WEB_TRAP_EXTRA='new_kws | while read -r d; do rm -rf "$d"; done'
# the largest the download's file has been, polled while the run lasts
most=0
note_size() {
  local n d
  n=$(new_kws | while read -r d; do stat -c %s "$d"/FullSetup.exe* 2>/dev/null; done | sort -n | tail -n 1)
  [ -n "$n" ] && [ "$n" -gt "$most" ] && most=$n
  return 0
}

# mode  exit code  text of the debug line (empty: the setup runs)
cases=(
  "flood   1612 Full.exe --- Download too large (more than $room bytes)"
  "overrun 7"
)
for c in "${cases[@]}"; do
  read -r mode code text <<<"$c"
  rm -f "$rec"
  most=0
  make_web_setup "$work/web/$mode.exe" "$base/$mode" "$work/srv/Full.exe"
  "$WINE" "$build/kwinctl.exe" run-watched --limit 40000 "$(winpath "$work/web/$mode.exe")" /hide \
    >"$work/$mode.txt" 2>/dev/null &
  runner=$!
  while kill -0 "$runner" 2>/dev/null; do note_size; sleep 0.1; done
  wait "$runner"
  got=$(tr -d '\r' <"$work/$mode.txt" | sed -n 's/^exit=//p')
  echo "$mode: exit=$got, the download's file at most $most bytes (offer $offer)"
  [ "$most" -le "$offer" ] || fail "$mode: the download's file grew to $most bytes, past the offered $offer"
  [ "$got" = "$code" ] || fail "$mode: exit code '$got', expected $code"
  if [ -n "$text" ]; then
    grep -qF -- "$text" "$work/debug.txt" || fail "$mode: no debug line '$text'"
    [ ! -f "$rec" ] || fail "$mode: the engine ran"
  else
    [ -f "$rec" ] || fail "$mode: the engine did not run"
  fi
  [ -z "$(temp_leftovers Full.exe)" ] || fail "$mode: left behind: $(temp_leftovers Full.exe)"
done

kill "$VIEWER_PID" 2>/dev/null
echo PASS
