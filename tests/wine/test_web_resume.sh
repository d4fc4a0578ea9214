#!/usr/bin/env bash
# A web setup whose full setup is cut short goes on from the bytes it has
# (Range with If-Range), and ends well whatever the server does with the
# range; the fault server counts the bytes it sent. The size of the full
# setup can be raised with KELPIX_RESUME_MB (the figures for a large file).
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
source "$(dirname "$0")/web_lib.sh"
web_workdir

rec=$work/rec.txt
mb=${KELPIX_RESUME_MB:-6}
mkdir -p "$work/srv" "$work/web" "$work/files"
head -c $((mb * 1024 * 1024)) /dev/urandom >"$work/files/data.bin"
make_full_setup "$work/srv/Full.exe" "$work/files" "/record=$(winpath "$rec") /exit=7" sharedtoken --store
size=$(stat -c %s "$work/srv/Full.exe")
start_faultserver "$work/srv"
base=http://127.0.0.1:$FAULT_PORT
start_viewer "$work/debug.txt"

# sent PATH: the body bytes the server sent for PATH, all answers together
sent() { awk -v p="$1" '$1 == p { n += $3 } END { print n + 0 }' "$FAULT_LOG.bytes" 2>/dev/null; }
# answers PATH: the statuses of its answers in order, "200 206"
answers() { awk -v p="$1" '$1 == p { printf "%s%s", s, $2; s = " " }' "$FAULT_LOG.bytes" 2>/dev/null; }

# mode  what the server does with the try after the cut  statuses  most bytes sent, in tenths of the file
cases=(
  "cut      206: the rest, the ETag holds                   200,206      11"
  "cutlm    206: the rest, Last-Modified holds              200,206      11"
  "cutmore  206: half of the rest, and so on, three times   200,206,206,206  0"
  "norange  200: ranges ignored, the whole file again       200,200      16"
  "changed  200: the ETag changed, the whole file again     200,200      16"
)
[ -n "${KELPIX_RESUME_ONLY_DOWN:-}" ] && cases=()
for c in "${cases[@]}"; do
  read -r mode _ <<<"$c"
  want=$(awk '{ print $(NF - 1) }' <<<"$c")
  tenths=$(awk '{ print $NF }' <<<"$c")
  rm -f "$rec"
  make_web_setup "$work/web/$mode.exe" "$base/$mode" "$work/srv/Full.exe"
  if [ "$mode" = cutmore ]; then
    # three more tries leave an eighth of the file: the download fails, and cleanly
    run_expect "$mode" 1612 "$work/web/$mode.exe" /hide
    [ ! -f "$rec" ] || fail "$mode: the engine ran"
  else
    run_expect "$mode" 7 "$work/web/$mode.exe" /hide
    [ -f "$rec" ] || fail "$mode: the engine did not run"
    bytes=$(sent "/$mode/Full.exe")
    [ "$bytes" -le $((size * tenths / 10)) ] || fail "$mode: the server sent $bytes bytes for a file of $size"
  fi
  got=$(answers "/$mode/Full.exe")
  [ "$got" = "${want//,/ }" ] || fail "$mode: the server answered $got, expected ${want//,/ }"
  [ -z "$(temp_leftovers Full.exe)" ] || fail "$mode: left behind: $(temp_leftovers Full.exe)"
  echo "resume $mode: answers $got, $(sent "/$mode/Full.exe") bytes sent for $size"
done
[ ${#cases[@]} -eq 0 ] || grep -q "asked for Full.exe from byte" "$work/debug.txt" || fail "the tries are not in the debug output"

# the server goes away after the cut and comes back while the stub waits:
# the tries go on until it answers again
rm -f "$rec" "$work/srv/Full.exe.up"
make_web_setup "$work/web/Down.exe" "$base/cutdown" "$work/srv/Full.exe"
run_expect cutdown 7 "$work/web/Down.exe" /hide &
runner=$!
cut_seen() { [ "$(answers /cutdown/Full.exe)" = 200 ]; }
wait_for 60 cut_seen || fail "cutdown: the first answer did not come"
sleep 4   # the first try after the cut (2 s) finds nothing listening
touch "$work/srv/Full.exe.up"
wait "$runner" || { grep -a "HTTP\|InternetOpenUrl" "$work/debug.txt" | tail -n 12; fail "cutdown: the run did not end well"; }
[ -f "$rec" ] || fail "cutdown: the engine did not run"
[ "$(answers /cutdown/Full.exe)" = "200 206" ] || fail "cutdown: answers $(answers /cutdown/Full.exe)"
echo "resume after a server restart: $(sent /cutdown/Full.exe) bytes sent for $size"
echo "PASS"
