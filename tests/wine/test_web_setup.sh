#!/usr/bin/env bash
# A web setup over HTTP: downloads its full setup from nginx, checks the token,
# runs the engine and removes the download; uses a copy lying next to it
# without a prompt or a connection, unless its web record forbids that; and
# refuses a wrong token and an error page, leaving nothing behind.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
source "$(dirname "$0")/web_lib.sh"
web_workdir

rec=$work/rec.txt
mkdir -p "$work/www" "$work/web" "$work/files"
echo "payload" >"$work/files/readme.txt"
make_full_setup "$work/www/Full.exe" "$work/files" "/record=$(winpath "$rec") /exit=7" sharedtoken
start_nginx "$work/www"
url=http://127.0.0.1:$NGINX_PORT
start_viewer "$work/debug.txt"

# --- download over HTTP, the engine runs, the download is removed ---------------------
make_web_setup "$work/web/WebSetup.exe" "$url" "$work/www/Full.exe"
pack list "$(pack_path "$work/web/WebSetup.exe")" | grep -q "web setup 1" || fail "list shows no web setup"
before=$(setup_folders)
run_expect http-download 7 "$work/web/WebSetup.exe" /hide
grep -q '^cmdline=.*Engine.exe" /TH_ID=_[0-9]* /OriginExe="[^"]*" /record=[^ ]* /exit=7 /hide.$' "$rec" \
  || fail "the engine did not run with the stub's arguments (after the package's)"
[ -z "$(temp_leftovers Full.exe)" ] || fail "download left behind: $(temp_leftovers Full.exe)"
no_new_setup_folder "$before" || fail "temporary folder left behind"
grep -q 'Web setup runs .*KWS_[0-9]*.FullSetup.exe (downloaded)' "$work/debug.txt" || fail "no download noted in the debug output"

# --- a copy next to the web setup: no question, no connection, kept afterwards ------------
# the address leads nowhere and the web setup asks before downloading: neither matters
rm -f "$rec"
make_web_setup "$work/web/Local.exe" "http://127.0.0.1:9/nothing" "$work/www/Full.exe" --ask-download
cp "$work/www/Full.exe" "$work/web/Full.exe"
run_expect local-copy 7 "$work/web/Local.exe"
[ -f "$rec" ] || fail "the engine did not run from the local copy"
[ -f "$work/web/Full.exe" ] || fail "the local copy was deleted"
grep -q 'Web setup runs .*\\KWS_[0-9]*\\FullSetup.exe (local copy .*\\web\\Full.exe)' "$work/debug.txt" \
  || fail "local copy not copied into a private folder and run from there"
[ -z "$(temp_leftovers Full.exe)" ] || fail "local copy: private copy left behind: $(temp_leftovers Full.exe)"

# --- web record item 2 "1": the copy next to it is ignored, the download runs -----------
rm -f "$rec"
make_web_setup "$work/web/NoLocal.exe" "$url" "$work/www/Full.exe" --web-no-local
run_expect no-local 7 "$work/web/NoLocal.exe" /hide
[ -f "$rec" ] || fail "no-local: the engine did not run"
[ "$(grep -c 'Web setup runs .*KWS_[0-9]*.FullSetup.exe (downloaded)' "$work/debug.txt")" -eq 2 ] || fail "no-local: no download"
[ -f "$work/web/Full.exe" ] || fail "no-local: the copy next to the stub was touched"
rm -f "$work/web/Full.exe"

# --- the question before the download: No runs nothing ---------------------------------
rm -f "$rec"
make_web_setup "$work/web/Ask.exe" "$url" "$work/www/Full.exe" --ask-download
"$WINE" "$build/kwinctl.exe" answer-box --timeout 60000 --out "$(winpath "$work/ask.txt")" --key N &
ctl=$!
run_expect ask-no 1602 "$work/web/Ask.exe"
wait "$ctl" || fail "no question before the download"
grep -q "INTERNET DOWNLOAD" "$work/ask.txt" || fail "not the download question: $(cat "$work/ask.txt")"
[ ! -f "$rec" ] && [ -z "$(temp_leftovers Full.exe)" ] || fail "ask-no: something ran or was left"
# with /hide nothing is asked: the download runs (a box would hold the run until its time limit)
run_expect ask-hidden 7 "$work/web/Ask.exe" /hide
[ -f "$rec" ] || fail "ask-hidden: the engine did not run"

