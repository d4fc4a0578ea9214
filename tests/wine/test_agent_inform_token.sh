#!/usr/bin/env bash
# An inform file carries the product's update token. One written with another
# product's token, plain or scrambled, and one with no token line at all are
# not shown: the agent says "Bad Secret Token!", shows no inform page and does
# not mark the version as seen. The same text with the product's token is
# shown and marks it. The offers come from a local folder.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

pub=$work/pub inst=$work/inst
mkdir -p "$pub"
PROBE_INTERVAL=-1 install_product "$inst" "$(winpath "$pub")"
printf 's34=Test Product News\ns35=Get it\n' >>"$inst/Product.original"
printf 'Version 1.5 is out.\r\n' >"$work/news.txt"

"$WINE" "$inst/Agent.exe"
wait_for 30 agent_runs || fail "no agent"

informs() { local n; n=$(grep -c 'PerformAutoInform() - END' "$(agent_home "$inst")/X_Agent.log" 2>/dev/null); echo "${n:-0}"; }
more_than() { [ "$(informs)" -gt "$1" ]; }
last_inform() { agent_log "$inst" | grep 'PerformAutoInform() - END' | tail -n 1; }
# offer VERSION STAMP FILE: publishes FILE as the inform file
offer() {
  cp "$3" "$pub/News.txt"
  pack publish --url "$(winpath "$pub")" --inform "$(pack_path "$pub/News.txt")" --link "https://example.com/news" \
    --version "$1" --stamp "$2" -o "$(pack_path "$pub/Product.info")" || fail "kelpix-pack publish"
}
# refused WHAT VERSION STAMP FILE: the offer ends with the token box and nothing shown
refused() {
  local what=$1 before
  offer "$2" "$3" "$4"
  before=$(informs)
  rm -f "$work/box.txt"
  "$WINE" "$build/kwinctl.exe" answer-box --timeout 40000 --out "$(winpath "$work/box.txt")" --key RETURN &
  local box=$!
  agent_ctl send --agent Agent.exe 31 0 | grep -q '^result=' || fail "$what: check request not answered"
  # a page shown would hold the agent until closed: the end of the offer comes only without one
  wait_for 40 more_than "$before" || { agent_log "$inst" | tail -n 20; fail "$what: the offer did not end"; }
  wait "$box" || fail "$what: no box"
  grep -q 'Bad Secret Token!' "$work/box.txt" || fail "$what: box $(cat "$work/box.txt")"
  last_inform | grep -q 'END FALSE' || fail "$what: counted as shown"
  [ "$(agent_version "$inst")" = 100 ] || fail "$what: the version was marked as seen"
  echo "refused: $what"
}

pack inform --token another-product --text-file "$(pack_path "$work/news.txt")" -o "$(pack_path "$work/other.txt")" \
  || fail "kelpix-pack inform"
pack inform --token another-product --text-file "$(pack_path "$work/news.txt")" --scrambled \
  -o "$(pack_path "$work/other-scrambled.txt")" || fail "kelpix-pack inform"
pack inform --package "$(pack_path "$inst/Agent.exe")" --text-file "$(pack_path "$work/news.txt")" \
  -o "$(pack_path "$work/right.txt")" || fail "kelpix-pack inform"
cmp -s "$work/other.txt" "$work/right.txt" && fail "the two tokens made the same inform file"

refused "another product's token" 150 3 "$work/other.txt"
refused "another product's token, scrambled" 150 4 "$work/other-scrambled.txt"
refused "no token line" 150 5 "$work/news.txt"

# --- the product's own token: the page is shown and the version marked -----------------------
offer 150 6 "$work/right.txt"
before=$(informs)
agent_ctl send --agent Agent.exe 31 0 | grep -q '^result=' || fail "right token: check request not answered"
"$WINE" "$build/kwinctl.exe" shot --class KRichEditBox --out "$(winpath "$artifacts/agent_inform_token.png")" \
  --timeout 40000 --delay 500 || fail "right token: no inform page"
"$WINE" "$build/kwinctl.exe" send --class KRichEditBox --msg 16 >/dev/null 2>&1
wait_for 20 more_than "$before" || fail "right token: the page did not end"
last_inform | grep -q 'END TRUE' || fail "right token: not reported shown"
[ "$(agent_version "$inst")" = 150 ] || fail "right token: the version was not marked"

agent_ctl stop --agent Agent.exe 0 >/dev/null
echo PASS
