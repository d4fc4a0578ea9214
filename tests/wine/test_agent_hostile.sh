#!/usr/bin/env bash
# A hostile server and a hostile descriptor against the agent, which runs with
# administrator rights. The update token is no secret (any copy of the agent
# carries it), so the offers here are made with the right token where that
# makes the attack stronger.
#  - NameOfUpdateFile names an installed file (Product.exe, the agent itself)
#    and the server sends no length: the size reads as unknown and the offer is
#    refused; served with a length but another product's token it is refused
#    too; the installed files stay byte for byte as they were.
#  - RunningProcess names a program outside the installed folders (a running
#    copy of the product elsewhere): the update is refused before anything is
#    closed, and that program runs on.
#  - "Issue a Message Box" can be cancelled: the update ends, nothing is run.
#  - A descriptor cut short is not taken: the last whole copy beside the agent
#    stays as it was.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

srv=$work/srv inst=$work/inst other=$work/other
mkdir -p "$srv" "$other"
start_faultserver "$srv"
base=http://127.0.0.1:$FAULT_PORT
PROBE_INTERVAL=-1 install_product "$inst" "$base/ok"
cp "$inst/Product.exe" "$work/Product.orig"
cp "$inst/Agent.exe" "$work/Agent.orig"
installed_intact() {
  cmp -s "$inst/Product.exe" "$work/Product.orig" && cmp -s "$inst/Agent.exe" "$work/Agent.orig"
}

"$WINE" "$inst/Agent.exe"
wait_for 30 agent_runs || fail "no agent"
decisions() { local n; n=$(grep -c 'GetOkToPerformAU = ' "$(agent_home "$inst")/X_Agent.log" 2>/dev/null); echo "${n:-0}"; }
updates() { local n; n=$(grep -c 'PerformAutoUpdate() - END' "$(agent_home "$inst")/X_Agent.log" 2>/dev/null); echo "${n:-0}"; }
more_than() { [ "$("$1")" -gt "$2" ]; }
# probe WHAT: asks for a check and waits for its decision line (and, when the
# offer was taken, for the end of the update)
probe() {
  local before; before=$(decisions)
  local ubefore; ubefore=$(updates)
  agent_ctl send --agent Agent.exe 31 0 | grep -q '^result=' || fail "$1: check request not answered"
  wait_for 40 more_than decisions "$before" || { agent_log "$inst" | tail -n 20; fail "$1: no probe"; }
  if agent_log "$inst" | tail -n 5 | grep -q 'GetOkToPerformAU = 6'; then
    wait_for 60 more_than updates "$ubefore" || { agent_log "$inst" | tail -n 20; fail "$1: update did not end"; }
  fi
}
last_decision() { agent_log "$inst" | grep 'GetOkToPerformAU = ' | tail -n 1; }

# --- an installed file's name, and no length from the server -----------------------------
make_update "$srv/Product.exe" "$work/hostile.txt"
stamp=10
for name in Product.exe Agent.exe; do
  [ "$name" = Agent.exe ] && cp "$srv/Product.exe" "$srv/Agent.exe"
  stamp=$((stamp + 1))
  publish "$srv" "$base/nolength" 200 "$stamp" "NameOfUpdateFile=$name" \
    "SizeOfUpdateFile=$(stat -c %s "$srv/Product.exe")"
  probe "no length ($name)"
  last_decision | grep -q 'GetOkToPerformAU = 5 - Download file size error' || fail "no length ($name): $(last_decision)"
  grep -q '  HttpSize=-1' "$(agent_home "$inst")/X_Agent.log" || fail "no length ($name): unknown size not logged"
  installed_intact || fail "no length ($name): an installed file was changed"
done

# --- an installed file's name, a length, and another product's token ---------------------
make_update "$srv/Product.exe" "$work/hostile.txt" another-product
"$WINE" "$build/kwinctl.exe" answer-box --timeout 40000 --out "$(winpath "$work/token.txt")" --key RETURN &
box=$!
publish "$srv" "$base/ok" 200 3 "NameOfUpdateFile=Product.exe" "SizeOfUpdateFile=$(stat -c %s "$srv/Product.exe")"
probe "wrong token"
wait "$box" || fail "wrong token: no box"
grep -q 'Bad Secret Token!' "$work/token.txt" || fail "wrong token: box $(cat "$work/token.txt")"
installed_intact || fail "wrong token: an installed file was changed"
[ ! -e "$work/hostile.txt" ] || fail "wrong token: the package ran"
[ -z "$(temp_leftovers Product.exe)" ] || fail "wrong token: download left behind: $(temp_leftovers Product.exe)"

