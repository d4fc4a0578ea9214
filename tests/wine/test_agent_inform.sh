#!/usr/bin/env bash
# Inform offers, written with kelpix-pack publish and inform: a scrambled RTF
# text is shown formatted in the rich-text page (screenshot kept as an
# artifact) and marks the version as seen; the link opens only when the page's
# button is clicked (a stand-in browser registered for http records it); an
# empty text shows no page and opens nothing, and is not counted as shown;
# a link to a local program is refused and nothing counts as shown; an inform
# file that is a script, linked from the agent's folder, is never written
# there, never started and never opened.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir
handler='HKLM\Software\Classes\http\shell\open\command'
# the prefix's own handler comes back when the scenario ends
WEB_TRAP_EXTRA+='; "$WINE" reg add "$handler" /ve /f /d "\"C:\\windows\\system32\\winebrowser.exe\" \"%1\"" >/dev/null 2>&1'

pub=$work/pub inst=$work/inst
mkdir -p "$pub"
PROBE_INTERVAL=-1 install_product "$inst" "$(winpath "$pub")"
cat >>"$inst/Product.original" <<'ORIG'
s34=Test Product News
s35=Get it
ORIG

# the stand-in browser: the test engine, recording its command line
cp "$build/testengine.exe" "$work/browser.exe"
"$WINE" reg add "$handler" /ve /f \
  /d "\"$(winpath "$work/browser.exe")\" /record=$(winpath "$work/browser.txt") %1" >/dev/null \
  || fail "no http handler registered"

# offer VERSION STAMP TEXTFILE LINK [--scrambled]
offer() {
  local version=$1 stamp=$2 textfile=$3 link=$4
  shift 4
  pack inform --package "$(pack_path "$inst/Agent.exe")" --text-file "$(pack_path "$textfile")" \
    -o "$(pack_path "$pub/News.txt")" "$@" || fail "kelpix-pack inform"
  pack publish --url "$(winpath "$pub")" --inform "$(pack_path "$pub/News.txt")" --link "$link" \
    --version "$version" --stamp "$stamp" -o "$(pack_path "$pub/Product.info")" || fail "kelpix-pack publish"
}
informs() { local n; n=$(grep -c 'PerformAutoInform() - END' "$(agent_home "$inst")/X_Agent.log" 2>/dev/null); echo "${n:-0}"; }
more_than() { [ "$(informs)" -gt "$1" ]; }
probe_inform() {
  local before; before=$(informs)
  agent_ctl send --agent Agent.exe 31 0 >/dev/null
  wait_for 40 more_than "$before" || { agent_log "$inst" | tail -n 20; fail "no inform offer handled"; }
}

"$WINE" "$inst/Agent.exe"
wait_for 30 agent_runs || fail "no agent"

printf '%s' '{\rtf1\ansi{\fonttbl{\f0\fswiss Arial;}}\f0\fs24 {\b Version 1.5 is out}\par\par It starts {\i faster} and {\b\i reads} more files.\par}' >"$work/news.rtf"
offer 150 3 "$work/news.rtf" "https://example.com/news" --scrambled
head -c 12 "$pub/News.txt" | grep -q 'Scrambled=01' || fail "inform file not scrambled"
agent_ctl send --agent Agent.exe 31 0 >/dev/null
"$WINE" "$build/kwinctl.exe" shot --class KRichEditBox --out "$artifacts/agent_inform_page.png" --timeout 40000 \
  --delay 1000 || fail "no inform page"
"$WINE" "$build/kwinctl.exe" send --class KRichEditBox --msg 16 >/dev/null 2>&1
wait_for 20 grep -q 'PerformAutoInform() - END TRUE' "$(agent_home "$inst")/X_Agent.log" || fail "inform page not reported shown"
[ "$(agent_version "$inst")" = 150 ] || fail "version not marked as seen"
[ ! -e "$work/browser.txt" ] || fail "closing the page opened the link"

# the page's button opens the link, as the user who clicks it
printf 'Version 1.55 is out.\r\n' >"$work/short.txt"
offer 155 7 "$work/short.txt" "http://127.0.0.1:9/news"
agent_ctl send --agent Agent.exe 31 0 >/dev/null
"$WINE" "$build/kwinctl.exe" click --class KRichEditBox --timeout 40000 || fail "no inform page to click"
# the handler is a program of its own: under load it may take a while to start
wait_for 60 grep -q 'http://127.0.0.1:9/news' "$work/browser.txt" \
  || { agent_log "$inst" | tail -n 8; fail "the click did not open the link"; }
page_ended() { tail -n 3 "$(agent_home "$inst")/X_Agent.log" | tr -d '\r' | grep -q 'PerformAutoInform() - END TRUE'; }
wait_for 20 page_ended || fail "not reported shown"
[ "$(agent_version "$inst")" = 155 ] || fail "version not marked as seen"

# an empty text with a link: no page, nothing opened, nothing counted as shown
: >"$work/empty.txt"
offer 160 4 "$work/empty.txt" "http://127.0.0.1:9/other"
probe_inform
grep -q 'PerformAutoInform() - END FALSE' <(tail -n 3 "$(agent_home "$inst")/X_Agent.log" | tr -d '\r') || fail "an empty page counted as shown"
[ "$(agent_version "$inst")" = 155 ] || fail "an empty page marked the version"
# (a link opened anyway would show in the browser's count checked below, after more offers)
grep -q 'other' "$work/browser.txt" && fail "a page without text opened its link"

# a link to a local program is refused: nothing opened, nothing shown
offer 170 5 "$work/empty.txt" 'C:\windows\system32\notepad.exe'
probe_inform
grep -q 'Inform link refused: C:\\windows\\system32\\notepad.exe' "$(agent_home "$inst")/X_Agent.log" || fail "no refusal logged"
grep -q 'PerformAutoInform() - END FALSE' <(tail -n 3 "$(agent_home "$inst")/X_Agent.log" | tr -d '\r') || fail "a refused link counted as shown"
[ "$(agent_version "$inst")" = 155 ] || fail "a refused link marked the version"
[ "$(grep -c cmdline= "$work/browser.txt")" = 1 ] || fail "the browser was started again"

# a hostile offer: the inform file is a script whose last line is a valid
# token line, named News.cmd, and the link points at it in the agent's folder
pack inform --package "$(pack_path "$inst/Agent.exe")" --text-file "$(pack_path "$work/empty.txt")" \
  -o "$(pack_path "$work/inform.txt")" || fail "kelpix-pack inform"
marker=$work/script-ran.txt
{ printf 'echo ran>"%s"\r\n' "$(winpath "$marker")"; cat "$work/inform.txt"; } >"$pub/News.cmd"
pack publish --url "$(winpath "$pub")" --inform "$(pack_path "$pub/News.cmd")" --link "$(winpath "$inst")\News.cmd" \
  --version 180 --stamp 6 -o "$(pack_path "$pub/Product.info")" || fail "kelpix-pack publish"
probe_inform
grep -q 'Inform link refused: .*\\News.cmd' "$(agent_home "$inst")/X_Agent.log" || fail "the link to the script was not refused"
grep -q 'PerformAutoInform() - END FALSE' <(tail -n 3 "$(agent_home "$inst")/X_Agent.log" | tr -d '\r') || fail "the script counted as shown"
[ ! -e "$inst/News.cmd" ] || fail "the inform file was written into the product's folder"
[ ! -e "$marker" ] || fail "the inform file was started"
[ "$(grep -c cmdline= "$work/browser.txt")" = 1 ] || fail "something was opened"

agent_ctl stop --agent Agent.exe 0 >/dev/null
echo PASS
