#!/usr/bin/env bash
# The agent over HTTPS, pinned: nginx with a certificate of a test authority
# the prefix trusts, an agent built with --signer A (and not signed itself).
# An update package signed with B, or not signed, is downloaded but refused
# (a box, nothing run, nothing left); the same package signed with A is
# installed. The package records the version it installs: an older release
# offered as a newer version is refused, the right version installs.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

pki=$work/pki srv=$work/srv inst=$work/inst
mkdir -p "$srv"
make_test_pki "$pki"
for who in A B; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/$who.key" -out "$pki/$who.pem" -days 2 \
    -subj "/CN=Kelpix Test Publisher $who" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1 \
    || fail "could not make the test certificates"
done
sign() { # IN OUT WHO
  osslsigncode sign -certs "$pki/$3.pem" -key "$pki/$3.key" -n "Kelpix test" -in "$1" -out "$2" >/dev/null 2>&1 \
    || fail "osslsigncode could not sign $1"
}
"$WINE" "$build/kcertstore.exe" add "$(winpath "$pki/ca.der")" || fail "could not trust the test authority"
WEB_TRAP_EXTRA+='; "$WINE" "$build/kcertstore.exe" remove "$(winpath "$pki/ca.der")" >/dev/null 2>&1'

start_nginx "$srv" "$pki/srv.pem" "$pki/srv.key"
url=https://localhost:$NGINX_PORT
PROBE_INTERVAL=-1 install_product "$inst" "$url" --signer "$pki/A.pem"
pack list "$(pack_path "$inst/Agent.exe")" | grep -q "signer pin: $(openssl x509 -in "$pki/A.pem" -outform DER |
  sha256sum | cut -d' ' -f1)" || fail "the agent carries no pin"
make_update "$work/Update.exe" "$work/record.txt" "$AGENT_TOKEN" --signer "$pki/A.pem" --product-version 200
sign "$work/Update.exe" "$work/UpdateA.exe" A
sign "$work/Update.exe" "$work/UpdateB.exe" B
pack list "$(pack_path "$work/Update.exe")" | grep -q "product version: 200" || fail "no product version in the list"
# an older release of the same publisher, offered as version 200
make_update "$work/Old.exe" "$work/record.txt" "$AGENT_TOKEN" --signer "$pki/A.pem" --product-version 150
sign "$work/Old.exe" "$work/OldA.exe" A

"$WINE" "$inst/Agent.exe"
wait_for 30 agent_runs || fail "no agent"

# refused after the download: signed by another certificate, or not signed
failed_updates() { grep -c 'PerformAutoUpdate() - END    Result=FALSE' "$(agent_home "$inst")/X_Agent.log" 2>/dev/null; }
more_failed_updates_than() { [ "$(failed_updates)" -gt "$1" ]; }
# refuse PACKAGE STAMP TEXT [LOG LINE PATTERN]
refuse() {
  cp "$1" "$srv/Update.exe"
  publish "$srv" "$url" 200 "$2"
  local before
  before=$(failed_updates)
  "$WINE" "$build/kwinctl.exe" answer-box --timeout 60000 --out "$(winpath "$work/box.txt")" --key RETURN &
  local box=$!
  agent_ctl send --agent Agent.exe 31 0 >/dev/null
  wait "$box" || { agent_log "$inst" | tail -n 20; fail "$3: no refusal box"; }
  grep -q 'Setup File Refused!' "$work/box.txt" && grep -q "$3" "$work/box.txt" \
    || fail "refusal text: $(cat "$work/box.txt")"
  wait_for 20 more_failed_updates_than "${before:-0}" || fail "$3: the refused update went on"
  grep -q "${4:-Signer check refused .*Update.exe: .*$3}" "$(agent_home "$inst")/X_Agent.log" \
    || fail "$3: no log line of the refusal"
  [ ! -e "$work/record.txt" ] || fail "$3: the refused package ran"
  [ ! -e "$inst/Update.exe" ] || fail "$3: the refused package was left behind"
  [ "$(ini_value "$inst/Product.original" VersionOriginal)" = 100 ] || fail "$3: version written after a refusal"
  echo "update refused: $3"
}
refuse "$work/UpdateB.exe" 5 "signed by another certificate"
grep -qF "Download END:   $url/Update.exe" "$(agent_home "$inst")/X_Agent.log" || fail "not downloaded over HTTPS"
[ "$(nginx_requests "HEAD /Update.exe 200")" -ge 1 ] || { cat "$NGINX_LOG"; fail "the size was not asked with HEAD over HTTPS"; }
refuse "$work/Update.exe" 6 "is not signed"
refuse "$work/OldA.exe" 8 "the package installs version 150, the descriptor offers 200" \
  "Update refused: the package installs version 150, the descriptor offers 200 and version 100 is installed"

# signed by the agent's certificate: installed over HTTPS
cp "$work/UpdateA.exe" "$srv/Update.exe"
publish "$srv" "$url" 200 7
agent_ctl send --agent Agent.exe 31 0 >/dev/null
wait_for 60 grep -q 'PerformAutoUpdate() - END    Result=TRUE' "$(agent_home "$inst")/X_Agent.log" \
  || { agent_log "$inst" | tail -n 20; fail "the signed update was not installed"; }
grep -q '/AutoUpdateProg' "$work/record.txt" || fail "the update's engine did not run"
[ "$(ini_value "$inst/Product.original" VersionOriginal)" = 200 ] || fail "VersionOriginal not written"
grep -q "Signer check passed: .*Update.exe (pinned signer)" "$(agent_home "$inst")/X_Agent.log" || fail "no pinned pass in the log"
grep -q "The update installs version 200, as offered" "$(agent_home "$inst")/X_Agent.log" || fail "no bound version in the log"
echo PASS