# --- RunningProcess outside the installed folders -----------------------------------------
make_update "$srv/Update.exe" "$work/record.txt"
cp "$build/ktestapp.exe" "$other/Other.exe"
"$WINE" "$other/Other.exe" --ready "$(winpath "$work/other.txt")" &
other_pid=$!
wait_for 20 test -s "$work/other.txt" || fail "the outside program did not start"
for method in "Using WM_CLOSE" "Using WM_QUIT" "Using Terminate Process"; do
  stamp=$((stamp + 1))
  publish "$srv" "$base/ok" 200 "$stamp" "RunningProcess=$(winpath "$other/Other.exe")" "ShutDownMethod=$method" \
    "RestartProcess=1"
  probe "outside program ($method)"
  wait_for 20 grep -q 'Update refused: RunningProcess .*Other.exe lies outside the installed folders' "$(agent_home "$inst")/X_Agent.log" \
    || fail "outside program ($method): not refused"
  kill -0 "$other_pid" 2>/dev/null || fail "outside program ($method): it was ended"
  [ ! -e "$work/record.txt" ] || fail "outside program ($method): the update ran"
done
! grep -q 'Shut Down Process() - START' "$(agent_home "$inst")/X_Agent.log" || fail "a shut-down began for an outside program"
kill "$other_pid" 2>/dev/null
wait "$other_pid" 2>/dev/null

# --- "Issue a Message Box" with Cancel -----------------------------------------------------
"$WINE" "$inst/Product.exe" --ready "$(winpath "$work/product.txt")" &
product_pid=$!
wait_for 20 test -s "$work/product.txt" || fail "the product did not start"
cat >>"$inst/Product.original" <<'ORIG'
s15=Please close PROG_NAME.
ORIG
publish "$srv" "$base/ok" 200 5 "RunningProcess=$(winpath "$inst/Product.exe")" "ShutDownMethod=Issue a Message Box"
"$WINE" "$build/kwinctl.exe" answer-box --timeout 40000 --out "$(winpath "$work/close.txt")" --key ESCAPE &
box=$!
probe "cancelled close request"
wait "$box" || fail "no close request"
grep -q 'Please close Product.exe.' "$work/close.txt" || fail "close request: $(cat "$work/close.txt")"
grep -q 'Close request cancelled: the update ends' "$(agent_home "$inst")/X_Agent.log" || fail "cancel did not end the update"
agent_log "$inst" | grep 'PerformAutoUpdate() - END' | tail -n 1 | grep -q 'Result=FALSE' || fail "cancelled update reported done"
[ ! -e "$work/record.txt" ] && product_runs || fail "a cancelled update ran or closed the product"
[ -z "$(temp_leftovers Update.exe)" ] || fail "cancelled update left its download: $(temp_leftovers Update.exe)"
kill "$product_pid" 2>/dev/null
wait "$product_pid" 2>/dev/null

agent_ctl stop --agent Agent.exe 0 >/dev/null
wait_for 20 agent_gone || fail "the agent did not stop"

# --- a descriptor cut short keeps the last whole copy --------------------------------------
inst2=$work/inst2
PROBE_INTERVAL=-1 install_product "$inst2" "$base/short"
publish "$srv" "$base/ok" 300 9
home2=$(agent_home "$inst2")
mkdir -p "$home2"
cp "$srv/Product.info" "$home2/Product.info"
cp "$home2/Product.info" "$work/good.info"
inst=$inst2
"$WINE" "$inst2/Agent.exe"
wait_for 30 agent_runs || fail "no second agent"
[ "$(agent_ctl send --agent Agent.exe 5)" = "result=300" ] || fail "the saved copy was not read: $(agent_ctl send --agent Agent.exe 5)"
probe "cut short"
last_decision | grep -q 'GetOkToPerformAU = 0 - Error downloading .INFO file' || fail "cut short: $(last_decision)"
grep -q "ERROR: .*Download incomplete" "$(agent_home "$inst2")/X_Agent.log" || { agent_log "$inst2" | tail -n 25; fail "cut short: the failure was not logged"; }
cmp -s "$home2/Product.info" "$work/good.info" || fail "cut short: the saved copy was replaced"
[ "$(agent_ctl send --agent Agent.exe 5)" = "result=300" ] || fail "cut short: the agent's view changed"

agent_ctl stop --agent Agent.exe 0 >/dev/null
echo PASS
