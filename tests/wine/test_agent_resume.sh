#!/usr/bin/env bash
# The agent's update download, cut short, goes on from the bytes it has:
# the first transfer is cut at half and the server then refuses connections;
# the agent is stopped while it waits to try again. Its partial download
# stays in its own folder, and the next run, once the server is back, asks
# for the rest only (Range with If-Range) and installs the update. The server
# sends the file about once.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

srv=$work/srv inst=$work/inst
mkdir -p "$srv" "$work/updatefiles"
head -c $((4 * 1024 * 1024)) /dev/urandom >"$work/updatefiles/data.bin"
make_update "$srv/Update.exe" "$work/record.txt"
size=$(stat -c %s "$srv/Update.exe")
start_faultserver "$srv"
base=http://127.0.0.1:$FAULT_PORT
install_product "$inst" "$base/ok"
publish "$srv" "$base/cutdown" 200 7
start_viewer "$work/debug.txt"
answers() { awk -v p="$1" '$1 == p { printf "%s%s", s, $2; s = " " }' "$FAULT_LOG.bytes" 2>/dev/null; }
sent() { awk -v p="$1" '$1 == p { n += $3 } END { print n + 0 }' "$FAULT_LOG.bytes" 2>/dev/null; }
partial=$(agent_home "$inst")/Partial/Update.exe

"$WINE" "$inst/Agent.exe" /DELAY=0
# the size query (one byte, 206), then the transfer, cut at half
cut() { [ "$(answers /cutdown/Update.exe)" = "206 200" ]; }
wait_for 60 cut || { agent_log "$inst" | tail -n 20; fail "the update's transfer did not start: $(answers /cutdown/Update.exe)"; }
waiting() { grep -aq "Update.exe --- .*another try in" "$work/debug.txt"; }
wait_for 30 waiting || { grep -a HTTP "$work/debug.txt" | tail; fail "the agent does not wait to try again"; }
agent_ctl stop --agent Agent.exe 0 >/dev/null
wait_for 30 agent_gone || fail "the agent did not end while it waited"
[ -s "$partial" ] && [ -s "$partial.record" ] || { ls -la "$(dirname "$partial")"; fail "no partial download was kept"; }
kept=$(stat -c %s "$partial")
[ "$kept" -gt 0 ] && [ "$kept" -lt "$size" ] || fail "the partial download holds $kept bytes of $size"
[ ! -f "$work/record.txt" ] || fail "an update ran from a partial download"
st=$("$WINE" "$build/kagentctl.exe" state --agent Agent.exe --product "$(winpath "$inst")" | tr -d '\r')
grep -qx "partial=$kept of $size" <<<"$st" || fail "kagentctl state does not show the partial download: $st"
echo "cut: $kept of $size bytes kept in the agent's folder"

# the server is back and the descriptor, with a new stamp, still offers the
# same file: the next run goes on from the kept bytes
touch "$srv/Update.exe.up"
publish "$srv" "$base/cutdown" 200 8
"$WINE" "$inst/Agent.exe" /DELAY=0
wait_for 90 test -s "$work/record.txt" || { agent_log "$inst" | tail -n 30; grep -a HTTP "$work/debug.txt" | tail; fail "the update did not run after the server came back"; }
got=$(answers /cutdown/Update.exe)
# a size query and the rest: nothing sent twice
[[ "$got" == "206 200 206 206" ]] || fail "the server answered $got"
grep -aq "asked for Update.exe from byte $kept, the server answered 206" "$work/debug.txt" \
  || { grep -a "HTTP" "$work/debug.txt" | tail; fail "the rest was not asked for from byte $kept"; }
bytes=$(sent /cutdown/Update.exe)
[ "$bytes" -le $((size * 11 / 10)) ] || fail "the server sent $bytes bytes for a file of $size"
[ ! -e "$partial" ] && [ ! -e "$partial.record" ] || fail "the partial download was left after the update"
agent_ctl stop --agent Agent.exe 0 >/dev/null
wait_for 30 agent_gone || true
echo "resumed: answers $got, $bytes bytes sent for $size"
echo PASS
