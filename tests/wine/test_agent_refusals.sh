#!/usr/bin/env bash
# Offers the agent turns down, and questions: a ValidVersions list without the
# installed version stops at code 4, a size that does not match at code 5, a
# package with another product's token is refused with a box, a declined download question before any shut-down; "Issue a Message Box"
# asks again for as long as the product runs, then the update goes on.
# The offers come from a local folder.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

pub=$work/pub inst=$work/inst
mkdir -p "$pub"
PROBE_INTERVAL=-1 install_product "$inst" "$(winpath "$pub")"
cat >>"$inst/Product.original" <<'ORIG'
s11=Download the update of PROG_NAME?
s15=Please close PROG_NAME.
ORIG
make_update "$pub/Update.exe" "$work/record.txt"
size=$(stat -c %s "$pub/Update.exe")
running="RunningProcess=$(winpath "$inst/Product.exe")"

"$WINE" "$inst/Product.exe" --ready "$(winpath "$work/product.txt")" &
wait_for 20 test -s "$work/product.txt" || fail "the product did not start"
"$WINE" "$inst/Agent.exe"
wait_for 30 agent_runs || fail "no agent"

probes() { local n; n=$(grep -c 'GetOkToPerformAU = ' "$(agent_home "$inst")/X_Agent.log" 2>/dev/null); echo "${n:-0}"; }
more_than() { [ "$(probes)" -gt "$1" ]; }
# probe: asks for a check and waits for its decision line
probe() {
  local before; before=$(probes)
  agent_ctl send --agent Agent.exe 31 0 >/dev/null
  wait_for 30 more_than "$before" || { agent_log "$inst" | tail -n 20; fail "no probe"; }
}

publish "$pub" "$(winpath "$pub")" 200 11 "ValidVersions=99,101" "$running"
probe
grep -q 'GetOkToPerformAU = 4 - "Valid for version" mismatch' "$(agent_home "$inst")/X_Agent.log" || fail "ValidVersions not refused"

publish "$pub" "$(winpath "$pub")" 200 12 "ValidVersions=99,100" "$running"
sed -i "s/^SizeOfUpdateFile=.*/SizeOfUpdateFile=$((size + 500))/" "$pub/Product.info"
probe
grep -q 'GetOkToPerformAU = 5 - Download file size error' "$(agent_home "$inst")/X_Agent.log" || fail "size not refused"
grep -q "  InfoSize=$((size + 500))" "$(agent_home "$inst")/X_Agent.log" || fail "no size line"
grep -q "  HttpSize=$size" "$(agent_home "$inst")/X_Agent.log" || fail "no actual size line"

# a package of another product (its token): refused with a box, removed, nothing run
make_update "$work/Other.exe" "$work/other.txt" another-product
cp "$pub/Update.exe" "$work/Update.good.exe"
cp "$work/Other.exe" "$pub/Update.exe"
publish "$pub" "$(winpath "$pub")" 200 15 "$running" "ShutDownMethod=Using WM_CLOSE"
"$WINE" "$build/kwinctl.exe" answer-box --timeout 30000 --out "$(winpath "$work/token.txt")" --key RETURN &
box=$!
probe
wait "$box" || fail "no box for a bad token"
grep -q 'Bad Secret Token!' "$work/token.txt" || fail "token box: $(cat "$work/token.txt")"
wait_for 20 grep -q 'PerformAutoUpdate() - END    Result=FALSE' "$(agent_home "$inst")/X_Agent.log" || fail "a bad token went on"
[ ! -e "$inst/Update.exe" ] && [ ! -e "$work/other.txt" ] || fail "the other product's package was kept or run"
product_runs || fail "the product was closed for a bad token"
cp "$work/Update.good.exe" "$pub/Update.exe"

# declined: nothing is downloaded or shut down
publish "$pub" "$(winpath "$pub")" 200 13 "$running" "RequestConfirmationBeforeDownload=1" \
  "ShutDownMethod=Using WM_CLOSE" "ProgramName=Test Product"
"$WINE" "$build/kwinctl.exe" answer-box --timeout 30000 --out "$(winpath "$work/q.txt")" --key N &
box=$!
probe
wait "$box" || fail "no download question"
grep -q 'Download the update of Test Product?' "$work/q.txt" || fail "question text: $(cat "$work/q.txt")"
results_false() { [ "$(grep -c 'PerformAutoUpdate() - END    Result=FALSE' "$(agent_home "$inst")/X_Agent.log")" = 2 ]; }
wait_for 20 results_false || fail "declined update went on"
! grep -q 'Shut Down Process() - START' "$(agent_home "$inst")/X_Agent.log" || fail "shut-down after a declined question"
[ ! -e "$inst/Update.exe" ] || fail "downloaded after a declined question"
product_runs || fail "the product was closed"

# "Issue a Message Box": the request comes back while the product runs (one
# that ignores WM_CLOSE); once it has ended, the update goes on
"$WINE" "$build/kwinctl.exe" send --class KTAppMain --msg 16 >/dev/null 2>&1
wait_for 20 product_gone || fail "the product did not end"
"$WINE" "$inst/Product.exe" --ignore-close --ready "$(winpath "$work/product2.txt")" &
product_pid=$!
wait_for 20 test -s "$work/product2.txt" || fail "the product did not start again"
publish "$pub" "$(winpath "$pub")" 200 14 "$running" "ShutDownMethod=Issue a Message Box"
probe
for n in 1 2; do
  "$WINE" "$build/kwinctl.exe" answer-box --timeout 30000 --out "$(winpath "$work/b$n.txt")" --key RETURN \
    || fail "close request $n did not come"
  grep -q 'Please close Product.exe.' "$work/b$n.txt" || fail "close request text: $(cat "$work/b$n.txt")"
done
"$WINE" "$build/kwinctl.exe" shot --class KMsgBox --out "$artifacts/agent_close_request.png" --timeout 30000 \
  || fail "close request 3 did not come"
kill "$product_pid"
wait "$product_pid" 2>/dev/null
"$WINE" "$build/kwinctl.exe" answer-box --timeout 30000 --key RETURN || fail "close request 3 not answered"
wait_for 60 grep -q 'PerformAutoUpdate() - END    Result=TRUE' "$(agent_home "$inst")/X_Agent.log" || fail "no update after the product ended"
[ "$(ini_value "$inst/Product.original" VersionOriginal)" = 200 ] || fail "VersionOriginal not written"

agent_ctl stop --agent Agent.exe 0 >/dev/null
echo PASS