# --- files in the shared temp folder are not the web setup's ---------------------------
# the download goes to a private folder of the run under a name of the stub's:
# a Full.exe or Full.exe.<digits> that somebody left in the temp folder is never
# run, replaced or removed
temp=$(prefix_temp)
cp "$work/www/Full.exe" "$temp/Full.exe"
echo old >"$temp/Full.exe.12345"
rm -f "$rec"
make_web_setup "$work/web/Gone.exe" "$url/missing" "$work/www/Full.exe"
run_expect planted-target 1612 "$work/web/Gone.exe" /hide
[ ! -f "$rec" ] || fail "a file in the temp folder was run after a failed download"
run_expect planted-temp 7 "$work/web/WebSetup.exe" /hide
cmp -s "$work/www/Full.exe" "$temp/Full.exe" && [ "$(cat "$temp/Full.exe.12345")" = old ] \
  || fail "files of somebody else's in the temp folder were touched"
rm -f "$temp/Full.exe" "$temp/Full.exe.12345"
[ -z "$(temp_leftovers Full.exe)" ] || fail "private folder left behind: $(temp_leftovers Full.exe)"

# --- two runs at once: each checks and runs its own download -------------------------------
# the engines stay until both run, so the second run downloads while the first
# one's setup runs; with a shared download name one would replace or delete the other's
mkdir -p "$work/www/slow"
srec=$work/slow-rec.txt
rm -f "$srec" "$work/release"
make_full_setup "$work/www/slow/Full.exe" "$work/files" \
  "/record=$(winpath "$srec") /hold-until=$(winpath "$work/release") /exit=7" sharedtoken
# (two web setups of the product: a second start of the same file only finds the first)
make_web_setup "$work/web/Slow1.exe" "$url/slow" "$work/www/slow/Full.exe"
cp "$work/web/Slow1.exe" "$work/web/Slow2.exe"
run_expect both-1 7 "$work/web/Slow1.exe" /hide &
first=$!
wait_for 30 test -s "$srec" || fail "two runs: the first engine did not start"
run_expect both-2 7 "$work/web/Slow2.exe" /hide &
second=$!
two_engines() { [ "$(grep -c '^cmdline=' "$srec")" -ge 2 ]; }
wait_for 60 two_engines || fail "two runs: the second engine did not start while the first one ran"
touch "$work/release"
wait "$first" || fail "two runs: the first run failed"
wait "$second" || fail "two runs: the second run failed"
[ "$(grep -c '^cmdline=' "$srec")" = 2 ] || fail "two runs: $(grep -c '^cmdline=' "$srec") engines ran"
[ -z "$(temp_leftovers Full.exe)" ] || fail "two runs: left behind: $(temp_leftovers Full.exe)"

# --- a wrong token: "Bad Secret Token!", nothing runs, nothing is left -------------------
rm -f "$rec"
mkdir -p "$work/www/wrong"
make_full_setup "$work/www/wrong/Full.exe" "$work/files2" "/record=$(winpath "$rec") /exit=7" othertoken
make_web_setup "$work/web/Wrong.exe" "$url/wrong" "$work/www/Full.exe"
run_with_box wrong-token "$work/box.txt" "$work/web/Wrong.exe"
grep -q "Bad Secret Token!" "$work/box.txt" || fail "wrong token: $(cat "$work/box.txt")"
run_expect wrong-token-hidden 1620 "$work/web/Wrong.exe" /hide
[ ! -f "$rec" ] && [ -z "$(temp_leftovers Full.exe)" ] || fail "wrong token: something ran or was left"

# --- an HTML page instead of the file: the 404 report ---------------------------------------
mkdir -p "$work/www/page"
printf '<html>\n<head>\n<title>Moved</title>\n</head><body>gone</body></html>\n' >"$work/www/page/Full.exe"
make_web_setup "$work/web/Page.exe" "$url/page" "$work/www/Full.exe"
run_with_box error-page "$work/box.txt" "$work/web/Page.exe"
grep -q "404 File Not Found" "$work/box.txt" && grep -q "URL:  $url/page/Full.exe" "$work/box.txt" \
  || fail "error page: $(cat "$work/box.txt")"
[ ! -f "$rec" ] && [ -z "$(temp_leftovers Full.exe)" ] || fail "error page: something ran or was left"

# --- the web stub's auto-update copy: cut at its logical end, stamp cleared ----------------
# bytes behind the logical end (as a signature would be) are not copied
rm -f "$rec"
mkdir -p "$work/www/agent"
make_full_setup "$work/www/agent/Full.exe" "$work/files3" "/record=$(winpath "$rec") /list-folder /exit=7" sharedtoken
make_web_setup "$work/web/Agent.exe" "$url/agent" "$work/www/agent/Full.exe" --create-agent --unpinned-updates --agent Updater.exe
logical=$(stat -c %s "$work/web/Agent.exe")
head -c 3000 /dev/urandom >>"$work/web/Agent.exe"
run_expect agent-copy 7 "$work/web/Agent.exe" /hide
tr -d "\r" <"$rec" | grep -qx "file=Updater.exe $logical" || fail "auto-update copy: $(grep '^file=' "$rec")"

kill "$VIEWER_PID" 2>/dev/null
echo PASS
