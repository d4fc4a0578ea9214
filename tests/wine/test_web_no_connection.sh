#!/usr/bin/env bash
# A web setup whose download address answers nothing: a port on 127.0.0.1
# that is bound but not listening, so every connection to it is refused.
# That is no Internet connection: with /hide the run ends with 12029 and shows
# nothing; in the foreground the error box says so and names the address. No
# engine runs and no download folder is left.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
source "$(dirname "$0")/web_lib.sh"
web_workdir

rec=$work/rec.txt
mkdir -p "$work/www" "$work/web" "$work/files"
echo "payload" >"$work/files/readme.txt"
make_full_setup "$work/www/Full.exe" "$work/files" "/record=$(winpath "$rec") /exit=7" sharedtoken

# the port is held for the whole scenario, so nothing else can start listening on it
portfile=$work/closed.port
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
open(sys.argv[1] + ".tmp", "w").write(str(s.getsockname()[1]))
import os; os.rename(sys.argv[1] + ".tmp", sys.argv[1])
time.sleep(600)
' "$portfile" &
WEB_PIDS+=("$!")
wait_for 10 test -s "$portfile" || fail "could not hold a closed port"
port=$(cat "$portfile")
port_answers "$port" && fail "port $port answers although nothing listens"
url=http://127.0.0.1:$port/product
make_web_setup "$work/web/WebSetup.exe" "$url" "$work/www/Full.exe" --web-no-local
start_viewer "$work/debug.txt"

# --- hidden: no box, exit code 12029 ---------------------------------------------------------
"$WINE" "$build/kwinctl.exe" answer-box --timeout 60000 --out "$(winpath "$work/hidden-box.txt")" --key RETURN &
ctl=$!
run_expect "refused connection (hidden)" 12029 "$work/web/WebSetup.exe" /hide
kill "$ctl" 2>/dev/null
wait "$ctl" 2>/dev/null
[ -s "$work/hidden-box.txt" ] && fail "hidden run showed a box: $(cat "$work/hidden-box.txt")"
[ ! -f "$rec" ] || fail "hidden run: an engine ran"
[ -z "$(temp_leftovers Full.exe)" ] || fail "hidden run: left behind: $(temp_leftovers Full.exe)"

# --- in the foreground: the no-connection box, then 12029 ------------------------------------
"$WINE" "$build/kwinctl.exe" answer-box --timeout 60000 --out "$(winpath "$work/box.txt")" --key RETURN \
  --shot "$(winpath "$artifacts/web-no-connection-box.png")" &
ctl=$!
run_expect "refused connection" 12029 "$work/web/WebSetup.exe"
wait "$ctl" || fail "no box for a refused connection"
box=$(tr -d '\r' <"$work/box.txt")
echo "$box"
grep -q '^title=Error$' <<<"$box" || fail "not an error box"
grep -q 'No valid Internet Connection.' <<<"$box" || fail "the box does not say that there is no connection"
grep -q 'Can not Download File!' <<<"$box" || fail "the box does not say that the file cannot be downloaded"
grep -qF "$url/Full.exe" <<<"$box" || fail "the box does not name the address"
[ ! -f "$rec" ] || fail "an engine ran"
[ -z "$(temp_leftovers Full.exe)" ] || fail "left behind: $(temp_leftovers Full.exe)"
tr -d '\r' <"$work/debug.txt" | grep 'InternetOpenUrl failed' | head -n 1
kill "$VIEWER_PID" 2>/dev/null
echo PASS
